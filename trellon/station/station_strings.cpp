/*
 * Supplies the fixed English texts of the station and puts them into the program's string table.
 * The texts sit in one constant array keyed by number, and the single function here registers the
 * device layer's messages first and then this array. Code that looks a text up by id, through the
 * sid constants or a plain number, therefore needs that function to have run before.
 */
#include "trellon/station/station_strings.h"

#include <iterator>
#include <span>

#include "platform/base/string_table.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

// Rows are not in ascending id order: 311 and 312 stand between 153 and 236. Text 148 carries one
// %s for its caller to fill, so a reworded version must keep exactly that one placeholder.
constexpr plat::StringEntry kStationTexts[] = {
    {101, "&About Trellon...", nullptr},
    {103, "Manufacturer:", nullptr},
    {104, "Product:", nullptr},
    {105, "Inquiry Revision:", nullptr},
    {110, "Mode:", nullptr},
    {113, "Cancel", nullptr},
    {114, "Firmware Version", nullptr},
    {115, "Firmware Released Date", nullptr},
    {118, "Test Informations", nullptr},
    {119, "Start", nullptr},
    {120, "Settings", nullptr},
    {122, "Eject", nullptr},
    {123, "Result", nullptr},
    {124, "Get Info.", nullptr},
    {138, "Drive", nullptr},
    {139, "Bad", nullptr},
    {140, "Good", nullptr},
    {141, "Cannot get computer name, program will exit!", nullptr},
    {143, "Volume S/N: ", nullptr},
    {148, "'Total Slot' input error in %s, please correct it", nullptr},
    {149, "Switch to lock mode, and click [OK] button!", nullptr},
    {151, "No drive found!", nullptr},
    {152, "Eject finished", nullptr},
    {153, "Eject failed", nullptr},
    {311, "No passed drive to eject", nullptr},
    {312, "Cannot create the report folder", nullptr},
    {236, "Firmware Information", nullptr},
    {237, "SCSI Inquiry Information", nullptr},
    {238, "Vendor ID", nullptr},
    {239, "Product ID", nullptr},
    {240, "Start eject ...", nullptr},
    {241, "Disable", nullptr},
    {242, "USB Informations", nullptr},
    {256, "Please input password.", nullptr},
    {257, "Password:", nullptr},
    {258, "Password", nullptr},
    {263, "Late bad block existed.", nullptr},
    {268, "Source folder not found!", nullptr},
    {279, "Sample is not allowed to proceed.", nullptr},
    {283, "Invalid or incorrect burner file or firmware file.", nullptr},
    {285, "Switch to unlock mode, and click [OK] button!", nullptr},
};

}  // namespace

void RegisterStationStrings() {
  RegisterTrellonStrings();
  // The span refers to an array with static storage, so the view stays valid for the whole run.
  plat::RegisterStrings(
      std::span<const plat::StringEntry>(kStationTexts, std::size(kStationTexts)));
}

}  // namespace trellon
