#pragma once

#include <QString>

namespace zarq {

// Text that came from a peer (a reply, an update's message, a file name) on its way into a
// log line or a terminal. A line break in it would start a line of its own that reads like the
// program's ("zarq: signed in: …"), and other control characters can move a terminal's cursor
// or change its colours, so they are written as escapes ("\n", "\x1b") instead.
class PrintableText {
public:
    static QString escaped(const QString& text);
};

} // namespace zarq
