#pragma once

#include <QApplication>
#include <QStyle>

namespace zarq::test {

// Gives the application a style for the scope of a test and Fusion, the tests' own, back
// after it.
class ScopedStyle {
public:
    explicit ScopedStyle(QStyle* style) { QApplication::setStyle(style); }
    ~ScopedStyle() { QApplication::setStyle(QStringLiteral("Fusion")); }
    ScopedStyle(const ScopedStyle&) = delete;
    ScopedStyle& operator=(const ScopedStyle&) = delete;
};

} // namespace zarq::test
