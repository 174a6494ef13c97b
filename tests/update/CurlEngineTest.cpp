// The transfer engine (CurlSession, CurlRequest) and the private temporary folder, against the
// reference update host, the FTP fixture and a TLS host on 127.0.0.1.

#include "UpdateHostFixture.h"
#include "update/transfer/CurlLibrary.h"
#include "update/transfer/CurlRequest.h"
#include "update/transfer/CurlSession.h"
#include "update/transfer/StagingFolder.h"
#include "update/transfer/UpdateTempFolder.h"
#include "update/trust/StreamSha256.h"

#include <QTimer>

#include <QFileInfo>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace updatetest;
using zarq::CurlLibrary;
using zarq::CurlRequest;
using zarq::CurlSession;
using zarq::UpdateTempFolder;

namespace {

// Sets only the URL; headers and every other field keep their defaults.
CurlRequest::Setup at(const QString& url) {
    CurlRequest::Setup setup;
    setup.url = url.toUtf8();
    return setup;
}

// Reads a whole body in blocks of `block` bytes; -1 in `*end` when the transfer failed.
QByteArray readAll(CurlRequest& request, qint64 block, qint64* end = nullptr) {
    // One buffer is allocated and reused for every read; Qt::Uninitialized skips zero-filling
    // because read overwrites the bytes it returns.
    QByteArray body, buffer(block, Qt::Uninitialized);
    qint64 n = 0;
    // Stops on 0 at the end of the body or on a negative value on failure, and checks that read
    // never returns more than the block it was given.
    while ((n = request.read(buffer.data(), block)) > 0) {
        EXPECT_LE(n, block);
        body.append(buffer.constData(), n);
    }
    if (end)
        *end = n;
    return body;
}

// Searches this process's memory map for a library name, telling whether that shared library is
// loaded here right now.
bool mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Each test gets a fresh temporary home and an update host serving files from root; host is
// declared after home because its work folder is taken from home.
class CurlEngineTest : public testing::Test {
protected:
    void SetUp() override {
        root = home.folder("root");
        ASSERT_TRUE(host.start(root));
    }
    // A five-second stall limit keeps a broken test from hanging long; the agent string is what
    // the host is expected to record.
    CurlSession::Options options() const {
        CurlSession::Options o;
        o.agent = "probe agent 1.0";
        o.stallTimeoutSeconds = 5;
        return o;
    }
    TempHome home;
    QString root;
    UpdateHost host{home.folder("work")};
};

TEST_F(CurlEngineTest, BodyArrivesWholeThroughTheSmallBufferWithTheRequestHeaders) {
    // Larger than the buffer many times over, read in small blocks: curl is paused and resumed.
    const QByteArray data = patternBytes(3 * 1024 * 1024 + 123);
    writeFile(root + "big.bin", data);
    CurlSession session(options());
    CurlRequest::Setup setup;
    setup.url = host.url("big.bin").toUtf8();
    setup.headers = {"Pragma: no-cache", "Cache-Control: no-cache"};
    CurlRequest request(session, setup);
    ASSERT_TRUE(request.open());
    EXPECT_EQ(request.status(), 200);
    EXPECT_EQ(request.contentLength(), data.size());
    qint64 end = 1;
    EXPECT_TRUE(readAll(request, 4096, &end) == data);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(request.errorCode(), 0);
    // The host records each request it received; index 0 is the only request made in this test.
    const QJsonObject headers = host.requests().value(0)["headers"].toObject();
    EXPECT_EQ(headers["User-Agent"].toString(), "probe agent 1.0");
    EXPECT_EQ(headers["Pragma"].toString(), "no-cache");
    EXPECT_EQ(headers["Cache-Control"].toString(), "no-cache");
}

TEST_F(CurlEngineTest, PeekedBytesStayInPlaceUntilTheNextPeekAcrossPauses) {
    const QByteArray data = patternBytes(2 * 1024 * 1024 + 7);
    writeFile(root + "big.bin", data);
    CurlSession session(options());
    CurlRequest request(session, at(host.url("big.bin")));
    ASSERT_TRUE(request.open());
    QByteArray body;
    const char* at = nullptr;
    qint64 n = 0, step = 0;
    while ((n = request.peek(&at)) > 0) {
        // take cycles through 1000, 1997, 2994 and so on up to 6982 bytes (step modulo 7), so
        // consumption never lines up with the request's own buffer edges.
        const qint64 take = qMin(n, 1000 + 997 * (step++ % 7)); // uneven amounts
        const QByteArray copy(at, take);
        request.consume(take);
        // The pointer from peek must stay valid after consume, until the next peek, even when curl
        // has been paused and resumed in between.
        EXPECT_EQ(QByteArray(at, take), copy); // still readable after consume()
        body.append(copy);
    }
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(body == data);
}

TEST_F(CurlEngineTest, StatusOfAFailedRequestAndAnEmptyBody) {
    writeFile(root + "empty.txt", "");
    CurlSession session(options());
    CurlRequest missing(session, at(host.url("missing.txt")));
    ASSERT_TRUE(missing.open());
    EXPECT_EQ(missing.status(), 404);
    CurlRequest empty(session, at(host.url("empty.txt")));
    ASSERT_TRUE(empty.open());
    EXPECT_EQ(empty.status(), 200);
    char c;
    // An empty 200 body reads 0 at once, the same as the end of any body, not -1.
    EXPECT_EQ(empty.read(&c, 1), 0);
}

TEST_F(CurlEngineTest, ABodyCutShortFailsTheRead) {
    const QByteArray data = patternBytes(200000);
    writeFile(root + "a.bin", data);
    CurlSession session(options());
    // The host either closes the connection after 50000 bytes or raises its length fault; both
    // must reach the caller as CURLE_PARTIAL_FILE.
    for (const QByteArray fault : {"fault=close&after=50000", "fault=length"}) {
        SCOPED_TRACE(fault.constData());
        ASSERT_TRUE(host.control(fault));
        CurlRequest request(session, at(host.url("a.bin")));
        ASSERT_TRUE(request.open());
        qint64 end = 0;
        const QByteArray got = readAll(request, 4096, &end);
        EXPECT_EQ(end, -1);
        // What did arrive must be an exact prefix of the file, with no bytes added or reordered
        // before the failure.
        EXPECT_TRUE(data.startsWith(got));
        EXPECT_EQ(request.errorCode(), CURLE_PARTIAL_FILE);
        EXPECT_FALSE(request.errorText().isEmpty());
    }
}

TEST_F(CurlEngineTest, NothingListeningFailsTheOpenWithCurlsReason) {
    host.stop(); // its port is free now, nobody listens there
    CurlSession session(options());
    CurlRequest request(session, at(host.url("a.bin")));
    EXPECT_FALSE(request.open());
    EXPECT_EQ(request.errorCode(), CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(request.errorText().isEmpty());
}

TEST_F(CurlEngineTest, TheConnectTimeOutEndsAConnectionThatIsNeverAccepted) {
    // A listening socket whose queue is full: the kernel drops further connection requests,
    // so a connect waits until its time-out.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 in a zeroed address lets the kernel pick a free loopback port, read back below with
    // getsockname; a backlog of 0 makes the queue full after very few connections.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    QList<int> fillers;
    // Four non-blocking connects fill the queue without this test waiting on any of them; their
    // descriptors are closed only after the check.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.append(fd);
    }
    CurlSession::Options o = options();
    // A 300 ms limit keeps the test short; a time-out rather than a refusal shows that the full
    // queue, not a closed port, stopped the connect.
    o.connectTimeoutMs = 300;
    CurlSession session(o);
    CurlRequest request(
        session, at(QStringLiteral("http://127.0.0.1:%1/a.bin").arg(ntohs(address.sin_port))));
    EXPECT_FALSE(request.open());
    EXPECT_EQ(request.errorCode(), CURLE_OPERATION_TIMEDOUT);
    for (const int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(CurlEngineTest, AStalledServerEndsTheTransferAfterTheStallLimit) {
    writeFile(root + "a.bin", patternBytes(10000));
    // Open still succeeds, so the failure comes from the one-second stall limit while reading the
    // body, not from connecting.
    ASSERT_TRUE(host.control("fault=stall&after=0"));
    CurlSession::Options o = options();
    o.stallTimeoutSeconds = 1;
    CurlSession session(o);
    CurlRequest request(session, at(host.url("a.bin")));
    ASSERT_TRUE(request.open());
    qint64 end = 0;
    EXPECT_EQ(readAll(request, 4096, &end).size(), 0);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(request.errorCode(), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(CurlEngineTest, OtherEventsRunWhileARequestWaits) {
    writeFile(root + "a.bin", patternBytes(5000));
    // A 20 ms timer counts ticks while read waits on the slow host; a nonzero count shows that
    // waiting lets the event loop run instead of blocking it.
    ASSERT_TRUE(host.control("fault=trickle&rate=10000"));
    CurlSession session(options());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    CurlRequest request(session, at(host.url("a.bin")));
    ASSERT_TRUE(request.open());
    EXPECT_EQ(readAll(request, 4096).size(), 5000);
    EXPECT_GT(ticks, 0); // half a second of trickle: the timer ran meanwhile
}

TEST_F(CurlEngineTest, HttpsWithASelfSignedCertificateIsRefusedAndWorksWhenTrusted) {
    writeFile(root + "a.txt", "secret body");
    UpdateHost tls(home.folder("tls"));
    ASSERT_TRUE(tls.startTls(root));
    {
        CurlSession session(options());
        CurlRequest request(session, at(tls.url("a.txt", "https")));
        // Without a trusted authority the default verification refuses the self-signed certificate
        // before any body is read.
        EXPECT_FALSE(request.open());
        EXPECT_EQ(request.errorCode(), CURLE_PEER_FAILED_VERIFICATION);
    }
    // Trusted as its own authority, the same host works: the refusal was the certificate's.
    CurlSession::Options o = options();
    // caInfo names the host's own certificate as the trusted authority, so only the trust setting
    // differs from the refused attempt above.
    o.caInfo = tls.certificate().toUtf8();
    CurlSession session(o);
    CurlRequest request(session, at(tls.url("a.txt", "https")));
    ASSERT_TRUE(request.open());
    EXPECT_EQ(readAll(request, 4096), "secret body");
}

TEST_F(CurlEngineTest, FtpPassiveAndActiveWithALogin) {
    const QByteArray data = patternBytes(300000);
    writeFile(root + "dir/file.bin", data);
    FtpServer ftp;
    ASSERT_TRUE(ftp.start(root, home.folder("ftp"), {"anna", "geheim"}));
    CurlSession session(options());
    // Both data-connection modes run against one session, each with the same login and file, and
    // each must deliver the whole body and end with 0.
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        CurlRequest request(
            session, CurlRequest::Setup::ftp(
                         QStringLiteral("ftp://127.0.0.1:%1/dir/file.bin").arg(ftp.port()).toUtf8(),
                         "anna", "geheim", passive));
        ASSERT_TRUE(request.open()) << request.errorText().toStdString();
        qint64 end = 1;
        EXPECT_TRUE(readAll(request, 4096, &end) == data);
        EXPECT_EQ(end, 0);
    }
    // A wrong password must fail the open with a login error, showing the login above was really
    // checked.
    CurlRequest wrong(
        session, CurlRequest::Setup::ftp(
                     QStringLiteral("ftp://127.0.0.1:%1/dir/file.bin").arg(ftp.port()).toUtf8(),
                     "anna", "falsch", true));
    EXPECT_FALSE(wrong.open());
    EXPECT_EQ(wrong.errorCode(), CURLE_LOGIN_DENIED);
}

TEST(UpdateTempFolderTest, IsMadePrivateUnderTheCacheFolder) {
    TempHome home;
    QString error;
    // ensure makes the folder when needed and returns its path, or an empty string with a reason
    // in error when it refuses.
    const QString folder = UpdateTempFolder::ensure(&error);
    ASSERT_EQ(folder, home.staging()) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Only the permission bits are compared: the owner alone may read, write and enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // An existing folder open to others or only to its group is closed again.
    for (const mode_t open : {0755, 0770, 0750, 0707}) {
        SCOPED_TRACE(open);
        ::chmod(QFile::encodeName(folder).constData(), open);
        // A folder too open is tightened and its path returned, not refused.
        EXPECT_EQ(UpdateTempFolder::ensure(&error), folder);
        ::stat(QFile::encodeName(folder).constData(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(UpdateTempFolderTest, EveryFolderItMakesIsPrivateWhateverTheUmask) {
    // Many distributions give their users a umask of 0002: a folder made as the umask allows
    // would be open to the group, refused on the way to the staging folder, and every update
    // with it.
    TempHome home;
    // umask applies to the whole process, so it is restored right after the call to keep later
    // tests unaffected.
    const mode_t before = ::umask(0002);
    QString error;
    const QString folder = UpdateTempFolder::ensure(&error);
    ::umask(before);
    ASSERT_EQ(folder, home.staging()) << error.toStdString();
    // Every level ensure created must be 0700, not only the last one.
    for (const char* made : {"/cache", "/cache/tervan", "/cache/tervan/tmp"}) {
        SCOPED_TRACE(made);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(home.path() + made).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(UpdateTempFolderTest, WithoutXdgCacheHomeTheHomesCacheIsUsed) {
    TempHome home;
    qunsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(UpdateTempFolder::path(), home.path() + "/.cache/tervan/tmp/");
    qputenv("XDG_CACHE_HOME", "relative/cache"); // not absolute: ignored
    EXPECT_EQ(UpdateTempFolder::path(), home.path() + "/.cache/tervan/tmp/");
}

TEST(UpdateTempFolderTest, ASymbolicLinkOrAFileInItsPlaceIsRefused) {
    TempHome home;
    const QString elsewhere = home.folder("elsewhere");
    // Private folders above it whatever the umask, so that only the link is in the way.
    for (const char* made : {"/cache", "/cache/tervan"}) {
        ASSERT_TRUE(QDir().mkdir(home.path() + made));
        ASSERT_EQ(::chmod(QFile::encodeName(home.path() + made).constData(), 0700), 0);
    }
    ASSERT_TRUE(QFile::link(elsewhere, home.path() + "/cache/tervan/tmp"));
    QString error;
    // A link in place of the folder is refused with an empty result, not followed to the folder it
    // points at.
    EXPECT_EQ(UpdateTempFolder::ensure(&error), QString());
    EXPECT_TRUE(error.contains("symbolic link")) << error.toStdString();
    QFile::remove(home.path() + "/cache/tervan/tmp");
    writeFile(home.path() + "/cache/tervan/tmp", "a file");
    EXPECT_EQ(UpdateTempFolder::ensure(&error), QString());
    EXPECT_TRUE(error.contains("not a folder")) << error.toStdString();
}

TEST(UpdateTempFolderTest, EveryFolderOnTheWayFromTheRootIsChecked) {
    // Whoever may write a folder above the staging folder can swap the staging folder.
    struct Row {
        const char* name;
        std::function<void(const QString& home)> arrange;
        const char* why;
    };
    // Each row spoils one folder above the staging folder; the expected reason names that exact
    // path and, where it applies, its mode, so every level is checked, not only the last.
    const Row rows[] = {
        {"a parent others may write",
         [](const QString& h) {
             QDir().mkpath(h + "/cache");
             ::chmod(QFile::encodeName(h + "/cache").constData(), 0777);
         },
         "/cache can be written by other users (mode 0777)"},
        {"a parent its group may write",
         [](const QString& h) {
             QDir().mkpath(h + "/cache/tervan");
             ::chmod(QFile::encodeName(h + "/cache").constData(), 0755);
             ::chmod(QFile::encodeName(h + "/cache/tervan").constData(), 0775);
         },
         "/cache/tervan can be written by other users (mode 0775)"},
        {"a linked cache folder",
         [](const QString& h) {
             QDir().mkpath(h + "/real-cache");
             QFile::link(h + "/real-cache", h + "/cache");
         },
         "/cache is a symbolic link or not a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome home;
        row.arrange(home.path());
        QString error;
        EXPECT_EQ(UpdateTempFolder::ensure(&error), QString());
        EXPECT_TRUE(error.contains(home.path() + row.why)) << error.toStdString();
        // A refusal leaves nothing created below the folder that was refused.
        EXPECT_FALSE(QFileInfo::exists(home.path() + "/cache/tervan/tmp"));
    }
    // A folder of another user on the way (root can make one).
    if (::geteuid() == 0) {
        TempHome home;
        QDir().mkpath(home.path() + "/cache");
        // Only root can hand the folder to another uid, hence the guard above.
        ASSERT_EQ(::chown(QFile::encodeName(home.path() + "/cache").constData(), 65534, 65534), 0);
        QString error;
        EXPECT_EQ(UpdateTempFolder::ensure(&error), QString());
        EXPECT_TRUE(error.contains("/cache belongs to another user (uid 65534)"))
            << error.toStdString();
    }
}

TEST(UpdateTempFolderTest, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    TempHome home;
    QString error;
    const QString folder = UpdateTempFolder::ensure(&error);
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    EXPECT_EQ(UpdateTempFolder::ensure(&error), QString());
    EXPECT_TRUE(error.contains("another user")) << error.toStdString();
}

TEST(UpdateTempFolderTest, TemporaryFilesAreNewPrivateUpdtFiles) {
    TempHome home;
    QString error, first, second;
    const QString folder = UpdateTempFolder::ensure(&error);
    // Two calls on one folder must give distinct names; each returns an open descriptor, closed
    // right away because only the file itself is checked.
    const int a = UpdateTempFolder::createTempFile(folder, &first, &error);
    const int b = UpdateTempFolder::createTempFile(folder, &second, &error);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ::close(a);
    ::close(b);
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("UPDT"));
    EXPECT_EQ(QFileInfo(first).absolutePath() + "/", folder);
    struct stat st {};
    ::stat(QFile::encodeName(first).constData(), &st);
    // New temporary files are readable and writable by their owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A folder that does not exist gives -1 with a reason in error.
    EXPECT_EQ(UpdateTempFolder::createTempFile(home.path() + "/no/such/dir", &first, &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

TEST(StagingFolderTest, WhatIsHeldStaysTheFolderThatWasCheckedWhenItsPathChanges) {
    TempHome home;
    zarq::StagingFolder staging;
    QString error, temporary;
    // StagingFolder keeps hold of the folder it opened, so later calls act on that held folder
    // even after another folder takes its path.
    const QString folder = staging.open(&error);
    ASSERT_EQ(folder, home.staging()) << error.toStdString();
    const int fd = staging.createTempFile(&temporary, &error);
    ASSERT_GE(fd, 0) << error.toStdString();
    ::close(fd);
    writeFile(folder + "old.bin", "old");
    // The folder moves away and another takes its path.
    const QString moved = home.path() + "/moved/";
    ASSERT_TRUE(QFile::rename(folder, moved.chopped(1)));
    QDir().mkpath(folder);
    // The write lands in the moved folder, not in the new empty folder now at the old path.
    ASSERT_TRUE(staging.writeFile(folder + "a.bin", "bytes", 0640, &error)) << error.toStdString();
    EXPECT_EQ(readFile(moved + "a.bin"), "bytes");
    // viaDescriptor turns a path inside the folder into one that reaches the held folder, so
    // reading it finds the moved file.
    EXPECT_EQ(readFile(staging.viaDescriptor(folder + "a.bin")), "bytes");
    EXPECT_TRUE(staging.rename(temporary, folder + "b.bin"));
    EXPECT_TRUE(QFile::exists(moved + "b.bin"));
    // Not replacing an existing name, when asked not to.
    EXPECT_FALSE(staging.rename(folder + "b.bin", folder + "a.bin", false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(staging.remove(folder + "b.bin"));
    // A cutoff one minute in the future makes every file old enough, so all but the kept name are
    // removed, including old.bin.
    staging.removeOlderThan(QDateTime::currentDateTime().addSecs(60), {"a.bin"});
    EXPECT_EQ(QDir(moved).entryList(QDir::Files), QStringList{"a.bin"});
    struct stat st {};
    ::stat(QFile::encodeName(moved + "a.bin").constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The folder now at the path got nothing; a file outside the held folder is not touched.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    // A path outside the held folder is refused by remove and returned unchanged by viaDescriptor.
    EXPECT_FALSE(staging.remove(home.path() + "/elsewhere.bin"));
    EXPECT_EQ(staging.viaDescriptor(home.path() + "/x"), home.path() + "/x");
}

} // namespace

// libcurl is loaded at run time: the first session loads it, it stays while any session or request
// still needs it, and it is released once the last one goes.
TEST_F(CurlEngineTest, LibcurlIsLoadedWhileASessionOrRequestNeedsItAndLoadedAgainLater) {
    writeFile(root + "a.bin", "abc");
    ASSERT_FALSE(mapped("libcurl.so")) << "this test program must not link libcurl";
    auto session = std::make_unique<CurlSession>(options());
    ASSERT_TRUE(session->valid()) << session->error().toStdString();
    EXPECT_TRUE(mapped("libcurl.so"));
    auto request = std::make_unique<CurlRequest>(*session, at(host.url("a.bin")));
    ASSERT_TRUE(request->open());
    // The request outlives its session and still frees its handle with the library.
    session.reset();
    EXPECT_TRUE(CurlLibrary::loaded());
    EXPECT_TRUE(mapped("libcurl.so"));
    request.reset();
    EXPECT_FALSE(CurlLibrary::loaded());
    // Whether released means gone from the memory map depends on kUnloads; when it does not
    // unload, the library stays mapped though no longer counted as loaded.
    EXPECT_EQ(mapped("libcurl.so"), !CurlLibrary::kUnloads);

    // A session made after the release must load the library again and transfer normally.
    CurlSession again(options());
    CurlRequest second(again, at(host.url("a.bin")));
    ASSERT_TRUE(second.open()) << second.errorText().toStdString();
    EXPECT_EQ(readAll(second, 16), QByteArray("abc"));
}

// Each case feeds the bytes in pieces, an empty piece among them, and must give the same digest as
// for the bytes whole; the split at 65 falls just past one 64-byte SHA-256 block, so input carried
// across a block edge is covered.
TEST(StreamSha256Test, BothEnginesGiveTheDigestOfTheBytesInAnyPieces) {
    const QByteArray million(1000000, 'a');
    const struct {
        QList<QByteArray> pieces;
        const char* hex;
    } cases[] = {
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {{"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {{million.left(65), million.mid(65)},
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    EXPECT_TRUE(StreamSha256::usesLibcrypto()) << "libcrypto is installed with libcurl";
    // Both engines run every case, so each must give the expected digest and they must agree with
    // each other.
    for (const auto engine : {StreamSha256::Engine::Fastest, StreamSha256::Engine::Portable}) {
        for (const auto& c : cases) {
            StreamSha256 hash(engine);
            for (const QByteArray& piece : c.pieces)
                hash.add(piece.constData(), std::size_t(piece.size()));
            EXPECT_EQ(hash.finish().toHex(), QByteArray(c.hex)) << int(engine);
        }
    }
}
