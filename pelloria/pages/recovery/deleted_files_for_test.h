// For the recovery tools on a whole card: a FAT volume made by mkfs.fat to
// which mtools copied a photo and notes and then deleted both, and what the
// undelete and the carving must find of them on the card.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "pelloria/pages/frame/tool_context.h"
#include "pelloria/pages/frame/worker_test_support.h"
#include "pelloria/pages/recovery/carve_worker.h"
#include "pelloria/pages/recovery/recovery_test_support.h"
#include "pelloria/pages/recovery/undelete_worker.h"

namespace pelloria::testing {

struct DeletedFilesVolume {
  // A volume of `sectors` sectors in `folder`.
  DeletedFilesVolume(const fs::path& folder, uint32_t sectors)
      : folder(folder), image(folder, sectors / 2, "-F 12") {
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f'};
    std::copy(std::begin(head), std::end(head), photo.begin());
    photo[photo.size() - 2] = 0xFF;
    photo[photo.size() - 1] = 0xD9;
  }

  // Copies DCIM/IMG0001.JPG and NOTES.TXT onto the volume and deletes them.
  void Make() {
    ASSERT_TRUE(image.made);
    WriteHostFile(folder / "IMG0001.JPG", photo);
    WriteHostFile(folder / "NOTES.TXT", notes);
    ASSERT_TRUE(image.Mkdir("DCIM"));
    ASSERT_TRUE(image.Copy(folder / "IMG0001.JPG", "DCIM/IMG0001.JPG"));
    ASSERT_TRUE(image.Copy(folder / "NOTES.TXT", "NOTES.TXT"));
    ASSERT_TRUE(image.Delete("DCIM/IMG0001.JPG"));
    ASSERT_TRUE(image.Delete("NOTES.TXT"));
  }

  // With the volume on the card of `context`: the undelete scan lists both
  // files and recovers them into the folder's "out", and the full scan
  // carves the photo. `list` stays the task's recovery list.
  void ExpectFoundOnTheCard(ToolContext& context, const RecordingPage& page) {
    auto last = [&] { return page.reports.back(); };
    fs::path out = folder / "out";
    fs::create_directories(out);
    list.folder = out.string() + "/";
    context.task->recoveryList = &list;
    UndeleteScanThreadProc(context);
    ASSERT_EQ(last().state, kFinished);
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"DCIM\\_MG0001 .JPG", "_OTES   .TXT"}));
    list.TickAll();
    RecoverUndeletedThreadProc(context, list);
    ASSERT_EQ(last().state, kFinished);
    EXPECT_EQ(ReadHostFile(out / "_MG0001.JPG"), photo);
    EXPECT_EQ(ReadHostFile(out / "_OTES.TXT"), notes);

    list.rows.clear();
    FullScanThreadProc(context, kAllFileTypes);
    ASSERT_EQ(last().state, kFinished);
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].text, "00000001.jpg");
    EXPECT_EQ(list.rows[0].record.length, 20000);
  }

  fs::path folder;
  FatImage image;
  std::vector<uint8_t> photo = std::vector<uint8_t>(20000, 0x22);
  std::vector<uint8_t> notes = Content(3000, 9);
  RecordingList list;
};

}  // namespace pelloria::testing
