/*
 * Builds the tree of the USB bus and turns the current item into descriptor text. RefreshTree
 * empties the view, adds the root and lets a BusEnumerator call back into AddTreeLeaf and
 * SelectItem, with item pointers passed as uintptr_t handles. A change of the current item, by the
 * walk or by the user, runs OnSelChanged, which renders the item's record into the list and
 * viewText_. records_ is keyed by item pointer, so items and records have to go together.
 */
#include "zamble/ui/frame/left_view.h"

#include <QHeaderView>

#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "zamble/ui/frame/ctrl_ex_view.h"
#include "zamble/ui/frame/node_icons.h"
#include "zamble/ui/testdlg/device_test_dlg.h"
#include "zamble/usb/utf8_text.h"

namespace {

constexpr const char* kRootText = "My Computer";

}  // namespace

CLeftView::CLeftView(CCtrlExView* list, const ZambleViewOptions* options, QWidget* parent)
    : QTreeWidget(parent),
      list_(list),
      options_(options),
      text_([this](const std::string& row) { AddListRow(row); }),
      testDlg_(std::make_unique<CDeviceTestDlg>()),
      timers_(this, [this](unsigned id) { OnTimer(id); }) {
  // Default runner, called by OnTreeDblClk once the name and pipes are filled in; the dialog gets
  // them before DoModal starts.
  testDialog_ = [](CLeftView& view) {
    CDeviceTestDlg& dlg = view.TestDialog();
    dlg.SetDevice(view.SymbolicName(), view.Pipes().data(), view.PipeCount());
    dlg.DoModal();
  };
  setHeaderHidden(true);
  setColumnCount(1);
  // Whole item texts: the column follows its widest item and the view
  // scrolls sideways when that is wider than the pane.
  setTextElideMode(Qt::ElideNone);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelChanged(current); });
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { OnTreeDblClk(); });
}

CLeftView::~CLeftView() {
  // Items go before their records.
  blockSignals(true);
  // With signals blocked, clear() cannot reach OnSelChanged, which would write to the list view.
  clear();
}

void CLeftView::OnInitialUpdate() {
  timer1Armed_ = false;
  timer2Armed_ = false;
  rootItem_ = nullptr;
  // Buttons, lines and lines at the root.
  setRootIsDecorated(true);
  setItemsExpandable(true);
  text_.ResetTextBuffer();
  setIconSize(QSize(15, 15));
  // The icons have to be there before RefreshTree: AddTreeLeaf reads icons_ with [], which gives
  // an empty icon for a number not loaded.
  for (int icon : {kIconUsb, kIconUnconfigured, kIconComputer, kIconHub, kIconEmptyPort}) {
    icons_[icon] = NodeIconImage(icon);
  }
  RefreshTree();
}

const zamble::BusNodeRecord* CLeftView::RecordOf(const QTreeWidgetItem* item) const {
  auto it = records_.find(item);
  return it == records_.end() ? nullptr : it->second.get();
}

uintptr_t CLeftView::AddTreeLeaf(uintptr_t parent, LeafKind kind,
                                 std::unique_ptr<zamble::BusNodeRecord> record,
                                 const std::string& text) {
  QTreeWidgetItem* parentItem =
      parent == 0 ? invisibleRootItem() : reinterpret_cast<QTreeWidgetItem*>(parent);
  std::string shown = zamble::Utf8Prefix(text, 1023);
  auto* item = new QTreeWidgetItem(parentItem);
  item->setText(0, QString::fromStdString(shown));
  // Chosen before the record is moved into the map on the next line, after which record.get()
  // would be null.
  item->setIcon(0, icons_[ChooseNodeIcon(shown, kind, record.get())]);
  if (record) records_[item] = std::move(record);
  return reinterpret_cast<uintptr_t>(item);
}

void CLeftView::SelectItem(uintptr_t item) {
  setCurrentItem(reinterpret_cast<QTreeWidgetItem*>(item));
}

void CLeftView::AddListRow(const std::string& text) {
  if (list_ != nullptr) list_->AddLine({text.c_str(), nullptr, nullptr});
}

void CLeftView::ClearTree() {
  // Deselecting first empties the list and viewText_ through OnSelChanged while the item and its
  // record still exist.
  setCurrentItem(nullptr);
  if (rootItem_ != nullptr) {
    clear();
    records_.clear();
    rootItem_ = nullptr;
  }
}

void CLeftView::RefreshTree() {
  ClearTree();
  uintptr_t root = AddTreeLeaf(0, LeafKind::kPlain, nullptr, kRootText);
  if (root == 0) return;
  rootItem_ = reinterpret_cast<QTreeWidgetItem*>(root);
  // Selected before the walk so that a bus without controllers leaves the root current.
  SelectItem(root);
  zamble::BusEnumerator walk(*this);
  walk.SetConfigDescriptors(options_ == nullptr || options_->configDescriptors);
  int devices = 0;
  walk.EnumerateBus(root, &devices);
  hubCount_ = walk.HubCount();
  countsText_ = plat::Format("Devices Connected: %d   Hubs Connected: %d", devices, hubCount_);
  expandAll();
}

void CLeftView::OnSelChanged(QTreeWidgetItem* current) {
  if (list_ != nullptr) list_->Clear();
  viewText_.clear();
  if (current == nullptr) return;
  text_.SetRawString(options_ != nullptr && options_->rawString);
  text_.RenderNode(current->text(0).toStdString(), RecordOf(current));
  viewText_ = text_.Text();
}

void CLeftView::OnTreeDblClk() {
  const zamble::BusNodeRecord* record = RecordOf(currentItem());
  // Only a port with a device that is no hub goes on; an item without a record, such as the root,
  // stops here too.
  if (record == nullptr || !record->connection || record->nodeInformation ||
      record->connection->ConnectionStatus() == 0) {
    return;
  }
  zamble::PortConnectionRecord& c = *record->connection;
  pipeCount_ = c.NumberOfOpenPipes();
  // With room for 8 pipes, as the tests expect, a count of 8 opens the dialog, while 0 or 9 ends
  // in the message box.
  if (pipeCount_ >= 1 && pipeCount_ <= static_cast<uint32_t>(zamble::kRecordPipes)) {
    for (uint32_t i = 0; i < pipeCount_; ++i) {
      pipes_[i] = zamble::MakePipeRecord(c, static_cast<int>(i));
    }
    symbolicName_ = c.SymbolicNameField();
    if (testDialog_) testDialog_(*this);
    return;
  }
  plat::MessageBox(kNoEndpointText, {}, plat::kMbOk);
}

void CLeftView::ArmTimer(uint32_t elapseMs, unsigned id) {
  bool& armed = id == 1 ? timer1Armed_ : timer2Armed_;
  // A running timer is not restarted: calls at 0 and 1000 ms with a delay of 1500 fire at 1500,
  // not at 2500.
  if (armed) return;
  timers_.SetTimer(id == 1 ? 1 : 2, elapseMs);
  armed = true;
}

void CLeftView::OnTimer(unsigned id) {
  if (id == 1) {
    timer1Armed_ = false;
    timers_.KillTimer(1);
  } else if (id == 2) {
    // The flag stays set during the walk, so an ArmTimer call for this timer made meanwhile does
    // nothing.
    RefreshTree();
    timer2Armed_ = false;
    timers_.KillTimer(2);
  }
}
