// The design shared by the bulk, interrupt and isochronous test-parameter
// dialogs: packet size and iteration count on two sliders, an optional input
// file, all kept in the test's section of the profile.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "zamble/ui/testdlg/test_param_values.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class CTestParamDlg : public QDialog {
  Q_OBJECT

 public:
  enum ControlId {
    kIdcInFile = 1017,
    kIdcBrowse = 1018,
    kIdcUnit = 1022,
    kIdcDataFromFile = 1029,
    kIdcPacketSize = 1032,
    kIdcPacketSlider = 1034,
    kIdcIterationSlider = 1035,
    kIdcIteration = 1036,
  };
  static constexpr const char* kFileFilter = "Some Files (*.txt)|*.txt|All Files (*.*)|*.*||";

  // The owner's selected IN and OUT packet sizes give the unit text.
  CTestParamDlg(const TestParamKind& kind, QWidget* parent, uint32_t inPacketSize,
                uint32_t outPacketSize);

  const TestParamKind& Kind() const { return m_kind; }
  // Initialises the dialog and runs it: kIdOk ("Go") or kIdCancel.
  int DoModal();
  bool OnInitDialog();
  void OnHScroll();
  void OnDataFromFile();
  void OnBrowse();
  void OnOK();

  int PacketSize() const { return m_packetSize; }
  int IterationCount() const { return m_iteration; }
  QString InFile() const { return m_inFile; }
  bool DataFromFile() const { return m_dataFromFile != 0; }

  QSlider* PacketSlider() const { return m_packetSlider; }
  QSlider* IterationSlider() const { return m_iterationSlider; }
  QLabel* PacketSizeLabel() const { return m_packetLabel; }
  QLabel* IterationLabel() const { return m_iterationLabel; }
  QLabel* UnitLabel() const { return m_unitLabel; }
  QCheckBox* DataFromFileCheck() const { return m_dataFromFileCheck; }
  QLineEdit* InFileEdit() const { return m_inFileEdit; }
  QPushButton* GoButton() const { return m_go; }
  QPushButton* CancelButton() const { return m_cancel; }

 private:
  const TestParamKind& m_kind;
  QSlider* m_packetSlider;
  QSlider* m_iterationSlider;
  QString m_inFile;
  int m_dataFromFile = 0;
  uint32_t m_inPacketSize;
  uint32_t m_outPacketSize;
  int m_packetSize = 0;
  int m_iteration = 0;

  QLabel* m_packetLabel;
  QLabel* m_iterationLabel;
  QLabel* m_unitLabel;
  QCheckBox* m_dataFromFileCheck;
  QLineEdit* m_inFileEdit;
  QPushButton* m_go;
  QPushButton* m_cancel;
};
