// The bus tree: "My Computer", the host controllers, hubs and ports below it.
// It owns the records of the bus walk, shows the descriptor text of the
// selected item as rows of the descriptor list, walks the bus again on
// request or after device changes, and hands a double-clicked device's pipes
// to the device test dialog.
#pragma once

#include <QTreeWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/window_timers.h"
#include "zamble/ui/frame/view_options.h"
#include "zamble/usb/bus_enumerator.h"
#include "zamble/usb/descriptor_text.h"
#include "zamble/usb/pipe_record.h"

class CCtrlExView;
class CDeviceTestDlg;

class CLeftView : public QTreeWidget, public zamble::BusTreeSink {
  Q_OBJECT

 public:
  static constexpr const char* kNoEndpointText = "NO Endpoint Can be used.....";
  // Runs the device test dialog for the device last double-clicked.
  using TestDialogRunner = std::function<void(CLeftView& view)>;

  CLeftView(CCtrlExView* list, const ZambleViewOptions* options, QWidget* parent = nullptr);
  ~CLeftView() override;

  void OnInitialUpdate();
  void RefreshTree();
  // Starts timer 1 or 2 (any other id) unless it is armed already.
  void ArmTimer(uint32_t elapseMs, unsigned id);
  void OnTimer(unsigned id);
  void AddListRow(const std::string& text);

  uintptr_t AddTreeLeaf(uintptr_t parent, LeafKind kind,
                        std::unique_ptr<zamble::BusNodeRecord> record,
                        const std::string& text) override;
  void SelectItem(uintptr_t item) override;

  // The device last double-clicked, for the test dialog.
  const char* SymbolicName() const { return symbolicName_; }
  const std::array<zamble::PipeRecord, zamble::kRecordPipes>& Pipes() const { return pipes_; }
  uint32_t PipeCount() const { return pipeCount_; }
  // By default the view runs its own test dialog modally.
  void SetTestDialogRunner(TestDialogRunner runner) { testDialog_ = std::move(runner); }
  CDeviceTestDlg& TestDialog() { return *testDlg_; }

  // The descriptor text of the selected item.
  const std::string& ViewText() const { return viewText_; }
  // "Devices Connected: %d   Hubs Connected: %d" of the last walk.
  const std::string& CountsText() const { return countsText_; }
  QTreeWidgetItem* RootItem() const { return rootItem_; }
  const zamble::BusNodeRecord* RecordOf(const QTreeWidgetItem* item) const;
  bool TimerArmed(unsigned id) const { return id == 1 ? timer1Armed_ : timer2Armed_; }

 public slots:
  void OnSelChanged(QTreeWidgetItem* current);
  void OnTreeDblClk();

 private:
  void ClearTree();

  CCtrlExView* list_;
  const ZambleViewOptions* options_;
  std::string viewText_;
  QTreeWidgetItem* rootItem_ = nullptr;
  std::map<int, QIcon> icons_;
  bool timer1Armed_ = false;
  bool timer2Armed_ = false;
  const char* symbolicName_ = nullptr;
  uint32_t pipeCount_ = 0;
  std::array<zamble::PipeRecord, zamble::kRecordPipes> pipes_{};
  zamble::DescriptorText text_;
  int hubCount_ = 0;
  std::string countsText_;
  std::map<const QTreeWidgetItem*, std::unique_ptr<zamble::BusNodeRecord>> records_;
  std::unique_ptr<CDeviceTestDlg> testDlg_;
  TestDialogRunner testDialog_;
  plat::ui::WindowTimers timers_;
};
