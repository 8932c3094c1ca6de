/*
 * Holds the station's own operator texts in English and partly in Chinese, and adds them to the
 * shared string table together with the device layer's messages. Code elsewhere refers to a text
 * by its number from the sid constants, and the string table picks the language on lookup.
 * Registration therefore has to run before the first lookup of these texts.
 */
#include "trellon/station/files/station_strings.h"

#include <iterator>
#include <span>

#include "platform/base/string_table.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

// Each entry is an id, the English text and the Chinese one; with nullptr, as for 268, the English
// text serves both languages. Ids are not in ascending order: 311 and 312 stand before 236. A
// translation must keep the format directives in the same order, as the "%s" of 148 does, or the
// formatting call would read wrong arguments.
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
    {138, "Drive", "驱动器"},
    {139, "Bad", "不良"},
    {140, "Good", "良品"},
    {141, "Cannot get computer name, program will exit!", "无法获取计算机名称，程序将退出！"},
    {143, "Volume S/N: ", "卷序列号: "},
    {148, "'Total Slot' input error in %s, please correct it",
     "%s 中的 'Total Slot' 输入错误，请更正"},
    {149, "Switch to lock mode, and click [OK] button!", "请切换到锁定模式，然后单击 [OK] 按钮！"},
    {151, "No drive found!", "未找到驱动器！"},
    {152, "Eject finished", "弹出完成"},
    {153, "Eject failed", "弹出失败"},
    {311, "No passed drive to eject", "没有可弹出的合格驱动器"},
    {312, "Cannot create the report folder", "无法创建报告文件夹"},
    {236, "Firmware Information", "固件信息"},
    {237, "SCSI Inquiry Information", "SCSI Inquiry 信息"},
    {238, "Vendor ID", "厂商 ID"},
    {239, "Product ID", "产品 ID"},
    {240, "Start eject ...", "开始弹出 ..."},
    {241, "Disable", "停用"},
    {242, "USB Informations", "USB 信息"},
    {256, "Please input password.", "请输入密码。"},
    {257, "Password:", "密码:"},
    {258, "Password", "密码"},
    {263, "Late bad block existed.", "存在后期坏块。"},
    {268, "Source folder not found!", nullptr},
    {279, "Sample is not allowed to proceed.", nullptr},
    {283, "Invalid or incorrect burner file or firmware file.", nullptr},
    {285, "Switch to unlock mode, and click [OK] button!", nullptr},
};

}  // namespace

void RegisterStationStrings() {
  RegisterTrellonStrings();
  // The table has static storage, so the span stays valid after this function returns.
  plat::RegisterStrings(
      std::span<const plat::StringEntry>(kStationTexts, std::size(kStationTexts)));
}

}  // namespace trellon
