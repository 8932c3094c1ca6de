// The Info page and the two benchmark pages in the main dialog, on the
// offscreen platform, with cards of the fake backend or the simulated rig.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <functional>

#include "pelloria/device/fake_card_for_test.h"
#include "pelloria/pages/benchmarks/benchmark_file_page.h"
#include "pelloria/pages/benchmarks/benchmark_raw_page.h"
#include "pelloria/pages/benchmarks/file_benchmark_worker.h"
#include "pelloria/pages/benchmarks/file_speed_chart.h"
#include "pelloria/pages/benchmarks/raw_benchmark_worker.h"
#include "pelloria/pages/benchmarks/speed_chart.h"
#include "pelloria/pages/errorscan/error_scan_page.h"
#include "pelloria/pages/frame/dialog_test_support.h"
#include "pelloria/pages/frame/format_dlg.h"
#include "pelloria/pages/frame/main_dialog.h"
#include "pelloria/pages/frame/reader_rig_for_test.h"
#include "pelloria/pages/frame/screenshot.h"
#include "pelloria/pages/frame/tool_selector.h"
#include "pelloria/pages/frame/transparent_static.h"
#include "pelloria/pages/info/info_page.h"
#include "pelloria/pages/sectorviewer/sector_viewer_page.h"
#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file_types.h"
#include "platform/fs/fs_test_support.h"
#include "platform/registry/settings_store.h"
#include "platform/topology/world_builder.h"
#include "platform/topology/world_source.h"
#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"
#include "platform/winview/node_opener.h"
#include "sim/rig/rig.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"

namespace {

namespace fs = std::filesystem;
using pelloria::testing::AnswerWriteWarning;
using pelloria::testing::RunEventsUntil;
using plat::ui::testing::ScopedSimRig;

// The tests' dialogs are locals and go before these members, so clock, message boxes and cards
// outlast them. The rig starts empty; tests that need a reader install one themselves.
struct PagesTest : pelloria::testing::SettingsFolderTest {
  PagesTest() : SettingsFolderTest("pelloria_pages_") {}

  ScopedSimRig rig{nullptr};
  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
  pelloria::testing::ScopedFakeCards cards;
};

// Acts just before the UI handles the `at`-th report of a page's worker (1
// for the first), so the report was sent before the action (pressing Stop,
// say); records whether the task was still busy when each later report
// came.
class BeforeReport : public QObject {
 public:
  // Create it after the dialog and before the task starts: it then counts from the first report
  // and is gone before the page and the task it refers to.
  BeforeReport(QWidget* page, const pelloria::TaskStatus& task, int at, std::function<void()> act)
      : act_(std::move(act)), task_(task), at_(at) {
    page->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    // Qt delivers a call queued to an object as a MetaCall event, so each one counts as a report.
    // The count relies on the page getting no other queued calls during the task.
    if (e->type() != QEvent::MetaCall) return false;
    ++reports;
    // The filter runs before the page sees the event, so `act_` takes effect while this report is
    // sent but not yet handled.
    if (reports == at_) {
      act_();
    } else if (reports > at_) {
      // The report acted on is not recorded here, just those after it. One that still finds the
      // task busy shows that no earlier report ended it.
      busyAtLaterReports.push_back(task_.busy);
    }
    // False lets the event go on to the page; true would swallow the report and the task would not
    // end.
    return false;
  }

  int reports = 0;
  std::vector<bool> busyAtLaterReports;

 private:
  std::function<void()> act_;
  const pelloria::TaskStatus& task_;
  int at_;
};

TEST_F(PagesTest, InfoPageShowsTheSelectedCardAndReader) {
  // The middle row shows that megabytes are cut: 4095 sectors are one short of 2 MB and still read
  // "1 MB", while bytes and sectors stay exact.
  struct Case {
    uint32_t sectors;
    const char* mb;
    const char* bytes;
    const char* count;
  } cases[] = {{2048, "1 MB", "1048576 bytes", "2048 sectors"},
               {4095, "1 MB", "2096640 bytes", "4095 sectors"},
               {6144, "3 MB", "3145728 bytes", "6144 sectors"}};
  char letter = 'E';
  // Puts the cards at E, F and G before the dialog is made, in the order of the rows, so list
  // entry i below belongs to cases[i].
  for (const Case& c : cases) cards.Add(letter++, c.sectors, "READER");
  CMainDialog dialog;
  CInfoPage* info = dialog.infoPage();
  EXPECT_TRUE(info->isVisibleTo(&dialog));
  for (int i = 0; i < 3; ++i) {
    dialog.OnDriveSelChange(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(info->valueText(CInfoPage::IDC_CAPACITY_MB), QString(cases[i].mb));
    EXPECT_EQ(info->valueText(CInfoPage::IDC_CAPACITY_BYTES), QString(cases[i].bytes));
    EXPECT_EQ(info->valueText(CInfoPage::IDC_CAPACITY_SECTORS), QString(cases[i].count));
    // The fake cards carry no file system the program could reach.
    EXPECT_EQ(info->valueText(CInfoPage::IDC_FILE_SYSTEM), QStringLiteral("n/a"));
    EXPECT_EQ(info->valueText(CInfoPage::IDC_USED), QStringLiteral("n/a"));
    EXPECT_EQ(info->valueText(CInfoPage::IDC_FREE), QStringLiteral("n/a"));
    // The vendor field of an INQUIRY answer is eight characters wide, hence the four blanks after
    // ACME.
    EXPECT_EQ(info->valueText(CInfoPage::IDC_READER_NAME), QStringLiteral("ACME    READER"));
    EXPECT_EQ(info->valueText(CInfoPage::IDC_READER_VERSION), QStringLiteral("1.00"));
  }
  // The text depends on the machine that runs the test, so no fixed value can be expected.
  EXPECT_FALSE(info->valueText(CInfoPage::IDC_OS_VERSION).isEmpty());
}

TEST_F(PagesTest, InfoPageLeavesTheUsbTreeOutWhenTheScanIsDisabled) {
  plat::winview::RegisterUsbNodeOpener();
  plat::topo::UsbWorldBuilder world;
  // One host controller is enough: it gives the tree exactly one top-level item when the scan is
  // allowed.
  world.AddHostController(0, plat::topo::HostControllerKind::kEhci, 2);
  plat::topo::SetUsbWorldSource(std::make_shared<plat::topo::FixedWorldSource>(world.Snapshot()));
  store->SetDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria", "Disable USB Scan", 1);
  {
    // Each setting gets a dialog of its own, made after the value is stored, so neither tree is
    // left over from the other run.
    CMainDialog dialog;
    EXPECT_EQ(dialog.infoPage()->usbTree()->topLevelItemCount(), 0);
  }
  store->SetDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria", "Disable USB Scan", 0);
  {
    CMainDialog dialog;
    // The counterpart: the same world does fill the tree, so the empty one above was due to the
    // setting and not to a missing controller.
    EXPECT_EQ(dialog.infoPage()->usbTree()->topLevelItemCount(), 1);
  }
  // These two were set through free functions and not through the fixture, so the test takes them
  // back itself.
  plat::topo::SetUsbWorldSource(nullptr);
  plat::SetOpener("usb-nodes", nullptr);
}

TEST_F(PagesTest, InfoPageNoticesAPulledCard) {
  auto card = cards.Add('E', 4096);
  CMainDialog dialog;
  dialog.show();
  CInfoPage* info = dialog.infoPage();
  EXPECT_EQ(info->valueText(CInfoPage::IDC_CAPACITY_MB), QStringLiteral("2 MB"));
  {
    // The card's mutex guards mediaPresent against whoever is using the card at that moment.
    std::lock_guard<std::mutex> lock(card->m);
    card->mediaPresent = false;
  }
  // Nothing tells the dialog about the pull; the page has to find out by itself while events run,
  // so the test waits for the text instead of checking at once.
  ASSERT_TRUE(RunEventsUntil(
      [&] { return info->valueText(CInfoPage::IDC_CAPACITY_MB) == QStringLiteral("0 MB"); }));
  EXPECT_EQ(info->valueText(CInfoPage::IDC_CAPACITY_BYTES), QStringLiteral("0 bytes"));
  EXPECT_EQ(info->valueText(CInfoPage::IDC_CAPACITY_SECTORS), QStringLiteral("0 sectors"));
  EXPECT_EQ(info->valueText(CInfoPage::IDC_FILE_SYSTEM), QStringLiteral("n/a"));
}

// A card reader on the rig with a FAT card: the card's file system and
// space, and the reader in the USB tree with its details.
TEST_F(PagesTest, InfoPageOnTheRigListsTheReaderInTheUsbTree) {
  plat::winview::RegisterUsbNodeOpener();
  sim::TempFolder folder;
  fs::create_directories(folder.Path() + "/reader");
  // 4096 sectors of 512 bytes make an image of 2 MB, formatted as FAT12.
  ASSERT_TRUE(
      plat::fs::test::MakeFatImage(folder.Path() + "/reader/card.img", 4096 * 512, {"-F", "12"}));
  sim::RigDescription d = pelloria::testing::CardReaderRig(2, "2.10", 4096);
  std::string error;
  auto simRig = sim::Rig::Create(d, {folder.Path(), false}, &error);
  ASSERT_TRUE(simRig) << error;
  sim::InstallRig(simRig);
  {
    CMainDialog dialog;
    dialog.show();
    CInfoPage* info = dialog.infoPage();
    EXPECT_EQ(info->valueText(CInfoPage::IDC_FILE_SYSTEM), QStringLiteral("FAT"));
    // What FAT keeps for itself leaves a little less than 2 MB, which is cut to 1 MB for both
    // total and free; 1 * 100 / 1 then gives 100 %.
    EXPECT_EQ(info->valueText(CInfoPage::IDC_FREE), QStringLiteral("1 MB (100 %)"));
    EXPECT_EQ(info->valueText(CInfoPage::IDC_READER_NAME), QStringLiteral("Generic SD Reader"));
    EXPECT_EQ(info->valueText(CInfoPage::IDC_READER_VERSION), QStringLiteral("2.10"));
    QTreeWidget* tree = info->usbTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* rootHub = tree->topLevelItem(0)->child(0);
    // An ASSERT, because the next lines go through this pointer.
    ASSERT_NE(rootHub, nullptr);
    EXPECT_EQ(rootHub->text(0), QStringLiteral("Root hub"));
    EXPECT_TRUE(rootHub->isExpanded());
    ASSERT_EQ(rootHub->childCount(), 1);
    QTreeWidgetItem* device = rootHub->child(0);
    EXPECT_TRUE(device->text(0).startsWith(QStringLiteral("[Port 2]: ")));
    // Choosing an item refills the detail list, so the rows are checked anew after each choice.
    tree->setCurrentItem(device);
    QTreeWidget* list = info->detailList();
    ASSERT_EQ(list->topLevelItemCount(), 7);
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Generic"));
    EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("Card Reader"));
    EXPECT_EQ(list->topLevelItem(3)->text(1), QStringLiteral("SIMCR1"));
    EXPECT_EQ(list->topLevelItem(4)->text(0), QStringLiteral("Vendor ID"));
    EXPECT_EQ(list->topLevelItem(4)->text(1), QStringLiteral("1234"));
    tree->setCurrentItem(rootHub);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("4"));
    tree->setCurrentItem(tree->topLevelItem(0));  // a controller has no details
    EXPECT_EQ(list->topLevelItemCount(), 0);
  }
  // Done after the block has destroyed the dialog, so it does not lose its backend while it still
  // exists.
  plat::SetOpener("usb-nodes", nullptr);
  plat::dev::SetBackend(nullptr);
}

TEST_F(PagesTest, LowLevelBenchmarkShowsItsFiguresAndCurvesOnTheFakeClock) {
  // 256 sectors, or 128 KB, for each segment, the size the timing below counts on.
  auto card = cards.Add('E', pelloria::kBenchSegments * 256);
  card->msPerTransfer = 4;  // 8 ms a segment of 128 KB: 16000 KB/s
  CMainDialog dialog;
  dialog.show();
  dialog.ShowToolPage(5);
  CBenchmarkRaw* page = dialog.rawBenchmarkPage();
  EXPECT_TRUE(page->readBox()->isChecked());  // the default test type 1
  EXPECT_FALSE(page->writeBox()->isChecked());
  page->startButton()->click();
  // Busy is set within the click itself, before any event runs, so it can be checked right away.
  ASSERT_TRUE(dialog.task().busy);
  EXPECT_EQ(page->startButton()->text(), QStringLiteral("Stop"));
  EXPECT_FALSE(page->readBox()->isEnabled());
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  EXPECT_EQ(page->startButton()->text(), QStringLiteral("Start"));
  EXPECT_EQ(page->currentLabel(0), QStringLiteral("Average:"));
  // The write pass did not run, so its caption keeps "Current:", while the finished read pass has
  // changed to "Average:".
  EXPECT_EQ(page->currentLabel(1), QStringLiteral("Current:"));
  for (int row = 0; row < 3; ++row) {
    // 16000 / 150 is 106.7, cut to 106, and 16000 / 1024 is 15.6. Each segment takes the same time
    // on the fake clock, so the three rows agree.
    EXPECT_EQ(page->figureText(0, row, false), QStringLiteral("106 X"));
    EXPECT_EQ(page->figureText(0, row, true), QStringLiteral("15.6 MB/s"));
  }
  EXPECT_EQ(page->figureText(1, 0, false), QString());
  CSpeedChart* chart = page->chart();
  ASSERT_EQ(chart->points(CSpeedChart::kReadCurve).size(), 200u);
  EXPECT_TRUE(chart->points(CSpeedChart::kWriteCurve).empty());
  pelloria::PlotRect plot = chart->plot();
  // The last argument is the chart's top speed in X, here its default of 150.
  EXPECT_EQ(chart->points(CSpeedChart::kReadCurve)[0], pelloria::SpeedPointOf(plot, 0, 16000, 150));
  // The 200 points span the whole plot, so the last one lies on its right edge.
  EXPECT_EQ(chart->points(CSpeedChart::kReadCurve)[199].x, plot.right);
  EXPECT_EQ(boxes.Count(), 0u);
  // Reading alone must not lock the volume.
  EXPECT_EQ(card->lockCalls, 0);
  chart->repaint();  // the stored curves draw again
}

TEST_F(PagesTest, LowLevelStartNeedsReadOrWrite) {
  auto card = cards.Add('E', pelloria::kBenchSegments * 256);
  {
    // A stored test type of 0 leaves Start disabled from the start and
    // after every card update.
    pelloria::ToolSettings stored;
    // Saved before the dialog is made, since the dialog takes its settings from the store when it
    // starts.
    stored.testType = 0;
    pelloria::SaveSettings(stored);
  }
  CMainDialog dialog;
  CBenchmarkRaw* page = dialog.rawBenchmarkPage();
  EXPECT_FALSE(page->readBox()->isChecked());
  EXPECT_FALSE(page->startButton()->isEnabled());
  page->UpdateCardControls();
  EXPECT_FALSE(page->startButton()->isEnabled());
  page->readBox()->click();
  EXPECT_TRUE(page->startButton()->isEnabled());
  // Write is ticked before Read is cleared, so one pass stays chosen throughout and Start must
  // stay enabled with Write alone.
  page->writeBox()->click();
  page->readBox()->click();
  EXPECT_TRUE(page->startButton()->isEnabled());
  page->writeBox()->click();
  EXPECT_FALSE(page->startButton()->isEnabled());
  // A card update recomputes the button; a usable card must not enable it while neither pass is
  // ticked.
  page->UpdateCardControls();
  EXPECT_FALSE(page->startButton()->isEnabled());
  // Ticking a pass without a card does not enable it either.
  card->mediaPresent = false;
  // Set by hand, so the test need not wait until the pulled card is noticed.
  dialog.context().device->sectorCount = 0;
  page->readBox()->click();
  EXPECT_FALSE(page->startButton()->isEnabled());
}

TEST_F(PagesTest, LowLevelFiguresFitTheirFields) {
  cards.Add('E', pelloria::kBenchSegments * 256);
  CMainDialog dialog;
  CBenchmarkRaw* page = dialog.rawBenchmarkPage();
  // The widest figures: five-digit X values and three-digit MB/s.
  page->ShowSpeedForTest(0, 0, 150 * 99999 + 149);
  // The first call fills the first row of the read figures, this one the last row of the write
  // figures, so both ends of the table are measured.
  page->ShowSpeedForTest(1, 2, 999 * 1024);
  for (CTransparentStatic* s : page->findChildren<CTransparentStatic*>()) {
    if (s->text().isEmpty()) continue;
    // Measured in each label's own font, as the labels need not share one.
    QFontMetrics fm(s->font());
    EXPECT_LE(fm.horizontalAdvance(s->text()), s->width()) << s->text().toStdString();
  }
  EXPECT_EQ(page->figureText(0, 0, false), QStringLiteral("99999 X"));
  EXPECT_EQ(page->figureText(1, 2, true), QStringLiteral("999.0 MB/s"));
}

TEST_F(PagesTest, TheSpeedCurvesFollowAChangeOfTheChartsTopSpeed) {
  // No dialog is needed: the chart gets a context made by hand. These records are declared before
  // the chart, so they outlive it.
  pelloria::ToolSettings settings;
  pelloria::CardDevice device;
  pelloria::TaskStatus task;
  pelloria::ToolContext context;
  context.settings = &settings;
  context.device = &device;
  context.task = &task;
  CSpeedChart chart;
  chart.SetContext(&context);
  chart.resize(600, 400);
  chart.Reset();
  chart.AddPoint(0, 7500, CSpeedChart::kReadCurve);
  chart.AddPoint(1, 22500, CSpeedChart::kReadCurve);
  pelloria::PlotRect plot = chart.plot();
  // 22500 KB/s is 150 times 150 KB/s, exactly the default top speed, so the point touches the
  // upper edge. At a top speed of 300 the same value lies halfway down.
  EXPECT_EQ(chart.points(CSpeedChart::kReadCurve)[1].y, plot.top);
  // The grid is drawn at the new scale, and so are the points on it.
  settings.maximumSpeed = 300;
  chart.repaint();
  std::vector<pelloria::ChartPoint> points = chart.points(CSpeedChart::kReadCurve);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], pelloria::SpeedPointOf(plot, 0, 7500, 300));
  EXPECT_EQ(points[1], pelloria::SpeedPointOf(plot, 1, 22500, 300));
  EXPECT_EQ(points[1].y, plot.top + plot.height() / 2);
}

TEST_F(PagesTest, LowLevelWriteTestNeedsTheWarningAndDrawsBothCurves) {
  auto card = cards.Add('E', pelloria::kBenchSegments * 128);
  card->msPerTransfer = 1;
  CMainDialog dialog;
  CBenchmarkRaw* page = dialog.rawBenchmarkPage();
  page->writeBox()->click();
  // The test type is a set of bits: 1 for the read pass, which was ticked already, and 2 for the
  // write pass.
  EXPECT_EQ(dialog.settings().testType, 3u);
  // Set up before the click, because the warning is modal and the click does not return until it
  // has been answered.
  AnswerWriteWarning(false);
  page->startButton()->click();
  // A refused warning must leave no task behind; the second click starts from an idle page.
  EXPECT_FALSE(dialog.task().busy);
  AnswerWriteWarning(true);
  page->startButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  EXPECT_EQ(page->currentLabel(0), QStringLiteral("Average:"));
  EXPECT_EQ(page->currentLabel(1), QStringLiteral("Average:"));
  EXPECT_EQ(page->chart()->points(CSpeedChart::kWriteCurve).size(), 200u);
  EXPECT_EQ(page->chart()->points(CSpeedChart::kReadCurve).size(), 200u);
  // Unlike the read test, this one writes, and each write has to come while the volume is locked.
  EXPECT_EQ(card->writesWhileUnlocked, 0u);
  // Neither box ticked: Start is off; one ticked again: on.
  page->readBox()->click();
  page->writeBox()->click();
  EXPECT_FALSE(page->startButton()->isEnabled());
  page->readBox()->click();
  EXPECT_TRUE(page->startButton()->isEnabled());
}

TEST_F(PagesTest, ALowLevelStopRacingAPointReportWaitsForTheWorkersLastReport) {
  cards.Add('E', pelloria::kBenchSegments * 256);
  CMainDialog dialog;
  dialog.ShowToolPage(5);
  CBenchmarkRaw* page = dialog.rawBenchmarkPage();
  // Presses Stop when the first point report has been sent but not handled. The state is then
  // kStopRequested although that report is not the worker's last.
  BeforeReport stop(page, dialog.task(), 1, [page] { page->startButton()->click(); });
  page->startButton()->click();
  // Waits for the second report as well. If the first one wrongly ended the task, the wait would
  // go on and the list below would hold false.
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy && stop.reports >= 2; }));
  // The point report sent before the stop did not end the task: the
  // worker's last report did.
  EXPECT_EQ(stop.busyAtLaterReports, std::vector<bool>{true});
  EXPECT_EQ(page->startButton()->text(), QStringLiteral("Start"));
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PagesTest, ALowLevelStopAfterTheWorkerEndedKeepsItsOutcome) {
  // A full run sends one report per segment and a closing one, hence kBenchSegments + 1. Sector 5
  // lies in the first segment, so the failing run has its error report as the first and last.
  struct Case {
    const char* name;
    uint32_t badSector;  // 0: none
    int lastReport;      // the report the stop comes before
  } cases[] = {{"finished", 0, pelloria::kBenchSegments + 1}, {"read error", 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto card = cards.Add('E', pelloria::kBenchSegments * 128);
    if (c.badSector) card->badReadSectors.insert(c.badSector);
    // The recorder of boxes outlives the loop's rounds, so the count is compared with the one
    // before this round.
    size_t before = boxes.Count();
    CMainDialog dialog;
    dialog.ShowToolPage(5);
    CBenchmarkRaw* page = dialog.rawBenchmarkPage();
    // The worker has set its outcome by then and just the report is open, so RequestStop must
    // leave finished or I/O error in place.
    BeforeReport stop(page, dialog.task(), c.lastReport, [page] { page->startButton()->click(); });
    page->startButton()->click();
    ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
    // Confirms that the stop really came before the last report; with more reports after it, the
    // case would test something else.
    EXPECT_EQ(stop.reports, c.lastReport);
    if (c.badSector) {
      ASSERT_EQ(boxes.Count(), before + 1);
      EXPECT_EQ(boxes.Last().text, "I/O Error!\nTest aborted.");
    } else {
      EXPECT_EQ(boxes.Count(), before);
      EXPECT_EQ(page->currentLabel(0), QStringLiteral("Average:"));
    }
  }
}

TEST_F(PagesTest, BenchmarksAreRefusedWhileAnotherTaskRuns) {
  cards.Add('E', 128 * 64);
  CMainDialog dialog;
  dialog.show();
  // A read scan runs; its worker waits for the UI while the test holds it.
  dialog.settings().scanTestType = pelloria::kScanReadTest;
  dialog.errorScanPage()->startButton()->click();
  ASSERT_TRUE(dialog.task().busy);
  // Called directly and not through the button, so it is OnStart that has to refuse, whatever the
  // button's state.
  dialog.rawBenchmarkPage()->OnStart();
  EXPECT_EQ(dialog.rawBenchmarkPage()->startButton()->text(), QStringLiteral("Start"));
  dialog.fileBenchmarkPage()->OnStart();
  EXPECT_EQ(dialog.fileBenchmarkPage()->startButton()->text(), QStringLiteral("Start"));
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  // A refused start must not enter its own page in the task, or the scan's reports would be taken
  // for another page's. The cast gives the reporter base, which is the type the task stores.
  EXPECT_EQ(dialog.task().page, static_cast<pelloria::TaskReporter*>(dialog.errorScanPage()));
}

TEST_F(PagesTest, FileBenchmarkWithoutAFileSystemSaysSo) {
  cards.Add('E', 4096);
  CMainDialog dialog;
  dialog.ShowToolPage(6);
  CBenchmarkFile* page = dialog.fileBenchmarkPage();
  // A card with sectors is enough to enable Start; the missing file system comes to light in the
  // worker.
  ASSERT_TRUE(page->startButton()->isEnabled());
  page->startButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  // No file system to write the test file on: said so, not an empty run
  // nor an I/O error.
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "The card has no file system that can be used.\nTest aborted.");
  // -1 marks a speed that was not measured, so the chart cannot take it for a result of 0.
  EXPECT_EQ(dialog.context().device->fileBench.fileWriteSpeeds[0], -1);
  EXPECT_EQ(page->startButton()->text(), QStringLiteral("Start"));
  EXPECT_TRUE(dialog.exitButton()->isEnabled());
}

TEST_F(PagesTest, AFileBenchmarkStopAfterTheWorkerFailedKeepsItsMessage) {
  cards.Add('E', 4096);
  CMainDialog dialog;
  dialog.ShowToolPage(6);
  CBenchmarkFile* page = dialog.fileBenchmarkPage();
  // The failing worker sends a single report, so acting before report 1 puts Stop between the
  // failure and its message.
  BeforeReport stop(page, dialog.task(), 1, [page] { page->startButton()->click(); });
  page->startButton()->click();
  ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
  EXPECT_EQ(stop.reports, 1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "The card has no file system that can be used.\nTest aborted.");
}

// Installs a rig with a card reader holding a FAT12 card of 4096 sectors,
// made in `folder`; false when it could not be made.
bool InstallFatCardRig(const sim::TempFolder& folder) {
  fs::create_directories(folder.Path() + "/reader");
  std::string image = folder.Path() + "/reader/card.img";
  if (!plat::fs::test::MakeFatImage(image, 4096 * 512, {"-F", "12"})) return false;
  sim::RigDescription d = pelloria::testing::CardReaderRig(1, "", 4096);
  std::string error;
  auto simRig = sim::Rig::Create(d, {folder.Path(), false}, &error);
  // The reason goes into the test log here; the caller's ASSERT_TRUE on the result then ends the
  // test.
  if (!simRig) {
    ADD_FAILURE() << error;
    return false;
  }
  sim::InstallRig(simRig);
  return true;
}

// Answers the format dialog with `fileSystem` and `label`, or closes it.
void AnswerFormatDialog(int fileSystem, const QString& label, bool start = true) {
  // The lambda copies its values, because it runs when the dialog opens, long after this function
  // has returned.
  pelloria::testing::AnswerNextModal([=](QWidget* w) {
    auto* dlg = qobject_cast<CFormatDlg*>(w);
    // False says that this window is not the format dialog, so it is left alone.
    if (!dlg) return false;
    dlg->fileSystemBox()->setCurrentIndex(fileSystem);
    dlg->labelEdit()->setText(label);
    if (start) {
      dlg->startButton()->click();
    } else {
      dlg->reject();
    }
    return true;
  });
}

TEST_F(PagesTest, FormatPutsANewFatVolumeOnTheCardAndSaysSo) {
  sim::TempFolder folder;
  ASSERT_TRUE(InstallFatCardRig(folder));
  std::string image = folder.Path() + "/reader/card.img";
  {
    CMainDialog dialog;
    dialog.show();
    char letter = dialog.context().device->Letter();
    std::string old = std::string(1, letter) + ":\\OLD.TXT";
    // A file on the old volume serves as the marker: it must survive a closed or refused format
    // and be gone after a successful one.
    plat::HANDLE h = plat::CreateFile(old.c_str(), plat::kGenericWrite, 0, plat::kCreateNew, 0);
    ASSERT_NE(h, plat::kInvalidHandleValue);
    plat::CloseHandle(h);
    ASSERT_TRUE(dialog.formatButton()->isEnabled());

    // Closed: nothing happens to the card.
    AnswerFormatDialog(0, QStringLiteral("NEWCARD"), false);
    dialog.formatButton()->click();
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_NE(plat::GetFileAttributes(old.c_str()), plat::kInvalidFileAttributes);
    EXPECT_TRUE(dialog.context().device->HasVolume());

    // FAT32 does not fit a card of 2 MB: said so, the card as it was.
    AnswerFormatDialog(1, QStringLiteral("NEWCARD"));
    dialog.formatButton()->click();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text,
              "The card could not be formatted.\nThe chosen file system or allocation unit does "
              "not suit the card's size.");
    EXPECT_NE(plat::GetFileAttributes(old.c_str()), plat::kInvalidFileAttributes);

    // Typed in small letters to show that the label is stored in capitals, as FAT labels are; mdir
    // has to list NEWCARD below.
    AnswerFormatDialog(0, QStringLiteral("newcard"));
    dialog.formatButton()->click();
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Last().text, "Format complete.");
    EXPECT_FALSE(dialog.task().busy);
    EXPECT_TRUE(dialog.exitButton()->isEnabled());
    EXPECT_TRUE(dialog.context().device->HasVolume());
    EXPECT_EQ(plat::GetFileAttributes(old.c_str()), plat::kInvalidFileAttributes);
    // Writes what the simulated card still holds to the image file, which the tools below read
    // from outside.
    std::dynamic_pointer_cast<sim::SimBackend>(plat::dev::backend())->rig()->Flush();
  }
  plat::dev::SetBackend(nullptr);
  // With -n fsck only checks and changes nothing, so it judges the volume exactly as the format
  // left it.
  plat::fs::test::ToolResult fsck = plat::fs::test::RunTool({"fsck.fat", "-n", image});
  EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
  plat::fs::test::ToolResult dir = plat::fs::test::RunTool({"mdir", "-i", image, "::"});
  EXPECT_NE(dir.output.find("NEWCARD"), std::string::npos) << dir.output;
  EXPECT_EQ(dir.output.find("OLD"), std::string::npos) << dir.output;
}

TEST_F(PagesTest, FormatIsRefusedWhileATaskRuns) {
  cards.Add('E', 4096);
  CMainDialog dialog;
  // Set by hand: OnFormat has to refuse on the flag alone, without a worker.
  dialog.task().busy = true;
  dialog.OnFormat();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "A task is running.\nThe card can be formatted once it has ended.");
  EXPECT_TRUE(dialog.context().device->HasVolume());
  // Taken back so that the dialog is not destroyed with a task marked as running.
  dialog.task().busy = false;
}

TEST_F(PagesTest, FileBenchmarkOnTheRigDrawsItsBarsAndLeavesNoFile) {
  sim::TempFolder folder;
  ASSERT_TRUE(InstallFatCardRig(folder));
  {
    CMainDialog dialog;
    dialog.show();
    dialog.ShowToolPage(6);
    CBenchmarkFile* page = dialog.fileBenchmarkPage();
    page->startButton()->click();
    ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy; }));
    EXPECT_EQ(boxes.Count(), 0u);
    CFileSpeedChart* chart = page->chart();
    // 204800 KB/s on the fake clock grows the scale from 1000 to 205000.
    EXPECT_EQ(chart->scaleMax(), 205000);
    pelloria::PlotRect plot = chart->plot();
    QRect write = chart->barRect(0, CFileSpeedChart::kWriteBar);
    EXPECT_EQ(write.left(), plot.left);
    EXPECT_EQ(write.height(), 14);
    // QRect::right() is the last column inside the bar, one less than the edge FileBarRight gives.
    EXPECT_EQ(write.right() + 1, pelloria::FileBarRight(plot, 204800, 205000));
    EXPECT_TRUE(chart->barRect(1, CFileSpeedChart::kWriteBar).isEmpty());  // 2 MB: no room
    chart->repaint();
    // The same function names the file for the worker, so the check looks at the path that was
    // written.
    std::string path = pelloria::TestFilePath(*dialog.context().device);
    EXPECT_EQ(plat::GetFileAttributes(path.c_str()), plat::kInvalidFileAttributes);
  }
  plat::dev::SetBackend(nullptr);
}

// The right end of the columns of `image` inside `area` that hold a pixel
// `match` accepts; -1 when none does.
int RightmostColumn(const QImage& image, const QRect& area,
                    const std::function<bool(QColor)>& match) {
  // Goes from right to left, so the first match is the answer and the rest need no look.
  for (int x = area.right(); x >= area.left(); --x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      if (match(image.pixelColor(x, y))) return x;
    }
  }
  return -1;
}

TEST_F(PagesTest, ABarsSpeedTextHasItsBlackShadowOnePixelRightOfTheWhiteText) {
  pelloria::CardDevice device;
  pelloria::TaskStatus task;
  pelloria::ToolContext context;
  context.device = &device;
  context.task = &task;
  CFileSpeedChart chart;
  chart.SetContext(&context);
  chart.resize(600, 400);
  // 900 KB/s stays below the scale's starting top of 1000, so the bar covers nine tenths of it and
  // has room for its text.
  device.fileBench.fileWriteSpeeds[0] = 900;
  chart.Reset();
  QImage image = chart.grab().toImage();
  QRect bar = chart.barRect(0, CFileSpeedChart::kWriteBar);
  ASSERT_FALSE(bar.isEmpty());
  // The limits leave a little play for smoothed glyph edges: nearly white here, nearly black
  // below.
  int white = RightmostColumn(
      image, bar, [](QColor c) { return c.red() >= 250 && c.green() >= 250 && c.blue() >= 250; });
  int black =
      RightmostColumn(image, bar, [](QColor c) { return c.red() + c.green() + c.blue() < 60; });
  // Rules out -1 from the search and a match on the bar's first column, either of which would make
  // the comparison below meaningless.
  ASSERT_GT(white, bar.left());
  EXPECT_EQ(black, white + 1);
  EXPECT_LE(white, bar.right() - 4);
}

TEST_F(PagesTest, AFileBenchmarkStopRacingASpeedReportWaitsForTheWorkersLastReport) {
  sim::TempFolder folder;
  ASSERT_TRUE(InstallFatCardRig(folder));
  {
    CMainDialog dialog;
    dialog.ShowToolPage(6);
    CBenchmarkFile* page = dialog.fileBenchmarkPage();
    // The first report carries a write speed; Stop comes before the page handles it, while the
    // worker still has its test file to remove.
    BeforeReport stop(page, dialog.task(), 1, [page] { page->startButton()->click(); });
    page->startButton()->click();
    // Both conditions are needed: a task ended too early would leave busy false before the second
    // report has been recorded.
    ASSERT_TRUE(RunEventsUntil([&] { return !dialog.task().busy && stop.reports >= 2; }));
    // The write speed sent before the stop did not end the task: the
    // worker's last report did, once it had removed its test file.
    EXPECT_EQ(stop.busyAtLaterReports, std::vector<bool>{true});
    EXPECT_EQ(boxes.Count(), 0u);
    std::string path = pelloria::TestFilePath(*dialog.context().device);
    EXPECT_EQ(plat::GetFileAttributes(path.c_str()), plat::kInvalidFileAttributes);
  }
  plat::dev::SetBackend(nullptr);
}

}  // namespace

namespace {

TEST_F(PagesTest, SectorViewerShowsTheChosenSector) {
  auto card = cards.Add('E', 8192);
  // Copies the 11 characters without the terminator; the rest of the sector stays zero, as the
  // dump line below expects.
  std::memcpy(card->bytes().data() + 4096 * 512, "SECTOR 4096", 11);
  CMainDialog dialog;
  // The dialog keeps the viewer but offers it nowhere.
  ASSERT_NE(dialog.sectorViewerPage(), nullptr);
  EXPECT_FALSE(dialog.sectorViewerPage()->isVisible());
  EXPECT_EQ(dialog.toolSelector()->itemCount(), 7);

  CSectorViewerPage page;
  // The context goes in before OnInitDialog, which takes the sector range from the card.
  page.SetContext(&dialog.context());
  page.OnInitDialog();
  // Sectors count from 0, so 8192 of them end at 8191.
  EXPECT_EQ(page.sectorEdit()->maximum(), 8191);
  page.readButton()->click();
  // 512 bytes at 16 a line.
  ASSERT_EQ(page.dumpList()->count(), 32);
  EXPECT_TRUE(page.dumpList()->item(0)->text().startsWith("000: 00 00"));
  page.slider()->setValue(500);  // 500 x 8191 / 1000
  EXPECT_EQ(page.currentSector(), 4095);
  EXPECT_EQ(page.sectorEdit()->value(), 4095);
  page.sectorEdit()->setValue(4096);
  // Sector 4096 maps back to slider position 500, which by itself stands for 4095. The dump below
  // shows that the slider did not pull the viewer back to that sector.
  EXPECT_EQ(page.slider()->value(), 500);
  EXPECT_EQ(
      page.dumpList()->item(0)->text(),
      QStringLiteral("000: 53 45 43 54 4F 52 20 34 30 39 36 00 00 00 00 00  SECTOR.4096....."));
  // A sector that cannot be read says so and shows nothing.
  card->badReadSectors.insert(4097);
  // Changing the number is enough to read; the Read button is not pressed again.
  page.sectorEdit()->setValue(4097);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "Read error");
  EXPECT_EQ(page.dumpList()->count(), 0);
}

}  // namespace

namespace {

// Keeps a fake clock moving while the UI waits on it.
struct ClockPusher {
  // Each real millisecond or so moves the fake clock by 50 ms. The lambda keeps a reference, so
  // the clock must outlive this object, whose timer stops with it.
  explicit ClockPusher(plat::FakeClock& clock) {
    QObject::connect(&timer, &QTimer::timeout, [&clock] { clock.Advance(50); });
    timer.start(1);
  }
  QTimer timer;
};

TEST_F(PagesTest, ScreenshotSavesTheWindowInTheFormatOfItsExtension) {
  cards.Add('E', 2048, "READER");
  CMainDialog dialog;
  dialog.show();
  ASSERT_TRUE(dialog.screenshotButton()->isEnabled());
  ClockPusher pusher(*clock);
  // "plain" has no extension and is saved as PNG with ".png" added; "shot.jpg" finds no encoder
  // and must leave no file.
  struct Case {
    const char* name;
    const char* format;  // what the file turns out to be; null: not saved
  } cases[] = {{"shot.png", "png"}, {"shot.bmp", "bmp"}, {"shot.jpg", nullptr}, {"plain", "png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir / c.name).string();
    size_t before = boxes.Count();
    // Set up before the click, which stays inside the modal file dialog until that is answered.
    pelloria::testing::AnswerFileDialog(path);
    dialog.screenshotButton()->click();
    if (std::string(c.name) == "plain") path += ".png";
    if (!c.format) {
      EXPECT_FALSE(fs::exists(path));
      ASSERT_EQ(boxes.Count(), before + 1);
      EXPECT_EQ(boxes.Last().text, "Pelloria");
      EXPECT_EQ(boxes.Last().caption, "Error saving file");
      continue;
    }
    EXPECT_EQ(boxes.Count(), before);
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), QByteArray(c.format));
    QImage image = reader.read();
    // The picture covers the whole dialog, not just the page in front.
    EXPECT_EQ(image.size(), dialog.size());
  }
}

TEST_F(PagesTest, TheOfferedScreenshotNameIsOneFileNameWhateverTheCardSays) {
  CMainDialog dialog;
  struct Case {
    // The second text is split after \x01 because D is a hex digit and would otherwise become part
    // of the escape.
    const char* card;
    const char* offered;
  } cases[] = {{"ACME    SD/MMC  READER", "Pelloria_ACME    SD_MMC  READER.png"},
               {"ACME    A\\B:C\x01"
                "D",
                "Pelloria_ACME    A_B_C_D.png"},
               {"ACME    CARD READER", "Pelloria_ACME    CARD READER.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    QString offered;
    QString folder;
    // Capturing by reference works here: the dialog opens and closes within SaveScreenshot below,
    // while `offered` and `folder` still exist.
    pelloria::testing::AnswerNextModal([&](QWidget* w) {
      auto* dlg = qobject_cast<QFileDialog*>(w);
      if (!dlg) return false;
      QFileInfo selected(dlg->selectedFiles().value(0));
      offered = selected.fileName();
      folder = selected.absolutePath();
      // Queued, so the dialog closes after this callback has returned and not in the middle of it.
      QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
      return true;
    });
    EXPECT_FALSE(pelloria::SaveScreenshot(&dialog, c.card));
    // Slash, backslash, colon and the control character each become one underscore; blanks stay as
    // they are.
    EXPECT_EQ(offered.toStdString(), c.offered);
    // No part of the card's text became a folder.
    EXPECT_EQ(folder, QFileInfo(QDir::currentPath(), QStringLiteral("x")).absolutePath());
  }
}

TEST_F(PagesTest, ACancelledScreenshotWritesNothing) {
  CMainDialog dialog;
  pelloria::testing::AnswerNextModal([](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    if (!dlg) return false;
    QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
    return true;
  });
  EXPECT_FALSE(pelloria::SaveScreenshot(&dialog, dialog.context().device->productText));
  EXPECT_EQ(boxes.Count(), 0u);
  // -1 means that no encoder writes this type, which agrees with "shot.jpg" not being saved above.
  EXPECT_EQ(pelloria::FindImageEncoder(QStringLiteral("image/jpg"), nullptr), -1);
}

}  // namespace
