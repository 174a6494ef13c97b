#include "platform/PrintableText.h"

#include <gtest/gtest.h>

using zarq::PrintableText;

// A peer's text written into a log line stays on that line and moves no terminal's cursor;
// everything printable, Chinese included, stays as it is.
TEST(PrintableText, ControlCharactersAreEscapedAndTheRestKept) {
    const struct {
        QString text;
        QString printed;
    } cases[] = {
        {QStringLiteral("1.2.3.4 \nzarq: signed out"),
         QStringLiteral("1.2.3.4 \\nzarq: signed out")},
        {QStringLiteral("a\r\nb\tc"), QStringLiteral("a\\r\\nb\\tc")},
        {QStringLiteral("\x1b[31mred"), QStringLiteral("\\x1b[31mred")},
        {QString(QChar(0)) + QChar(0x7f) + QChar(0x85), QStringLiteral("\\x00\\x7f\\x85")},
        {QString(QChar(0x2028)), QStringLiteral("\\u2028")},
        {QStringLiteral("网络连接错误 \\ ok ~"), QStringLiteral("网络连接错误 \\ ok ~")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText::escaped(c.text), c.printed) << c.text.toStdString();
}
