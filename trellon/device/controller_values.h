// Identity values of the flash controller family that the station and the
// controller share: controller model words, the maker's signature and vendor
// ids, the guard bytes some vendor commands must carry, the INQUIRY tag and
// the sample marker. The station's device layer checks and sends them; the
// simulated controller in sim/flashctl answers to them. Plain values only.
//
// Byte order: 16-bit words of the controller's system pages (the model word
// at page bytes 382-383, the sample marker at 146-147) are little-endian, like
// every other page word the station reads. A model word is two BCD bytes in
// reading order: the QX7150's page holds 0x71 at byte 382 and 0x50 at byte
// 383, so its little-endian word is 0x5071.
#pragma once

#include <cstdint>

namespace trellon::controller {

// Controller model words, in the order of the supported-model table.
inline constexpr uint16_t W01 = 0x0170;
inline constexpr uint16_t W02 = 0x0270;
inline constexpr uint16_t W03 = 0x0370;
inline constexpr uint16_t W04 = 0x0470;
inline constexpr uint16_t W05 = 0x0570;
inline constexpr uint16_t W06 = 0x0670;
inline constexpr uint16_t W07 = 0x0770;
inline constexpr uint16_t W08 = 0x2071;  // QX7120
inline constexpr uint16_t W09 = 0x3071;  // QX7130
inline constexpr uint16_t W10 = 0x1070;
inline constexpr uint16_t W11 = 0x1170;
inline constexpr uint16_t W12 = 0x1270;
inline constexpr uint16_t W13 = 0x5071;  // QX7150
inline constexpr uint16_t W14 = 0x6071;  // QX7160
inline constexpr uint16_t W15 = 0x4071;  // QX7140
inline constexpr uint16_t W16 = 0x6571;
inline constexpr uint16_t W17 = 0x7071;  // QX7170
// The USB link controller; outside the supported-model table.
inline constexpr uint16_t W18 = 0x8071;

inline constexpr uint16_t kQX7120 = W08;
inline constexpr uint16_t kQX7130 = W09;
inline constexpr uint16_t kQX7140 = W15;
inline constexpr uint16_t kQX7150 = W13;
inline constexpr uint16_t kQX7160 = W14;
inline constexpr uint16_t kQX7170 = W17;

inline constexpr int kSupportedModelCount = 17;
inline constexpr uint16_t kSupportedModels[kSupportedModelCount] = {
    W01, W02, W03, W04, W05, W06, W07, W08, W09, W10, W11, W12, W13, W14, W15, W16, W17};

// The seven model words that a versioned system page's page code can yield
// but that the supported-model table does not list (unlisted words 1 to 7).
inline constexpr int kUnlistedModelCount = 7;
inline constexpr uint16_t kUnlistedModels[kUnlistedModelCount] = {0x0171, 0x0271, 0x0371, 0x0471,
                                                                  0x0571, 0x0671, 0x0771};

// The controller maker's 6-byte signature (system and INFO page bytes
// 196-201, preformat command bytes 3-8); SIG2 is its first two bytes (hidden
// area mark at INFO bytes 502-503) and the signature prefix its first three.
inline constexpr uint8_t SIG6[6] = {0x51, 0x58, 0x53, 0x69, 0x67, 0x6E};  // "QXSign"
inline constexpr uint8_t SIG2[2] = {SIG6[0], SIG6[1]};
inline constexpr uint8_t kSignaturePrefix[3] = {SIG6[0], SIG6[1], SIG6[2]};

// The controller maker's USB vendor ids (VID-A for W13-W17, VID-B for the
// others and in the information block template).
inline constexpr uint16_t VID_A = 0x3A5C;
inline constexpr uint16_t VID_B = 0x3A5B;

// Guard bytes of the vendor commands.
// G1: password block (0x0E), CDB bytes 3-4 when the guard flag is set.
inline constexpr uint8_t G1[2] = {0x5A, 0xA5};
// G2: before each optional bound of the information-page write (06 06 01).
inline constexpr uint8_t G2[2] = {0xB6, 0x6B};
// G3, G4: raw hidden-area sector read (06 0A) and write (06 0B), CDB 9-10.
inline constexpr uint8_t G3[2] = {0xC3, 0x3C};
inline constexpr uint8_t G4[2] = {0xD4, 0x4D};
// G5: marker before each count field of the preformat command (06 35).
inline constexpr uint8_t G5 = 0xE5;
// G6: one-plane option, preformat CDB bytes 9-10.
inline constexpr uint8_t G6[2] = {0x6E, 0x01};
// G7: drive-preformat option, preformat CDB byte 9.
inline constexpr uint8_t G7 = 0x77;
// G8: option of preformat CDB byte 14.
inline constexpr uint8_t G8 = 0x88;

// The guard of the LED command 06 0D 01, CDB bytes 8-10.
inline constexpr uint8_t kLedGuard[3] = {0x4C, 0x45, 0x44};

// The controller tag: 8 bytes at offset 36 of the 44-byte INQUIRY data.
inline constexpr char kInquiryTag[8] = {'Q', 'X', 'F', 'L', 'A', 'S', 'H', '1'};
inline constexpr int kInquiryTagOffset = 36;
inline constexpr int kInquiryLength = 44;

// The sample marker word at system page bytes 146-147: a drive that carries
// it is an engineering sample that production refuses.
inline constexpr uint16_t kSampleMarker = 0x5E5A;

// Fixed page values (the station reads them as they stand).
inline constexpr uint16_t kPageVersionMarker = 0xFECA;  // system page word 450
inline constexpr uint8_t kRdPageValid = 0xA5;           // RD page byte 0
inline constexpr char kFlashIdPageHeader[8] = {'V', 't', 'N', 'a', 'n', 'F', 'I', 'd'};
inline constexpr char kIspImageHeader[8] = {'B', 't', 'P', 'r', 'a', 'm', 'C', 'd'};

// ISP status byte (byte 0 of the 06 B0 reply).
inline constexpr uint8_t kIspInIspMode = 0x9C;
inline constexpr uint8_t kIspHeaderAccepted = 0x55;
inline constexpr uint8_t kIspBodyProgrammed = 0xA5;
inline constexpr uint8_t kIspBodyVerified = 0x5A;

// Security state (byte 0 of the 0x0D reply; byte 1 kSecurityUnsettled while
// the controller has not settled).
inline constexpr uint8_t kSecurityNoPassword = 0xA0;
inline constexpr uint8_t kSecurityPasswordFound = 0xA1;
inline constexpr uint8_t kSecurityPasswordSet = 0xA2;
inline constexpr uint8_t kSecurityUnsettled = 0xB0;

}  // namespace trellon::controller
