// The station's messages in Simplified Chinese: every message up to 263 has
// a Chinese text that keeps the format directives of its English one, the
// later ones stay English, and under FT_LANG=zh a failed drive's report line
// and slot and the station's message boxes are Chinese.
#include "trellon/station/files/station_strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/station_fakes_for_test.h"

namespace trellon {
namespace {

// The format directives of a text in order: printf conversions, "%1C" and
// the like, and the line ends.
std::vector<std::string> Directives(const std::string& text) {
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      found.push_back(text[i] == '\r' ? "\\r" : "\\n");
      continue;
    }
    if (text[i] != '%') continue;
    size_t j = i + 1;
    while (j < text.size() &&
           std::string("-+ #0123456789.hlLzjt").find(text[j]) != std::string::npos)
      ++j;
    if (j < text.size()) ++j;  // the conversion letter
    found.push_back(text.substr(i, j - i));
    i = j - 1;
  }
  return found;
}

std::string InLanguage(unsigned id, plat::Language language) {
  plat::SetLanguage(language);
  std::string text = plat::LoadString(id);
  plat::SetLanguage(plat::Language::kEnglish);
  return text;
}

TEST(StationStrings, DirectivesAreFoundInOrder) {
  EXPECT_EQ(Directives("Please replug drive %1C: and %s, %02X %d\r\n"),
            (std::vector<std::string>{"%1C", "%s", "%02X", "%d", "\\r", "\\n"}));
  EXPECT_TRUE(Directives("No drive found!").empty());
}

TEST(StationStrings, MessagesUpTo263HaveChineseTextsWithTheSameDirectives) {
  RegisterStationStrings();
  int checked = 0;
  for (unsigned id = 127; id <= 291; ++id) {
    if (!plat::HasString(id)) continue;
    SCOPED_TRACE(id);
    const std::string english = InLanguage(id, plat::Language::kEnglish);
    const std::string chinese = InLanguage(id, plat::Language::kChinese);
    if (id > 263) {
      EXPECT_EQ(chinese, english);
      continue;
    }
    ++checked;
    EXPECT_NE(chinese, english);
    EXPECT_EQ(Directives(chinese), Directives(english)) << english << " / " << chinese;
  }
  EXPECT_GT(checked, 100);
}

class ChineseStationTest : public ::testing::Test {
 protected:
  ChineseStationTest() {
    RegisterStationStrings();
    setenv("FT_LANG", "zh", 1);
    plat::SetLanguage(plat::LanguageFromEnvironment());
    SetStationNames("PC01", "LINE");
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
  }
  ~ChineseStationTest() override {
    plat::SetMessageBoxHandler({});
    plat::SetLanguage(plat::Language::kEnglish);
    unsetenv("FT_LANG");
    g_SlotStatusTable().Initialize();
    SetStationNames("", "");
  }
  plat::ScopedFakeClock clock;
  std::vector<std::string> boxes;
};

TEST_F(ChineseStationTest, FailedDriveAndMessageBoxAreChinese) {
  ASSERT_TRUE(testing::FlashPartTablesLoaded());
  testing::FlashRig rig({{"d1", "qx7150-small", "write_errors = 100\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const std::string content = rig.File("content");
  std::filesystem::create_directories(content);
  rig.WriteParameters(
      "[Customize Info]\nUSB VID = 4660\nUSB PID = 22136\n[Misc]\nMake Report = 1\n"
      "Source Folder = " +
      content + "\n[Extra]\nMode = 3\n");
  testing::RigStation station(rig, {"d1"});
  station.Start();
  const int failed = g_SlotStatusTable().results[0];
  ASSERT_NE(failed, 0);
  ASSERT_NE(failed, kNoResult);
  ASSERT_LE(failed, 263);
  const std::string message = plat::LoadString(static_cast<unsigned>(failed));
  EXPECT_NE(message, InLanguage(static_cast<unsigned>(failed), plat::Language::kEnglish));
  plat::SetLanguage(plat::Language::kChinese);
  // The report line names the failure in Chinese.
  EXPECT_NE(station.core.ResultText().find(message), std::string::npos)
      << station.core.ResultText();
  EXPECT_EQ(station.view.LastOutcome(0).text.rfind("驱动器: ", 0), 0u)
      << station.view.LastOutcome(0).text;

  // A Start without drives says so in Chinese.
  ASSERT_FALSE(rig.Rig().IsPlugged("d1"));
  station.core.RunStartProcedure();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "未找到驱动器！");
}

}  // namespace
}  // namespace trellon
