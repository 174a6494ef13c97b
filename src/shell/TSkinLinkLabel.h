#pragma once

#include <QLabel>

namespace zarq {

// A label that reacts to a click: the skin's link labels ("免费注册", "公网域名" ...) and the
// main window's progress line `LoginLabel`. A link is drawn as one (the skin's style reads the
// "link" property) with a pointing hand, takes the keyboard focus (Tab), shows it with a
// dotted frame, and is activated by Enter or Space as by a click; a plain clickable label looks
// like any label and stays out of the tab chain. setLink() switches between the two, for a label
// that is a link only in some states. To a screen reader a link is a link (role Link, named by
// its text) with a press action; a plain label is text.
class TSkinLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TSkinLinkLabel(const QString& text, QWidget* parent = nullptr, bool link = true);

    bool isLink() const { return property("link").toBool(); }
    void setLink(bool link);
    // What a click does (a screen reader's press action on a link).
    void activate() { emit clicked(); }

signals:
    // A left press and release inside the label, or, on a link, Enter or Space.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace zarq
