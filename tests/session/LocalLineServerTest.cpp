// The one-line local server of the single-instance guard: who may connect, what it answers,
// and the bounds on a client that says nothing and on an asker that gets no answer.
#include "session/LocalLineServer.h"
#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using zarq::LocalLineServer;

namespace {

constexpr qsizetype kMaxRequest = 32;

class LocalLineServerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath(QStringLiteral("s.sock")); }
    std::unique_ptr<LocalLineServer> serve(int idleMs = 5000) {
        auto server = std::make_unique<LocalLineServer>(
            kMaxRequest, idleMs,
            [](const QByteArray& line) {
                return line == "PING\n" ? QByteArray("PONG\n") : QByteArray();
            },
            [this](const QByteArray& line) { answered.append(line); });
        QString error;
        EXPECT_TRUE(server->listen(path(), &error)) << error.toStdString();
        return server;
    }
    // Asks from a thread of its own: the server needs this thread's event loop meanwhile.
    QByteArray ask(const QByteArray& request, qsizetype maxAnswer = 64, int ms = 5000) {
        QByteArray answer;
        bool done = false;
        std::thread asker([&] {
            answer = LocalLineServer::ask(path(), request, maxAnswer, QDeadlineTimer(ms));
            done = true;
        });
        waitFor([&] { return done; }, ms + 5000);
        asker.join();
        return answer;
    }
    int connectRaw() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path());
        std::memcpy(where.sun_path, name.constData(), size_t(name.size()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        return fd;
    }

    QTemporaryDir dir;
    QList<QByteArray> answered;
};

TEST_F(LocalLineServerTest, OnlyTheOwnerMayConnectAndTheFileGoesWithTheServer) {
    auto server = serve();
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(ask("PING\n"), QByteArray("PONG"));
    EXPECT_EQ(answered, QList<QByteArray>{"PING\n"});
    server.reset();
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(LocalLineServerTest, UnknownOverlongOrUnfinishedRequestsGetNoAnswer) {
    auto server = serve(60000); // no idle limit within the test: the bounds act on their own
    EXPECT_EQ(ask("HELLO\n"), QByteArray());
    // An overlong request is dropped as soon as it passes the bound, not when its client idles.
    const int overlong = connectRaw();
    const QByteArray bytes(kMaxRequest + 1, 'P');
    ASSERT_EQ(::send(overlong, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
    char byte = 0;
    EXPECT_TRUE(waitFor([&] { return ::recv(overlong, &byte, 1, MSG_DONTWAIT) == 0; }, 5000));
    ::close(overlong);
    EXPECT_EQ(ask("PING", 64, 300), QByteArray()); // no line end: nothing to answer yet
    EXPECT_TRUE(answered.isEmpty());
    EXPECT_EQ(ask("PING\n"), QByteArray("PONG"));
}

TEST_F(LocalLineServerTest, ASilentClientIsDroppedAndOthersAreStillServed) {
    auto server = serve(100);
    const int silent = connectRaw();
    EXPECT_EQ(ask("PING\n"), QByteArray("PONG"));
    char byte = 0;
    // The server closes the silent connection once its time is up: the read sees the end.
    ASSERT_TRUE(waitFor([&] { return ::recv(silent, &byte, 1, MSG_DONTWAIT) == 0; }, 5000));
    ::close(silent);
}

TEST_F(LocalLineServerTest, AnAskerGetsNothingFromNoServerOrFromAnOverlongAnswer) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(LocalLineServer::ask(path(), "PING\n", 64, QDeadlineTimer(200)), QByteArray());
    EXPECT_LT(clock.elapsed(), 5000);
    auto server = serve();
    EXPECT_EQ(ask("PING\n", 3), QByteArray()); // "PONG" is longer than 3 bytes
    EXPECT_EQ(ask("PING\n", 4), QByteArray("PONG"));
}

TEST_F(LocalLineServerTest, OnlyASocketFileIsRemovedAsStale) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    LocalLineServer::removeStale(path());
    EXPECT_TRUE(QFile::exists(path())) << "a regular file is not a stale socket";
    QFile::remove(path());
    // A copy that crashed leaves its socket file behind, bound but closed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path());
    std::memcpy(where.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path()));
    LocalLineServer::removeStale(path());
    EXPECT_FALSE(QFile::exists(path()));
    auto server = serve();
    EXPECT_EQ(ask("PING\n"), QByteArray("PONG"));
}

} // namespace
