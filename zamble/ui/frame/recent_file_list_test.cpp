// The recent-file list and the empty document, without widgets.
#include "zamble/ui/frame/recent_file_list.h"

#include <gtest/gtest.h>

#include "zamble/ui/frame/profile_for_test.h"
#include "zamble/ui/frame/zamble_doc.h"

namespace {

using Files = std::vector<std::string>;

TEST(RecentFileListTest, NewestFirstAtMostFourNoTwice) {
  RecentFileList list;
  // The fifth path pushes out "/a", the oldest.
  for (const char* p : {"/a", "/b", "/c", "/d", "/e"}) list.Add(p);
  EXPECT_EQ(list.Entries(), (Files{"/e", "/d", "/c", "/b"}));
  // "/c" moves from third place to the front, and the others keep their order.
  list.Add("/c");
  EXPECT_EQ(list.Entries(), (Files{"/c", "/e", "/d", "/b"}));
  // The empty path is ignored, Remove(1) drops "/e", and index 9 is past the end and changes
  // nothing.
  list.Add("");
  list.Remove(1);
  list.Remove(9);
  EXPECT_EQ(list.Entries(), (Files{"/c", "/d", "/b"}));
}

TEST(RecentFileListTest, KeptInTheProfileUpToTheFirstEmptyEntry) {
  zamble::testing::ScopedEmptyProfile profile;
  RecentFileList list;
  list.Add("/x");
  list.Add("/y");
  list.WriteList(ZambleProfile());
  EXPECT_EQ(ZambleProfile().GetProfileString("Recent File List", "File1"), "/y");
  EXPECT_EQ(ZambleProfile().GetProfileString("Recent File List", "File2"), "/x");
  // The default "none" would come back for a missing entry, so the empty result shows that
  // WriteList stored an empty value.
  EXPECT_EQ(ZambleProfile().GetProfileString("Recent File List", "File3", "none"), "");
  // Reading stops at the empty File3 and never reaches this entry.
  ZambleProfile().WriteProfileString("Recent File List", "File4", "/after-a-gap");
  RecentFileList read;
  read.ReadList(ZambleProfile());
  EXPECT_EQ(read.Entries(), (Files{"/y", "/x"}));
}

TEST(ZambleDocTest, SavesNothingAndIsNamedAfterItsFile) {
  CZambleDoc doc;
  EXPECT_EQ(doc.GetTitle(), "Zamble");
  std::string error;
  // The folder does not exist, so the file cannot be created.
  EXPECT_FALSE(doc.OnSaveDocument("/nonexistent-folder/doc.zmb", &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(doc.OnOpenDocument("/nonexistent-folder/doc.zmb", &error));
  EXPECT_FALSE(error.empty());
  // A directory is refused by its own check, before a stream is tried on it.
  EXPECT_FALSE(doc.OnOpenDocument("/", &error));
  // Naming the document touches no file; the title is the part after the last separator.
  doc.SetPathName("/data/bench/run1.zmb");
  EXPECT_EQ(doc.GetTitle(), "run1.zmb");
  EXPECT_EQ(doc.GetPathName(), "/data/bench/run1.zmb");
}

}  // namespace
