// The number fields of the bench's small dialogs: how a field's text is read
// back into its member when OK is pressed, the standard message shown when
// the text is not a number or lies outside the field's range, and the texts
// the fields show for their members.
#pragma once

#include <cstdint>
#include <string>

namespace zamble {

// Reads a signed integer (blanks around it allowed) within [lower, upper]
// into *value; on failure returns false with the message to show and leaves
// *value as it was.
bool ReadIntField(const std::string& text, int lower, int upper, int* value, std::string* message);
// The same for an unsigned 32-bit field; a sign is not a positive integer.
bool ReadUIntField(const std::string& text, uint32_t lower, uint32_t upper, uint32_t* value,
                   std::string* message);

// The decimal number at the start of `text` (after blanks, with an optional
// sign), 0 when there is none; values beyond 32 bits saturate.
uint32_t LeadingDecimal(const std::string& text);

// The texts of fields bound to a float or a double member.
std::string FloatFieldText(float value);
std::string DoubleFieldText(double value);

}  // namespace zamble
