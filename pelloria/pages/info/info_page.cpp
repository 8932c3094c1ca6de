/*
 * Fills a tool page with card, reader, operating system and USB details. The constructor creates
 * the widgets and the id-to-label map, so it must run before OnInitDialog or RefreshCardInfo can
 * write a text. OnInitDialog then fills the texts and walks the USB bus once, while showEvent
 * later renews just the card and reader texts. Details of the USB rows live in m_items; a tree row
 * carries an index into that vector, and a selection change follows the index to fill the detail
 * list.
 */
#include "pelloria/pages/info/info_page.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <iostream>

#include "pelloria/device/tool_settings.h"
#include "pelloria/pages/frame/page_common.h"
#include "pelloria/pages/frame/transparent_static.h"
#include "pelloria/pages/info/card_info_texts.h"
#include "platform/base/os_info.h"

using namespace pelloria;

namespace {
// Role under which a tree row stores its index in m_items, or -1 when it has no details.
constexpr int kDataRole = Qt::UserRole;
constexpr int kControllerIcon = 156;
constexpr int kHubIcon = 157;
constexpr int kDeviceIcon = 158;
}  // namespace

CInfoPage::CInfoPage(QWidget* parent) : CToolPage(parent) {
  struct Group {
    const char* title;
    int y, h;
  } groups[] = {{"Flash card information", 19, 52},
                {"Card reader information", 71, 25},
                {"Operating system", 96, 25},
                {"USB configuration", 121, 147}};
  // The groups are stacked without gaps, each y being the previous y plus h: 19 + 52 = 71, 71 + 25
  // = 96, 96 + 25 = 121. A change to one height means moving the groups below it and the labels
  // inside them.
  for (const Group& g : groups)
    Place(new QGroupBox(QString::fromLatin1(g.title), this), 0, g.y, 345, g.h);
  struct Label {
    const char* text;
    int x, y;
  } labels[] = {{"Capacity", 9, 31},       {"Used", 192, 31}, {"Free", 192, 42},
                {"File system:", 192, 53}, {"Name:", 9, 82},  {"Version:", 192, 82}};
  for (const Label& l : labels)
    Place(new QLabel(QString::fromLatin1(l.text), this), l.x, l.y, 60, 8);
  struct Value {
    int id, x, y, cx;
  } values[] = {{IDC_READER_NAME, 71, 82, 117},
                {IDC_READER_VERSION, 253, 82, 71},
                {IDC_USED, 254, 31, 71},
                {IDC_FREE, 254, 42, 71},
                {IDC_CAPACITY_SECTORS, 71, 53, 76},
                {IDC_FILE_SYSTEM, 254, 53, 71},
                {IDC_OS_VERSION, 9, 107, 318},
                {IDC_CAPACITY_MB, 71, 31, 76},
                {IDC_CAPACITY_BYTES, 71, 42, 76}};
  for (const Value& v : values) {
    CTransparentStatic* s = Place(new CTransparentStatic(this), v.x, v.y, v.cx, 8);
    s->SetBold(true);
    // An id that gets no entry here would give a null pointer in RefreshCardInfo and OnInitDialog,
    // since operator[] inserts null for an unknown key.
    m_values[v.id] = s;
  }
  m_tree = Place(new QTreeWidget(this), 9, 131, 328, 65);
  m_tree->setHeaderHidden(true);
  m_tree->setColumnCount(1);
  m_list = Place(new QTreeWidget(this), 9, 199, 328, 66);
  m_list->setHeaderHidden(true);
  m_list->setRootIsDecorated(false);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({QStringLiteral("Label"), QStringLiteral("Value")});
  m_list->setColumnWidth(0, 200);
  m_list->setColumnWidth(1, 250);
  // The page is the connection's context object, so Qt drops the connection when the page is
  // destroyed.
  connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnTreeSelChanged(); });
}

// Uses find rather than operator[], so asking for an unknown id yields an empty string and leaves
// the map unchanged.
QString CInfoPage::valueText(int id) const {
  auto it = m_values.find(id);
  return it == m_values.end() ? QString() : it->second->text();
}

void CInfoPage::OnInitDialog() {
  RefreshCardInfo();
  m_values[IDC_OS_VERSION]->SetText(QString::fromStdString(plat::RealOsDescription()));
  // AddNode appends to the tree and to m_items without clearing either, so a second run would list
  // the bus twice.
  if (!IsUsbScanDisabled()) ListHostControllers();
  // Expansion applies to the items present at the time of the call, so it has to follow the scan.
  m_tree->expandAll();
}

void CInfoPage::showEvent(QShowEvent* event) {
  CToolPage::showEvent(event);
  if (m_context) RefreshCardInfo();
}

// Without a context or device the labels keep whatever text they had. The table points into the
// local `t`, which outlives the loop that reads it.
void CInfoPage::RefreshCardInfo() {
  if (!m_context || !m_context->device) return;
  CardInfoTexts t = MakeCardInfoTexts(*m_context->device);
  const std::pair<int, const std::string*> texts[] = {{IDC_CAPACITY_MB, &t.capacityMb},
                                                      {IDC_CAPACITY_BYTES, &t.capacityBytes},
                                                      {IDC_CAPACITY_SECTORS, &t.capacitySectors},
                                                      {IDC_FILE_SYSTEM, &t.fileSystem},
                                                      {IDC_USED, &t.used},
                                                      {IDC_FREE, &t.free},
                                                      {IDC_READER_NAME, &t.name},
                                                      {IDC_READER_VERSION, &t.version}};
  for (const auto& [id, text] : texts) m_values[id]->SetText(QString::fromStdString(*text));
}

// The call below needs its namespace qualifier: inside the class the unqualified name would find
// this member instead of the free function.
void CInfoPage::ListHostControllers() {
  // The walk's trace lines and descriptor dumps go to the standard output,
  // which the windowed program does not show.
  std::vector<UsbTreeNode> roots = pelloria::ListHostControllers(std::cout);
  for (UsbTreeNode& node : roots) AddNode(nullptr, node);
}

// Adds the node and then its children, depth first, moving the node's data into m_items. The
// passed tree is thereby stripped of its data and can be discarded afterwards.
void CInfoPage::AddNode(QTreeWidgetItem* parent, UsbTreeNode& node) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
  item->setText(0, QString::fromStdString(node.text));
  int icon = kControllerIcon;
  int index = -1;
  if (node.data) {
    icon = node.data->kind == kUsbDevice ? kDeviceIcon : kHubIcon;
    // The index is taken before the push, so it equals the position the item is about to get. It
    // stays valid because m_items is only ever appended to.
    index = static_cast<int>(m_items.size());
    m_items.push_back(std::move(node.data));
  }
  // Stored even when it is -1: a missing role would read back as 0 and show the first item's
  // details for a controller.
  item->setData(0, kDataRole, index);
  item->setIcon(0, PelloriaIcon(icon));
  for (UsbTreeNode& child : node.children) AddNode(item, child);
}

void CInfoPage::OnTreeSelChanged() {
  ShowItemDetails(m_tree->currentItem());
}

void CInfoPage::ShowItemDetails(QTreeWidgetItem* item) {
  // Clearing comes before the checks, so losing the selection or choosing a controller row leaves
  // an empty list rather than the previous item's rows.
  m_list->clear();
  if (!item) return;
  int index = item->data(0, kDataRole).toInt();
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  for (const auto& [label, value] : UsbItemDetailRows(*m_items[static_cast<size_t>(index)])) {
    auto* row = new QTreeWidgetItem(m_list);
    row->setText(0, QString::fromStdString(label));
    row->setText(1, QString::fromStdString(value));
  }
}
