// Input rule of the setup-field edits: only hexadecimal digits go in, and
// typing stops at the field's maximum length. A longer text set from outside
// stays as it is, so that the dialog can refuse it instead of cutting it.
#pragma once

#include <QValidator>

class QLineEdit;

class HexFieldValidator : public QValidator {
 public:
  HexFieldValidator(QLineEdit* edit, int maxChars);
  State validate(QString& input, int& pos) const override;

 private:
  int maxChars_;
  QString last_;
};
