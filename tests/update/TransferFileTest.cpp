// The transport of TAutoUpdate (Connect, TransferFile, CopyLocalFile, DownloadText, the login
// prompt) against the reference update host and the FTP fixture on 127.0.0.1.

#include "UpdateHostFixture.h"

#include "platform/TextCodec.h"
#include "update/run/UpdateLog.h"
#include "update/transfer/CurlRequest.h"

#include <csignal>
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace updatetest;
using zarq::TAutoUpdate;

namespace {

// Each test gets its own temporary home, a reference update host serving files from `root`, and a
// `target` folder to receive files, so the staging folder and the target can be checked for
// leftovers after every transfer.
class TransferFileTest : public testing::Test {
protected:
    // The host must be running before any test connects. Silent mode plus the scripted user
    // interface means any prompt is recorded in `ui.asked` instead of being shown.
    void SetUp() override {
        root = home.folder("root");
        target = home.folder("target");
        ASSERT_TRUE(host.start(root));
        update.UpdateUpdate = zarq::auuSilent;
        update.SetUserInterface(&ui);
    }
    // Connect returns 0 on success. Several tests call it again after changing settings such as
    // the certificate file or the time limits, before the next transfer.
    bool connect() { return update.Connect() == 0; }
    // Every file in the staging folder and the target folder.
    QStringList leftovers() const {
        // An empty result means a transfer left no partial or temporary file in either folder,
        // whether it succeeded or failed.
        return home.stagingFiles() + QDir(target).entryList(QDir::Files | QDir::Hidden);
    }

    // `home` must be declared before `host`, because `host` is built from `home.folder("work")` in
    // its initializer, and members are built in declaration order.
    TempHome home;
    QString root, target;
    UpdateHost host{home.folder("work")};
    ScriptedUserInterface ui;
    ProbeUpdate update;
};

// A 100000-byte file must arrive intact through the progress, downloaded and header paths, without
// leaving staging files behind.
TEST_F(TransferFileTest, AFileArrivesInBlocksOfAtMost4096BytesAndReplacesNothingElse) {
    const QByteArray data = patternBytes(100000);
    writeFile(root + "pkg/data.bin", data);
    update.Agent = "TErvan ZArq Client 1.0";
    QList<qint64> positions;
    qint64 announced = 0;
    // Called for each block received. It records each position so that block sizes can be checked,
    // and the announced total.
    update.OnFileProgress = [&](TAutoUpdate*, const QString& name, qint64 pos, qint64 size) {
        EXPECT_EQ(name, target + "data.bin");
        positions.append(pos);
        announced = size;
    };
    QStringList downloaded;
    update.OnFileDownloaded = [&](TAutoUpdate*, const QString& name) { downloaded.append(name); };
    ASSERT_TRUE(connect());
    // Only a folder is given as the target, so the file name `data.bin` comes from the URL.
    ASSERT_TRUE(update.TransferFile(host.url("pkg/data.bin"), target));
    EXPECT_TRUE(readFile(target + "data.bin") == data);
    EXPECT_EQ(downloaded, QStringList{target + "data.bin"});
    EXPECT_EQ(announced, data.size());
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.last(), data.size());
    // No step between reported positions may exceed one 4096-byte block.
    for (qsizetype i = 1; i < positions.size(); ++i)
        EXPECT_LE(positions[i] - positions[i - 1], 4096);
    // 100000 / 4096 is 24 in integer arithmetic, so at least 24 progress calls are expected.
    EXPECT_GE(positions.size(), 100000 / 4096);
    EXPECT_EQ(home.stagingFiles(), QStringList());
    // 918 and 921 come from `connect()`, and 915 opens the transfer with the URL as its text, as
    // the next line checks.
    EXPECT_EQ(update.numbers(), (QList<int>{918, 921, 915}));
    EXPECT_EQ(update.find(915)->text, host.url("pkg/data.bin"));
    // The first request the host saw carries the agent string and both no-cache headers, and no
    // credentials.
    const QJsonObject headers = host.requests().value(0)["headers"].toObject();
    EXPECT_EQ(headers["User-Agent"].toString(), "TErvan ZArq Client 1.0");
    EXPECT_EQ(headers["Pragma"].toString(), "no-cache");
    EXPECT_EQ(headers["Cache-Control"].toString(), "no-cache");
    EXPECT_FALSE(headers.contains("Authorization"));
}

// Both a client error and a server error must end the transfer with 916, and nothing may be
// written to the target.
TEST_F(TransferFileTest, HttpStatusOf300OrMoreFailsWith916AndWritesNothing) {
    writeFile(root + "a.txt", "body");
    ASSERT_TRUE(connect());
    for (const int status : {404, 500}) {
        SCOPED_TRACE(status);
        // Messages are cleared for each status so that the 915 and 916 pair is checked per round.
        update.messages.clear();
        ASSERT_TRUE(host.control("fault=" + QByteArray::number(status)));
        EXPECT_FALSE(update.TransferFile(host.url("a.txt"), target));
        EXPECT_EQ(update.numbers(), (QList<int>{915, 916}));
        const Message* m = update.find(916);
        EXPECT_EQ(m->text, QString::number(status));
        // 916 carries status 6, and its error code is the HTTP status itself, 404 or 500.
        EXPECT_EQ(m->status, 6);
        EXPECT_EQ(m->error, status);
        EXPECT_EQ(leftovers(), QStringList());
    }
}

// In each case an old target file exists first, so the test can prove a failed transfer never
// replaces it.
TEST_F(TransferFileTest, NoDataFailedOrCancelledTransfersLeaveTheOldTargetAndNoTemporaryFile) {
    const QByteArray data = patternBytes(300000);
    writeFile(root + "a.bin", data);
    writeFile(root + "empty.bin", "");
    struct Case {
        const char* name;
        QByteArray fault;
        const char* file;
        // With 3, the third progress callback sets `cancel`.
        int cancelAfterBlocks; // 0: never
        QList<int> messages;
    };
    const QList<Case> cases = {
        {"empty body", "fault=none", "empty.bin", 0, {915}},
        // A transfer that breaks off says why (curl's reason), as any failed transfer does.
        {"closed mid-body", "fault=close&after=100000", "a.bin", 0, {915, 976}},
        {"wrong length", "fault=length", "a.bin", 0, {915, 976}},
        {"cancelled", "fault=none", "a.bin", 3, {915, 964}},
    };
    ASSERT_TRUE(connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content is put in place before each case and removed after it, so every case
        // starts from the same state.
        writeFile(target + c.file, "the old file");
        update.messages.clear();
        ASSERT_TRUE(host.control(c.fault));
        int blocks = 0;
        // The counter is only advanced when a case asks to cancel. The "cancelled" case stops at
        // its third block and expects 964 instead of 976.
        update.OnProgressCancel = [&](TAutoUpdate*, bool& cancel) {
            if (c.cancelAfterBlocks && ++blocks >= c.cancelAfterBlocks)
                cancel = true;
        };
        EXPECT_FALSE(update.TransferFile(host.url(c.file), target));
        EXPECT_EQ(readFile(target + c.file), "the old file");
        EXPECT_EQ(home.stagingFiles(), QStringList());
        EXPECT_EQ(update.numbers(), c.messages);
        // FCancelled must be set only when the handler cancelled, not for transfers that failed on
        // their own.
        EXPECT_EQ(update.FCancelled, c.cancelAfterBlocks != 0);
        // Removed so that the next case writes its own old file.
        QFile::remove(target + c.file);
    }
}

// Here the staging folder itself is the target, so the swap during the transfer hits the very
// folder being written.
TEST_F(TransferFileTest, AStagingFolderSwappedDuringATransferKeepsTheFileInTheCheckedOne) {
    // Once checked, the staging folder is reached through what was opened, not its path: a
    // folder (or link) put in its place during the transfer gets nothing, failed or not.
    const QByteArray data = patternBytes(100000);
    writeFile(root + "c.bin", data);
    const QString staging = home.staging().chopped(1), moved = staging + "-moved";
    const QString elsewhere = home.folder("elsewhere");
    bool swapped = false;
    update.OnFileProgress = [&](TAutoUpdate*, const QString&, qint64, qint64) {
        // The swap happens once, on the first progress call: the real folder is renamed aside and
        // a link to `elsewhere` takes its path.
        if (!swapped)
            swapped = QFile::rename(staging, moved) && QFile::link(elsewhere, staging);
    };
    ASSERT_TRUE(connect());
    EXPECT_TRUE(update.TransferFile(host.url("c.bin"), home.staging()));
    ASSERT_TRUE(swapped);
    // The file landed in the folder that was opened and checked, now at the moved path, and that
    // folder holds nothing else.
    EXPECT_TRUE(readFile(moved + "/c.bin") == data);
    EXPECT_EQ(QDir(moved).entryList(QDir::Files), QStringList{"c.bin"});
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The next use checks the way again and refuses the link.
    EXPECT_FALSE(update.TransferFile(host.url("c.bin"), home.staging()));
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The old tool has owner read and execute plus group read, 0540, and is not writable by its owner.
TEST_F(TransferFileTest, AReadOnlyTargetIsReplacedAndKeepsItsPermissions) {
    writeFile(root + "tool", "new version");
    writeFile(target + "tool", "old version");
    ASSERT_TRUE(QFile::setPermissions(
        target + "tool", QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup));
    ASSERT_TRUE(connect());
    ASSERT_TRUE(update.TransferFile(host.url("tool"), target));
    EXPECT_EQ(readFile(target + "tool"), "new version");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target + "tool").constData(), &st), 0);
    // 0540 plus owner write gives 0740: the replacement adds write access and keeps the execute
    // and group bits.
    EXPECT_EQ(st.st_mode & 0777, 0740u); // read-only made writable, still executable
}

// A folder that stands where the file belongs cannot be removed, so the transfer ends with 972
// after a complete download.
TEST_F(TransferFileTest, ATargetThatCannotBeReplacedFailsWith972AndADirectLogLine) {
    writeFile(root + "sub", "a file");
    QDir().mkpath(target + "sub"); // a folder where the file should go
    ASSERT_TRUE(connect());
    EXPECT_FALSE(update.TransferFile(host.url("sub"), target));
    // 972 follows 915, which shows the download finished and only the final replace failed.
    EXPECT_EQ(update.numbers(), (QList<int>{918, 921, 915, 972}));
    EXPECT_EQ(update.find(972)->text, target + "sub");
    EXPECT_EQ(home.stagingFiles(), QStringList());
    // The folder is left in place, and the downloaded file does not linger in staging.
    EXPECT_TRUE(QFileInfo(target + "sub").isDir());
    // Written although logging is off.
    EXPECT_TRUE(readFile(zarq::UpdateLog::FilePath())
                    .contains("Unable to delete file " + QFile::encodeName(target + "sub")));
}

// Each case yields a name that is empty, a dot name, or a name holding a separator or a NUL
// character, taken either from the URL or from a rename handler. Every one must be refused with
// 917.
TEST_F(TransferFileTest, NamesThatWouldLeaveTheFolderFailWith917BeforeAnyRequest) {
    struct Case {
        QString path;    // after the host's address
        QString renamed; // what OnFileNameFromURL makes of the name; empty: not assigned
    };
    const QList<Case> cases = {
        {"dir/", ""},
        {"dir/.", ""},
        {"dir/..", ""},
        {"a?", ""},
        {"a.txt", "../escape.txt"},
        {"a.txt", "sub/a.txt"},
        {"a.txt", ".."},
        {"a.txt", "/"},
        {"a.txt", QStringLiteral("a.txt") + QChar(0) + QStringLiteral(".sh")},
    };
    writeFile(root + "a.txt", "body");
    ASSERT_TRUE(connect());
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path + " -> " + c.renamed).toStdString());
        update.messages.clear();
        // The handler is reset in each round, so a case without a rename runs with no handler at
        // all.
        update.OnFileNameFromURL = nullptr;
        if (!c.renamed.isEmpty()) {
            // The lambda captures the loop's `c` by reference. This works because the handler is
            // only called inside the TransferFile call of the same round.
            update.OnFileNameFromURL = [&](TAutoUpdate*, const QString&, QString& name) {
                name = c.renamed;
            };
        }
        EXPECT_FALSE(update.TransferFile(host.url(c.path), target));
        EXPECT_EQ(update.numbers(), (QList<int>{915, 917}));
        const auto* refused = update.find(917);
        ASSERT_NE(refused, nullptr); // a name let through must fail the test, not crash it
        EXPECT_EQ(refused->text, host.url(c.path));
    }
    // The host saw no request at all, so the name check runs before anything is fetched.
    EXPECT_EQ(host.requests().size(), 0);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_FALSE(QFile::exists(home.path() + "/escape.txt"));
}

// The host trickles bytes, so no stall is ever seen. The rate floor (first row) or the overall
// deadline (second row) must still end the transfer.
TEST_F(TransferFileTest, AHostThatDripsFailsOnTheRateFloorOrTheDeadline) {
    // Each byte keeps the stall rule quiet; the floor and the deadline end it all the same.
    struct Row {
        const char* name;
        long window, deadline;
        const char* rate; // the host's bytes a second
        const char* says;
    };
    // At 300 bytes a second, below the 1024 floor over a 1-second window, the first row fails. At
    // 40000 bytes a second, 200000 bytes need 5 s, past a 1-second deadline with no time added for
    // length.
    const Row rows[] = {
        {"under the rate floor", 1, 0, "300", "Transfer too slow: "},
        {"past the deadline", 0, 1, "40000",
         "Transfer not finished within its deadline of 1 "
         "seconds"},
    };
    writeFile(root + "slow.bin", patternBytes(200000));
    writeFile(target + "slow.bin", "old");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        update.FMinimumRate = 1024;
        update.FRateWindowSeconds = row.window;
        update.FDeadlineSeconds = row.deadline;
        // At 1 GiB a second of allowance, the 200000-byte length adds almost nothing to the
        // deadline.
        update.FDeadlineBytesPerSecond = 1024 * 1024 * 1024; // no time for the length
        ASSERT_TRUE(host.control(QByteArray("fault=trickle&path=/slow.bin&rate=") + row.rate));
        // Connect is called again after the limits change for each row.
        ASSERT_TRUE(connect());
        update.messages.clear();
        EXPECT_FALSE(update.TransferFile(host.url("slow.bin"), target));
        ASSERT_NE(update.find(976), nullptr);
        EXPECT_TRUE(update.find(976)->text.startsWith(row.says))
            << update.find(976)->text.toStdString();
        // Both limits report curl's timeout code, and the text tells them apart.
        EXPECT_EQ(update.find(976)->error, CURLE_OPERATION_TIMEDOUT);
        EXPECT_EQ(readFile(target + "slow.bin"), "old");
        EXPECT_EQ(home.stagingFiles(), QStringList());
    }
    // With time for its length, the same slow transfer arrives.
    update.FRateWindowSeconds = 0;
    update.FDeadlineSeconds = 1;
    // 200000 bytes at 50000 a second add 4 s to the 1-second deadline, 5 s in all. The host sends
    // 100000 a second, so it needs about 2 s and finishes in time.
    update.FDeadlineBytesPerSecond = 50000; // 4 s more for 200000 bytes
    ASSERT_TRUE(host.control("fault=trickle&path=/slow.bin&rate=100000"));
    ASSERT_TRUE(connect());
    EXPECT_TRUE(update.TransferFile(host.url("slow.bin"), target));
}

// In each row `a.bin` is fetched under loose bounds first. The row then tightens one bound, and
// `b.bin` must fail with 976 and keep its old content.
TEST_F(TransferFileTest, TheDiskBoundsEndATransferCleanly) {
    writeFile(root + "a.bin", patternBytes(100000));
    writeFile(root + "b.bin", patternBytes(100000, 9));
    struct Row {
        const char* name;
        std::function<void(ProbeUpdate&)> arrange;
        const char* says;
    };
    const Row rows[] = {
        {"the free space kept", [](ProbeUpdate& u) { u.FFreeSpaceReserve = qint64(1) << 60; },
         "The disk would be left with less than 1152921504606846976 bytes free for b.bin"},
        {"the bytes of one run", [](ProbeUpdate& u) { u.FRunByteLimit = 150000; },
         "Too much for one run: more than 150000 bytes with b.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both bounds and the byte count of the run are reset for each row, so the first row's
        // state cannot leak into the second.
        update.FFreeSpaceReserve = -1;
        update.FRunByteLimit = qint64(1024) * 1024 * 1024;
        update.FRunBytes = 0;
        ASSERT_TRUE(connect());
        // With loose bounds this transfer succeeds and adds 100000 bytes to FRunBytes.
        ASSERT_TRUE(update.TransferFile(host.url("a.bin"), target));
        row.arrange(update);
        writeFile(target + "b.bin", "old");
        update.messages.clear();
        EXPECT_FALSE(update.TransferFile(host.url("b.bin"), target));
        ASSERT_NE(update.find(976), nullptr);
        // In the second row, 100000 already fetched plus 100000 for `b.bin` is 200000, more than
        // the 150000 limit. The first row's reserve of 1 << 60 bytes appears in full in the text.
        EXPECT_EQ(update.find(976)->text, row.says);
        EXPECT_EQ(readFile(target + "b.bin"), "old");
        EXPECT_EQ(home.stagingFiles(), QStringList());
    }
}

// A 1 MiB download under a 200 KiB file-size limit fails partway through writing.
TEST_F(TransferFileTest, AFullDiskFailsCleanlyAndKeepsTheOldTarget) {
    writeFile(root + "big.bin", patternBytes(1024 * 1024));
    writeFile(target + "big.bin", "the old file");
    ASSERT_TRUE(connect());
    // A file-size limit makes writes fail like a full disk, for this process only.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // The limit is 200 * 1024 = 204800 bytes, well below the 1048576-byte file.
    limited.rlim_cur = 200 * 1024;
    // SIGXFSZ is ignored, so an oversized write returns EFBIG instead of ending the test process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool ok = update.TransferFile(host.url("big.bin"), target);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(update.numbers(), (QList<int>{918, 921, 915, 976}));
    // The write error number itself is reported as the error of 976.
    EXPECT_EQ(update.find(976)->error, EFBIG);
    EXPECT_EQ(readFile(target + "big.bin"), "the old file");
    EXPECT_EQ(home.stagingFiles(), QStringList());
}

// With the host stopped, curl cannot connect. Its error comes with 976, then the transfer fails
// with 917.
TEST_F(TransferFileTest, AnUnreachableHostLogsCurlsErrorAnd917) {
    host.stop();
    ASSERT_TRUE(connect());
    update.messages.clear();
    EXPECT_FALSE(update.TransferFile(host.url("a.txt"), target));
    EXPECT_EQ(update.numbers(), (QList<int>{915, 976, 917}));
    const Message* m = update.find(976);
    EXPECT_EQ(m->error, CURLE_COULDNT_CONNECT);
    // Status 1 goes with curl's connect failure, as this test expects.
    EXPECT_EQ(m->status, 1);
    EXPECT_FALSE(m->text.isEmpty());
    // In silent mode nothing is asked of the user, not even an error box.
    EXPECT_TRUE(ui.asked.isEmpty()); // silent: no error box
}

// In prompt-once mode a failure shows an error box through the user interface. Once an OnStatus
// handler is set, no box appears.
TEST_F(TransferFileTest, TheSystemErrorBoxAppearsOnlyWhenNotSilentAndNoStatusHandler) {
    host.stop();
    update.UpdateUpdate = zarq::auuPromptOnce;
    ASSERT_TRUE(connect());
    EXPECT_FALSE(update.TransferFile(host.url("a.txt"), target));
    ASSERT_EQ(ui.asked.size(), 1);
    // The scripted interface records error boxes with an "error:" prefix.
    EXPECT_TRUE(ui.asked[0].startsWith("error:"));
    ui.asked.clear();
    update.OnStatus = [](TAutoUpdate*, const QString&, int, int) {};
    EXPECT_FALSE(update.TransferFile(host.url("a.txt"), target));
    EXPECT_TRUE(ui.asked.isEmpty());
}

// A TLS host whose certificate is not trusted is refused with curl's verification error and leaves
// no files. Once its certificate file is given, the same host delivers.
TEST_F(TransferFileTest, HttpsWithAnUntrustedCertificateIsRefused) {
    writeFile(root + "a.txt", "body");
    UpdateHost tls(home.folder("tls"));
    ASSERT_TRUE(tls.startTls(root));
    ASSERT_TRUE(connect());
    update.messages.clear();
    EXPECT_FALSE(update.TransferFile(tls.url("a.txt", "https"), target));
    EXPECT_EQ(update.numbers(), (QList<int>{915, 976, 917}));
    EXPECT_EQ(update.find(976)->error, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(leftovers(), QStringList());
    // Trusted explicitly, the same host delivers.
    update.FCertificateFile = tls.certificate().toUtf8();
    ASSERT_TRUE(connect());
    EXPECT_TRUE(update.TransferFile(tls.url("a.txt", "https"), target));
    EXPECT_EQ(readFile(target + "a.txt"), "body");
}

// An https host that redirects to the plain host must be refused before the plain host is asked.
TEST_F(TransferFileTest, ARedirectionFromHttpsToHttpIsRefused) {
    writeFile(root + "a.txt", "body");
    UpdateHost tls(home.folder("tls"));
    ASSERT_TRUE(tls.startTls(root));
    // The plain host from the fixture is the redirect target, so its request log shows whether the
    // redirect was followed.
    ASSERT_TRUE(tls.control("fault=redirect&path=/a.txt&to=" + host.url("a.txt").toUtf8()));
    update.FCertificateFile = tls.certificate().toUtf8();
    ASSERT_TRUE(connect());
    update.messages.clear();
    EXPECT_FALSE(update.TransferFile(tls.url("a.txt", "https"), target));
    EXPECT_EQ(update.numbers(), (QList<int>{915, 976, 917}));
    EXPECT_TRUE(
        update.find(976)->text.startsWith("redirection from https to another protocol refused"))
        << update.find(976)->text.toStdString();
    // No request for /a.txt ever reached the plain host.
    EXPECT_FALSE(host.requestedPaths().contains("/a.txt")); // the plain host was never asked
    EXPECT_EQ(leftovers(), QStringList());
}

// The fixture host also acts as the proxy. The request names an unresolvable host, so the only way
// it can succeed is through the proxy.
TEST_F(TransferFileTest, AProxyCarriesTheRequestAndGetsTheProxyCredentials) {
    writeFile(root + "a.txt", "through the proxy");
    update.Proxy = host.url("").mid(7).chopped(1); // "127.0.0.1:PORT"
    update.ProxyUserID = "proxyuser";
    update.ProxyPassword = "proxypass";
    ASSERT_TRUE(connect());
    // The name is never looked up: the proxy gets the whole URL.
    ASSERT_TRUE(update.TransferFile("http://update.invalid/a.txt", target));
    EXPECT_EQ(readFile(target + "a.txt"), "through the proxy");
    const QJsonObject request = host.requests().value(0);
    // The request line holds the absolute URL, which is the form a request sent through a proxy
    // takes.
    EXPECT_EQ(request["path"].toString(), "http://update.invalid/a.txt");
    const QJsonObject headers = request["headers"].toObject();
    // The proxy must receive exactly this Basic value in Proxy-Authorization.
    EXPECT_EQ(headers["Proxy-Authorization"].toString(), "Basic cHJveHl1c2VyOnByb3h5cGFzcw==");
    // The proxy's credentials are the proxy's: the update host never sees them.
    EXPECT_FALSE(headers.contains("Authorization"));
}

// A blank in the URL goes out as %20, while the local file keeps the blank in its name.
TEST_F(TransferFileTest, ABlankInTheUrlIsSentEscapedAndTheLocalNameKeepsIt) {
    writeFile(root + "my file.txt", "with a blank");
    ASSERT_TRUE(connect());
    update.messages.clear();
    ASSERT_TRUE(update.TransferFile(host.url("my file.txt"), target)) << update.numbers().size();
    EXPECT_EQ(readFile(target + "my file.txt"), "with a blank");
    EXPECT_EQ(host.requestedPaths(), QStringList{"/my%20file.txt"});
    // Space, quote, angle brackets, bar, caret, backquote, braces, DEL and bytes above 0x7f become
    // uppercase %XX escapes, in the query too. The existing %41 is left as it is.
    EXPECT_EQ(zarq::CurlRequest::escapedUrl("http://h/a b\"<>|^`{}\x7f\xc4\xe3%41?q=1 2"),
              "http://h/a%20b%22%3C%3E%7C%5E%60%7B%7D%7F%C4%E3%41?q=1%202");
}

// DownloadText returns the lines split on CRLF, keeps the empty line, and keeps a final line that
// has no line end. It leaves nothing in staging.
TEST_F(TransferFileTest, DownloadTextReturnsTheLinesAndLeavesNothing) {
    writeFile(root + "news.txt", "first line\r\nsecond line\r\n\r\nlast");
    ASSERT_TRUE(connect());
    const auto lines = update.DownloadText(host.url("news.txt"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, (QStringList{"first line", "second line", "", "last"}));
    EXPECT_EQ(home.stagingFiles(), QStringList());
    // A missing file gives no value at all rather than an empty list.
    EXPECT_FALSE(update.DownloadText(host.url("missing.txt")).has_value());
    // Written here in UTF-8 (with its byte order mark) or by the Windows tools in code page 936,
    // the same text.
    const QString chinese = QString::fromUtf8("新版本说明");
    // The UTF-8 copy starts with a byte order mark. The code page 936 copy has none, yet both
    // decode to the same single line.
    writeFile(root + "utf8.txt", "\xEF\xBB\xBF" + chinese.toUtf8() + "\r\n");
    writeFile(root + "cp936.txt", zarq::TextCodec::toCp936(chinese) + "\r\n");
    EXPECT_EQ(update.DownloadText(host.url("utf8.txt")), QStringList{chinese});
    EXPECT_EQ(update.DownloadText(host.url("cp936.txt")), QStringList{chinese});
}

// As the table shows, the name is the last part after a slash or backslash, the part after `?`
// when there is one, and empty for a trailing slash. A bare name stays as it is.
TEST_F(TransferFileTest, NameAndHostOfAUrl) {
    const QList<std::pair<QString, QString>> names = {
        {"http://h/update1.txt", "update1.txt"},
        {"http://h/a/b\\c.exe", "c.exe"},
        {"http://h/get.php?file=x.bin", "file=x.bin"},
        {"http://h/dir/", ""},
        {"plain.txt", "plain.txt"},
    };
    for (const auto& [url, name] : names)
        EXPECT_EQ(update.FileNameFromURL(url), name) << url.toStdString();
    QStringList seen;
    // The handler receives the URL and the name already worked out, here a.txt, and whatever it
    // assigns is the result.
    update.OnFileNameFromURL = [&](TAutoUpdate*, const QString& url, QString& name) {
        seen.append(url + "|" + name);
        name = "renamed.txt";
    };
    EXPECT_EQ(update.FileNameFromURL("http://h/x/a.txt"), "renamed.txt");
    EXPECT_EQ(seen, QStringList{"a.txt|a.txt"});

    // A port is kept with the host. A backslash ends the host just as a slash does, and a URL with
    // no scheme or no path still yields its host.
    const QList<std::pair<QString, QString>> hosts = {
        {"http://update.example:8080/zarq/update1.txt", "update.example:8080"},
        {"ftp://files.example\\dir\\a", "files.example"},
        {"host.example/path", "host.example"},
        {"https://only.example", "only.example"},
    };
    for (const auto& [url, host] : hosts)
        EXPECT_EQ(update.HostFromURL(url), host) << url.toStdString();
}

// The host is started with Basic authentication for one user. Connect runs here, and its messages
// are cleared, so the tests see only transfer messages.
class AuthenticationTest : public TransferFileTest {
protected:
    void SetUp() override {
        root = home.folder("root");
        target = home.folder("target");
        ASSERT_TRUE(host.start(root, {"--auth", "anna:geheim"}));
        writeFile(root + "a.txt", "protected body");
        update.UpdateUpdate = zarq::auuSilent;
        update.SetUserInterface(&ui);
        ASSERT_TRUE(connect());
        update.messages.clear();
    }
    // A request without the header gives an empty string, so each request's credentials can be
    // compared by position.
    QStringList authorizations() const {
        QStringList list;
        for (const QJsonObject& r : host.requests())
            list.append(r["headers"].toObject()["Authorization"].toString());
        return list;
    }
};

// In auto mode the first request goes out without credentials and gets 401. The user is then asked
// once, and the request is repeated with Basic credentials.
TEST_F(AuthenticationTest, AutoAsksAfter401AndSendsBasicAuthentication) {
    update.Authenticate = zarq::waAuto;
    ui.loginAnswer = true;
    ui.loginUser = "anna";
    ui.loginPassword = "geheim";
    ASSERT_TRUE(update.TransferFile(host.url("a.txt"), target));
    EXPECT_EQ(readFile(target + "a.txt"), "protected body");
    // The prompt names the host and port without the scheme or the final slash.
    EXPECT_EQ(ui.asked, QStringList{"login:Connect to " + host.url("").mid(7).chopped(1)});
    EXPECT_EQ(authorizations(), (QStringList{"", "Basic YW5uYTpnZWhlaW0="}));
    EXPECT_EQ(update.UserID, "anna");
    // Known now: the next transfer sends them at once.
    ASSERT_TRUE(update.TransferFile(host.url("a.txt"), target));
    // The third request carries the stored credentials at once: there is no fresh 401 and no
    // second prompt.
    EXPECT_EQ(authorizations().size(), 3);
    EXPECT_EQ(ui.asked.size(), 1);
}

// No login answer is scripted here, so the prompt ends as cancelled and the transfer fails with
// 956 in both modes.
TEST_F(AuthenticationTest, ACancelledPromptEndsTheTransferWith956) {
    for (const auto mode : {zarq::waAuto, zarq::waAlways}) {
        SCOPED_TRACE(int(mode));
        update.messages.clear();
        update.Authenticate = mode;
        EXPECT_FALSE(update.TransferFile(host.url("a.txt"), target));
        // 956 follows 915 directly, with no 976 or 917, and nothing is left behind.
        EXPECT_EQ(update.numbers(), (QList<int>{915, 956}));
        EXPECT_EQ(leftovers(), QStringList());
    }
    // waAlways asks before the request, so only waAuto reached the host.
    EXPECT_EQ(host.requests().size(), 1);
}

// In never mode a 401 is just an HTTP failure with the status as its error. Credentials set
// beforehand are sent without any prompt.
TEST_F(AuthenticationTest, NeverAsksAndA401Is916) {
    update.Authenticate = zarq::waNever;
    EXPECT_FALSE(update.TransferFile(host.url("a.txt"), target));
    EXPECT_EQ(update.numbers(), (QList<int>{915, 916}));
    EXPECT_EQ(update.find(916)->error, 401);
    EXPECT_TRUE(ui.asked.isEmpty());
    update.UserID = "anna";
    update.Password = "geheim";
    EXPECT_TRUE(update.TransferFile(host.url("a.txt"), target));
}

// The FTP fixture replaces the HTTP host setup. It serves `pub/a.bin` and `top.txt` to the user
// anna, and the update is switched to FTP with matching host, port and login.
class FtpTransferTest : public TransferFileTest {
protected:
    void SetUp() override {
        root = home.folder("root");
        target = home.folder("target");
        writeFile(root + "pub/a.bin", patternBytes(50000));
        writeFile(root + "top.txt", "at the top");
        ASSERT_TRUE(ftp.start(root, home.folder("ftp"), {"anna", "geheim"}));
        update.UpdateType = zarq::ftpUpdate;
        update.UpdateUpdate = zarq::auuSilent;
        update.Host = "127.0.0.1";
        update.Port = ftp.port();
        update.UserID = "anna";
        update.Password = "geheim";
    }
    FtpServer ftp;
};

// The same fetch is done in passive and active mode, each time from the FTPDirectory given, and a
// bare file name is resolved in that folder.
TEST_F(FtpTransferTest, PassiveAndActiveFetchFromTheFtpDirectory) {
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        update.FTPPassive = passive;
        update.FTPDirectory = "pub";
        update.messages.clear();
        qint64 announced = -1;
        update.OnFileProgress = [&](TAutoUpdate*, const QString&, qint64, qint64 size) {
            announced = size;
        };
        ASSERT_EQ(update.Connect(), 0);
        // For FTP, ConnectFTP must follow Connect before any transfer. It logs 923 with the host.
        ASSERT_EQ(update.ConnectFTP(), 0);
        ASSERT_TRUE(update.TransferFile("a.bin", target));
        EXPECT_EQ(announced, 50000); // the size the server reported
        EXPECT_TRUE(readFile(target + "a.bin") == patternBytes(50000));
        // After 915, FTP logs 974, and the announced size is the one the server reported.
        EXPECT_EQ(update.numbers(), (QList<int>{918, 921, 923, 915, 974}));
        EXPECT_EQ(update.find(923)->text, "127.0.0.1");
        update.Disconnect();
        // `mid(5)` skips the five messages from connecting and transferring, leaving those from
        // Disconnect.
        EXPECT_EQ(update.numbers().mid(5), (QList<int>{954, 949, 949}));
        QFile::remove(target + "a.bin");
    }
}

// A folder that cannot be entered is logged as 975 with error 8 on the first transfer only. Files
// are then taken from the login folder, by bare name or by full URL.
TEST_F(FtpTransferTest, AFolderThatCannotBeEnteredIsLoggedOnceAndTheLoginFolderServes) {
    update.FTPPassive = true;
    update.FTPDirectory = "missing";
    ASSERT_EQ(update.Connect(), 0);
    ASSERT_EQ(update.ConnectFTP(), 0);
    EXPECT_TRUE(update.TransferFile("top.txt", target));
    EXPECT_TRUE(update.TransferFile("ftp://127.0.0.1/top.txt", target));
    // The second transfer adds only 915: the folder is not tried again.
    EXPECT_EQ(update.numbers(), (QList<int>{918, 921, 923, 915, 974, 975, 915}));
    EXPECT_EQ(update.find(975)->text, "missing");
    EXPECT_EQ(update.find(975)->error, 8);
    EXPECT_EQ(readFile(target + "top.txt"), "at the top");
}

// A wrong password makes ConnectFTP return -1. A retry with the right one succeeds without calling
// Connect again.
TEST_F(FtpTransferTest, AWrongLoginFailsTheConnectionAndAMissingFileIs917) {
    update.Password = "falsch";
    ASSERT_EQ(update.Connect(), 0);
    EXPECT_EQ(update.ConnectFTP(), -1);
    update.Password = "geheim";
    ASSERT_EQ(update.ConnectFTP(), 0);
    update.messages.clear();
    EXPECT_FALSE(update.TransferFile("nothing.bin", target));
    EXPECT_EQ(update.numbers(), (QList<int>{915, 976, 917}));
    // A missing remote file reports curl's not-found code with 976 and then fails with 917.
    EXPECT_EQ(update.find(976)->error, CURLE_REMOTE_FILE_NOT_FOUND);
    EXPECT_EQ(leftovers(), QStringList());
}

// File-share updates copy from a local folder. There is no host and no user interface, and only
// the update mode is set to silent.
class FileShareTest : public testing::Test {
protected:
    void SetUp() override {
        update.UpdateType = zarq::fileUpdate;
        update.UpdateUpdate = zarq::auuSilent;
        share = home.folder("share");
        target = home.folder("target");
    }
    TempHome home;
    QString share, target;
    ProbeUpdate update;
};

// Copies go through the staging folder in 16 KiB blocks and replace the old target.
TEST_F(FileShareTest, ACopyGoesThroughTheStagingFolderIn16KiBBlocks) {
    const QByteArray data = patternBytes(100000);
    writeFile(share + "a.bin", data);
    writeFile(target + "a.bin", "old");
    QList<qint64> positions;
    update.OnFileProgress = [&](TAutoUpdate*, const QString&, qint64 pos, qint64 size) {
        EXPECT_EQ(size, data.size());
        positions.append(pos);
    };
    ASSERT_EQ(update.Connect(), 0);
    // The file share needs no connection step and logs nothing on Connect.
    EXPECT_TRUE(update.numbers().isEmpty()); // no connection step for the file share
    ASSERT_TRUE(update.TransferFile(share + "a.bin", target));
    EXPECT_TRUE(readFile(target + "a.bin") == data);
    // 100000 bytes make six full blocks of 16384, ending at 98304, and a last one of 1696 reaching
    // 100000. The final position is then reported once more.
    EXPECT_EQ(positions, (QList<qint64>{16384, 32768, 49152, 65536, 81920, 98304, 100000, 100000}));
    EXPECT_EQ(home.stagingFiles(), QStringList());
    // A directory with a file-name part is the target itself.
    ASSERT_TRUE(update.TransferFile(share + "a.bin", target + "renamed.bin"));
    EXPECT_TRUE(readFile(target + "renamed.bin") == data);
}

// A source in the target folder itself gives 912, a missing source 913, and an empty one 914. Each
// message text is the source path.
TEST_F(FileShareTest, SameMissingAndEmptySourcesFail) {
    writeFile(share + "a.bin", "data");
    writeFile(share + "empty.bin", "");
    struct Case {
        QString source, directory;
        int message;
    };
    const QList<Case> cases = {
        {share + "a.bin", share, 912},
        {share + "missing.bin", target, 913},
        {share + "empty.bin", target, 914},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        update.messages.clear();
        EXPECT_FALSE(update.TransferFile(c.source, c.directory));
        EXPECT_EQ(update.numbers(), (QList<int>{915, c.message}));
        EXPECT_EQ(update.find(c.message)->text, c.source);
    }
    // Even with the share as target, the source keeps its content, and no file reaches the target
    // or stays in staging.
    EXPECT_EQ(readFile(share + "a.bin"), "data");
    EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList());
    EXPECT_EQ(home.stagingFiles(), QStringList());
}

} // namespace
