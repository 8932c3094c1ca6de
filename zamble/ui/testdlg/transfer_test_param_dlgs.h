// The three test-parameter dialogs: bulk (dialog 139, section "Bulk"),
// interrupt (dialog 141, "Intr") and isochronous (dialog 144, "ISO").
#pragma once

#include "zamble/ui/testdlg/test_param_dlg.h"

// Adds only the choice of kBulkTestParams; the behaviour comes from CTestParamDlg. The parent and
// both packet sizes pass straight through, with 256 used for a size the caller leaves out.
class CBulkTestParamDlg : public CTestParamDlg {
  Q_OBJECT

 public:
  // Read from the same table the constructor passes on, so the id and the table cannot drift
  // apart.
  static constexpr int IDD = kBulkTestParams.dialogId;
  explicit CBulkTestParamDlg(QWidget* parent = nullptr, uint32_t inPacketSize = 256,
                             uint32_t outPacketSize = 256)
      : CTestParamDlg(kBulkTestParams, parent, inPacketSize, outPacketSize) {}
};

// Differs from the bulk dialog only in the table it hands to the base class.
class CInterruptTestParamDlg : public CTestParamDlg {
  Q_OBJECT

 public:
  static constexpr int IDD = kInterruptTestParams.dialogId;
  explicit CInterruptTestParamDlg(QWidget* parent = nullptr, uint32_t inPacketSize = 256,
                                  uint32_t outPacketSize = 256)
      : CTestParamDlg(kInterruptTestParams, parent, inPacketSize, outPacketSize) {}
};

// Again only the table differs, so a change to shared behaviour belongs in CTestParamDlg.
class CIsoTestParamDlg : public CTestParamDlg {
  Q_OBJECT

 public:
  static constexpr int IDD = kIsoTestParams.dialogId;
  explicit CIsoTestParamDlg(QWidget* parent = nullptr, uint32_t inPacketSize = 256,
                            uint32_t outPacketSize = 256)
      : CTestParamDlg(kIsoTestParams, parent, inPacketSize, outPacketSize) {}
};
