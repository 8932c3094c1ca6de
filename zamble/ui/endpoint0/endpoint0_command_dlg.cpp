/*
 * Collects the fields of a USB control request, with a hex editor for its data, and turns them
 * into a ControlRequest. DoModal fills the controls from the stored profile before the dialog
 * runs. While it is open, text is filtered as it changes, and each combo pick is merged into the
 * bmRequestType label, which doubles as the store of that byte. Both GO and Cancel write the
 * entries back to the profile. The request is built from the live edits and editor bytes, but from
 * members for the three combo choices, so these follow picks from the list.
 */
#include "zamble/ui/endpoint0/endpoint0_command_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/ui/dialog_units.h"
#include "zamble/ui/endpoint0/hex_field_validator.h"
#include "zamble/ui/frame/qn_file_dialog.h"
#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/hexedit/hex_edit.h"

namespace {

using plat::ui::PlaceDialogItem;

std::string Std(const QString& s) {
  return s.toStdString();
}

QComboBox* MakeCombo(QWidget* parent, std::span<const char* const> items) {
  auto* combo = new QComboBox(parent);
  // A drop-down combo: its text may be one that is not among the items.
  combo->setEditable(true);
  // Without this, pressing Enter in an editable combo would add the typed text to its list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : items) combo->addItem(QString::fromLatin1(item));
  return combo;
}

}  // namespace

// Children are parented to the dialog, which deletes them. They are created in reading order, and
// Qt takes the default tab order from creation order, so moving a block also moves its place in
// the tab sequence.
CEndpoint0CommandDlg::CEndpoint0CommandDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Endpoint 0 Command"));
  // The font has to be set before the dialog units are made from it; otherwise every position and
  // size below would be scaled for another font.
  setFont(plat::ui::DialogFont(QStringLiteral("MS Sans Serif"), 8));
  plat::ui::DialogUnits u(font());
  resize(u.Size(330, 228));
  auto label = [&](const char* text, int x, int y, int cx) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    PlaceDialogItem(l, u, x, y, cx, 10);
    return l;
  };
  auto edit = [&](size_t maxChars, int x, int y, int cx) {
    auto* e = new QLineEdit(this);
    e->setValidator(new HexFieldValidator(e, static_cast<int>(maxChars)));
    PlaceDialogItem(e, u, x, y, cx, 12);
    // textChanged also fires for text set by the program, so values coming from the profile pass
    // the same filter as typed ones.
    connect(e, &QLineEdit::textChanged, this, [this, e] { FilterEdit(e); });
    return e;
  };
  auto check = [&](const char* text, int y) {
    auto* c = new QCheckBox(QString::fromLatin1(text), this);
    PlaceDialogItem(c, u, 265, y, 55, 10);
    // clicked fires for the user's action but not for setChecked, so DoDataExchange can set the
    // boxes without running the handler.
    connect(c, &QCheckBox::clicked, this, [this] { OnOptionClicked(); });
    return c;
  };
  label("bmRequestType", 7, 7, 60);
  m_requestTypeLabel = label("", 70, 7, 20);
  label("Direction : ", 7, 22, 45);
  m_directionCombo = MakeCombo(this, kDirectionItems);
  PlaceDialogItem(m_directionCombo, u, 55, 20, 80, 14);
  label("Type : ", 145, 22, 33);
  m_typeCombo = MakeCombo(this, kTypeItems);
  PlaceDialogItem(m_typeCombo, u, 180, 20, 70, 14);
  label("Recipient :", 7, 38, 45);
  m_recipientCombo = MakeCombo(this, kRecipientItems);
  PlaceDialogItem(m_recipientCombo, u, 55, 36, 80, 14);
  label("bRequest", 145, 38, 33);
  m_requestEdit = edit(kRequestMaxChars, 180, 37, 30);
  label("wValue", 7, 54, 45);
  m_valueEdit = edit(kWordMaxChars, 55, 53, 40);
  label("wIndex", 145, 54, 33);
  m_indexEdit = edit(kWordMaxChars, 180, 53, 40);
  label("wLength", 7, 70, 45);
  m_lengthEdit = edit(kWordMaxChars, 55, 69, 40);
  m_hexEdit = new CHexEdit(this);
  PlaceDialogItem(m_hexEdit, u, 7, 88, 250, 110);
  connect(m_hexEdit, &CHexEdit::WindowTextChanged, this, [this] {
    QString filtered = QString::fromStdString(FilterHexDigits(Std(m_hexEdit->WindowText())));
    // Written back only when filtering removed or altered something, so clean input is not set a
    // second time.
    if (filtered != m_hexEdit->WindowText()) m_hexEdit->SetWindowText(filtered);
  });
  m_addressCheck = check("Address", 88);
  m_hexcodeCheck = check("Hexcode", 102);
  m_asciiCheck = check("Ascii", 116);
  m_48Check = check("4/8", 130);
  auto* load = new QPushButton(QStringLiteral("Load Data"), this);
  PlaceDialogItem(load, u, 265, 150, 55, 14);
  auto* save = new QPushButton(QStringLiteral("Save Data"), this);
  PlaceDialogItem(save, u, 265, 168, 55, 14);
  m_ok = new QPushButton(QStringLiteral("GO"), this);
  // Enter presses GO unless the focus is on another push button.
  m_ok->setDefault(true);
  PlaceDialogItem(m_ok, u, 205, 206, 50, 14);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  PlaceDialogItem(m_cancel, u, 265, 206, 55, 14);

  // activated reports the user's picks only, including a repeated pick of the current item; text
  // set by the program does not reach OnCloseUp.
  connect(m_directionCombo, &QComboBox::activated, this, [this] { OnCloseUp(kIdcDirection); });
  connect(m_typeCombo, &QComboBox::activated, this, [this] { OnCloseUp(kIdcType); });
  connect(m_recipientCombo, &QComboBox::activated, this, [this] { OnCloseUp(kIdcRecipient); });
  connect(load, &QPushButton::clicked, this, [this] { OnLoadData(); });
  connect(save, &QPushButton::clicked, this, [this] { OnSaveData(); });
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// Maps a control id to its line edit. An id of another kind of control gives null, so a caller
// must check the result.
QLineEdit* CEndpoint0CommandDlg::Edit(int id) const {
  switch (id) {
    case kIdcRequest:
      return m_requestEdit;
    case kIdcValue:
      return m_valueEdit;
    case kIdcIndex:
      return m_indexEdit;
    case kIdcLength:
      return m_lengthEdit;
    default:
      return nullptr;
  }
}

// The same mapping for the combos; OnCloseUp relies on the null for an unknown id.
QComboBox* CEndpoint0CommandDlg::Combo(int id) const {
  switch (id) {
    case kIdcDirection:
      return m_directionCombo;
    case kIdcType:
      return m_typeCombo;
    case kIdcRecipient:
      return m_recipientCombo;
    default:
      return nullptr;
  }
}

QCheckBox* CEndpoint0CommandDlg::Check(int id) const {
  switch (id) {
    case kIdcAddress:
      return m_addressCheck;
    case kIdcHexcode:
      return m_hexcodeCheck;
    case kIdcAscii:
      return m_asciiCheck;
    case kIdc48:
      return m_48Check;
    default:
      return nullptr;
  }
}

// The controls are filled on every call, before exec starts, so reopening the same object reads
// the profile again. Any result other than Accepted is returned as kIdCancel.
int CEndpoint0CommandDlg::DoModal() {
  OnInitDialog();
  return exec() == QDialog::Accepted ? plat::kIdOk : plat::kIdCancel;
}

// Copies between members and controls, to the controls when toDialog is true and back otherwise.
// Both directions walk the same tables, so a control added to a table is handled both ways.
void CEndpoint0CommandDlg::DoDataExchange(bool toDialog) {
  struct TextPair {
    QString* member;
    QLineEdit* edit;
  };
  const TextPair edits[] = {{&m_bRequest, m_requestEdit},
                            {&m_wValue, m_valueEdit},
                            {&m_wIndex, m_indexEdit},
                            {&m_wLength, m_lengthEdit}};
  struct ComboPair {
    QString* member;
    QComboBox* combo;
  };
  const ComboPair combos[] = {
      {&m_direction, m_directionCombo}, {&m_type, m_typeCombo}, {&m_recipient, m_recipientCombo}};
  struct CheckPair {
    bool* member;
    QCheckBox* check;
  };
  const CheckPair checks[] = {{&m_address, m_addressCheck},
                              {&m_hexcode, m_hexcodeCheck},
                              {&m_ascii, m_asciiCheck},
                              {&m_48, m_48Check}};
  if (toDialog) {
    m_requestTypeLabel->setText(m_bmRequestType);
    for (const TextPair& p : edits) p.edit->setText(*p.member);
    // setEditText replaces the visible text only; the combo's current index stays where it was.
    for (const ComboPair& p : combos) p.combo->setEditText(*p.member);
    for (const CheckPair& p : checks) p.check->setChecked(*p.member);
  } else {
    m_bmRequestType = m_requestTypeLabel->text();
    for (const TextPair& p : edits) *p.member = p.edit->text();
    for (const ComboPair& p : combos) *p.member = p.combo->currentText();
    for (const CheckPair& p : checks) *p.member = p.check->isChecked();
  }
}

// Runs in two passes: the members go to the controls first, which gives the check boxes their
// state, then the profile's values replace the request fields in both members and controls. The
// bmRequestType text comes last because it is derived from the combos.
bool CEndpoint0CommandDlg::OnInitDialog() {
  DoDataExchange(true);
  Endpoint0Fields f = ReadEndpoint0Fields(ZambleProfile());
  m_bRequest = QString::fromStdString(f.request);
  m_wValue = QString::fromStdString(f.value);
  m_wIndex = QString::fromStdString(f.index);
  m_direction = QString::fromStdString(f.direction);
  m_type = QString::fromStdString(f.type);
  m_recipient = QString::fromStdString(f.recipient);
  m_wLength = QString::fromStdString(f.length);
  m_requestEdit->setText(m_bRequest);
  m_valueEdit->setText(m_wValue);
  m_indexEdit->setText(m_wIndex);
  m_directionCombo->setEditText(m_direction);
  m_typeCombo->setEditText(m_type);
  m_recipientCombo->setEditText(m_recipient);
  m_lengthEdit->setText(m_wLength);
  // Taken from the combos after they were set, so that the byte agrees with what is on screen.
  // Only the three fields that make up bmRequestType are filled in.
  Endpoint0Fields shown;
  shown.direction = Std(m_directionCombo->currentText());
  shown.type = Std(m_typeCombo->currentText());
  shown.recipient = Std(m_recipientCombo->currentText());
  m_bmRequestType = QString::fromStdString(RequestTypeText(BuildRequestType(shown)));
  m_requestTypeLabel->setText(m_bmRequestType);
  return true;
}

// Changes one part of bmRequestType and keeps the other two: the current byte is parsed back from
// the label, the picked part is applied, and the result is shown again. The label must therefore
// always hold text that ParseHex can read.
void CEndpoint0CommandDlg::OnCloseUp(int comboId) {
  QComboBox* combo = Combo(comboId);
  // An index of -1 means that no list item is selected, so there is nothing to apply.
  if (!combo || combo->currentIndex() < 0) return;
  uint8_t t = static_cast<uint8_t>(ParseHex(Std(m_requestTypeLabel->text())));
  QString text = combo->itemText(combo->currentIndex());
  switch (comboId) {
    case kIdcDirection:
      t = ApplyDirection(t, Std(text));
      // The member has to follow the pick, because Fields reads it instead of the combo.
      m_direction = text;
      break;
    case kIdcType:
      t = ApplyType(t, Std(text));
      m_type = text;
      break;
    case kIdcRecipient:
      t = ApplyRecipient(t, Std(text));
      m_recipient = text;
      break;
    default:
      return;
  }
  m_bmRequestType = QString::fromStdString(RequestTypeText(t));
  m_requestTypeLabel->setText(m_bmRequestType);
}

void CEndpoint0CommandDlg::FilterEdit(QLineEdit* edit) {
  QString filtered = QString::fromStdString(FilterHexDigits(Std(edit->text())));
  // setText emits textChanged and so re-enters this method; the comparison ends that once the
  // filter returns its input unchanged. It also spares the cursor, which setText would move to the
  // end.
  if (filtered != edit->text()) edit->setText(filtered);
}

// All four boxes are read whichever one was clicked, since the editor takes its options as a set.
void CEndpoint0CommandDlg::OnOptionClicked() {
  m_address = m_addressCheck->isChecked();
  m_hexcode = m_hexcodeCheck->isChecked();
  m_ascii = m_asciiCheck->isChecked();
  m_48 = m_48Check->isChecked();
  m_hexEdit->SetOptions(m_address, m_hexcode, m_ascii, m_48);
  // The editor paints on its viewport, and repaint draws at once instead of waiting for the event
  // loop.
  m_hexEdit->viewport()->repaint();
}

// Replaces the editor's bytes with a file's content. Every early return comes before SetData, so a
// cancelled or refused load leaves the present data as it was.
void CEndpoint0CommandDlg::OnLoadData() {
  CQNFileDialog dlg(true, QStringLiteral("txt"), {},
                    CQNFileDialog::kOfnFileMustExist | CQNFileDialog::kOfnHideReadOnly,
                    QString::fromLatin1(kDataFilter), this);
  if (dlg.DoModal() != 1) return;
  const std::string path = dlg.GetChosenPath().toStdString();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    plat::MessageBox("Can't open file");
    return;
  }
  // The editor indexes its bytes with ints; a file beyond what it can hold
  // is refused whole rather than cut.
  std::error_code ec;
  // The size call must stay on the left, since it sets ec. On failure it returns the largest
  // possible value, which would pass for an oversized file if ec were not tested as well.
  if (std::filesystem::file_size(path, ec) > kMaxLoadBytes && !ec) {
    plat::MessageBox("The file is too large for the data area");
    return;
  }
  // Stream buffer iterators take every byte, whitespace included; the empty braces are the end
  // iterator. An empty file gives an empty vector.
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  m_hexEdit->SetData(bytes);
}

// Proves that the file can be opened, asks before replacing content, and only then truncates and
// writes. Until the truncating open, an existing file keeps its bytes, so answering no loses
// nothing.
void CEndpoint0CommandDlg::OnSaveData() {
  CQNFileDialog dlg(false, QStringLiteral("txt"), {}, CQNFileDialog::kOfnHideReadOnly,
                    QString::fromLatin1(kDataFilter), this);
  if (dlg.DoModal() != 1) return;
  const std::string path = dlg.GetChosenPath().toStdString();
  {
    // Opened for writing, created when missing and kept when present.
    std::ofstream check(path, std::ios::binary | std::ios::app);
    if (!check) {
      plat::MessageBox("Can't open file");
      return;
    }
  }
  std::error_code ec;
  // A file just created by the check above has size 0 and raises no question; one with even a
  // single byte does. When the size can't be read, ec suppresses the question.
  if (std::filesystem::file_size(path, ec) > 0 && !ec &&
      plat::MessageBox("Overwrite file ?", {}, plat::kMbYesNo) != plat::kIdYes) {
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    plat::MessageBox("Can't open file");
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(m_hexEdit->GetDataLength()));
  m_hexEdit->GetData(bytes.data(), static_cast<int>(bytes.size()));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, and a failed flush sets the stream's fail state. Testing
  // before the close would miss such an error.
  out.close();
  // A write that did not reach the file is no saved file.
  if (!out) plat::MessageBox("Can't write file");
}

// Takes the edits' present text, so it can also be called after the dialog has closed, as long as
// the object exists.
Endpoint0Fields CEndpoint0CommandDlg::Fields() const {
  Endpoint0Fields f;
  f.request = Std(m_requestEdit->text());
  f.value = Std(m_valueEdit->text());
  f.index = Std(m_indexEdit->text());
  f.direction = Std(m_direction);
  f.type = Std(m_type);
  f.recipient = Std(m_recipient);
  f.length = Std(m_lengthEdit->text());
  return f;
}

// The data is copied out at the editor's own length, while wLength travels as text in the fields.
// The two may differ when BuildControlRequest receives them.
ControlRequest CEndpoint0CommandDlg::Request() const {
  std::vector<uint8_t> data(static_cast<size_t>(m_hexEdit->GetDataLength()));
  m_hexEdit->GetData(data.data(), static_cast<int>(data.size()));
  return BuildControlRequest(Fields(), data);
}

void CEndpoint0CommandDlg::SaveFields() {
  WriteEndpoint0Fields(ZambleProfile(), Fields(), Std(m_hexEdit->WindowText()));
}

// Stops at the first field that is too long, warns, and selects its text for retyping. A QLineEdit
// validator restrains typing but not setText, so an overlong value from the profile is caught
// here.
bool CEndpoint0CommandDlg::ValidateLengths() {
  struct Limit {
    QLineEdit* edit;
    size_t maxChars;
  };
  const Limit limits[] = {{m_requestEdit, kRequestMaxChars},
                          {m_valueEdit, kWordMaxChars},
                          {m_indexEdit, kWordMaxChars},
                          {m_lengthEdit, kWordMaxChars}};
  for (const Limit& l : limits) {
    if (static_cast<size_t>(l.edit->text().size()) > l.maxChars) {
      plat::MessageBox(plat::Format("Enter no more than %zu characters.", l.maxChars), {},
                       plat::kMbOk | plat::kMbIconWarning);
      l.edit->setFocus();
      l.edit->selectAll();
      return false;
    }
  }
  return true;
}

// Saving comes before the length check, so entries that are refused are stored too. accept ends
// exec, and DoModal then returns kIdOk.
void CEndpoint0CommandDlg::OnOK() {
  SaveFields();
  if (!ValidateLengths()) return;
  accept();
}

// Cancelling gives up the request but not the entries, which are stored for the next opening.
void CEndpoint0CommandDlg::OnCancel() {
  SaveFields();
  Reject();
}
