/*
 * Checks the pointers before the counts, so an unfilled context gives false.
 */
#include "pelloria/pages/frame/tool_context.h"

namespace pelloria {

bool HasUsableCard(const ToolContext& context) {
  return context.task && context.device && context.task->deviceCount >= 1 &&
         context.device->sectorCount >= 1;
}

}  // namespace pelloria
