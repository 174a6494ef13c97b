#include "shell/PasswordEdit.h"

#include <QKeyEvent>
#include <QValidator>

namespace zarq {

namespace {

// QLineEdit's own length limit truncates a paste to what still fits; a validator sees the
// whole result instead and can refuse it.
class LengthValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        return input.size() <= PasswordEdit::kMaxLength ? Acceptable : Invalid;
    }
};

} // namespace

PasswordEdit::PasswordEdit(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setValidator(new LengthValidator(this));
    // Round dots: the skin's mask for a box that asks for no other.
}

void PasswordEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit enterPressed();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace zarq
