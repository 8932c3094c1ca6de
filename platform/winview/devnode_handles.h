// DEVINST handles: each instance id gets one number for the life of the
// process, so a handle keeps naming its device across snapshots. Also the
// registry property of a node, shared by the device tree and the SetupDi view.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/device_keys.h"

namespace plat::winview {

class WinView;

uint32_t InstanceIdToDevInst(const std::string& instanceId);
// False for a number no instance id was given.
bool DevInstToInstanceId(uint32_t devInst, std::string& instanceId);

// A CM_DRP_* property of node `node` of the view; false when it has none.
bool DevNodeProperty(const WinView& view, int node, uint32_t property, reg::Value& out);

}  // namespace plat::winview
