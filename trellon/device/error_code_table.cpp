/*
 * Turns a message id into its 16-bit display code by scanning a fixed table from the top. The rows
 * stand in ascending order of code, not of id, so a lookup by id has to be linear. An id that no
 * row holds is traced and answered with a value that is not among the table's codes.
 */
#include "trellon/device/error_code_table.h"

#include <cstdint>

#include "platform/base/trace.h"

namespace trellon {
namespace {

// One pair of the table. The code is unsigned, so 0xF901 widens to 63745 in the int result and not
// to a negative number.
struct CodeRow {
  int messageId;
  uint16_t code;
};

// Searched in order; row 0 is the passed state.
constexpr CodeRow kRows[] = {
    {0, 0x0000},   {225, 0x1001}, {171, 0x1002}, {173, 0x1003}, {174, 0x1005}, {157, 0x1010},
    {155, 0x1020}, {158, 0x1030}, {279, 0x1080}, {160, 0x1101}, {161, 0x1102}, {162, 0x1103},
    {281, 0x1201}, {159, 0x1202}, {291, 0x1301}, {284, 0x1501}, {151, 0x2F01}, {228, 0x3040},
    {263, 0x3810}, {266, 0x3840}, {290, 0x3900}, {274, 0x3D01}, {176, 0x4011}, {230, 0x4101},
    {261, 0x4102}, {181, 0x4801}, {182, 0x4810}, {183, 0x4820}, {184, 0x4850}, {185, 0x4852},
    {186, 0x4855}, {187, 0x4858}, {205, 0x485C}, {208, 0x4860}, {204, 0x4910}, {207, 0x4911},
    {213, 0x4912}, {209, 0x4A10}, {210, 0x4A11}, {211, 0x4A20}, {212, 0x4B01}, {166, 0x5010},
    {180, 0x5011}, {170, 0x5012}, {175, 0x5013}, {165, 0x5018}, {168, 0x5019}, {169, 0x501A},
    {220, 0x501B}, {231, 0x5020}, {233, 0x5025}, {272, 0x5031}, {163, 0x6010}, {177, 0x6011},
    {206, 0x6013}, {196, 0x6014}, {188, 0x6015}, {243, 0x6016}, {224, 0x6020}, {269, 0x7002},
    {270, 0x7003}, {227, 0x7030}, {156, 0x8001}, {146, 0x8002}, {249, 0x8003}, {164, 0x8004},
    {179, 0x8006}, {127, 0x8010}, {128, 0x8011}, {214, 0x8012}, {215, 0x8013}, {131, 0x8014},
    {130, 0x8015}, {129, 0x8016}, {245, 0x8017}, {246, 0x8018}, {216, 0x8019}, {217, 0x801A},
    {218, 0x801B}, {247, 0x801C}, {248, 0x801D}, {219, 0x801E}, {134, 0x801F}, {132, 0x8020},
    {133, 0x8021}, {223, 0x8022}, {200, 0x8030}, {201, 0x8031}, {135, 0x8032}, {202, 0x8040},
    {203, 0x8041}, {197, 0x8401}, {283, 0xC001}, {275, 0xE010}, {276, 0xE011}, {277, 0xE012},
    {150, 0xF001}, {262, 0xF802}, {280, 0xF901},
};
// Pins the row count, so a row added or dropped by accident stops the build. Change the number
// together with the table.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 99);

}  // namespace

int CErrorCodeTable::GetErrorCode(int messageId) const {
  // The first match wins, so a second row with the same id would have no effect.
  for (const CodeRow& row : kRows) {
    if (row.messageId == messageId) return row.code;
  }
  plat::Trace("GetErrorCode:: Unknown code: %d\r\n", messageId);
  return kUnknownErrorCode;
}

}  // namespace trellon
