// Transfers carried out by the helper process (the built zarq with --transfer-helper), as the
// window program runs them, against the reference update host on 127.0.0.1.

#include "update/ChildTransfer.h"
#include "BuildPaths.h"
#include "UpdateHostFixture.h"
#include "update/CurlRequest.h"
#include "update/CurlSession.h"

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
    CurlSession session(options());
    auto request = std::make_unique<CurlRequest>(session, at("big.bin"));
    ASSERT_TRUE(request->open());
    char block[4096];
    ASSERT_GT(request->read(block, sizeof block), 0);
    QElapsedTimer clock;
    clock.start();
    request.reset(); // the helper, blocked on a full pipe, is ended rather than waited for
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace
