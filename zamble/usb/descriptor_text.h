// The descriptor text of one bus tree item: controller or root item name, hub
// characteristics, the device descriptor with its connection state and open
// pipes, every descriptor of the configuration block (HID and USB audio 1.0
// class-specific ones included) and the string descriptors. The text is made
// piece by piece; each piece goes to the text buffer and, as one row, to the
// row sink (the descriptor list beside the tree). Descriptors whose lengths do
// not fit the block get an error text; nothing is read outside the record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zamble/usb/bus_records.h"

namespace zamble {

class DescriptorText {
 public:
  using RowSink = std::function<void(const std::string& row)>;
  explicit DescriptorText(RowSink rows = {}) : rows_(std::move(rows)) {}

  // String descriptors as hex bytes instead of text.
  void SetRawString(bool on) { rawString_ = on; }

  void ResetTextBuffer() { text_.clear(); }
  const std::string& Text() const { return text_; }

  // One piece, printf-style (at most 1023 characters); its row is cut to 255.
  // An empty piece adds an empty row and nothing to the text.
  void AppendText(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The whole text of an item: its tree text and record (null for the root
  // item and the host controllers).
  void RenderNode(const std::string& itemText, const BusNodeRecord* record);

  // `hub` is the node information after its node-type word (72 bytes).
  void RenderHubInfo(const uint8_t* hub);
  void RenderConnection(const PortConnectionRecord& connection, const DeviceStringList& strings);
  void RenderPipes(uint32_t count, const PortConnectionRecord& connection);
  // The configuration descriptor block of `size` bytes (wTotalLength of them
  // are walked when they are all there).
  void RenderConfiguration(const uint8_t* descriptor, size_t size, const DeviceStringList& strings);
  void RenderConfigDescriptor(const uint8_t* d, const DeviceStringList& strings);
  void RenderInterfaceDescriptor(const uint8_t* d, const DeviceStringList& strings);
  void RenderEndpointDescriptor(const uint8_t* d);
  void RenderHidDescriptor(const uint8_t* d);
  void RenderStrings(uint8_t index, const DeviceStringList& strings);
  void RenderUnknownDescriptor(const uint8_t* d);
  void AppendHexBytes(const uint8_t* data, size_t count);
  // True when one of the audio forms showed the descriptor.
  bool RenderAudioDescriptor(const uint8_t* d, uint8_t interfaceSubClass);

 private:
  void AppendPiece(const std::string& piece);
  void AppendTerminalType(uint16_t type);
  void AppendAudioCommon(const char* title, const uint8_t* d);
  void AppendSampleFrequencies(const uint8_t* d, size_t at, uint8_t count);
  bool RenderAudioControl(const uint8_t* d);
  bool RenderAudioStreaming(const uint8_t* d);

  RowSink rows_;
  bool rawString_ = false;
  std::string text_;
};

}  // namespace zamble
