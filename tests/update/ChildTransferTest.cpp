// Transfers carried out by the helper process (the built zarq with --transfer-helper), as the
// window program runs them, against the reference update host on 127.0.0.1.

#include "update/transfer/ChildTransfer.h"
#include "BuildPaths.h"
#include "UpdateHostFixture.h"
#include "update/transfer/CurlRequest.h"
#include "update/transfer/CurlSession.h"

using namespace updatetest;
using zarq::CurlRequest;
using zarq::CurlSession;

namespace {

bool mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Reads the whole body; `*end` gets the last read's result (0 at the end, -1 on failure).
QByteArray readAll(CurlRequest& request, qint64* end) {
    QByteArray body;
    char block[4096];
    qint64 n = 0;
    while ((n = request.read(block, sizeof block)) > 0)
        body.append(block, n);
    *end = n;
    return body;
}

class ChildTransferTest : public testing::Test {
protected:
    void SetUp() override {
        root = home.folder("root");
        ASSERT_TRUE(host.start(root));
    }
    CurlSession::Options options(const QString& helper = buildpaths::binary(ZARQ_PROGRAM)) {
        CurlSession::Options o;
        o.agent = "probe agent 1.0";
        o.stallTimeoutSeconds = 5;
        o.helperProgram = helper;
        return o;
    }
    CurlRequest::Setup at(const QString& file) const {
        CurlRequest::Setup setup;
        setup.url = host.url(file).toUtf8();
        return setup;
    }
    TempHome home;
    QString root;
    UpdateHost host{home.folder("work")};
};

TEST_F(ChildTransferTest, TheBodyArrivesWholeAndThisProcessNeverLoadsLibcurl) {
    const QByteArray data = patternBytes(3 * 1024 * 1024 + 123); // many frames and pipe fills
    writeFile(root + "big.bin", data);
    CurlSession session(options());
    ASSERT_TRUE(session.valid());
    CurlRequest::Setup setup = at("big.bin");
    setup.headers = {"Pragma: no-cache"};
    CurlRequest request(session, setup);
    ASSERT_TRUE(request.open());
    EXPECT_EQ(request.status(), 200);
    EXPECT_EQ(request.contentLength(), data.size());
    qint64 end = 1;
    EXPECT_TRUE(readAll(request, &end) == data);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(request.errorCode(), 0);
    const QJsonObject headers = host.requests().value(0)["headers"].toObject();
    EXPECT_EQ(headers["User-Agent"].toString(), "probe agent 1.0");
    EXPECT_EQ(headers["Pragma"].toString(), "no-cache");
    EXPECT_FALSE(mapped("libcurl")) << "the transfer ran in this process";
}

TEST_F(ChildTransferTest, TheHostsFailuresComeBackAsCurlReportsThem) {
    writeFile(root + "a.bin", patternBytes(200000));
    CurlSession session(options());
    {
        CurlRequest missing(session, at("missing.txt"));
        ASSERT_TRUE(missing.open());
        EXPECT_EQ(missing.status(), 404);
    }
    {
        ASSERT_TRUE(host.control("fault=close&after=50000"));
        CurlRequest cut(session, at("a.bin"));
        ASSERT_TRUE(cut.open());
        qint64 end = 0;
        EXPECT_LT(readAll(cut, &end).size(), 200000);
        EXPECT_EQ(end, -1);
        EXPECT_EQ(cut.errorCode(), CURLE_PARTIAL_FILE);
        EXPECT_FALSE(cut.errorText().isEmpty());
    }
    host.stop();
    CurlRequest refused(session, at("a.bin"));
    EXPECT_FALSE(refused.open());
    EXPECT_EQ(refused.errorCode(), CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(refused.errorText().isEmpty());
}

// A helper that cannot start, ends without a word or answers something else fails the request
// with a reason; none of them hangs it.
TEST_F(ChildTransferTest, AHelperThatFailsFailsTheRequest) {
    struct Case {
        QString program;
        int code;
        const char* reason;
    };
    for (const Case& c : {Case{home.folder("none") + "missing-program", CURLE_FAILED_INIT,
                               "cannot start the transfer helper"},
                          Case{"/bin/true", CURLE_RECV_ERROR, "ended without an answer"},
                          // Prints its argument, which is no answer.
                          Case{"/bin/echo", CURLE_RECV_ERROR, "malformed reply"}}) {
        SCOPED_TRACE(c.program.toStdString());
        CurlSession session(options(c.program));
        CurlRequest request(session, at("a.bin"));
        EXPECT_FALSE(request.open());
        EXPECT_EQ(request.errorCode(), c.code);
        EXPECT_TRUE(request.errorText().contains(c.reason)) << request.errorText().toStdString();
    }
}

TEST_F(ChildTransferTest, ARequestLeftHalfReadEndsItsHelper) {
    writeFile(root + "big.bin", patternBytes(4 * 1024 * 1024));
    // The host sends a little and then nothing for a minute: the helper waits on the host,
    // not on us, so only ending it ends it.
    ASSERT_TRUE(host.control("fault=stall&after=65536&delay=60"));
    CurlSession::Options o = options();
    o.stallTimeoutSeconds = 60;
    CurlSession session(o);
    auto request = std::make_unique<CurlRequest>(session, at("big.bin"));
    ASSERT_TRUE(request->open());
    char block[4096];
    ASSERT_GT(request->read(block, sizeof block), 0);
    QElapsedTimer clock;
    clock.start();
    request.reset();
    EXPECT_LT(clock.elapsed(), 5000);
}

// Answers no real helper gives: each fails the request with a reason, none is taken as data.
TEST_F(ChildTransferTest, AnAnswerOutOfTheFrameRulesFailsTheRequest) {
    const auto frame = [](char kind, const QByteArray& payload) {
        const auto n = quint32(payload.size());
        return QByteArray(1, kind) + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) +
               payload;
    };
    QByteArray head, end, badEnd;
    QDataStream(&head, QIODevice::WriteOnly) << qint64(200) << qint64(3);
    QDataStream(&end, QIODevice::WriteOnly) << qint32(0) << QString() << qint64(200);
    badEnd = end.left(3);
    struct Case {
        const char* what;
        QByteArray reply;
        qint64 body; // bytes read before the failure; -1: open() fails
        const char* reason;
    };
    // Judged by its head alone: the payload it announces is never waited for.
    const QByteArray oversized = frame('D', QByteArray()).left(1) + QByteArray::fromHex("00040001");
    for (const Case& c :
         {Case{"a body before the head", frame('D', "abc") + frame('H', head), -1, "malformed"},
          Case{"a frame over the limit", frame('H', head) + oversized, 0, "malformed"},
          Case{"an unreadable end", frame('H', head) + frame('D', "abc") + frame('E', badEnd), 3,
               "malformed"},
          Case{"a frame cut short", frame('H', head) + frame('D', "abc").left(6), 0,
               "ended without an answer"},
          Case{"no end", frame('H', head) + frame('D', "abc"), 3, "ended without an answer"}}) {
        SCOPED_TRACE(c.what);
        qputenv("ZARQ_TEST_HELPER_REPLY", c.reply.toHex());
        CurlSession session(options(buildpaths::binary(FAKE_HELPER)));
        CurlRequest request(session, at("a.bin"));
        if (c.body < 0) {
            EXPECT_FALSE(request.open());
        } else {
            ASSERT_TRUE(request.open());
            qint64 end = 0;
            EXPECT_EQ(readAll(request, &end).size(), c.body);
            EXPECT_EQ(end, -1);
        }
        EXPECT_EQ(request.errorCode(), CURLE_RECV_ERROR);
        EXPECT_TRUE(request.errorText().contains(c.reason)) << request.errorText().toStdString();
    }
    // The same frames, well formed, are a transfer.
    qputenv("ZARQ_TEST_HELPER_REPLY",
            (frame('H', head) + frame('D', "abc") + frame('E', end)).toHex());
    CurlSession session(options(buildpaths::binary(FAKE_HELPER)));
    CurlRequest request(session, at("a.bin"));
    ASSERT_TRUE(request.open());
    EXPECT_EQ(request.contentLength(), 3);
    qint64 last = 1;
    EXPECT_EQ(readAll(request, &last), "abc");
    EXPECT_EQ(last, 0);
    qunsetenv("ZARQ_TEST_HELPER_REPLY");
}

} // namespace
