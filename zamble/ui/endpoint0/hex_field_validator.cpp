#include "zamble/ui/endpoint0/hex_field_validator.h"

#include <QLineEdit>

#include "zamble/ui/endpoint0/endpoint0_request.h"

HexFieldValidator::HexFieldValidator(QLineEdit* edit, int maxChars)
    : QValidator(edit), maxChars_(maxChars), last_(edit->text()) {
  // While the edit validates a change its text already holds it, so the text
  // before the change is kept here.
  connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { last_ = text; });
}

QValidator::State HexFieldValidator::validate(QString& input, int& pos) const {
  QString before = input.left(pos);
  QString filtered = QString::fromStdString(FilterHexDigits(input.toStdString()));
  if (filtered != input) {
    pos = static_cast<int>(FilterHexDigits(before.toStdString()).size());
    input = filtered;
  }
  if (input.size() > maxChars_ && input.size() > last_.size()) return Invalid;
  return Acceptable;
}
