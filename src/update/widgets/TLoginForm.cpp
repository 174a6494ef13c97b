/*
 * A fixed-size, application-modal dialog that asks for a user name and a password, under a painted
 * gradient banner. The constructor places every widget at fixed pixel positions, wires OK to
 * accept and Cancel to reject, and centres the dialog on the primary screen. Execute runs the
 * dialog and copies the two fields out only when it was accepted; otherwise the caller's strings
 * are left as they were.
 */
#include "update/widgets/TLoginForm.h"

#include "platform/PasswordMask.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace zarq {

namespace {

// The banner: a band in the program's blue with the dialog's purpose on it.
QPixmap bannerPicture() {
    // 320 by 60, the same size as the banner label's geometry. The gradient runs across the full
    // width, and the fill covers the whole pixmap before any text is drawn.
    QPixmap picture(320, 60);
    QPainter painter(&picture);
    QLinearGradient band(0, 0, 320, 0);
    band.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    band.setColorAt(1, QColor(0x6f, 0xa8, 0xdc));
    painter.fillRect(picture.rect(), band);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    // The 16-pixel left inset keeps the text off the edge; it is centred vertically in the
    // 60-pixel band.
    painter.drawText(picture.rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Update server"));
    return picture;
}

} // namespace

TLoginForm::TLoginForm(const QString& caption, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    // The width is the 4-pixel banner offset, plus 320 for the banner, plus 4 on the right: 328.
    setFixedSize(328, 223);

    Banner = new QLabel(this);
    Banner->setObjectName(QStringLiteral("Banner"));
    Banner->setPixmap(bannerPicture());
    Banner->setGeometry(4, 0, 320, 60);

    Label1 = new QLabel(QStringLiteral("&User name: "), this);
    Label1->setGeometry(16, 80, 88, 21);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(108, 80, 200, 21);
    // With the buddy set, the "&" in the label makes Alt+U move the focus to this box.
    Label1->setBuddy(Edit1);

    Label2 = new QLabel(QStringLiteral("&Password:"), this);
    Label2->setGeometry(16, 116, 88, 21);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(108, 116, 200, 21);
    Edit2->setEchoMode(QLineEdit::Password);
    // The password shows as "*": the skin's style reads the mask from the box.
    Edit2->setProperty(kPasswordMaskProperty, QChar(u'*'));
    Label2->setBuddy(Edit2);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(152, 180, 75, 25);
    // As the default button, OK is pressed by Enter in either box, which accepts the dialog.
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(233, 180, 75, 25);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    Edit1->setFocus();

    // rect() is in the widget's own coordinates, so for 328x223 its centre is about (163, 111).
    // Subtracting it places the dialog's centre on the centre of the available area. With no
    // primary screen, the position is left as the system chooses.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool TLoginForm::Execute(QString& user, QString& password) {
    // Cancel, Esc or closing the window all return false here, so the fields are not copied.
    if (exec() != QDialog::Accepted)
        return false;
    user = Edit1->text();
    password = Edit2->text();
    return true;
}

} // namespace zarq
