#pragma once

#include <QProxyStyle>

namespace zarq {

// The product's look, drawn over Qt's Fusion style: a blue frame, white pages, blue buttons
// and orange for the state that matters (the default button, the box with the focus).
//
// It is a style, not a style sheet: a style sheet makes Qt keep a cascade of rules for every
// widget and pulls its whole style sheet engine into the program, about a megabyte of memory
// for a handful of colours.
//
// Besides the drawing it answers:
// - the mask character of a password box: the box's `kPasswordMaskProperty` when it has one,
//   round dots otherwise;
// - the look of labels with the "link" property set (our link labels): link blue, underlined;
//   a label polished again after the property changed follows it.
class SkinStyle : public QProxyStyle {
    Q_OBJECT

public:
    SkinStyle();

    void polish(QPalette& palette) override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    void drawButtonPanel(const QStyleOption* option, QPainter* painter) const;
    void drawTextBoxFrame(const QRect& rect, bool focused, const QColor& fill,
                          QPainter* painter) const;
    void drawTab(const QStyleOption* option, QPainter* painter) const;
};

} // namespace zarq
