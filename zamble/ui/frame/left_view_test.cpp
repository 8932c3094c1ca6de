/*
 * Checks the bus tree inside a real CMainFrame, fed from a made-up USB world instead of hardware.
 * The fixture serves SmallWorld first, because building the frame already walks the bus; a later
 * source_->Set shows only after another walk. The tests then select items, double-click, refresh
 * or send device notices, and compare the tree, the list rows and the view's text. The icon test
 * at the end needs no frame and calls ChooseNodeIcon directly with hand-made records.
 */
#include "zamble/ui/frame/left_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <algorithm>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/device/backend.h"
#include "platform/registry/device_keys.h"
#include "platform/topology/descriptors.h"
#include "platform/topology/world_builder.h"
#include "platform/topology/world_source.h"
#include "platform/ui/local_event_loop.h"
#include "platform/ui/qt_test_app.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "zamble/ui/frame/ctrl_ex_view.h"
#include "zamble/ui/frame/fixed_world_for_test.h"
#include "zamble/ui/frame/main_frame.h"
#include "zamble/ui/frame/node_icons.h"
#include "zamble/ui/frame/profile_for_test.h"

namespace {

using plat::topo::HostControllerKind;
using plat::topo::MakeDevice;
using LeafKind = zamble::BusTreeSink::LeafKind;

// Reads only the first column, which is the one AddListRow fills, from top to bottom.
std::vector<std::string> Rows(const CCtrlExView& list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    rows.push_back(list.topLevelItem(i)->text(0).toStdString());
  }
  return rows;
}

// Writes an item and everything below it, parent before children, with two spaces for each level.
// A port of the root hub is at depth 3 under the root and so starts after six spaces.
std::string TreeText(const QTreeWidgetItem* item, int depth = 0) {
  std::string out =
      std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString() + "\n";
  for (int i = 0; i < item->childCount(); ++i) out += TreeText(item->child(i), depth + 1);
  return out;
}

// The whole text has to match, including the two spaces that end an empty port's text. Gives null
// when nothing matches and the first item when several do.
QTreeWidgetItem* FindItem(QTreeWidget& tree, const std::string& text) {
  QList<QTreeWidgetItem*> found =
      tree.findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// A USB 1.1 controller with a hub on port 1 (the test device on its port 2)
// and the keyboard on port 2; `extraPipes` more pipes on the test device.
std::shared_ptr<const plat::topo::UsbWorld> SmallWorld(
    size_t pipes = 5, const std::string& product = "USB Test Device") {
  plat::topo::UsbWorldBuilder b;
  int root = b.AddHostController(0, HostControllerKind::kUhci, 2);
  int hub = b.AddHub(root, 1, MakeDevice(plat::topo::HubSpec(0x05E3, 0x0608)), 2);
  plat::topo::DeviceSpec test;
  test.vendorId = 0x1234;
  test.productId = 0x7000;
  test.manufacturer = "Generic";
  test.product = product;
  // The endpoint addresses carry the direction in the top bit: 0x81 is IN endpoint 1 and 0x02 is
  // OUT endpoint 2, both of bulk type 2 with packets of 64 bytes. The double-click test expects
  // the first one back as pipe 0.
  test.configDescriptor = plat::topo::ConfigDescriptorBuilder(1, 0x80, 100)
                              .Interface(0, 0, 0xFF, 0, 0)
                              .Endpoint(0x81, 2, 64, 0)
                              .Endpoint(0x02, 2, 64, 0)
                              .Build();
  plat::topo::UsbDevice device = MakeDevice(test);
  // Here pipes is the total, not an addition: the list is cut or filled up to that length with
  // copies of the first pipe. A value of 9 gives nine pipes though the descriptor names two
  // endpoints. at(0) needs a device that has a pipe to copy.
  device.pipes.resize(pipes, device.pipes.at(0));
  b.AddDevice(hub, 2, device);
  b.AddDevice(root, 2, MakeDevice(plat::topo::KeyboardSpec(0x046D, 0xC31C, "KB")));
  return b.Snapshot();
}

class LeftViewTest : public zamble::testing::FixedWorldTest {
 protected:
  // The world has to be in place before a test creates its frame, whose constructor fills the
  // tree.
  void SetUp() override { ServeWorld(SmallWorld()); }
};

// Covers the state right after start-up, with no selection made by the test: tree shape,
// expansion, current item, list rows and counts.
TEST_F(LeftViewTest, ShowsTheBusAndTheLastDeviceFound) {
  CMainFrame frame;
  frame.show();
  CLeftView& tree = *frame.LeftView();
  ASSERT_TRUE(tree.RootItem());
  EXPECT_EQ(TreeText(tree.RootItem()),
            "My Computer\n"
            "  Standard Universal PCI to USB Host Controller\n"
            "    RootHub\n"
            "      [Port1] DeviceConnected :  Generic USB Hub\n"
            "        [Port1] NoDeviceConnected :  \n"
            "        [Port2] DeviceConnected :  USB Test Device\n"
            "      [Port2] DeviceConnected :  USB Human Interface Device\n");
  EXPECT_TRUE(tree.RootItem()->child(0)->child(0)->isExpanded());
  // The keyboard was found last: it is selected and its text is in the list.
  ASSERT_TRUE(tree.currentItem());
  EXPECT_EQ(tree.currentItem()->text(0).toStdString(),
            "[Port2] DeviceConnected :  USB Human Interface Device");
  std::vector<std::string> rows = Rows(*frame.ListView());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "*** Device Descriptor:");
  EXPECT_EQ(rows[6], "idVendor: 0x046D (Logitech Inc.)");
  // The three devices are the external hub, the test device and the keyboard. The external hub
  // also makes up the hub count, while the root hub is in neither number.
  EXPECT_EQ(tree.CountsText(), "Devices Connected: 3   Hubs Connected: 1");
  EXPECT_EQ(frame.ListView()->headerItem()->text(0).toStdString(), "Field Name");
  EXPECT_TRUE(frame.close());
}

TEST_F(LeftViewTest, SelectionShowsTheItemsDescriptorText) {
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  QTreeWidgetItem* hub = FindItem(tree, "[Port1] DeviceConnected :  Generic USB Hub");
  ASSERT_TRUE(hub);
  // The change signal runs OnSelChanged within this call, so the text and the rows can be checked
  // at once.
  tree.setCurrentItem(hub);
  // rfind with position 0 tests for a prefix; the rest of the hub's name is left open.
  EXPECT_EQ(tree.ViewText().rfind("External Hub: USB#Vid_05e3&Pid_0608#", 0), 0u)
      << tree.ViewText();
  std::vector<std::string> rows = Rows(*frame.ListView());
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[1], "Hub Power:               Self Power");
  EXPECT_EQ(rows[2], "Number of Ports:         2");

  QTreeWidgetItem* controller = tree.RootItem()->child(0);
  tree.setCurrentItem(controller);
  // Comparing the whole list also proves that the hub's rows were cleared before the controller's
  // row came in.
  EXPECT_EQ(Rows(*frame.ListView()),
            std::vector<std::string>{"Standard Universal PCI to USB Host Controller"});

  // The test device: its configuration with the interface and both endpoints.
  tree.setCurrentItem(FindItem(tree, "[Port2] DeviceConnected :  USB Test Device"));
  EXPECT_NE(tree.ViewText().find("iProduct: 0x02\r\n0x0409: \"USB Test Device\"\r\n"),
            std::string::npos);
  EXPECT_NE(tree.ViewText().find("*** Interface Descriptor:\r\n"), std::string::npos);

  // Raw strings take effect at the next selection.
  frame.Options().rawString = true;
  // Selecting the item that is already current sends no signal and renders nothing, so the
  // selection has to leave the device and come back.
  tree.setCurrentItem(controller);
  tree.setCurrentItem(FindItem(tree, "[Port2] DeviceConnected :  USB Test Device"));
  EXPECT_NE(tree.ViewText().find("String Descriptor:\r\nLanguageID:         0x0409\r\n"),
            std::string::npos);
}

TEST_F(LeftViewTest, TextsAreWholeAndInUtf8) {
  // A Chinese product name, long enough to pass the first column's width.
  const std::string product = "\xE4\xBC\x98\xE7\x9B\x98 " + std::string(60, 'W');
  source_->Set(SmallWorld(5, product));
  CMainFrame frame;
  frame.resize(500, 300);
  frame.show();
  CLeftView& tree = *frame.LeftView();
  QTreeWidgetItem* device = FindItem(tree, "[Port2] DeviceConnected :  " + product);
  ASSERT_TRUE(device) << TreeText(tree.RootItem());
  tree.setCurrentItem(device);
  const std::string row = "0x0409: \"" + product + "\"";
  std::vector<std::string> rows = Rows(*frame.ListView());
  ASSERT_NE(std::find(rows.begin(), rows.end(), row), rows.end());
  EXPECT_NE(tree.ViewText().find(row), std::string::npos);

  // The descriptor list's first column holds its widest row.
  CCtrlExView& list = *frame.ListView();
  const QFontMetrics fm = list.fontMetrics();
  int widest = 0;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    widest = std::max(widest, fm.horizontalAdvance(list.topLevelItem(i)->text(0)));
  }
  // Guards the next check: without a really wide row, a column of default width could pass it.
  EXPECT_GT(widest, 300);
  EXPECT_GE(list.columnWidth(0), widest + CCtrlExView::kCellMargin);
  EXPECT_EQ(list.textElideMode(), Qt::ElideNone);

  // The tree's column follows its widest item; a narrow pane scrolls sideways.
  tree.resize(120, 200);
  // Lets the pending layout work run, so that the column width and scroll range belong to the new
  // size.
  QCoreApplication::processEvents();
  const int itemWidth = tree.fontMetrics().horizontalAdvance(device->text(0));
  // Strictly wider than the text, since the column also holds the item's indentation and icon.
  EXPECT_GT(tree.columnWidth(0), itemWidth);
  EXPECT_EQ(tree.textElideMode(), Qt::ElideNone);
  EXPECT_GT(tree.horizontalScrollBar()->maximum(), 0);
  EXPECT_TRUE(frame.close());
}

TEST_F(LeftViewTest, EmptyBusShowsTheRootAlone) {
  // A default-built world has no host controllers, so the walk adds nothing under the root.
  source_->Set(std::make_shared<plat::topo::UsbWorld>());
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  EXPECT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(TreeText(tree.RootItem()), "My Computer\n");
  // The walk found nothing to select, so the root chosen before it stays current and supplies the
  // single list row.
  EXPECT_EQ(tree.currentItem(), tree.RootItem());
  EXPECT_EQ(Rows(*frame.ListView()), std::vector<std::string>{"My Computer"});
}

TEST_F(LeftViewTest, RefreshRebuildsFromTheWorldOfNow) {
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  source_->Set(std::make_shared<plat::topo::UsbWorld>());
  // The new world alone changes nothing on screen; the old tree stays until the refresh.
  EXPECT_NE(FindItem(tree, "RootHub"), nullptr);
  frame.OnRefresh();
  EXPECT_EQ(TreeText(tree.RootItem()), "My Computer\n");
}

// Tries both sides of the limit: eight pipes reach the runner, nine give the message box and no
// run.
TEST_F(LeftViewTest, DoubleClickHandsAtMostEightPipesToTheTestDialog) {
  for (size_t pipes : {size_t{8}, size_t{9}}) {
    SCOPED_TRACE(pipes);
    source_->Set(SmallWorld(pipes));
    // A new frame for each pass walks the world just set, so no refresh is needed.
    CMainFrame frame;
    CLeftView& tree = *frame.LeftView();
    int runs = 0;
    // Replaces the modal dialog, which would wait for a user. The checks inside run in the pass
    // with eight pipes, hence the fixed count of 8.
    tree.SetTestDialogRunner([&](CLeftView& v) {
      ++runs;
      EXPECT_EQ(v.PipeCount(), 8u);
      EXPECT_EQ(v.Pipes()[0].endpointNumber, 1u);
      EXPECT_EQ(v.Pipes()[0].direction, 1u);
      EXPECT_EQ(v.Pipes()[0].transferType, 2u);
      EXPECT_EQ(v.Pipes()[0].maxPacketSize, 64u);
      EXPECT_EQ(std::string(v.SymbolicName()).rfind("\\??\\USB#Vid_1234&Pid_7000#", 0), 0u)
          << v.SymbolicName();
    });
    // Records the message boxes for the checks below and has to exist before the double click.
    plat::ScriptedMessageBoxes boxes;
    tree.setCurrentItem(FindItem(tree, "[Port2] DeviceConnected :  USB Test Device"));
    tree.OnTreeDblClk();
    if (pipes == 8) {
      EXPECT_EQ(runs, 1);
      EXPECT_TRUE(boxes.Boxes().empty());
    } else {
      EXPECT_EQ(runs, 0);
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(boxes.Boxes()[0].text, "NO Endpoint Can be used.....");
    }
    // Hubs, empty ports, controllers and the root do nothing.
    for (const char* text : {"[Port1] DeviceConnected :  Generic USB Hub",
                             "[Port1] NoDeviceConnected :  ", "RootHub", "My Computer"}) {
      tree.setCurrentItem(FindItem(tree, text));
      tree.OnTreeDblClk();
    }
    // The count is the same as before the loop. The root has no record and the empty port has
    // status 0, so OnTreeDblClk returns before it looks at pipes.
    EXPECT_EQ(boxes.Boxes().size(), pipes == 8 ? 0u : 1u);
  }
}

// Node changes go through timer 2 with its delay, while arrivals and removals walk the bus
// directly.
TEST_F(LeftViewTest, NodeChangesWithinTheDelayRefreshOnceArrivalsAtOnce) {
  plat::ScopedFakeClock fake;
  fake->SetWaitSliceMs(1);
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  source_->Set(std::make_shared<plat::topo::UsbWorld>());
  frame.OnDeviceChange(plat::dev::NoticeKind::kNodesChanged);
  // The second notice finds the timer armed and leaves it alone, so the delay still counts from
  // the first.
  frame.OnDeviceChange(plat::dev::NoticeKind::kNodesChanged);
  EXPECT_TRUE(tree.TimerArmed(2));
  EXPECT_NE(FindItem(tree, "RootHub"), nullptr);  // not yet
  uint64_t start = fake->TickMs();
  // OnTimer drops the armed flag after its refresh, so the tree is already rebuilt when this wait
  // ends.
  plat::ui::RunUntil([&] { return !tree.TimerArmed(2); });
  EXPECT_EQ(fake->TickMs() - start, 1500u);
  EXPECT_EQ(TreeText(tree.RootItem()), "My Computer\n");

  source_->Set(SmallWorld());
  frame.OnDeviceChange(plat::dev::NoticeKind::kArrival);
  EXPECT_NE(FindItem(tree, "RootHub"), nullptr);
  source_->Set(std::make_shared<plat::topo::UsbWorld>());
  frame.OnDeviceChange(plat::dev::NoticeKind::kRemoval);
  EXPECT_EQ(FindItem(tree, "RootHub"), nullptr);

  // Without automatic refresh nothing happens.
  frame.Options().autoRefresh = false;
  source_->Set(SmallWorld());
  frame.OnDeviceChange(plat::dev::NoticeKind::kArrival);
  frame.OnDeviceChange(plat::dev::NoticeKind::kNodesChanged);
  EXPECT_FALSE(tree.TimerArmed(2));
  EXPECT_EQ(FindItem(tree, "RootHub"), nullptr);
}

// One port state and the icon expected for it; name only labels a failed check.
struct IconCase {
  const char* name;
  uint8_t status;
  uint8_t configuration;
  bool hub;
  int icon;
};

TEST(NodeIconTest, IconFollowsStateAndKind) {
  EXPECT_EQ(ChooseNodeIcon("My Computer", LeafKind::kPlain, nullptr), kIconComputer);
  EXPECT_EQ(ChooseNodeIcon("Host", LeafKind::kHostController, nullptr), kIconUsb);
  zamble::BusNodeRecord rootHub;
  // A root hub has node information but no port connection, and that is enough for the hub icon.
  rootHub.nodeInformation.emplace();
  EXPECT_EQ(ChooseNodeIcon("RootHub", LeafKind::kNode, &rootHub), kIconHub);
  // The hub flag matters only once a device is configured: status 1 with configuration 0 gives the
  // unconfigured icon for a hub too. Status 0 means an empty port.
  const IconCase cases[] = {
      {"ConfiguredDevice", 1, 1, false, kIconUsb},
      {"FailedEnumeration", 2, 0, false, kIconUnconfigured},
      {"EmptyPort", 0, 0, false, kIconEmptyPort},
      {"ConfiguredHub", 1, 1, true, kIconHub},
      {"UnconfiguredHub", 1, 0, true, kIconUnconfigured},
  };
  for (const IconCase& c : cases) {
    zamble::BusNodeRecord r;
    r.connection = std::make_unique<zamble::PortConnectionRecord>();
    // Bytes 31, 22 and 24 of the raw record hold the connection status, the configuration value
    // and the hub flag. These offsets have to follow the record's layout.
    r.connection->bytes[31] = c.status;
    r.connection->bytes[22] = c.configuration;
    r.connection->bytes[24] = c.hub ? 1 : 0;
    EXPECT_EQ(ChooseNodeIcon("[Port1] x", LeafKind::kNode, &r), c.icon) << c.name;
  }
}

}  // namespace
