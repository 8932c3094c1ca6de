/*
 * Looks up the page code in a fixed table and gives back the model word and generation of the
 * matching row. The minor version decides whether a row applies, and one row takes its model from
 * the page itself. The caller's model word is also an input, since it can survive the call.
 */
#include "trellon/device/page_model_code.h"

#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"

namespace trellon {

namespace ctl = controller;

void ModelFromPageCode(const uint8_t* page, uint16_t* model, uint8_t* generation) {
  struct Row {
    uint8_t code;
    uint8_t minMinor;
    int model;  // -1: page word 382
    uint8_t generation;
  };
  const int u1 = ctl::kUnlistedModels[0], u2 = ctl::kUnlistedModels[1],
            u3 = ctl::kUnlistedModels[2], u4 = ctl::kUnlistedModels[3],
            u5 = ctl::kUnlistedModels[4], u6 = ctl::kUnlistedModels[5];
  const Row rows[] = {{1, 1, ctl::W01, 0x11},   {2, 1, u1, 0x11},         {3, 1, ctl::W03, 0x11},
                      {4, 1, ctl::W04, 0x11},   {65, 1, u2, 0x11},        {66, 1, u3, 0x20},
                      {67, 1, ctl::W06, 0x20},  {68, 1, u4, 0x20},        {69, 1, ctl::W07, 0x20},
                      {70, 1, ctl::W05, 0x20},  {71, 3, u5, 0x20},        {5, 4, ctl::W08, 0x20},
                      {6, 10, u6, 0x20},        {7, 10, ctl::W09, 0x20},  {8, 10, ctl::W12, 0x20},
                      {9, 11, ctl::W11, 0x20},  {73, 15, ctl::W10, 0x20}, {11, 15, -1, 0x20},
                      {12, 15, ctl::W14, 0x20}, {14, 17, ctl::W15, 0x20}, {16, 18, ctl::W17, 0x20},
                      {15, 19, ctl::W16, 0x20}};
  const uint8_t minor = page[453], code = page[454];
  *generation = 0x20;
  // Known ignores the minor version: code 71 with minor 2 is listed but its row needs 3, so the
  // caller's model stays and the generation remains 0x20.
  bool known = false;
  for (const Row& r : rows) known = known || r.code == code;
  if (!known) *model = 0;
  for (const Row& r : rows) {
    if (r.code != code || minor < r.minMinor) continue;
    *model = r.model < 0 ? Le16(page + 382) : static_cast<uint16_t>(r.model);
    *generation = r.generation;
  }
}

}  // namespace trellon
