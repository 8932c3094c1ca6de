/*
 * Drives the real main dialog and its pages against fake cards or a simulated card reader, and
 * runs the built program once as a process of its own. The fixture puts the settings, the clock,
 * the message boxes and the cards in place before a test makes its dialog. A test that starts a
 * task clicks its button, runs the event loop until the shared task record is no longer busy, then
 * checks the card's bytes, the texts on the page and the message boxes. Answers to modal dialogs
 * have to be registered before the click that opens them, because that click does not return while
 * the modal is open.
 */
#include "pelloria/pages/frame/main_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "pelloria/device/card_scsi.h"
#include "pelloria/device/fake_card_for_test.h"
#include "pelloria/pages/backup/backup_restore_page.h"
#include "pelloria/pages/eraser/eraser_page.h"
#include "pelloria/pages/errorscan/block_map.h"
#include "pelloria/pages/errorscan/error_scan_page.h"
#include "pelloria/pages/frame/about_box.h"
#include "pelloria/pages/frame/dialog_test_support.h"
#include "pelloria/pages/frame/help_file.h"
#include "pelloria/pages/frame/reader_rig_for_test.h"
#include "pelloria/pages/frame/tool_selector.h"
#include "pelloria/pages/frame/transparent_static.h"
#include "pelloria/pages/frame/write_warning_dlg.h"
#include "pelloria/pages/recovery/file_recovery_page.h"
#include "pelloria/pages/recovery/recovery_test_support.h"
#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/registry/settings_store.h"
#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"
#include "sim/rig/rig.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"

namespace {

namespace fs = std::filesystem;
using pelloria::testing::AnswerFileDialog;
using pelloria::testing::AnswerWriteWarning;
using pelloria::testing::FakeCard;
using pelloria::testing::RunEventsUntil;
using plat::ui::testing::ScopedSimRig;

using pelloria::testing::AnswerNextModal;

// Registers the answer for a folder dialog that a later click will open. A modal that is not a
// file dialog is turned down with false and left as it is.
void AnswerFolderDialog(const std::string& path) {
  AnswerNextModal([path](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    if (!dlg) return false;
    dlg->setDirectory(QString::fromStdString(path));
    dlg->selectFile(QString::fromStdString(path));
    // accept is a protected slot of QFileDialog, so it is reached by name. Queuing it lets this
    // callback return first; the dialog then closes from its own event loop.
    QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
    return true;
  });
}

// A small JPEG of `n` bytes: its signature, bytes without markers, the end
// marker.
std::vector<uint8_t> SmallJpeg(size_t n) {
  // n must be at least 12: ten bytes of head and two for the end marker. With fewer, the two
  // overlap or run past the vector. The filling is 0x11 because a 0xFF inside the body could be
  // read as a marker.
  std::vector<uint8_t> b(n, 0x11);
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
  std::copy(std::begin(head), std::end(head), b.begin());
  b[n - 2] = 0xFF;
  b[n - 1] = 0xD9;
  return b;
}

// A file that cannot be opened gives an empty vector, so a comparison with the expected bytes
// fails instead of stopping the test program.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The fixture the dialog tests share. C++ builds the members in the order declared and destroys
// them in reverse, and a dialog local to a test body is gone before any of them, so the dialog can
// use the clock, the boxes and the cards to its last moment.
struct MainDialogTest : pelloria::testing::SettingsFolderTest {
  MainDialogTest() : SettingsFolderTest("pelloria_dialog_") {}
  // Sectors are 512 bytes, so 2048 of them make a 1 MB card. The test shares the returned card
  // with the fake device layer and can pull it, damage it or read its bytes while the dialog uses
  // it. A card added after the dialog was made is listed at the next rescan.
  std::shared_ptr<FakeCard> AddCard(char letter, uint32_t sectors, const char* product = "READER") {
    return cards.Add(letter, sectors, product);
  }
  // The key where tests plant a setting before the dialog is made, or look up what closing it
  // saved.
  static constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria";

  ScopedSimRig rig{nullptr};
  // The limits of one second and of the status timeouts below are measured on this clock, not on
  // the time of day.
  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
  pelloria::testing::ScopedFakeCards cards;
};

// The expected size goes through the dialog's own units, so it holds for whatever font the test
// machine has. close() reaches OnCancel by way of QDialog's close event and reject().
TEST_F(MainDialogTest, ShowsItsCaptionAndClosesCleanly) {
  CMainDialog dialog;
  dialog.show();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pelloria - 1.11"));
  EXPECT_EQ(dialog.size(), dialog.dialogUnits().Size(433, 297));
  EXPECT_TRUE(dialog.close());
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(MainDialogTest, CaptionSaysWhenDevicesAreSimulated) {
  // Stands in front of the fixture's empty rig for this test. It has to exist before the dialog,
  // whose caption names it, and being declared first it also outlives the dialog.
  ScopedSimRig demo("demo");
  CMainDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(),
            QString::fromUtf8("Pelloria - 1.11 \u2014 simulated devices (demo rig)"));
  EXPECT_TRUE(dialog.close());
}

TEST_F(MainDialogTest, NoDriveLeavesTheListAndFormatDisabled) {
  CMainDialog dialog;
  EXPECT_EQ(dialog.driveList()->count(), 0);
  EXPECT_FALSE(dialog.driveList()->isEnabled());
  EXPECT_FALSE(dialog.formatButton()->isEnabled());
  // The dialog is not shown in this test, so isVisible() would be false for its children.
  // isVisibleTo() asks whether the page would appear if the dialog were shown.
  EXPECT_TRUE(dialog.page(0)->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.errorScanPage()->startButton()->isEnabled());
  EXPECT_EQ(dialog.toolSelector()->itemCount(), 7);
}

TEST_F(MainDialogTest, ADisabledDeviceScanListsNothingUntilARescan) {
  AddCard('E', 2048);
  // The setting is planted before the constructor runs, since that is where the first scan would
  // happen. OnRescan is an explicit request and scans in spite of it.
  store->SetDword(kKey, "Disable Device Scan", 1);
  CMainDialog dialog;
  EXPECT_EQ(dialog.driveList()->count(), 0);
  EXPECT_FALSE(dialog.driveList()->isEnabled());
  EXPECT_FALSE(dialog.formatButton()->isEnabled());
  EXPECT_FALSE(dialog.eraserPage()->eraseButton()->isEnabled());
  dialog.OnRescan();
  EXPECT_EQ(dialog.driveList()->count(), 1);
  EXPECT_TRUE(dialog.driveList()->isEnabled());
  EXPECT_TRUE(dialog.formatButton()->isEnabled());
}

TEST_F(MainDialogTest, ListsTheCardsAndNoticesAPulledCardWithinASecond) {
  AddCard('E', 2048, "READER A");
  auto pulled = AddCard('G', 4096, "READER B");
  CMainDialog dialog;
  dialog.show();
  ASSERT_EQ(dialog.driveList()->count(), 2);
  // 4096 sectors of 512 bytes are 2 MB. The vendor name keeps its padding to eight characters,
  // which is why four blanks follow ACME.
  EXPECT_EQ(dialog.driveList()->itemText(1), QStringLiteral("G:\\ ACME    READER B (2 MB)"));
  dialog.OnDriveSelChange(1);
  EXPECT_EQ(dialog.driveList()->currentIndex(), 1);
  EXPECT_TRUE(dialog.formatButton()->isEnabled());
  uint64_t pulledAt = clock->TickMs();
  {
    // The flag is changed under the card's own mutex. The inner block releases it before the event
    // loop runs, so a poll that needs the same mutex is not held up.
    std::lock_guard<std::mutex> lock(pulled->m);
    pulled->mediaPresent = false;
  }
  // Nothing here calls PollMedia: the change has to come from the dialog's media timer, which
  // fires inside this event loop. Its period of 1000 ms is also the limit checked next.
  ASSERT_TRUE(RunEventsUntil([&] { return dialog.driveList()->itemText(1).endsWith("no media"); }));
  EXPECT_LE(clock->TickMs() - pulledAt, 1000u);
  EXPECT_EQ(dialog.driveList()->itemText(1), QStringLiteral("G:\\ ACME    READER B - no media"));
  EXPECT_FALSE(dialog.formatButton()->isEnabled());
  EXPECT_FALSE(dialog.eraserPage()->eraseButton()->isEnabled());
  EXPECT_FALSE(dialog.backupRestorePage()->backupButton()->isEnabled());
  // The card comes back: the entry and the buttons too.
  {
    std::lock_guard<std::mutex> lock(pulled->m);
    pulled->mediaPresent = true;
  }
  // The size is back in the text, so the poll has read the card again and not merely dropped the
  // "no media" note.
  ASSERT_TRUE(RunEventsUntil([&] { return dialog.driveList()->itemText(1).endsWith("MB)"); }));
  EXPECT_TRUE(dialog.eraserPage()->eraseButton()->isEnabled());
}

// Here the card goes before its drive is selected. The entry still holds the size from the first
// scan, and a poll that looked just for a change on the drive already selected would miss that the
// card is gone.
TEST_F(MainDialogTest, SelectingADriveWhoseCardWentShowsNoMediaWithinASecond) {
  AddCard('E', 2048, "READER A");
  auto pulled = AddCard('G', 4096, "READER B");
  CMainDialog dialog;
  dialog.show();
  {
    std::lock_guard<std::mutex> lock(pulled->m);
    pulled->mediaPresent = false;
  }
  uint64_t selectedAt = clock->TickMs();
  dialog.OnDriveSelChange(1);
  ASSERT_TRUE(RunEventsUntil([&] { return dialog.driveList()->itemText(1).endsWith("no media"); }));
  EXPECT_LE(clock->TickMs() - selectedAt, 1000u);
  EXPECT_FALSE(dialog.formatButton()->isEnabled());
  EXPECT_FALSE(dialog.errorScanPage()->startButton()->isEnabled());
}

// The selection follows the drive letter, not the position. H is at index 1 in the list E, H; once
// F is added the list is E, F, H and H must be selected at index 2. The pages' context has to
// agree, with drive index 'H' - 'A' = 7.
TEST_F(MainDialogTest, RescanKeepsTheSelectedDrive) {
  AddCard('E', 2048);
  AddCard('H', 2048);
  CMainDialog dialog;
  dialog.OnDriveSelChange(1);
  AddCard('F', 2048);
  dialog.OnRescan();
  EXPECT_EQ(dialog.driveList()->count(), 3);
  EXPECT_EQ(dialog.driveList()->currentIndex(), 2);
  EXPECT_EQ(dialog.context().device->driveIndex, 'H' - 'A');
}

// The selected letter is no longer in the list, so the selection falls back to the first entry, E,
// with drive index 4. The pages' context and the Format button must follow it and not stay with
// the lost drive.
TEST_F(MainDialogTest, RescanAfterTheSelectedDriveWentOffersFormatForTheFirst) {
  AddCard('E', 2048);
  AddCard('H', 2048);
  CMainDialog dialog;
  dialog.OnDriveSelChange(1);
  cards.backend->cards.erase('H');
  dialog.OnRescan();
  ASSERT_EQ(dialog.driveList()->count(), 1);
  EXPECT_EQ(dialog.context().device->driveIndex, 'E' - 'A');
  EXPECT_TRUE(dialog.formatButton()->isEnabled());
}

TEST_F(MainDialogTest, SelectorSwitchesPagesButNotWhileATaskRuns) {
  AddCard('E', 128 * 64);
  CMainDialog dialog;
  dialog.show();
  CToolSelector* selector = dialog.toolSelector();
  // An item's index is (y + 1) / 56. Here y is 122, and 123 / 56 = 2 is the eraser.
  selector->ClickAt(56 * 2 + 10);
  EXPECT_TRUE(dialog.eraserPage()->isVisible());
  selector->ClickAt(55);  // (55 + 1) / 56 = 1
  EXPECT_TRUE(dialog.errorScanPage()->isVisible());
  // A read test runs; its worker waits for the UI while the test holds it.
  dialog.settings().scanTestType = pelloria::kScanReadTest;
  dialog.errorScanPage()->startButton()->click();
  // The test delivers no events until RunEventsUntil below, so the end of the scan cannot be
  // handled yet and the task stays busy for the checks in between, however fast the worker is.
  ASSERT_TRUE(dialog.task().busy);
  EXPECT_FALSE(dialog.driveList()->isEnabled());
  EXPECT_FALSE(dialog.exitButton()->isEnabled());
  // y is 225 and 226 / 56 = 4, the backup page. The same click is refused here and accepted after
  // the task has ended, so it is the running task that made the difference.
  selector->ClickAt(56 * 4 + 1);
  EXPECT_TRUE(dialog.errorScanPage()->isVisible());
  EXPECT_EQ(selector->selectedIndex(), 1);
  // Another page's start is refused while the task runs.
  dialog.backupRestorePage()->OnBackup();
  EXPECT_EQ(dialog.backupRestorePage()->backupButton()->text(), QStringLiteral("Backup"));
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  EXPECT_TRUE(dialog.exitButton()->isEnabled());
  selector->ClickAt(56 * 4 + 1);
  EXPECT_TRUE(dialog.backupRestorePage()->isVisible());
}

TEST_F(MainDialogTest, ErrorScanShowsBadSectorsRedAndAWrappingCardBlue) {
  auto card = AddCard('E', 128 * 64);
  card->realSectors = 128 * 32;  // a fake card: half its capacity wraps around
  // Sector 5123 lies in block 40 of 64, where a block is 128 sectors. It is in the upper half of
  // the card, beyond the 4096 sectors that really exist.
  card->badWriteSectors.insert(128 * 40 + 3);
  CMainDialog dialog;
  dialog.show();
  dialog.ShowToolPage(1);
  CErrorScanPage* page = dialog.errorScanPage();
  // The boxes start as the settings have them, so a box is clicked just when it is not ticked.
  // click() rather than setChecked() also emits clicked(), as a user's click would.
  if (!page->writeBox()->isChecked()) page->writeBox()->click();
  if (!page->readBox()->isChecked()) page->readBox()->click();
  // The write test asks before it destroys data. The answer must wait here already, since the
  // click below would otherwise stay in the modal warning.
  AnswerWriteWarning(true);
  page->startButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  EXPECT_EQ(page->startButton()->text(), QStringLiteral("Start"));
  const pelloria::BlockMapCells& w = page->writeMap()->cells();
  const pelloria::BlockMapCells& r = page->readMap()->cells();
  // Good and bad cells together make up the whole map, so no cell was left untested.
  EXPECT_EQ(w.Count(pelloria::kCellError), w.cells() - w.Count(pelloria::kCellGood));
  EXPECT_GT(w.Count(pelloria::kCellError), 0);
  // Cell cells * 40 / 64 is where block 40 begins on the map; one further is still meant to lie
  // inside it.
  EXPECT_EQ(page->writeMap()->PixelOfCell(w.cells() * 40 / 64 + 1), QColor(255, 0, 0));
  // Writes to the upper half land on the lower half and overwrite it. Cell 0 therefore reads back
  // without a device error but with the wrong data, which is a verify error, while the last cell
  // reads back what was written there last and is good.
  EXPECT_EQ(r.state(0), pelloria::kCellVerifyError);
  EXPECT_EQ(page->readMap()->PixelOfCell(0), QColor(0, 0, 255));
  EXPECT_EQ(page->readMap()->PixelOfCell(r.cells() - 1), QColor(0, 255, 0));
  // One bad block of 64 is 1.5625 percent, shown with three decimals.
  EXPECT_EQ(page->writeErrorsText(), QStringLiteral("1.562 %"));
  // The log holds the pass header and both summaries.
  QTreeWidget* log = page->logList();
  ASSERT_GE(log->topLevelItemCount(), 9);
  EXPECT_EQ(log->topLevelItem(0)->text(1), QStringLiteral("Pass 1 - Write test"));
  EXPECT_EQ(log->topLevelItem(1)->text(1), QStringLiteral("Write errors: 1"));
  EXPECT_EQ(log->topLevelItem(4)->text(1), QStringLiteral("Pass 1 - Read test"));
  EXPECT_EQ(log->topLevelItem(5)->text(1), QStringLiteral("Read errors: 0"));
  EXPECT_TRUE(log->topLevelItem(6)->text(1).startsWith("Verify errors: "));
  EXPECT_EQ(boxes.Count(), 0u);
  // The card counts writes that arrive while its volume is not locked; a write test must cause
  // none.
  EXPECT_EQ(card->writesWhileUnlocked, 0u);
}

TEST_F(MainDialogTest, ErrorScanRunsItsPasses) {
  // 300 sectors are two blocks of 128 and a rest of 44, so each pass also ends on a short block.
  AddCard('E', 300);
  CMainDialog dialog;
  CErrorScanPage* page = dialog.errorScanPage();
  dialog.settings().scanTestType = pelloria::kScanReadTest;
  page->passesBox()->setValue(3);
  page->startButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  QStringList headers;
  for (int i = 0; i < page->logList()->topLevelItemCount(); ++i) {
    QString t = page->logList()->topLevelItem(i)->text(1);
    // The summaries stand between the headers in the log, so the headers are picked out by how
    // they start. Their number and order show that the passes ran one after another.
    if (t.startsWith("Pass")) headers << t;
  }
  EXPECT_EQ(headers,
            (QStringList{"Pass 1 - Read test", "Pass 2 - Read test", "Pass 3 - Read test"}));
  EXPECT_EQ(dialog.settings().passes, 3u);
}

// Counts the queued calls delivered to a widget.
class QueuedCallCounter : public QObject {
 public:
  // Qt delivers a queued call as a MetaCall event to the receiving object, so a filter on that
  // object sees the call before it runs. Filters run in the thread of the object they watch, so
  // count needs no lock.
  explicit QueuedCallCounter(QObject* target) { target->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MetaCall) ++count;
    // False passes the event on. True would swallow the call, and the page would not learn how its
    // task went.
    return false;
  }
  int count = 0;
};

TEST_F(MainDialogTest, TheScanWorkerHandsItsProgressOverWithoutWaiting) {
  constexpr int kChunks = 64;
  auto card = AddCard('E', 128 * kChunks);
  std::mutex m;
  std::condition_variable cv;
  int reads = 0;
  // Runs on the worker's thread before a read of the card, hence the mutex around the counter. The
  // mutex, the condition and the counter are declared before the dialog so that they outlive it.
  card->beforeRead = [&] {
    std::lock_guard<std::mutex> lock(m);
    ++reads;
    cv.notify_all();
  };
  CMainDialog dialog;
  dialog.settings().scanTestType = pelloria::kScanReadTest;
  CErrorScanPage* page = dialog.errorScanPage();
  QueuedCallCounter calls(page);
  page->startButton()->click();
  {
    // The window handles nothing meanwhile: a worker that waited for it
    // after a chunk would never get to the next one.
    std::unique_lock<std::mutex> lock(m);
    // Blocks the UI thread on purpose until the 64 chunks have been reached. The limit of 60
    // seconds turns a worker that waits for the window into a failed test instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return reads >= kChunks; }))
        << reads << " chunks read";
  }
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  // What the chunks left is taken at once: one take, the phase's and the
  // pass's end, not two calls per chunk.
  EXPECT_LE(calls.count, 4);
  // Though few calls were delivered, no chunk's result may be lost: the whole map must be good.
  const pelloria::BlockMapCells& r = page->readMap()->cells();
  EXPECT_EQ(r.Count(pelloria::kCellGood), r.cells());
  EXPECT_EQ(page->readErrorsText(), QStringLiteral("0.000 %"));
  EXPECT_EQ(boxes.Count(), 0u);
}

// Cancelling has to come before anything touches the card, so besides the task record the card's
// count of lock attempts must still be zero.
TEST_F(MainDialogTest, ACancelledWarningStartsNothing) {
  auto card = AddCard('E', 2048);
  CMainDialog dialog;
  AnswerWriteWarning(false);
  dialog.eraserPage()->eraseButton()->click();
  EXPECT_FALSE(dialog.task().busy);
  EXPECT_EQ(card->lockCalls, 0);
}

TEST_F(MainDialogTest, FullEraseFromTheWindowLeavesZerosAndSaysSo) {
  auto card = AddCard('E', 3000);
  // The fill differs from zero, so a sector the erase left out would show. 3000 sectors are 23
  // blocks of 128 and a rest of 56, which puts the short last block under test as well.
  std::fill(card->bytes().begin(), card->bytes().end(), 0x77);
  CMainDialog dialog;
  dialog.ShowToolPage(2);
  dialog.eraserPage()->fullButton()->click();
  EXPECT_EQ(dialog.settings().eraseType, 1u);
  AnswerWriteWarning(true);
  dialog.eraserPage()->eraseButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  EXPECT_TRUE(
      std::all_of(card->bytes().begin(), card->bytes().end(), [](uint8_t b) { return b == 0; }));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "Flash memory erased successfully");
  EXPECT_EQ(dialog.eraserPage()->percentText(), QStringLiteral("100 %"));
}

TEST_F(MainDialogTest, AFailingEraseIsNotReportedAsSuccess) {
  auto card = AddCard('E', 3000);
  // One failing sector is enough to rule out the success text. It must appear both in the closing
  // message and in the count on the page.
  card->badWriteSectors.insert(1500);
  CMainDialog dialog;
  dialog.settings().eraseType = 1;
  AnswerWriteWarning(true);
  dialog.eraserPage()->eraseButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text,
            "The card was not erased completely.\nBlocks "
            "that could not be written: 1");
  EXPECT_EQ(dialog.eraserPage()->errorsText(), QStringLiteral("1"));
}

TEST_F(MainDialogTest, BackupAndRestoreFromTheWindow) {
  auto card = AddCard('E', 1000);
  // 251 does not divide 512, so a sector starts 10 further in the pattern than the one before it.
  // Neighbouring sectors that were swapped or copied twice would show in the comparison.
  for (size_t i = 0; i < card->bytes().size(); ++i)
    card->bytes()[i] = static_cast<uint8_t>(i % 251);
  // A copy, because the card's own bytes are wiped below and must be compared with what they were.
  std::vector<uint8_t> original = card->bytes();
  CMainDialog dialog;
  dialog.ShowToolPage(4);
  CBackupRestorePage* page = dialog.backupRestorePage();
  fs::path image = dir / "card.fmt";
  AnswerFileDialog(image.string());
  page->backupButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  EXPECT_EQ(ReadFile(image), original);
  EXPECT_EQ(page->percentText(true), QStringLiteral("100 %"));
  // With the card wiped, the match after the restore can come just from the image file.
  std::fill(card->bytes().begin(), card->bytes().end(), 0);
  // Restore overwrites the card, so it asks for the write warning as well as for the file. Backup
  // needed the file alone.
  AnswerWriteWarning(true);
  AnswerFileDialog(image.string());
  page->restoreButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  EXPECT_EQ(card->bytes(), original);
  EXPECT_EQ(boxes.Count(), 0u);
  // An image larger than the card is refused with its message.
  std::ofstream(dir / "big.fmt", std::ios::binary) << std::string(1001 * 512, 'x');
  // The image has 1001 * 512 = 512512 bytes and the card 512000, so it is one sector too long. It
  // must be refused before the first write, which the last check of the card's bytes confirms.
  AnswerWriteWarning(true);
  AnswerFileDialog((dir / "big.fmt").string());
  page->restoreButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "Source file too large");
  EXPECT_EQ(card->bytes(), original);
}

TEST_F(MainDialogTest, APulledCardEndsTheBackupWithItsMessage) {
  auto card = AddCard('E', 128 * 64);
  CMainDialog dialog;
  dialog.ShowToolPage(4);
  card->readsUntilPull = 20;  // the card goes in the middle of the copy
  AnswerFileDialog((dir / "x.fmt").string());
  dialog.backupRestorePage()->backupButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  // The lost card is reported once, although the worker fails and the task is ended separately.
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "I/O Error!\nTest aborted.");
}

// Covers the time in which the task record is already idle while the worker thread still runs. The
// sequence is: hold the worker in a read, stop the task, try to start again, let the worker go,
// then start again with success.
TEST_F(MainDialogTest, ABackupEndedBeforeItsWorkerFinishedStartsNoSecondWorker) {
  auto card = AddCard('E', 128 * 64);
  for (size_t i = 0; i < card->bytes().size(); ++i)
    card->bytes()[i] = static_cast<uint8_t>(i % 253);
  CMainDialog dialog;
  dialog.ShowToolPage(4);
  CBackupRestorePage* page = dialog.backupRestorePage();
  // The worker's second chunk read waits until the test lets it go.
  std::mutex gate;
  std::condition_variable changed;
  int reads = 0;
  bool held = false, release = false;
  // Runs on the worker's thread. The first read passes, the second reports that it is held and
  // waits, and later ones pass again. wait() gives the gate up while it sleeps, so the test can
  // take it to look at held.
  card->beforeRead = [&] {
    std::unique_lock<std::mutex> lock(gate);
    if (++reads != 2) return;
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  AnswerFileDialog((dir / "first.fmt").string());
  page->backupButton()->click();
  // The worker sets held under the gate, so it is read under the gate too. Events must run
  // meanwhile because the first chunk's progress may need the window.
  ASSERT_TRUE(RunEventsUntil([&] {
    std::lock_guard<std::mutex> lock(gate);
    return held;
  }));
  // Stop, and a progress report sent just before it ends the task while the
  // worker is still in its chunk.
  page->backupButton()->click();
  // The report is handed over directly, at a moment the test chooses. With the stop already
  // requested, it ends the task: busy is false, yet the worker is still inside its second read.
  page->SendTaskMessage(pelloria::kToolBackup, 0);
  ASSERT_FALSE(dialog.task().busy);
  ASSERT_TRUE(page->IsWorkerRunning());
  // A new backup now would wait for that worker, which waits for this
  // thread: it is refused until the worker is gone.
  page->backupButton()->click();
  // No answer for a file dialog is registered for this click, and the caption still reads Backup,
  // so the page turned the request down before asking for a file.
  EXPECT_EQ(page->backupButton()->text(), QStringLiteral("Backup"));
  EXPECT_FALSE(dialog.task().busy);
  {
    // Set under the gate so that the worker cannot check the old value and go to sleep just after
    // the notification, which would leave it waiting for good.
    std::lock_guard<std::mutex> lock(gate);
    release = true;
  }
  changed.notify_all();
  ASSERT_TRUE(RunEventsUntil([&] { return !page->IsWorkerRunning(); }));
  // The hook may be taken away just now, when the worker is gone; replacing it while another
  // thread calls it would be a data race.
  card->beforeRead = nullptr;
  AnswerFileDialog((dir / "second.fmt").string());
  page->backupButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  // The second image is complete, so the interrupted backup left nothing behind that disturbs the
  // next one.
  EXPECT_EQ(ReadFile(dir / "second.fmt"), card->bytes());
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(MainDialogTest, ClosingStopsTheRunningTaskAndSavesTheSettings) {
  // 65536 sectors are 512 blocks, and no events run between the click and close(), so the erase is
  // still under way when the window closes.
  AddCard('E', 128 * 512);
  CMainDialog dialog;
  dialog.show();
  dialog.settings().eraseType = 1;
  AnswerWriteWarning(true);
  dialog.eraserPage()->eraseButton()->click();
  ASSERT_TRUE(dialog.task().busy);
  dialog.close();
  // No event loop runs after close(), so the dialog itself must have stopped the worker and
  // handled its last report before close() returned.
  EXPECT_FALSE(dialog.task().busy);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(boxes.Count(), 0u);  // a stopped erase says nothing
  // 99 is the value given back when nothing is stored, so finding 1 proves that closing saved the
  // changed setting. The next check does the same for one the test left at its default.
  EXPECT_EQ(store->GetDword(kKey, "Erase Type", 99), 1u);
  EXPECT_EQ(store->GetDword(kKey, "Recover Type", 99), 2u);
}

// accept() is overridden to do nothing, so Enter cannot close the window. reject(), which Escape
// calls, goes to OnCancel and saves. The fallback 0 differs from the default 150, so a missing
// value would be noticed.
TEST_F(MainDialogTest, EnterDoesNothingAndEscapeSaves) {
  CMainDialog dialog;
  dialog.show();
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(store->GetDword(kKey, "Maximum Speed", 0), 150u);
}

// The dialog is not run modally here. click() works the box without a window, and the second click
// shows that OK is taken back when the tick is.
TEST_F(MainDialogTest, WriteWarningOffersOkOnlyWhileTicked) {
  CWriteWarningDlg dlg;
  EXPECT_FALSE(dlg.okButton()->isEnabled());
  dlg.enableBox()->click();
  EXPECT_TRUE(dlg.okButton()->isEnabled());
  dlg.enableBox()->click();
  EXPECT_FALSE(dlg.okButton()->isEnabled());
}

// Tests the selector by itself. The eleventh AddItem is refused, so ten items cover 560 of the 600
// pixels and leave room to click below them.
TEST_F(MainDialogTest, SelectorBandsAndItsTenItems) {
  CToolSelector selector;
  selector.resize(120, 600);
  std::vector<int> shown;
  // The owner is set before the items are added, so a call made by AddItem would be recorded too
  // and spoil the final comparison.
  selector.SetOwner([&](int i) { shown.push_back(i); });
  for (int i = 0; i < 11; ++i) selector.AddItem(selector.itemCount(), QString::number(i), 0, 0);
  EXPECT_EQ(selector.itemCount(), 10);
  selector.ClickAt(54);           // still item 0, already selected: nothing
  selector.ClickAt(55);           // (55 + 1) / 56 = 1
  // (565 + 1) / 56 = 10, one past the last index 9, so the owner is not called.
  selector.ClickAt(56 * 10 + 5);  // below the last item
  EXPECT_EQ(shown, std::vector<int>{1});
}

// Places two JPEG files on the fake card without a file system, so a scan has to find them by
// their content. The base fixture is built before these members, so AddCard can be used to set the
// first of them.
struct RecoveryPageTest : MainDialogTest {
  std::shared_ptr<FakeCard> card = AddCard('E', 400);
  std::vector<uint8_t> jpeg = SmallJpeg(900), second = SmallJpeg(40000);
  RecoveryPageTest() {
    // The 900 bytes fill part of sectors 10 and 11. The 40000 bytes need 79 sectors, 100 to 178,
    // so the files do not touch and both fit in the card's 400 sectors.
    std::copy(jpeg.begin(), jpeg.end(), card->bytes().begin() + 10 * 512);
    std::copy(second.begin(), second.end(), card->bytes().begin() + 100 * 512);
  }
  // A failed ASSERT leaves just this helper and not the test that called it, so the caller's own
  // checks still run afterwards.
  void Scan(CMainDialog& dialog) {
    dialog.fileRecoveryPage()->scanButton()->click();
    ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  }
};

TEST_F(RecoveryPageTest, StartsWithTheFilterOnAllFormatsAndItsScanKindHidden) {
  CMainDialog dialog;
  dialog.show();
  // 179 / 56 = 3 opens the recovery page. It has to be showing, since on a hidden page isVisible()
  // would be false for the two scan kind buttons whatever their own state.
  dialog.toolSelector()->ClickAt(56 * 3 + 10);
  CFileRecoveryPage* page = dialog.fileRecoveryPage();
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->filterBox()->count(), 20);
  EXPECT_EQ(page->filterBox()->itemText(0), QStringLiteral("AVI - Windows video"));
  EXPECT_EQ(page->filterBox()->itemText(18), QStringLiteral("ZIP - Zip archive"));
  EXPECT_EQ(page->filterBox()->currentText(), QStringLiteral("All supported formats"));
  EXPECT_FALSE(page->undeleteButton()->isVisible());
  EXPECT_FALSE(page->fullScanButton()->isVisible());
  EXPECT_FALSE(page->undeleteButton()->isEnabled());
  // The hidden button still carries the choice: the full scan is the kind in force although the
  // user is not shown it.
  EXPECT_TRUE(page->fullScanButton()->isChecked());
  EXPECT_TRUE(page->scanButton()->isEnabled());
  EXPECT_FALSE(page->recoverButton()->isEnabled());
  EXPECT_EQ(page->fileList()->headerItem()->text(0), QStringLiteral("File"));
  EXPECT_EQ(page->fileList()->headerItem()->text(1), QStringLiteral("Length"));
}

TEST_F(RecoveryPageTest, ScansListsAndRecoversTheTickedFilesIntoAFolder) {
  CMainDialog dialog;
  dialog.show();
  dialog.ShowToolPage(3);
  CFileRecoveryPage* page = dialog.fileRecoveryPage();
  Scan(dialog);
  QTreeWidget* list = page->fileList();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("00000001.jpg"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("900"));
  EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("40000"));
  EXPECT_EQ(page->filesText(), QStringLiteral("2"));
  // 900 + 40000 = 40900 bytes are 39.9 KB, shown rounded down.
  EXPECT_EQ(page->totalLengthText(), QStringLiteral("39 KB"));
  EXPECT_EQ(page->readErrorsText(), QStringLiteral("0"));
  EXPECT_EQ(page->percentText(), QStringLiteral("100 %"));
  EXPECT_TRUE(page->recoverButton()->isEnabled());
  EXPECT_TRUE(dialog.exitButton()->isEnabled());

  // Nothing ticked: the message, and the page is idle again.
  page->recoverButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "No files selected");
  EXPECT_EQ(page->recoverButton()->text(), QStringLiteral("Recover"));

  page->OnSelectAll();
  EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
  page->OnSelectNone();
  EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
  // With Select none run before it, this leaves the second file as the one to recover.
  list->topLevelItem(1)->setCheckState(0, Qt::Checked);
  fs::path out = dir / "recovered";
  // The folder must exist first, as a folder dialog does not accept a path that is not there.
  fs::create_directories(out);
  AnswerFolderDialog(out.string());
  page->recoverButton()->click();
  // These texts hold while the recovery runs. They are checked before the event loop gets a turn,
  // since its end cannot be handled earlier.
  EXPECT_EQ(page->recoverButton()->text(), QStringLiteral("Stop"));
  EXPECT_FALSE(page->scanButton()->isEnabled());
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  // Still the one message from the attempt with nothing ticked; a successful recovery adds none.
  EXPECT_EQ(boxes.Count(), 1u);
  // The file keeps number 2 from the scan although it is the one file written, and its bytes end
  // exactly at the JPEG's end marker.
  EXPECT_EQ(ReadFile(out / "00000002.jpg"), second);
  EXPECT_FALSE(fs::exists(out / "00000001.jpg"));
  EXPECT_EQ(page->percentText(), QStringLiteral("100 %"));
  EXPECT_TRUE(page->scanButton()->isEnabled());
  EXPECT_EQ(card->writesWhileUnlocked, 0u);  // the card is only read
}

TEST_F(RecoveryPageTest, IsRefusedWhileAnotherTaskRunsAndStopsOnRequest) {
  CMainDialog dialog;
  dialog.show();
  CFileRecoveryPage* page = dialog.fileRecoveryPage();
  // The read test shows no write warning, so the scan starts at once and needs no answer
  // registered.
  dialog.settings().scanTestType = pelloria::kScanReadTest;
  dialog.errorScanPage()->startButton()->click();
  ASSERT_TRUE(dialog.task().busy);
  // Called directly, so the refusal is tested in the handler itself whatever state the button is
  // in.
  page->OnScan();
  EXPECT_EQ(page->scanButton()->text(), QStringLiteral("Scan"));
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  // The refused request was dropped, not kept for later: the list stays empty after the other task
  // has ended.
  EXPECT_EQ(page->fileList()->topLevelItemCount(), 0);

  // Its own scan, stopped at once: the worker waits for its first report
  // until the test runs the UI.
  page->scanButton()->click();
  EXPECT_EQ(page->scanButton()->text(), QStringLiteral("Stop"));
  EXPECT_FALSE(dialog.driveList()->isEnabled());
  // While its task runs, the same button means stop.
  page->scanButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  // The state outlives the task, so a stopped scan can still be told from one that ran to its end
  // after busy has gone false.
  EXPECT_EQ(dialog.task().State(), pelloria::kStopRequested);
  EXPECT_EQ(page->scanButton()->text(), QStringLiteral("Scan"));
  EXPECT_TRUE(dialog.driveList()->isEnabled());
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(RecoveryPageTest, APulledCardEndsTheScanWithItsMessage) {
  CMainDialog dialog;
  // The card goes almost at once, so the scan fails early. Recovery has a message of its own here,
  // unlike the backup's.
  card->readsUntilPull = 1;
  Scan(dialog);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "Read error");
  EXPECT_EQ(boxes.Last().caption, "Pelloria");
  EXPECT_EQ(dialog.fileRecoveryPage()->scanButton()->text(), QStringLiteral("Scan"));
}

// The undelete kind, which only the hidden radio button selects, on a
// volume made by mkfs.fat with a file deleted by mdel.
TEST_F(MainDialogTest, TheHiddenUndeleteKindListsAndRecoversDeletedFiles) {
  // 2048 sectors of 512 bytes are 1024 KB, matching the image that replaces the card's content
  // below.
  auto card = AddCard('E', 2048);
  pelloria::testing::FatImage image(dir, 1024, "-F 12");
  ASSERT_TRUE(image.made);
  std::vector<uint8_t> text = pelloria::testing::Content(1500, 5);
  pelloria::testing::WriteHostFile(dir / "README.TXT", text);
  ASSERT_TRUE(image.Copy(dir / "README.TXT", "README.TXT"));
  ASSERT_TRUE(image.Delete("README.TXT"));
  card->bytes() = image.Bytes();
  CMainDialog dialog;
  CFileRecoveryPage* page = dialog.fileRecoveryPage();
  // The radio button is hidden and disabled, and click() does nothing on a disabled button, so the
  // handler is called directly.
  page->OnUndelete();
  EXPECT_EQ(dialog.settings().recoverType, 1u);
  page->scanButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  ASSERT_EQ(page->fileList()->topLevelItemCount(), 1);
  // Deleting a FAT entry overwrites the first character of its name, shown here as an underscore.
  // The name field is eight characters wide, so two blanks remain after the six of README.
  EXPECT_EQ(page->fileList()->topLevelItem(0)->text(0), QStringLiteral("_EADME  .TXT"));
  EXPECT_EQ(page->fileList()->topLevelItem(0)->text(1), QStringLiteral("1500"));
  // The list keeps its kind when the setting changes again.
  page->OnFullScan();
  page->OnSelectAll();
  fs::path out = dir / "out";
  fs::create_directories(out);
  AnswerFolderDialog(out.string());
  page->recoverButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  EXPECT_EQ(boxes.Count(), 0u);
  // The list shows the padded name, but the file is saved without the blanks. The content comes
  // back whole because the deletion freed the clusters without clearing them.
  EXPECT_EQ(ReadFile(out / "_EADME.TXT"), text);
}

// The main dialog on the simulated rig: a card reader whose card is pulled.
TEST_F(MainDialogTest, OnTheRigAPulledCardShowsNoMedia) {
  sim::TempFolder folder;
  std::string error;
  auto rig = sim::Rig::Create(pelloria::testing::CardReaderRig(1, "", 4096), {folder.Path(), false},
                              &error);
  ASSERT_TRUE(rig) << error;
  // From here the device layer asks this rig instead of the fixture's fake cards.
  sim::InstallRig(rig);
  {
    // The dialog lives in an inner block so that it is destroyed before the backend is taken away;
    // its media poll talks to the backend for as long as it exists.
    CMainDialog dialog;
    dialog.show();
    ASSERT_EQ(dialog.driveList()->count(), 1);
    EXPECT_TRUE(dialog.driveList()->itemText(0).endsWith("Generic SD Reader (2 MB)"));
    uint64_t pulledAt = clock->TickMs();
    ASSERT_TRUE(rig->PullCard("reader"));
    ASSERT_TRUE(
        RunEventsUntil([&] { return dialog.driveList()->itemText(0).endsWith("no media"); }));
    EXPECT_LE(clock->TickMs() - pulledAt, 1000u);
    EXPECT_FALSE(dialog.errorScanPage()->startButton()->isEnabled());
    // After the reinsertion the size and the Start button must return through the poll alone, with
    // no rescan.
    ASSERT_TRUE(rig->InsertCard("reader", 0, &error)) << error;
    ASSERT_TRUE(RunEventsUntil([&] { return dialog.driveList()->itemText(0).endsWith("MB)"); }));
    EXPECT_TRUE(dialog.errorScanPage()->startButton()->isEnabled());
  }
  plat::dev::SetBackend(nullptr);
}

// A reader that stops answering: the window's status questions give up
// after their short timeout instead of waiting for it.
TEST_F(MainDialogTest, AStalledReaderHoldsThePollAndTheRescanOnlyForSeconds) {
  sim::TempFolder folder;
  std::string error;
  auto rig = sim::Rig::Create(pelloria::testing::CardReaderRig(1, "1.00", 4096),
                              {folder.Path(), false}, &error);
  ASSERT_TRUE(rig) << error;
  sim::InstallRig(rig);
  {
    CMainDialog dialog;
    ASSERT_EQ(dialog.driveList()->count(), 1);
    constexpr uint32_t kHour = 3600 * 1000;
    // The stall begins after the dialog has listed the reader. One hour is far beyond the limits
    // below, so waiting for the device would be plain to see on the clock.
    rig->Storage("reader")->SetStall(kHour);
    uint64_t before = clock->TickMs();
    // Called directly rather than left to the timer, so the time measured belongs to one poll.
    dialog.PollMedia();
    uint64_t poll = clock->TickMs() - before;
    // The timeout is in seconds and the clock in milliseconds. At least one whole timeout must
    // pass, or the reader was not really stalled; at most six bound how long the window may be
    // held.
    EXPECT_GE(poll, pelloria::kStatusTimeout * 1000u);
    EXPECT_LE(poll, 6 * pelloria::kStatusTimeout * 1000u);
    // The failed question is a state of its own: the entry says so.
    EXPECT_TRUE(dialog.driveList()->itemText(0).endsWith("no media"))
        << dialog.driveList()->itemText(0).toStdString();
    before = clock->TickMs();
    dialog.OnRescan();
    EXPECT_LE(clock->TickMs() - before, 10 * pelloria::kStatusTimeout * 1000u);
    // The reader answers again before the dialog is destroyed, so closing does not run into the
    // stall.
    rig->Storage("reader")->SetStall(0);
  }
  plat::dev::SetBackend(nullptr);
}

// A point of the window where no control lies.
QPoint FreePoint(QWidget& dialog) {
  // Searches from the top right corner leftwards and then down, in steps of 3 pixels. childAt()
  // returns null where no visible child lies. If the whole window is covered, the result is (-1,
  // -1).
  for (int y = 2; y < dialog.height(); y += 3) {
    for (int x = dialog.width() - 2; x > 0; x -= 3) {
      if (!dialog.childAt(x, y)) return {x, y};
    }
  }
  return {-1, -1};
}

// Opens the context menu of the window's free area; the menu shown.
QMenu* OpenFreeAreaMenu(QWidget& dialog) {
  QPoint free = FreePoint(dialog);
  // A negative x means that no free point was found; the callers then fail on the null menu.
  if (free.x() < 0) return nullptr;
  QContextMenuEvent event(QContextMenuEvent::Mouse, free, dialog.mapToGlobal(free));
  // sendEvent runs the handler before it returns, so the menu is already showing when it is looked
  // for. This needs a handler that pops the menu up without waiting for a choice.
  QApplication::sendEvent(&dialog, &event);
  // The menu is found among the dialog's children, and the visible one is taken in case others
  // exist.
  for (QMenu* m : dialog.findChildren<QMenu*>()) {
    if (m->isVisible()) return m;
  }
  return nullptr;
}

TEST_F(MainDialogTest, TheFreeAreasContextMenuShowsTheAboutBox) {
  CMainDialog dialog;
  dialog.show();
  QMenu* menu = OpenFreeAreaMenu(dialog);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("&About Pelloria..."));
  EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("&Help"));
  bool shown = false;
  // The checks inside are EXPECTs because a googletest ASSERT cannot be used in a function that
  // returns a value.
  pelloria::testing::AnswerNextModal([&](QWidget* w) {
    auto* box = qobject_cast<CAboutBox*>(w);
    if (!box) return false;
    shown = true;
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Pelloria"));
    EXPECT_EQ(box->size(), dialog.dialogUnits().Size(252, 82));
    EXPECT_EQ(box->versionText()->text(), QStringLiteral("Pelloria Version 1.11"));
    EXPECT_FALSE(box->noticeText()->text().isEmpty());
    for (CTransparentStatic* s : {box->versionText(), box->noticeText(), box->linkText()}) {
      EXPECT_EQ(s->font().weight(), QFont::Bold) << s->text().toStdString();
    }
    EXPECT_TRUE(box->linkText()->text().startsWith("https://"));
    EXPECT_EQ(box->linkText()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(box->linkText()->cursor().shape(), Qt::PointingHandCursor);
    // The grey gradient, top to bottom.
    QImage face = box->grab().toImage();
    EXPECT_EQ(QColor(face.pixel(2, 0)), QColor(240, 240, 240));
    QColor bottom(face.pixel(2, face.height() - 1));
    // The gradient runs from 240 down to 208. One step either way is allowed for rounding in the
    // last row, and column 2 keeps clear of the texts.
    EXPECT_NEAR(bottom.red(), 208, 1);
    EXPECT_NEAR(bottom.blue(), 208, 1);
    // Ends the modal loop, which lets the trigger() below return.
    box->okButton()->click();
    return true;
  });
  menu->close();
  // The popup is closed first, as it would be after a user's choice, and then its action is fired
  // by hand.
  menu->actions().value(0)->trigger();
  // Without this the test would pass if no About box came up, since the checks sit in the
  // callback.
  EXPECT_TRUE(shown);
}

TEST_F(MainDialogTest, HelpSaysSoWhenNoHelpFileIsInstalled) {
  // A precondition of the test: with a help file beside the test program, WinHelp would have
  // nothing to report.
  ASSERT_FALSE(QFileInfo::exists(pelloria::HelpFilePath()));
  EXPECT_TRUE(pelloria::HelpFilePath().endsWith("/Pelloria.html"));
  CMainDialog dialog;
  dialog.show();
  dialog.WinHelp();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text,
            "No help file is installed.\nPelloria.html was not found beside the program.");
  QMenu* menu = OpenFreeAreaMenu(dialog);
  ASSERT_NE(menu, nullptr);
  menu->close();
  menu->actions().value(1)->trigger();
  // The count rises from 1 to 2, so the menu's Help item leads to the same message as the direct
  // call.
  EXPECT_EQ(boxes.Count(), 2u);
}

TEST(PelloriaProgramTest, SmokeRunEndsWithZero) {
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The process id keeps the folders of test runs that go on at the same time apart, and keeps the
  // program away from the user's own settings.
  fs::path config = fs::temp_directory_path() / ("pelloria_smoke_" + std::to_string(getpid()));
  env.insert("FT_CONFIG_DIR", QString::fromStdString(config.string()));
  env.insert("FT_SIM_STATE", QString::fromStdString((config / "sim").string()));
  // The demo rig supplies simulated devices, so the program does not depend on the machine's real
  // drives.
  env.insert("SIM_RIG", "demo");
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(PELLORIA_EXE), {QStringLiteral("--smoke")});
  // Up to two minutes of real time. A program that does not end by itself fails here with the
  // process error.
  ASSERT_TRUE(program.waitForFinished(120000)) << program.errorString().toStdString();
  // Checked before the exit code, which has no meaning when the process crashed.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  fs::remove_all(config);
}

}  // namespace
