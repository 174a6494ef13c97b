/*
 * Checks the numbered message table and the update log: each number's text, status and error code,
 * the layout of a numbered line, where a log file name resolves, and what gets written with
 * logging on or off, with an unwritable path, through OnStatus and with control characters in a
 * text. Each test makes its own CoreTestHome, so log files land in its folders. TestableAutoUpdate
 * records every message it logs, so a test can see a message even when nothing reaches the file. A
 * log name set on one instance also governs later instances, as the per-process test shows.
 */
#include "CoreTestHome.h"
#include "TestableAutoUpdate.h"

#include "update/run/UpdateLog.h"
#include "update/run/UpdateMessages.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zarq;

namespace {

// Returns an empty array for a missing or unreadable file, so a test can compare contents without
// checking first that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Format fills a message's text with its argument. Most texts append " : argument", 925 ignores
// the argument, and 956 and 18 are the argument itself. An error of -1 means the code is given
// when the message is logged; for example, 916 is later logged with 404. An unknown number makes
// Find return null and Format return an empty text.
TEST(UpdateMessages, TextsAndCodesOfTheTable) {
    struct Case {
        int number;
        const char* argument;
        const char* text;
        int status;
        int error; // -1: supplied at the time
    };
    const Case cases[] = {
        {915, "http://h/update1.txt", "Download : http://h/update1.txt", 3, 0},
        {916, "404", "Http status : 404", 6, -1},
        {917, "x", "File not found : x", 2, 1},
        {922, "", "Cannot open Internet connection", 1, 0},
        {925, "ignored", "Update control file not found", 2, 0},
        {927, "", "Invalid signature in update control file", 11, 4},
        {930, "", "No new version found", 4, 0},
        {946, "u", "Cannot download update file : u", 2, 0},
        {956, "Authentication cancelled", "Authentication cancelled", 0, 0},
        {963, "2.0.12.2", "Start AutoUpdate process with version : 2.0.12.2", 0, 0},
        {968, "Threaded update", "Start update : Threaded update ---------------------------", 0,
         0},
        {972, "/t/a", "Cannot delete file : /t/a", 19, 6},
        {973, "a to b", "Cannot rename file : a to b", 19, 7},
        {975, "d", "Cannot change FTP directory to : d", 3, 8},
        {976, "Couldn't connect", "System error : Couldn't connect", 1, -1},
        {18, "Exec: patcher.exe x", "Exec: patcher.exe x", 3, 0},
    };
    // ASSERT ends the test at the first number missing from the table, because m is dereferenced
    // on the following lines.
    for (const Case& c : cases) {
        const UpdateMessage* m = UpdateMessages::Find(c.number);
        ASSERT_NE(m, nullptr) << c.number;
        EXPECT_EQ(UpdateMessages::Format(c.number, c.argument), QString(c.text)) << c.number;
        EXPECT_EQ(m->StatusCode, c.status) << c.number;
        EXPECT_EQ(m->ErrCode, c.error) << c.number;
    }
    EXPECT_EQ(UpdateMessages::Find(1000), nullptr);
    EXPECT_TRUE(UpdateMessages::Format(1000, "x").isEmpty());
}

TEST(UpdateLog, LineOfANumberedMessage) {
    const QDateTime when(QDate(2008, 7, 25), QTime(9, 5, 3));
    // Layout is dd/MM/yyyy hh:mm:ss, then " : [number] text", then " (Status:s) (Error:e)".
    // 9:05:03 is zero-padded to 09:05:03.
    EXPECT_EQ(UpdateLog::MessageLine(when, 916, "Http status : 404", 6, 404),
              QString("25/07/2008 09:05:03 : [916] Http status : 404 (Status:6) (Error:404)"));
}

// A name with no folder part goes into the documents folder. A name holding a slash, a backslash
// or a drive colon is kept exactly as written and is not resolved against any folder.
TEST(UpdateLog, ABareNameLivesInTheDocumentsFolderAnyOtherAsWritten) {
    CoreTestHome home;
    UpdateLog::SetFileName("UPDATE.LOG");
    EXPECT_EQ(UpdateLog::FilePath(), home.documents() + "/UPDATE.LOG");
    UpdateLog::SetFileName("/var/tmp/x/update.log");
    EXPECT_EQ(UpdateLog::FilePath(), QString("/var/tmp/x/update.log"));
    UpdateLog::SetFileName("logs\\update.log");
    EXPECT_EQ(UpdateLog::FilePath(), QString("logs\\update.log"));
    UpdateLog::SetFileName("c:update.log");
    EXPECT_EQ(UpdateLog::FilePath(), QString("c:update.log"));
    // Without a documents folder the home folder takes its place.
    QDir(home.documents()).removeRecursively();
    UpdateLog::SetFileName("UPDATE.LOG");
    EXPECT_EQ(UpdateLog::FilePath(), home.home() + "/UPDATE.LOG");
}

// With Logging on, Log writes timestamped numbered lines. With Logging off, Log(925) writes
// nothing, but AppendLogLine still writes its text bare. Lines end in CR LF, so splitting on '\n'
// leaves a '\r' on each line and an empty last piece.
TEST(UpdateLog, LoggingOnAppendsNumberedLinesLoggingOffOnlyDirectLines) {
    CoreTestHome home;
    TestableAutoUpdate update;
    update.SetLogFileName(home.path("update.log"));
    update.Logging = true;
    update.Log(915, "http://h/a");
    update.Log(956, "Authentication cancelled");
    update.Logging = false;
    update.Log(925);
    AppendLogLine("Unable to delete file /t/a");

    const QByteArray log = readAll(home.path("update.log"));
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_EQ(lines.size(), 4) << log.constData(); // three lines and the empty rest
    EXPECT_TRUE(log.endsWith("\r\n"));
    const QRegularExpression numbered(
        R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : \[915\] Download : http://h/a \(Status:3\) )"
        R"(\(Error:0\)\r$)");
    EXPECT_TRUE(numbered.match(QString::fromUtf8(lines[0])).hasMatch()) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith(" : [956] Authentication cancelled (Status:0) (Error:0)\r"))
        << lines[1].constData();
    EXPECT_EQ(lines[2], QByteArray("Unable to delete file /t/a\r"));
    // The log file is created with no read or write permission for group or others.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(home.path("update.log")) & others);
}

// The file already holds one line before the name is set, and AppendLogLine must add after it
// rather than rewrite the file.
TEST(UpdateLog, AppendingNeverTruncates) {
    CoreTestHome home;
    const QString path = home.path("kept.log");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier line\r\n");
    }
    UpdateLog::SetFileName(path);
    ASSERT_TRUE(AppendLogLine("later line"));
    EXPECT_EQ(readAll(path), QByteArray("earlier line\r\nlater line\r\n"));
}

// AppendLogLine returns false when the folder does not exist, yet Log still records the message in
// update.messages.
TEST(UpdateLog, AnUnwritableLogIsReportedNotFatal) {
    CoreTestHome home;
    UpdateLog::SetFileName(home.path("missing-folder/update.log"));
    EXPECT_FALSE(AppendLogLine("line"));
    TestableAutoUpdate update;
    update.SetLogFileName(home.path("missing-folder/update.log"));
    update.Logging = true;
    update.Log(918); // no exception, and the message still reaches the host
    ASSERT_EQ(update.messages.size(), 1);
}

// OnStatus receives the sender, the formatted text and the table's status and error codes, here
// (2,0) and (0,0). The text for 956 drops its argument.
TEST(UpdateLog, OnStatusGetsTheTextWithItsArgumentAndTheCodes) {
    CoreTestHome home;
    TestableAutoUpdate update;
    update.SetLogFileName(home.path("update.log"));
    QStringList texts;
    QList<QPair<int, int>> codes;
    update.OnStatus = [&](TAutoUpdate* sender, const QString& text, int status, int error) {
        EXPECT_EQ(sender, &update);
        texts.append(text);
        codes.append({status, error});
    };
    update.Log(946, "http://h/a.exe");
    update.Log(956, "ignored argument");
    EXPECT_EQ(texts, QStringList({"Cannot download update file : http://h/a.exe",
                                  "Authentication cancelled"}));
    EXPECT_EQ(codes, (QList<QPair<int, int>>{{2, 0}, {0, 0}}));
    // Logging is off by default: nothing was written.
    EXPECT_FALSE(QFile::exists(home.path("update.log")));
}

// The name set on the first instance applies to the second as well. The second still reports
// UPDATER.LOG as its own name, yet its line lands in first.log and nothing appears in the
// documents folder.
TEST(UpdateLog, OneLogFilePerProcessSetWhenANameIsAssigned) {
    CoreTestHome home;
    TestableAutoUpdate first;
    first.SetLogFileName(home.path("first.log"));
    TestableAutoUpdate second; // made later, with the default name it was never assigned
    EXPECT_EQ(second.LogFileName(), QString("UPDATER.LOG"));
    second.Logging = true;
    second.Log(918);
    EXPECT_TRUE(readAll(home.path("first.log")).contains("[918] Checking for Internet connection"));
    EXPECT_FALSE(QFile::exists(home.documents() + "/UPDATER.LOG"));
}

// A message text from the update host (a file name, a reply) holding a line break would add
// a line of its own choosing to the log.
TEST(UpdateLog, AControlCharacterInATextStaysInItsLine) {
    CoreTestHome home;
    TestableAutoUpdate update;
    update.SetLogFileName(home.path("update.log"));
    update.Logging = true;
    // The argument carries CR LF, a whole text shaped like a log line and an escape sequence.
    update.Log(915, "http://h/a\r\n01/01/2030 00:00:00 : [999] forged\x1b[2K");
    const QByteArray log = readAll(home.path("update.log"));
    // Only one CR LF remains, the line's own ending. The control characters come out as the
    // visible escapes \r, \n and \x1b, which keeps the whole text on one line.
    EXPECT_EQ(log.count("\r\n"), 1) << log.constData();
    EXPECT_TRUE(log.contains("http://h/a\\r\\n01/01/2030 00:00:00 : [999] forged\\x1b[2K"))
        << log.constData();
}
