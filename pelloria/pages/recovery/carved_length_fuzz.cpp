// Fuzzes the carver's length logic over a card of any bytes. Input: the
// file's first sector (modulo the card's sectors), the type to follow (0:
// what the sector's signature says), then the card's bytes, padded to whole
// sectors. A carved length never reaches past the card, and every read stays
// on it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pelloria/device/card_device.h"
#include "pelloria/device/fake_card_for_test.h"
#include "pelloria/pages/recovery/carved_length.h"
#include "pelloria/pages/recovery/file_signatures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t firstByte = data[0];
  const uint8_t typeByte = data[1];
  data += 2;
  size -= 2;
  const uint32_t sectors = static_cast<uint32_t>(size / 512 + 1);

  static pelloria::testing::ScopedFakeCards* cards = new pelloria::testing::ScopedFakeCards();
  auto card = cards->Add('H', sectors);
  if (size > 0) std::memcpy(card->bytes().data(), data, size);

  pelloria::CardDevice device;
  device.driveIndex = 'H' - 'A';
  device.volume = pelloria::OpenCardVolume(device.driveIndex);
  if (!device.HasVolume()) std::abort();
  device.sectorCount = device.capacity = sectors;

  const uint32_t first = firstByte % sectors;
  uint32_t type = typeByte % 20;
  if (type == pelloria::kTypeNone) {
    type = pelloria::DetectFileType(card->bytes().data() + size_t{first} * 512,
                                    pelloria::kAllFileTypes);
  }
  if (type != pelloria::kTypeNone && type != pelloria::kTypeJpeg) {
    uint32_t readErrors = 0;
    int64_t length = pelloria::GetCarvedFileLength(device, first, &type, &readErrors,
                                                   [](uint32_t) { return true; });
    if (length >= 2 && uint64_t(first) * 512 + uint64_t(length) > uint64_t(sectors) * 512) {
      std::abort();  // the file would end past the card
    }
  }
  pelloria::CloseCardVolume(device);
  cards->backend->cards.clear();
  return 0;
}
