// The Info page: the selected card's capacity, use and file system, the
// reader's INQUIRY name and version, the operating system, and a tree of the
// USB bus with the details of the selected item beside it.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "pelloria/pages/frame/tool_page.h"
#include "pelloria/pages/info/usb_tree.h"

class CTransparentStatic;
class QTreeWidget;
class QTreeWidgetItem;

class CInfoPage : public CToolPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 155;
  // Value texts by control id.
  enum : int {
    IDC_CAPACITY_MB = 1091,
    IDC_CAPACITY_BYTES = 1092,
    IDC_OS_VERSION = 1093,
    IDC_FILE_SYSTEM = 1094,
    IDC_CAPACITY_SECTORS = 1095,
    IDC_READER_VERSION = 1097,
    IDC_USED = 1124,
    IDC_FREE = 1125,
    IDC_READER_NAME = 1128,
  };

  explicit CInfoPage(QWidget* parent = nullptr);

  // Builds the USB tree and fills the texts (after the context is set).
  void OnInitDialog();
  void RefreshCardInfo();
  void OnTreeSelChanged();

  QString valueText(int id) const;
  QTreeWidget* usbTree() const { return m_tree; }
  QTreeWidget* detailList() const { return m_list; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ListHostControllers();
  void AddNode(QTreeWidgetItem* parent, pelloria::UsbTreeNode& node);
  void ShowItemDetails(QTreeWidgetItem* item);

  std::map<int, CTransparentStatic*> m_values;
  QTreeWidget* m_list = nullptr;
  QTreeWidget* m_tree = nullptr;
  // Item data of the tree, kept for the page's life.
  std::vector<std::unique_ptr<pelloria::UsbTreeItem>> m_items;
};
