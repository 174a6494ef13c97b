/*
 * Draws the skin over a Fusion base style, which QProxyStyle owns. polish() replaces the
 * application palette and recolours menus, check boxes, tab bars and link labels; unpolish() takes
 * those widget palettes and fonts back. drawPrimitive() and drawControl() paint the elements the
 * skin owns (button panels, text box frames, tabs, the status bar, focus and menu frames) and pass
 * everything else to Fusion. sizeFromContents(), pixelMetric() and styleHint() set button sizes,
 * spacings and the password mask. The private helpers are shared: drop-down lists and scroll areas
 * reuse the text box frame, and a button panel draws its focus rectangle through drawPrimitive().
 */
#include "shell/SkinStyle.h"

#include "platform/PasswordMask.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

namespace zarq {

namespace {

// The skin's colours.
const QColor kWindow(0xee, 0xf3, 0xf9);
const QColor kFrame(0x8f, 0xb2, 0xd8);
const QColor kBoxBorder(0x9a, 0xb5, 0xd3);
const QColor kFocus(0xff, 0x80, 0x00);
const QColor kSelection(0x2a, 0x76, 0xcc);
const QColor kNavy(0x1d, 0x3f, 0x66);
const QColor kLink(0x10, 0x4e, 0xa0);
const QColor kText(0x1d, 0x1d, 0x1d);
const QColor kReadOnly(0xf4, 0xf7, 0xfb);
const QColor kButtonFace(0xf4, 0xf7, 0xfb); // Fusion's frames and arrows are shaded from it
const QColor kButtonBorder(0x16, 0x4f, 0x91);
const QColor kDisabledButton(0xc4, 0xcf, 0xdb);
const QColor kDisabledButtonBorder(0xa7, 0xb3, 0xbf);
const QColor kDisabledButtonText(0x7f, 0x8b, 0x97);

// A push button's room around its caption: 4 x 14 pixels and a 1-pixel border, at least 18
// pixels of caption height. The one in the 27-pixel status bar is flatter.
constexpr int kButtonBorderWidth = 1;
constexpr QMargins kButtonPadding(14, 4, 14, 4);
// The status bar's buttons get a narrower padding and no minimum caption height.
constexpr QMargins kStatusBarButtonPadding(12, 1, 12, 1);
constexpr int kButtonMinimumCaptionHeight = 18;
// Used only for an enabled default button; it is drawn inside the same size as any other button.
constexpr int kDefaultButtonBorderWidth = 2;

// Its presence decides whether polish() touches a label at all; its boolean value picks link or
// plain text.
constexpr char kLinkProperty[] = "link";
constexpr char16_t kRoundDot = 0x25cf;

// True only when the widget's direct parent is a status bar; false for a null widget.
bool inStatusBar(const QWidget* widget) {
    return widget && qobject_cast<const QStatusBar*>(widget->parentWidget());
}

// The gradient runs from the rect's top-left to its bottom-left, so the colour changes only
// vertically and follows the rect's position.
QLinearGradient vertical(const QRect& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

} // namespace

SkinStyle::SkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("zarq-skin"));
}

void SkinStyle::polish(QPalette& palette) {
    QProxyStyle::polish(palette);
    // Every role, not only those the skin paints itself: a dark desktop palette left in one
    // (a light ButtonText) would write white on the skin's white boxes (the zone box's value and
    // arrow vanished so). The skin draws what it owns in its own colours under any palette.
    QPalette skin(kButtonFace, kWindow);
    skin.setColor(QPalette::WindowText, kText);
    skin.setColor(QPalette::Base, Qt::white);
    skin.setColor(QPalette::AlternateBase, kReadOnly);
    skin.setColor(QPalette::Text, kText);
    skin.setColor(QPalette::ButtonText, kText);
    skin.setColor(QPalette::Highlight, kSelection);
    skin.setColor(QPalette::HighlightedText, Qt::white);
    skin.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
    skin.setColor(QPalette::ToolTipText, kText);
    skin.setColor(QPalette::Link, kLink);
    skin.setColor(QPalette::LinkVisited, kLink);
    skin.setColor(QPalette::PlaceholderText, kDisabledButtonText);
    // These come after the all-group calls above, which would otherwise overwrite the disabled
    // colours again.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        skin.setColor(QPalette::Disabled, role, kDisabledButtonText);
    // Whatever the base style's polish put into the palette is replaced as a whole.
    palette = skin;
}

void SkinStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Labels without the property keep the application palette; a label whose property is false is
    // still set explicitly to plain text, without underline.
    if (auto* label = qobject_cast<QLabel*>(widget);
        label && label->property(kLinkProperty).isValid()) {
        const bool link = label->property(kLinkProperty).toBool();
        QFont font = label->font();
        font.setUnderline(link);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, link ? kLink : kText);
        label->setPalette(palette);
    } else if (qobject_cast<QMenu*>(widget) || qobject_cast<QCheckBox*>(widget) ||
               qobject_cast<QTabBar*>(widget)) {
        // All three text roles are set, so whichever one is read for these widgets comes out navy.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, kNavy);
        palette.setColor(QPalette::ButtonText, kNavy);
        palette.setColor(QPalette::Text, kNavy);
        if (qobject_cast<QMenu*>(widget))
            palette.setColor(QPalette::Window, Qt::white);
        widget->setPalette(palette);
    }
    // Without WA_Hover no State_MouseOver reaches drawButtonPanel() or drawTab(), and their hover
    // looks never show.
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QTabBar*>(widget))
        widget->setAttribute(Qt::WA_Hover); // the lighter look under the mouse
}

void SkinStyle::unpolish(QWidget* widget) {
    QProxyStyle::unpolish(widget);
    // What polish() set, taken back for another style or for polish() to set again.
    if (qobject_cast<QLabel*>(widget) && widget->property(kLinkProperty).isValid()) {
        QFont font = widget->font();
        font.setUnderline(false);
        widget->setFont(font);
        // An empty QPalette drops the widget's own palette, so it follows its parent's palette
        // again.
        widget->setPalette(QPalette());
    } else if (qobject_cast<QMenu*>(widget) || qobject_cast<QCheckBox*>(widget) ||
               qobject_cast<QTabBar*>(widget)) {
        widget->setPalette(QPalette());
    }
}

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case PE_PanelButtonCommand:
        // A drop-down list is a box to choose in, drawn like the text boxes beside it.
        if (qobject_cast<const QComboBox*>(widget))
            drawTextBoxFrame(option->rect, option->state & State_HasFocus, QColor(Qt::white),
                             painter);
        else
            drawButtonPanel(option, painter);
        return;
    case PE_FrameDefaultButton:
        return; // the default button's orange border is part of its panel
    case PE_PanelLineEdit: {
        const bool readOnly = option->state & State_ReadOnly;
        drawTextBoxFrame(option->rect, option->state & State_HasFocus,
                         readOnly ? kReadOnly : QColor(Qt::white), painter);
        return;
    }
    case PE_FrameLineEdit:
        return; // drawn with the panel
    case PE_FrameTabWidget:
        painter->save();
        painter->setPen(kFrame);
        painter->setBrush(Qt::white);
        // A 1-pixel pen outline covers one pixel more than the rect's width and height, so the
        // rect is shrunk by one: a 100x50 rect at the origin gets its outline from (0,0) to
        // (99,49), inside the option rect.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    case PE_FrameTabBarBase:
        painter->save();
        painter->setPen(kFrame);
        // Only a bottom line, under the tabs.
        painter->drawLine(option->rect.bottomLeft(), option->rect.bottomRight());
        painter->restore();
        return;
    case PE_PanelStatusBar:
        painter->save();
        painter->fillRect(option->rect, vertical(option->rect, QColor(0xdc, 0xe8, 0xf5),
                                                 QColor(0xc6, 0xd9, 0xee)));
        painter->setPen(kFrame);
        painter->drawLine(option->rect.topLeft(), option->rect.topRight());
        painter->restore();
        return;
    case PE_FrameStatusBarItem:
        // Items in the status bar get no frame.
        return;
    case PE_FrameFocusRect:
        // Always drawn, not only after a key press: the window starts with the focus on its tab
        // bar, and a user of the keyboard alone must see where it is from the start.
        painter->save();
        // Without antialiasing the dotted 1-pixel line lands on whole pixels instead of blurring
        // across two.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(kFocus, 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    case PE_FrameMenu:
        painter->save();
        painter->setPen(kFrame);
        painter->setBrush(Qt::NoBrush);
        // One pixel wide, matching PM_MenuPanelWidth below.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void SkinStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    switch (element) {
    case CE_PushButtonLabel:
        // An option that is not a button option falls through to the base style.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            // A copy, so the caller's option keeps its palette; the caption is white on the
            // enabled blue fill and grey when disabled.
            QStyleOptionButton white(*button);
            white.palette.setColor(QPalette::ButtonText, button->state & State_Enabled
                                                             ? QColor(Qt::white)
                                                             : kDisabledButtonText);
            QProxyStyle::drawControl(element, &white, painter, widget);
            return;
        }
        break;
    case CE_TabBarTabShape:
        drawTab(option, painter);
        return;
    case CE_ShapedFrame:
        // The text boxes with scroll bars (the network report) are framed like line edits.
        if (qobject_cast<const QAbstractScrollArea*>(widget)) {
            // Focus is read from the widget itself, not from the option state.
            drawTextBoxFrame(option->rect, widget->hasFocus(), QColor(Qt::white), painter);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize SkinStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                  const QSize& contents, const QWidget* widget) const {
    if (type == CT_PushButton) {
        const bool flat = inStatusBar(widget);
        const QMargins padding = flat ? kStatusBarButtonPadding : kButtonPadding;
        const int minimum = flat ? 0 : kButtonMinimumCaptionHeight;
        // For a 60x14 caption: width 60 + 14 + 14 + 2 = 90 and height max(14, 18) + 4 + 4 + 2 =
        // 28; in the status bar, 60 + 12 + 12 + 2 = 86 by 14 + 1 + 1 + 2 = 18.
        return {contents.width() + padding.left() + padding.right() + 2 * kButtonBorderWidth,
                qMax(contents.height(), minimum) + padding.top() + padding.bottom() +
                    2 * kButtonBorderWidth};
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

int SkinStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                           const QWidget* widget) const {
    switch (metric) {
    // Six pixels between a check box's indicator and its text.
    case PM_CheckBoxLabelSpacing:
        return 6;
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return 3;
    // No room kept for a default indicator, since the orange border is drawn inside the panel, and
    // no shift of the caption when pressed; the pressed look is only the darker fill.
    case PM_ButtonDefaultIndicator:
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int SkinStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
    if (hint == SH_LineEdit_PasswordCharacter) {
        // With a null widget or no property, the round dot is used; otherwise the property's
        // character is returned as its UTF-16 code.
        const QVariant mask = widget ? widget->property(kPasswordMaskProperty) : QVariant();
        return mask.isValid() ? mask.toChar().unicode() : kRoundDot;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void SkinStyle::drawButtonPanel(const QStyleOption* option, QPainter* painter) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const bool enabled = option->state & State_Enabled;
    // State_On counts as pressed, so a checked button keeps the pressed fill.
    const bool pressed = option->state & (State_Sunken | State_On);
    const bool hover = option->state & State_MouseOver;
    const bool isDefault = button && (button->features & QStyleOptionButton::DefaultButton);
    QBrush fill;
    // Disabled wins over pressed, and pressed over hover.
    if (!enabled)
        fill = kDisabledButton;
    else if (pressed)
        fill = QColor(0x17, 0x4f, 0x91);
    else if (hover)
        fill = vertical(option->rect, QColor(0x72, 0xb2, 0xf5), QColor(0x2a, 0x76, 0xcc));
    else
        fill = vertical(option->rect, QColor(0x5a, 0xa0, 0xeb), QColor(0x1f, 0x65, 0xb8));
    // The thicker orange border needs both default and enabled; a disabled default button looks
    // like any disabled button.
    const int borderWidth = isDefault && enabled ? kDefaultButtonBorderWidth : kButtonBorderWidth;
    const QColor border = !enabled ? kDisabledButtonBorder : isDefault ? kFocus : kButtonBorder;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal inset = borderWidth / 2.0;
    // The pen is centred on the path, so insetting by half its width keeps the stroke inside the
    // rect: with width 2, a 100x30 rect gives a 98x28 box whose stroke spans exactly 0 to 100 by 0
    // to 30.
    const QRectF box = QRectF(option->rect).adjusted(inset, inset, -inset, -inset);
    painter->setPen(QPen(border, borderWidth));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, 4, 4);
    painter->restore();
    // The keyboard's place, inside the border (the default button's border is orange already).
    if (enabled && (option->state & State_HasFocus)) {
        QStyleOptionFocusRect focus;
        // Copies the state, palette and rect of the button's option into the focus option.
        focus.QStyleOption::operator=(*option);
        // Two pixels inside the border: with a 1-pixel border, three pixels in from each side.
        focus.rect = option->rect.adjusted(borderWidth + 2, borderWidth + 2, -borderWidth - 2,
                                           -borderWidth - 2);
        // Goes through this class's drawPrimitive(), so the focus shows as the orange dotted
        // rectangle.
        drawPrimitive(PE_FrameFocusRect, &focus, painter, nullptr);
    }
}

void SkinStyle::drawTextBoxFrame(const QRect& rect, bool focused, const QColor& fill,
                                 QPainter* painter) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(focused ? kFocus : kBoxBorder);
    painter->setBrush(fill);
    // Insetting by half a pixel puts the 1-pixel antialiased pen on pixel centres, so the border
    // stays crisp and inside the rect.
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter->restore();
}

void SkinStyle::drawTab(const QStyleOption* option, QPainter* painter) const {
    const bool selected = option->state & State_Selected;
    const bool hover = option->state & State_MouseOver;
    // The last pixel column of the rect is left unpainted, a one-pixel gap before the next tab.
    const QRect r = option->rect.adjusted(0, 0, -1, 0);
    painter->save();
    if (selected)
        painter->fillRect(r, Qt::white);
    else if (hover)
        painter->fillRect(r, QColor(0xea, 0xf2, 0xfb));
    else
        painter->fillRect(r, vertical(r, QColor(0xf7, 0xfa, 0xfd), QColor(0xdc, 0xe8, 0xf5)));
    painter->setPen(kFrame);
    // No line at the bottom: the current tab opens into its page.
    painter->drawLine(r.bottomLeft(), r.topLeft());
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
}

} // namespace zarq
