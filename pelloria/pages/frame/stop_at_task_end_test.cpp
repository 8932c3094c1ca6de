// A Stop pressed in the moment a worker has set its outcome, while that
// outcome's last report is still on its way to the page: the report must
// still end the task as that outcome, with its message.
#include <gtest/gtest.h>

#include <QPushButton>
#include <string>

#include "pelloria/device/fake_card_for_test.h"
#include "pelloria/pages/backup/backup_restore_page.h"
#include "pelloria/pages/eraser/erase_worker.h"
#include "pelloria/pages/eraser/eraser_page.h"
#include "pelloria/pages/frame/dialog_test_support.h"
#include "pelloria/pages/frame/main_dialog.h"
#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"

namespace {

using pelloria::TaskState;

enum class Page { kEraser, kBackup, kRestore };

// One row per outcome: the test stores `state` in the task as a worker would, then sends
// `lastReport` as the report's value and expects the box named by `message`.
struct Outcome {
  const char* name;
  Page page;
  TaskState state;
  int64_t lastReport;
  const char* message;  // nullptr: no message box
};

const Outcome kOutcomes[] = {
    {"EraseFinished", Page::kEraser, pelloria::kFinished, 0, "Flash memory erased successfully"},
    {"EraseFailedChunks", Page::kEraser, pelloria::kIoError, pelloria::kEraseLastReport,
     "The card was not erased completely.\nBlocks that could not be written: 0"},
    {"BackupFinished", Page::kBackup, pelloria::kFinished, 0, nullptr},
    {"BackupIoError", Page::kBackup, pelloria::kIoError, 0, "I/O Error!\nTest aborted."},
    {"RestoreTooLarge", Page::kRestore, pelloria::kSourceTooLarge, 0, "Source file too large"},
};

struct StopAtTaskEnd : pelloria::testing::SettingsFolderTest,
                       ::testing::WithParamInterface<Outcome> {
  // The prefix names the settings folder that the base fixture sets up for this suite.
  StopAtTaskEnd() : SettingsFolderTest("pelloria_stop_end_") {}
  plat::ui::testing::ScopedSimRig rig{nullptr};
  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
  pelloria::testing::ScopedFakeCards cards;
};

TEST_P(StopAtTaskEnd, TheLastReportStillEndsTheTaskWithItsOutcome) {
  const Outcome& o = GetParam();
  cards.Add('E', 2048);
  CMainDialog dialog;
  dialog.settings().eraseType = 1;
  // A reference to the dialog's own record, so what is set here is what the page reads.
  pelloria::TaskStatus& task = dialog.task();
  QPushButton* button = nullptr;
  pelloria::TaskReporter* page = nullptr;
  int tool = 0;
  QString idle;
  switch (o.page) {
    case Page::kEraser:
      button = dialog.eraserPage()->eraseButton();
      page = dialog.eraserPage();
      tool = pelloria::kToolEraser;
      idle = QStringLiteral("Erase");
      break;
    case Page::kBackup:
    case Page::kRestore: {
      // Backup and restore share one page; the button, the tool code and the idle caption tell
      // them apart.
      bool backup = o.page == Page::kBackup;
      CBackupRestorePage* p = dialog.backupRestorePage();
      button = backup ? p->backupButton() : p->restoreButton();
      page = p;
      tool = backup ? pelloria::kToolBackup : pelloria::kToolRestore;
      idle = backup ? QStringLiteral("Backup") : QStringLiteral("Restore");
      break;
    }
  }
  // The task as its page leaves it while it runs; its worker has just set
  // its outcome.
  dialog.DisableTaskControls();
  button->setText(QStringLiteral("Stop"));
  task.page = page;
  task.busy = true;
  // The outcome is stored before the click. RequestStop replaces just kStarting and kRunning, so
  // an outcome that is already set has to survive it.
  task.SetState(o.state);

  // Busy is still true, so the click has to count as Stop. A state overwritten with kStopRequested
  // would fail the State() check below.
  button->click();
  // No worker thread runs here: the test sends the report itself, which fixes the order of click
  // and report and leaves nothing to timing.
  page->SendTaskMessage(tool, o.lastReport);

  EXPECT_FALSE(task.busy);
  EXPECT_EQ(task.State(), o.state);
  EXPECT_EQ(button->text(), idle);
  EXPECT_TRUE(dialog.exitButton()->isEnabled());
  if (o.message) {
    // An ASSERT, because Last() needs a box to look at.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, o.message);
  } else {
    EXPECT_EQ(boxes.Count(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, StopAtTaskEnd, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<Outcome>& p) {
                           // The name becomes part of the test's name, so each row needs its own,
                           // made of letters, digits or underscores.
                           return std::string(p.param.name);
                         });

}  // namespace
