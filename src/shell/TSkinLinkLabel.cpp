/*
 * Gives the skin's link label its click, keyboard and screen-reader behaviour. A mouse click is a
 * left press and release inside the label, tracked by m_pressed across the two mouse handlers; on
 * a link, Enter or Space also emit clicked(). setLink keeps the state in the "link" property,
 * which isLink, the accessible interface and the skin's style all read. A factory installed at the
 * first label's construction gives each TSkinLinkLabel a LinkLabelAccessible, whose role and press
 * action follow isLink at every query.
 */
#include "shell/TSkinLinkLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace zarq {

namespace {

// What a screen reader sees of a link label: a link it can press, not static text.
class LinkLabelAccessible : public QAccessibleWidget {
public:
    explicit LinkLabelAccessible(TSkinLinkLabel* label)
        : QAccessibleWidget(label, QAccessible::Link) {}

    QAccessible::Role role() const override {
        // Asked at each query, so a later setLink changes the role without a new interface.
        return label()->isLink() ? QAccessible::Link : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = label()->accessibleName();
            return name.isEmpty() ? label()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return label()->isLink() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& action) override {
        // A press is refused once the label is no longer a link, even if the action list was read
        // before.
        if (action == pressAction() && label()->isLink())
            label()->activate();
    }

private:
    TSkinLinkLabel* label() const { return static_cast<TSkinLinkLabel*>(widget()); }
};

QAccessibleInterface* linkLabelFactory(const QString&, QObject* object) {
    if (auto* label = qobject_cast<TSkinLinkLabel*>(object))
        return new LinkLabelAccessible(label);
    return nullptr;
}

} // namespace

TSkinLinkLabel::TSkinLinkLabel(const QString& text, QWidget* parent, bool link)
    : QLabel(text, parent) {
    // Runs once per process, at the first label's construction.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&linkLabelFactory);
        return true;
    }();
    (void)factoryInstalled;
    setLink(link);
}

void TSkinLinkLabel::setLink(bool link) {
    // On the constructor's call the property is not yet set, so changed is true and the style
    // polishes even a label created with link false.
    const bool changed = !property("link").isValid() || isLink() != link;
    setProperty("link", link);
    if (link) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    } else {
        unsetCursor();
        setFocusPolicy(Qt::NoFocus);
    }
    if (changed) {
        // The skin's look depends on the property: let the style read it again.
        style()->unpolish(this);
        style()->polish(this);
    }
}

void TSkinLinkLabel::mousePressEvent(QMouseEvent* event) {
    // A right press clears m_pressed, so a left release after it emits nothing.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TSkinLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A left press, a drag off the label and a release outside it is no click.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void TSkinLinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad modifier is masked so keypad Enter counts; Shift+Space does not.
    if (isLink() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TSkinLinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!isLink() || !hasFocus())
        return;
    // A link can be reached with Tab: show where the keyboard is.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    // Shrunk by one pixel so the 1-pixel pen's right and bottom edges stay inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace zarq
