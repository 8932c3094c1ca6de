// Maps the string-table id of a slot's first error to the 16-bit code the
// station shows beside a failed drive.
#pragma once

namespace trellon {

constexpr int kUnknownErrorCode = 0xFEED;

class CErrorCodeTable {
 public:
  CErrorCodeTable() = default;
  ~CErrorCodeTable() = default;
  // The code of `messageId`; 0xFEED (and a trace line) for an id the table
  // does not hold.
  int GetErrorCode(int messageId) const;
};

}  // namespace trellon
