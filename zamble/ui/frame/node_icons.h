// The five node pictures of the bus tree and which one an item gets.
#pragma once

#include <QIcon>
#include <string>

#include "zamble/usb/bus_enumerator.h"

// Icon resource numbers.
enum NodeIcon : int {
  kIconUsb = 131,           // host controllers; configured devices
  kIconHub = 132,           // root hubs and external hubs
  kIconComputer = 133,      // the root item
  kIconEmptyPort = 134,     // a port with nothing connected
  kIconUnconfigured = 135,  // a device connected but not configured
};

// The icon of an item by its text, kind and record.
int ChooseNodeIcon(const std::string& text, zamble::BusTreeSink::LeafKind kind,
                   const zamble::BusNodeRecord* record);

// The 15 x 15 picture of an icon number.
QIcon NodeIconImage(int icon);
