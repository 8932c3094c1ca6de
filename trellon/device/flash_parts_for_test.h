// The station's flash-part tables for the tests, loaded from the
// repository's resource file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "trellon/device/flash_part_table.h"

namespace trellon::testing {

// Success once the tables are loaded; a failure with the reason otherwise.
inline ::testing::AssertionResult FlashPartTablesLoaded() {
  std::string error;
  if (LoadFlashPartTables(FT_SOURCE_DIR "/trellon/res/flash_parts.txt", &error)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << error;
}

}  // namespace trellon::testing
