// The model word and USB generation a versioned identification page (major
// version 1, minor 1 or later) names by its page code.
#pragma once

#include <cstdint>

namespace trellon {

// Sets *generation to the page code's USB generation (0x20 when the code is
// not listed) and *model to its model word: 0 for an unlisted code, kept when
// the code is listed only for later minor versions. Rows apply in order, a
// later one overriding.
void ModelFromPageCode(const uint8_t* page, uint16_t* model, uint8_t* generation);

}  // namespace trellon
