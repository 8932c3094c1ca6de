// The texts of Trellon by string-table id. The messages of the drive layer
// (ids 127-291) are what a slot records as its error and appends to the
// report file; the station registers its own captions beside them.
#include "trellon/res/trellon_strings.h"

#include <iterator>

#include "platform/base/string_table.h"

namespace trellon {
namespace {

// English and Simplified Chinese; messages 264 to 291 exist in English only
// and show in English in both languages. A Chinese text keeps the format
// directives of its English text, in the same order.
constexpr plat::StringEntry kMessages[] = {
    {127, "Incorrect USB VID", "USB VID 不正确"},
    {128, "Incorrect USB PID", "USB PID 不正确"},
    {129, "Incorrect USB Product", "USB 产品字符串不正确"},
    {130, "Incorrect USB Manufacturer", "USB 厂商字符串不正确"},
    {131, "Incorrect Inquiry Revision", "Inquiry 版本不正确"},
    {132, "Incorrect Flash", "闪存不正确"},
    {133, "Incorrect Flash Count", "闪存数量不正确"},
    {134, "Incorrect Mode", "模式不正确"},
    {135, "Incorrect Partition Boundary", "分区边界不正确"},
    {146, "Parameter file not found!", "找不到参数文件！"},
    {150, "Allocate memory failed!", "分配内存失败！"},
    {155, "No medium!", "无介质！"},
    {156, "Please Load Files in advance!", "请先载入文件！"},
    {157, "Device not ready!", "设备未就绪！"},
    {158, "Not a USB 2.0 port!", "不是 USB 2.0 端口！"},
    {159, "Incorrect flash type", "闪存类型不正确"},
    {160, "Not a QX7150 device", "不是 QX7150 设备"},
    {161, "QX7150 does not come with Renesas AG-AND", "QX7150 未搭配 Renesas AG-AND 闪存"},
    {162, "Not a Renesas AG-And Spec. B Flash. (Flash does not divide into 16 zones and 32 pages!)",
     "不是 Renesas AG-AND Spec. B 闪存（闪存未分为 16 个区和 32 页！）"},
    {163, "Read capacity error", "读取容量错误"},
    {166, "Test read_write Error", "读写测试错误"},
    {167, "Incorrect capacity", "容量不正确"},
    {168, "Compare FDD Image Error", "比较 FDD 映像错误"},
    {169, "Compare folder error", "比较文件夹错误"},
    {170, "Write error", "写入错误"},
    {171, "Test sensor error", "传感器测试错误"},
    {172, "Unknown Flash ID", "未知的闪存 ID"},
    {173, "Test Lock error", "锁定测试错误"},
    {174, "Test Lock: get flash parameter error", "锁定测试：获取闪存参数错误"},
    {175, "Preformat error", "预格式化错误"},
    {176, "No Info block or version page corrupted", "无信息块或版本页已损坏"},
    {177, "Compare image: read capacity failed", "比较映像：读取容量失败"},
    {178, "PC number (0x%x) out of range(0~0xff)", "PC 编号 (0x%x) 超出范围(0~0xff)"},
    {179, "Failed: \"Binary Code\" not found", "失败：找不到 \"Binary Code\""},
    {180, "Read error", "读取错误"},
    {181, "MBR no signature", "MBR 无签名"},
    {182, "It is boot sector, not MBR", "这是引导扇区，不是 MBR"},
    {183, "No partition entry", "无分区表项"},
    {184, "Partition boundary corrupted", "分区边界已损坏"},
    {185, "Offset mismatch with CHS", "偏移与 CHS 不符"},
    {186, "Incorrect partition size", "分区大小不正确"},
    {187, "Partitions mixed", "分区混杂"},
    {188, "Tune zone and/or block error", "调整区和/或块错误"},
    {191, "Mode %s not supported", "不支持模式 %s"},
    {193, "Unsupported OEM", "不支持的 OEM"},
    {194, "Incorrect parameters", "参数不正确"},
    {195, "Repartition Error", "重新分区错误"},
    {196, "Write Info Block error", "写入信息块错误"},
    {197, "Write Info Block Error: change serial number", "写入信息块错误：更改序列号"},
    {198, "Mode Sense error", "Mode Sense 错误"},
    {200, "Boundary Error", "边界错误"},
    {201, "Check Boundary Error", "检查边界错误"},
    {202, "Capacity LUN %d less than minimum", "LUN %d 容量小于最小值"},
    {203, "Capacity LUN %d more than maximum", "LUN %d 容量大于最大值"},
    {204, "Read Partition Table Error", "读取分区表错误"},
    {205, "Compare Partition Table Error", "比较分区表错误"},
    {206, "Request Sense Error", "Request Sense 错误"},
    {207, "Read Boot Sector Error", "读取引导扇区错误"},
    {208, "Incorrect boot sector", "引导扇区不正确"},
    {209, "Get Free Space Error", "获取可用空间错误"},
    {210, "Incorrect Free Size", "可用空间大小不正确"},
    {211, "Incorrect cluster size", "簇大小不正确"},
    {212, "Check Label Error", "检查卷标错误"},
    {213, "Read Directory Sector Error", "读取目录扇区错误"},
    {214, "Incorrect Inquiry Vendor ID", "Inquiry 厂商 ID 不正确"},
    {215, "Incorrect Inquiry Product ID", "Inquiry 产品 ID 不正确"},
    {216, "Incorrect year", "年份不正确"},
    {217, "Incorrect month", "月份不正确"},
    {218, "Incorrect day", "日期不正确"},
    {219, "Cache Program parameter error", "Cache Program 参数错误"},
    {220, "Compare Image Error", "比较映像错误"},
    {221, "Compare Folder, get path Error", "比较文件夹：获取路径错误"},
    {222, "System Time Error", "系统时间错误"},
    {225, "Hardware Error", "硬件错误"},
    {226, "Flash parameter too large", "闪存参数过大"},
    {227, "Please replug drive %1C: return to public zone and test again!",
     "请重新插入驱动器 %1C: 回到公共区后再测试！"},
    {228, "Please disable the password and replug drive %1C: and test again",
     "请停用密码并重新插入驱动器 %1C: 后再测试"},
    {230, "Insufficient capacity", "容量不足"},
    {231, "Format File System Error, returned", "格式化文件系统错误，返回"},
    {232, "dump hidden image returned", "写入隐藏映像返回"},
    {233, "dump image returned", "写入映像返回"},
    {243, "Read Info Page Error", "读取信息页错误"},
    {244, "Not supported (mode: 0xe and 0x15)!!", "不支持（模式：0xe 和 0x15）！！"},
    {245, "Incorrect Firmware version", "固件版本不正确"},
    {246, "Incorrect model", "型号不正确"},
    {249, "Incorrect given capacity", "指定容量不正确"},
    {269, "Set password failed.", nullptr},
    {270,
     "Disable password failed. The password can be disabled with the station's drive password.",
     nullptr},
    {271, "Read source file failed.", nullptr},
    {272, "Copy source failed.", nullptr},
    {274, "Incorrect flash timing.", nullptr},
    {275, "Lock volume failed while preformat.", nullptr},
    {276, "Dismount volume failed while preformat.", nullptr},
    {277, "Unlock volume failed while preformat.", nullptr},
    {280, "Application error, please update latest version.", nullptr},
    {281, "Device Information", nullptr},
    {284, "ISP failed.", nullptr},
    {290, "Too much bad blocks.", nullptr},
    {291, "Fingerprint sensor is not supported.", nullptr},
};

}  // namespace

// Registers the message table with the platform's string table, which has to happen before a
// message is looked up by its id. Each entry holds an id, the English text and the Chinese text,
// which is nullptr from id 269 on. The ids rise through the table without duplicates but with
// gaps, such as 136 to 145, so a new message has to take an unused number. An id is what the rest
// of the program refers to, so changing one in the table detaches its text from the code that asks
// for it.
void RegisterTrellonStrings() {
  // The table is a constexpr array at namespace scope, so it has static storage and the span stays
  // valid until the program ends. std::size takes the entry count from the array itself, so adding
  // or removing a row needs no change here. Some texts are format strings whose directives must
  // match the arguments of the code that fills them: 178 takes a number for %x, 191 a string for
  // %s, 202 and 203 a LUN number for %d, and 227 and 228 a character for %1C. For example, 178
  // filled with 0x1FF reads "PC number (0x1ff) out of range(0~0xff)".
  plat::RegisterStrings(std::span<const plat::StringEntry>(kMessages, std::size(kMessages)));
}

}  // namespace trellon
