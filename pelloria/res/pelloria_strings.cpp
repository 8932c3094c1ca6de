/*
 * Holds the program's English captions, column headings and messages, each tied to an id from the
 * header, and hands them to the platform's string table in one call. The table is private to this
 * file, and RegisterPelloriaStrings is its one way out, so the texts are known to the platform
 * only after that function has run. Nothing here chooses or formats a text.
 */
#include "pelloria/res/pelloria_strings.h"

#include "platform/base/string_table.h"

namespace pelloria {
namespace {

// A row's position carries no meaning: kIdsPort is 124, while kIdsPorts in the very next row is
// 126, so a text goes by its id and not by counting rows. The third field is null in every row.
// Literals that stand next to each other, as for kIdsVolumeInUse, are joined into one string, so
// the space before the closing quote is what keeps two words apart. An ampersand in a menu text
// marks the letter that follows as its keyboard shortcut, and \n breaks a message into lines.
const plat::StringEntry kStrings[] = {
    {kIdsAboutMenu, "&About Pelloria...", nullptr},
    {kIdsSettingsKey, "Software\\Pelloria", nullptr},
    {kIdsAverage, "Average:", nullptr},
    {kIdsCurrent, "Current:", nullptr},
    {kIdsLowLevelBenchmark, "Low-level Benchmark", nullptr},
    {kIdsFileBenchmark, "File Benchmark", nullptr},
    {kIdsEraser, "Eraser", nullptr},
    {kIdsSectorViewer, "Sector Viewer", nullptr},
    {kIdsReadError, "Read error", nullptr},
    {kIdsErrorScan, "Error Scan", nullptr},
    {kIdsStart, "Start", nullptr},
    {kIdsStop, "Stop", nullptr},
    {kIdsPass, "Pass", nullptr},
    {kIdsWriteErrors, "Write errors", nullptr},
    {kIdsReadErrors, "Read errors", nullptr},
    {kIdsVerifyErrors, "Verify errors", nullptr},
    {kIdsElapsedTime, "Elapsed time", nullptr},
    {kIdsAverageWriteSpeed, "Average write speed", nullptr},
    {kIdsAverageReadSpeed, "Average read speed", nullptr},
    {kIdsWriteTest, "Write test", nullptr},
    {kIdsReadTest, "Read test", nullptr},
    {kIdsInfo, "Info", nullptr},
    {kIdsRootHub, "Root hub", nullptr},
    {kIdsPort, "Port", nullptr},
    {kIdsPorts, "Ports", nullptr},
    {kIdsUsbVersion, "USB version", nullptr},
    {kIdsProduct, "Product", nullptr},
    {kIdsUnknown, "unknown", nullptr},
    {kIdsManufacturer, "Manufacturer", nullptr},
    {kIdsSerialNumber, "Serial number", nullptr},
    {kIdsVendorId, "Vendor ID", nullptr},
    {kIdsProductId, "Product ID", nullptr},
    {kIdsDeviceId, "Device ID", nullptr},
    {kIdsOverCurrent, "Over-current protection", nullptr},
    {kIdsOverCurrentGlobal, "global", nullptr},
    {kIdsOverCurrentIndividual, "individual", nullptr},
    {kIdsOverCurrentNone, "no", nullptr},
    {kIdsFileRecovery, "File Recovery", nullptr},
    {kIdsFileColumn, "File", nullptr},
    {kIdsLengthColumn, "Length", nullptr},
    {kIdsNoFilesSelected, "No files selected", nullptr},
    {kIdsAllFormats, "All supported formats", nullptr},
    {kIdsEraseDone, "Flash memory erased successfully", nullptr},
    {kIdsAppTitle, "Pelloria", nullptr},
    {kIdsBackupRestore, "Backup/restore", nullptr},
    {kIdsSourceTooLarge, "Source file too large", nullptr},
    {kIdsNoMedia, "no media", nullptr},
    {kIdsIoError, "I/O Error!\nTest aborted.", nullptr},
    {kIdsVolumeInUse,
     "The card is in use and its volume cannot be locked.\nClose the programs that use it and "
     "try again.",
     nullptr},
    {kIdsEraseFailed,
     "The card was not erased completely.\nBlocks that could not be written:", nullptr},
    {kIdsNoFatVolume, "The card holds no FAT12 or FAT16 file system that can be read.", nullptr},
    {kIdsFatDamaged, "The card's file system is damaged: some folders or files could not be read.",
     nullptr},
    {kIdsTargetOnCard,
     "Recovered files cannot be written to the card being recovered.\nChoose a folder on "
     "another drive.",
     nullptr},
    {kIdsNoFileSystem, "The card has no file system that can be used.\nTest aborted.", nullptr},
    {kIdsNoFreeTestFile,
     "The card's root folder holds files of every test file name.\nTest aborted.", nullptr},
    {kIdsFormatWhileBusy, "A task is running.\nThe card can be formatted once it has ended.",
     nullptr},
    {kIdsFormatDone, "Format complete.", nullptr},
    {kIdsFormatFailed, "The card could not be formatted.", nullptr},
    {kIdsFormatChoiceUnfit,
     "The chosen file system or allocation unit does not suit the card's size.", nullptr},
    {kIdsNoHelpFile, "No help file is installed.\nPelloria.html was not found beside the program.",
     nullptr},
    {kIdsNoHelpViewer, "The help file could not be opened: no program to show it was found.",
     nullptr},
    {kIdsHelpMenu, "&Help", nullptr},
    {kIdsBackupOnCard,
     "The image file cannot be placed on the card being backed up.\nChoose a folder on "
     "another drive.",
     nullptr},
};

}  // namespace

// Has to run before a text of this table is asked for by its id.
void RegisterPelloriaStrings() {
  // The array is constant with static storage, so the rows and their literals stay valid until the
  // process ends. The call passes no count and the table has no closing row, so adding a row needs
  // no change here.
  plat::RegisterStrings(kStrings);
}

}  // namespace pelloria
