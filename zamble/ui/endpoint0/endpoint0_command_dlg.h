// The editor of one control request on endpoint 0: the setup fields, the
// request type built from three combo boxes and the data stage in a hex
// editor. The fields are kept in the profile's section "Cmd"; the dialog only
// edits the request, the caller sends it.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "zamble/ui/endpoint0/endpoint0_request.h"

class CHexEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CEndpoint0CommandDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 145;
  enum ControlId {
    kIdcRequestType = 1040,
    kIdcValue = 1042,
    kIdcIndex = 1043,
    kIdcDirection = 1045,
    kIdcType = 1046,
    kIdcRecipient = 1047,
    kIdcRequest = 1048,
    kIdcData = 1051,
    kIdcLength = 1052,
    kIdcAddress = 1053,
    kIdcHexcode = 1054,
    kIdcAscii = 1055,
    kIdc48 = 1056,
    kIdcSaveData = 1057,
    kIdcLoadData = 1058,
  };
  // The largest file that Load Data takes.
  static constexpr uintmax_t kMaxLoadBytes = 16u << 20;
  static constexpr const char* kDataFilter = "Some Files (*.txt)|*.txt|All Files (*.*)|*.*||";

  explicit CEndpoint0CommandDlg(QWidget* parent = nullptr);

  // Initialises the dialog and runs it: kIdOk ("GO") or kIdCancel.
  int DoModal();
  bool OnInitDialog();
  void OnOK();
  void OnCancel();
  // A combo box closed up with an item chosen.
  void OnCloseUp(int comboId);
  void OnOptionClicked();
  void OnLoadData();
  void OnSaveData();

  // The request as the fields and the data stand.
  Endpoint0Fields Fields() const;
  ControlRequest Request() const;

  CHexEdit* HexEdit() const { return m_hexEdit; }
  QLabel* RequestTypeLabel() const { return m_requestTypeLabel; }
  QLineEdit* Edit(int id) const;
  QComboBox* Combo(int id) const;
  QCheckBox* Check(int id) const;
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* CancelButton() const { return m_cancel; }

 private:
  void DoDataExchange(bool toDialog);
  // Writes the fields to the profile.
  void SaveFields();
  // False, after telling the user, when an edit holds more than it may.
  bool ValidateLengths();
  void FilterEdit(QLineEdit* edit);
  void Reject() { QDialog::reject(); }
  void reject() override { OnCancel(); }

  CHexEdit* m_hexEdit;
  QString m_bmRequestType;
  QString m_bRequest;
  QString m_wValue;
  QString m_wIndex;
  QString m_recipient;
  QString m_type;
  QString m_wLength;
  bool m_hexcode = true;
  bool m_ascii = true;
  bool m_48 = true;
  bool m_address = true;
  QString m_direction;

  QLabel* m_requestTypeLabel;
  QLineEdit* m_requestEdit;
  QLineEdit* m_valueEdit;
  QLineEdit* m_indexEdit;
  QLineEdit* m_lengthEdit;
  QComboBox* m_directionCombo;
  QComboBox* m_typeCombo;
  QComboBox* m_recipientCombo;
  QCheckBox* m_addressCheck;
  QCheckBox* m_hexcodeCheck;
  QCheckBox* m_asciiCheck;
  QCheckBox* m_48Check;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};
