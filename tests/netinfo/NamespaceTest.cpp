// Runs the zarq program inside a network namespace made for the test, where the test
// decides what the kernel reports. Only addresses and routes are configured: no packet is
// sent. Needs root and `ip netns`; skips itself otherwise.
#include "BuildPaths.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Collected outcome of one run() call. exitCode stays -1 when the program could not start, did not
// finish in time, or ended by a signal. A check against 0 therefore fails in all of those cases.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program directly, with no shell in between. It waits up to 30 s for the start and 60
// s for the end. On either timeout it kills the process and waits a little more so it is reaped.
// It then returns only an error text that names the whole command line.
Result run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    Result r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("could not run %1 %2").arg(program, arguments.join(u' '));
        return r;
    }
    // QProcess's exit code means something only after a normal exit, so a crash or signal is
    // turned into -1 here.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class NetworkNamespace : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make a network namespace";
        if (QStringLiteral(ZARQ_PROGRAM).isEmpty() ||
            !QFileInfo::exists(buildpaths::binary(ZARQ_PROGRAM)))
            GTEST_SKIP() << "the zarq program is not built";
        if (run(u"ip"_s, {u"netns"_s, u"list"_s}).exitCode != 0)
            GTEST_SKIP() << "`ip netns` is not available";

        // The pid plus a random number keeps parallel runs, and namespaces left behind by a killed
        // run, from sharing a name. For example, pid 4321 and draw 57 give "zarqtest4321x57".
        m_name = QStringLiteral("zarqtest%1x%2")
                     .arg(::getpid())
                     .arg(QRandomGenerator::global()->bounded(1000000));
        // Set before the namespace is added, so TearDown removes the folder whatever step fails
        // later.
        m_etc = u"/etc/netns/"_s + m_name;
        ASSERT_EQ(ip({u"netns"_s, u"add"_s, m_name}).exitCode, 0);
        // Set only once `ip netns add` succeeded, so TearDown deletes only a namespace this test
        // made.
        m_made = true;
        // Both ends of the pair stay inside the namespace. zq1 gets no address, which the report
        // test expects to see as 0.0.0.0.
        inside({u"ip"_s, u"link"_s, u"add"_s, u"zq0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s,
                u"zq1"_s});
        inside({u"ip"_s, u"link"_s, u"set"_s, u"zq0"_s, u"up"_s});
        inside({u"ip"_s, u"addr"_s, u"add"_s, u"192.0.2.10/24"_s, u"dev"_s, u"zq0"_s});
        inside({u"ip"_s, u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s,
                u"zq0"_s});

        // `ip netns exec` shows this file as /etc/resolv.conf inside the namespace.
        ASSERT_TRUE(QDir().mkpath(m_etc));
        // The QFile closes when SetUp returns, so the nameservers are on disk before any test body
        // runs.
        QFile resolv(m_etc + u"/resolv.conf"_s);
        ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
        resolv.write("# test namespace\nnameserver 198.51.100.53\nnameserver 203.0.113.53\n");
    }

    void TearDown() override {
        // Always, also after a failure: nothing of the test may stay on the machine.
        if (m_made) {
            // EXPECT rather than ASSERT, so the folder below is still removed when the delete
            // fails. Deleting the namespace also takes the veth pairs inside it away.
            EXPECT_EQ(ip({u"netns"_s, u"delete"_s, m_name}).exitCode, 0);
        }
        if (!m_etc.isEmpty() && QFileInfo::exists(m_etc)) {
            EXPECT_TRUE(QDir(m_etc).removeRecursively());
        }
    }

    Result ip(const QStringList& arguments) { return run(u"ip"_s, arguments); }

    // Runs a command inside the namespace; a failing set-up command fails the test.
    void inside(const QStringList& command) {
        // ip netns exec runs the command inside the namespace. The ASSERT returns only from this
        // helper: the failure is recorded, but the calling test goes on to its next step.
        const Result r = ip(QStringList{u"netns"_s, u"exec"_s, m_name} + command);
        ASSERT_EQ(r.exitCode, 0) << command.join(u' ').toStdString() << ": " << r.err.toStdString();
    }

    // Runs the built program inside the namespace with one option. The test sees the exit code and
    // output that `ip netns exec` reports for it.
    Result zarq(const QString& option) {
        return ip({u"netns"_s, u"exec"_s, m_name, buildpaths::binary(ZARQ_PROGRAM), option});
    }

    // Read from inside the namespace, because zq0 and zq1 exist only there. trimmed() drops the
    // file's trailing newline.
    QString sysfs(const QString& interface, const QString& file) {
        const Result r = ip({u"netns"_s, u"exec"_s, m_name, u"cat"_s,
                             u"/sys/class/net/"_s + interface + u'/' + file});
        return r.out.trimmed();
    }

    QString m_name;
    QString m_etc;
    bool m_made = false;
};

// With the fixture's setup the default route leaves through zq0, so its single address is printed
// on one line.
TEST_F(NetworkNamespace, LanAddressIsTheDefaultRouteAdaptersAddress) {
    const Result r = zarq(u"--lan-address"_s);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"192.0.2.10\n"_s);
}

TEST_F(NetworkNamespace, LanAddressIsFoundWhateverTheInterfaceIsCalled) {
    // The interface name travels inside a quoted query literal; quotes and backslashes in it
    // must not end or bend that literal.
    const QString names[] = {u"q'x"_s, u"a\\b"_s, u"x\\"_s};
    int n = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString peer = QStringLiteral("zqp%1").arg(n);
        const QString address = QStringLiteral("198.51.100.%1").arg(10 + n);
        ++n;
        inside(
            {u"ip"_s, u"link"_s, u"add"_s, name, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, peer});
        inside({u"ip"_s, u"link"_s, u"set"_s, name, u"up"_s});
        inside({u"ip"_s, u"addr"_s, u"add"_s, address + u"/24"_s, u"dev"_s, name});
        inside({u"ip"_s, u"route"_s, u"replace"_s, u"default"_s, u"via"_s, u"198.51.100.1"_s,
                u"dev"_s, name});
        const Result r = zarq(u"--lan-address"_s);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, address + u'\n');
        // Deleting the link also drops its default route, so the next name starts without one.
        inside({u"ip"_s, u"link"_s, u"del"_s, name});
    }
}

TEST_F(NetworkNamespace, SecondAddressIsJoinedWithABar) {
    // A second address on the default route's adapter. The expected output lists both addresses in
    // the order they were added, joined by '|'.
    inside({u"ip"_s, u"addr"_s, u"add"_s, u"192.0.2.11/24"_s, u"dev"_s, u"zq0"_s});
    const Result r = zarq(u"--lan-address"_s);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"192.0.2.10|192.0.2.11\n"_s);
}

TEST_F(NetworkNamespace, WithoutDefaultRouteThereIsNoLanAddress) {
    // Even with no default route the program exits 0; it just prints an empty line.
    inside({u"ip"_s, u"route"_s, u"del"_s, u"default"_s});
    const Result r = zarq(u"--lan-address"_s);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"\n"_s);
}

TEST_F(NetworkNamespace, ReportShowsTheAdapterItsGatewayAndTheDnsServers) {
    const Result r = zarq(u"--network-report"_s);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The kernel writes the MAC in lowercase hex, while the report's MAC is compared in upper
    // case. Six two-digit groups and five colons make 17 characters.
    const QString mac = sysfs(u"zq0"_s, u"address"_s).toUpper();
    ASSERT_EQ(mac.size(), 17);
    EXPECT_TRUE(r.out.contains(u"网卡名称: zq0\n网卡MAC: "_s + mac +
                               u"\nIP地址:    192.0.2.10/255.255.255.0\n"
                               u"网关:    192.0.2.1/255.255.255.255\n\n"_s))
        << r.out.toStdString();
    const QString peerMac = sysfs(u"zq1"_s, u"address"_s).toUpper();
    EXPECT_TRUE(r.out.contains(u"网卡名称: zq1\n网卡MAC: "_s + peerMac +
                               u"\nIP地址:    0.0.0.0/0.0.0.0\n\n"_s))
        << r.out.toStdString();
    // The loopback adapter is never listed.
    EXPECT_FALSE(r.out.contains(u"网卡名称: lo"_s));
    // The DNS lines come last, after a blank line, in the order resolv.conf gives them.
    EXPECT_TRUE(r.out.endsWith(u"\n\nDNS 1: 198.51.100.53\nDNS 2: 203.0.113.53\n"_s))
        << r.out.toStdString();
}

TEST_F(NetworkNamespace, ReportListsEveryAdapterHoweverMany) {
    // Far more adapters than a fixed 5120-byte table could hold.
    constexpr int pairs = 20;
    for (int n = 0; n < pairs; ++n) {
        inside({u"ip"_s, u"link"_s, u"add"_s, QStringLiteral("zqa%1").arg(n), u"type"_s, u"veth"_s,
                u"peer"_s, u"name"_s, QStringLiteral("zqb%1").arg(n)});
    }
    const Result r = zarq(u"--network-report"_s);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // zq0 and zq1 plus two per pair: with 20 pairs that is 42 blocks. Loopback is not counted,
    // since the report leaves it out.
    EXPECT_EQ(r.out.count(u"网卡名称: "_s), 2 + 2 * pairs);
    for (int n = 0; n < pairs; ++n) {
        EXPECT_TRUE(r.out.contains(QStringLiteral("网卡名称: zqa%1\n").arg(n)));
        EXPECT_TRUE(r.out.contains(QStringLiteral("网卡名称: zqb%1\n").arg(n)));
    }
    EXPECT_TRUE(r.out.contains(u"DNS 1: 198.51.100.53\n"_s));
}

} // namespace
