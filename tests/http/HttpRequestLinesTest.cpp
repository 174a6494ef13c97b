/*
 * Checks that ComposeRequestLines turns an HttpRequestFields into its request lines in one fixed
 * order. Each case starts from programFields, changes one or a few fields through its set
 * function, and compares the whole list, so a line that moves, appears or goes missing fails the
 * case. Most expected lists are built from kProgramLines with mid and with, so the baseline order
 * is written down once.
 */
#include "http/HttpRequestLines.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using zarq::ComposeRequestLines;
using zarq::HttpRequestFields;

namespace {

const QByteArray kAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

struct LinesCase {
    const char* name;
    std::function<void(HttpRequestFields&)> set;
    QList<QByteArray> expected;
};

// The baseline for every case. Port "80" gives a Host line without a port, and
// EmptyPortIsShortHost shows an empty port does the same; only another port, such as "8080", is
// appended to the host.
HttpRequestFields programFields() {
    HttpRequestFields f;
    f.path = "/auth/?domain=a.b&key=c";
    f.accept = kAccept;
    f.agent = "X";
    f.host = "api.example";
    f.port = "80";
    f.noCache = true;
    return f;
}

const QList<QByteArray> kProgramLines = {"GET /auth/?domain=a.b&key=c HTTP/1.0",
                                         "Accept: " + kAccept, "User-Agent: X", "Host: api.example",
                                         "Pragma: no-cache"};

// Takes the list by value, so the shared constant is untouched. For example,
// with(kProgramLines.mid(1), 0, X) drops the baseline request line and puts X in its place at the
// front.
QList<QByteArray> with(QList<QByteArray> lines, qsizetype at, const QByteArray& line) {
    lines.insert(at, line);
    return lines;
}

const LinesCase kLinesCases[] = {
    {"ProgramSettings", [](HttpRequestFields&) {}, kProgramLines},
    {"EmptyPortIsShortHost", [](HttpRequestFields& f) { f.port = ""; }, kProgramLines},
    {"OtherPortIsLongHost",
     [](HttpRequestFields& f) { f.port = "8080"; },
     {"GET /auth/?domain=a.b&key=c HTTP/1.0", "Accept: " + kAccept, "User-Agent: X",
      "Host: api.example:8080", "Pragma: no-cache"}},
    {"NoCacheOffDropsPragma", [](HttpRequestFields& f) { f.noCache = false; },
     kProgramLines.mid(0, 4)},
    {"EmptyAgentDropsUserAgent",
     [](HttpRequestFields& f) { f.agent = ""; },
     {"GET /auth/?domain=a.b&key=c HTTP/1.0", "Accept: " + kAccept, "Host: api.example",
      "Pragma: no-cache"}},
    {"BytesKeptAsGiven", [](HttpRequestFields& f) { f.path = "/a b/\xc4\xe3?x=\xba\xc3"; },
     with(kProgramLines.mid(1), 0, "GET /a b/\xc4\xe3?x=\xba\xc3 HTTP/1.0")},
    // A session token from a reply: a line break in it must not end the request line.
    {"LineBreaksInAFieldStayInItsLine",
     [](HttpRequestFields& f) {
         // Control bytes are escaped: CR, LF, tab and 0x7f become %0D, %0A, %09 and %7F. The space
         // before "1" stays as given, like the other bytes in BytesKeptAsGiven.
         f.path = "/online/?session=abc\r\nX-Evil: 1\n\tz\x7f";
         f.cookie = "k=v\r\n";
     },
     with(kProgramLines.mid(1), 0, "GET /online/?session=abc%0D%0AX-Evil: 1%0A%09z%7F HTTP/1.0") +
         QList<QByteArray>{"Cookie: k=v%0D%0A"}},
    {"Version11", [](HttpRequestFields& f) { f.version = "1.1"; },
     with(kProgramLines.mid(1), 0, "GET /auth/?domain=a.b&key=c HTTP/1.1")},
    {"SenderAfterRequestLine", [](HttpRequestFields& f) { f.sender = "me@x"; },
     with(kProgramLines, 1, "From: me@x")},
    {"RefererConnectionLanguageBeforeAgent",
     [](HttpRequestFields& f) {
         // These three go between Accept and User-Agent, in the order Referer, Connection,
         // Accept-Language.
         f.reference = "r";
         f.connection = "c";
         f.acceptLanguage = "zh-cn";
     },
     {"GET /auth/?domain=a.b&key=c HTTP/1.0", "Accept: " + kAccept, "Referer: r", "Connection: c",
      "Accept-Language: zh-cn", "User-Agent: X", "Host: api.example", "Pragma: no-cache"}},
    {"TrailingLines",
     [](HttpRequestFields& f) {
         f.proxyConnection = "pc";
         f.modifiedSince = QDateTime(QDate(2004, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
         f.cookie = "k=v";
         f.rangeBegin = "10";
     },
     kProgramLines + QList<QByteArray>{"Proxy-Connection: pc",
                                       "If-Modified-Since: Tue, 03 Feb 2004 04:05:06 GMT",
                                       "Cookie: k=v", "Range: bytes=10-"}},
    {"PostCarriesContentType",
     [](HttpRequestFields& f) {
         // The method word replaces GET, and Content-Type takes the place right after Accept.
         f.method = "POST";
         f.contentTypePost = "application/x-www-form-urlencoded";
     },
     {"POST /auth/?domain=a.b&key=c HTTP/1.0", "Accept: " + kAccept,
      "Content-Type: application/x-www-form-urlencoded", "User-Agent: X", "Host: api.example",
      "Pragma: no-cache"}},
};

class RequestLines : public testing::TestWithParam<LinesCase> {};

TEST_P(RequestLines, AreComposedInOrder) {
    HttpRequestFields f = programFields();
    GetParam().set(f);
    EXPECT_EQ(ComposeRequestLines(f), GetParam().expected);
}

// The name generator uses each case's name as its test name.
INSTANTIATE_TEST_SUITE_P(http, RequestLines, testing::ValuesIn(kLinesCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
