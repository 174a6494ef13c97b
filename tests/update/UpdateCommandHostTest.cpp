// `zarq --update` as a real process against the reference update host on 127.0.0.1: a run
// that fetches and places a listed file, and one whose listed file fails, each as printed by
// default and with --verbose.

#include "UpdateHostFixture.h"

#include <QRegularExpression>

using namespace updatetest;

namespace {

struct Outcome : ZarqOutcome {
    QList<int> numbers() const {
        static const QRegularExpression number(QStringLiteral("^zarq: update \\[(\\d+)\\] "));
        QList<int> list;
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = number.match(line);
            if (m.hasMatch())
                list.append(m.captured(1).toInt());
        }
        return list;
    }
};

// The messages a run prints: by default without the start banner and environment report
// (966 to 970) and with the connection closed once; with --verbose every one.
struct Printed {
    bool verbose;
    QList<int> placed; // the run that places a file
    QList<int> failed; // the run with a missing file
};

class UpdateCommandHostTest : public testing::TestWithParam<Printed> {
protected:
    void SetUp() override {
        root = home.folder("root");
        app = home.folder("app");
        ASSERT_TRUE(host.start(root));
    }
    // Runs zarq in the test's home, with `app` as its current directory.
    Outcome run(QStringList args, const QString& envUrl) {
        if (GetParam().verbose)
            args.append(QStringLiteral("--verbose"));
        Outcome outcome;
        static_cast<ZarqOutcome&>(outcome) = runZarq(app, args, envUrl);
        return outcome;
    }

    TempHome home;
    QString root, app;
    UpdateHost host{home.folder("work")};
};

TEST_P(UpdateCommandHostTest, ARunThatPlacesAFilePrintsWhatItDidAndEndsWith0) {
    writeFile(root + "update1.txt",
              "[files]\r\ncount=1\r\n[file1]\r\nurl=" + host.url("readme.txt").toUtf8() +
                  "\r\ntargetdir={APP}\\docs\r\n");
    writeFile(root + "readme.txt", "new readme");
    const Outcome out = run({"--update"}, host.url("update1.txt"));
    EXPECT_EQ(out.exitCode, 0) << out.lines.join('\n').toStdString();
    EXPECT_EQ(out.numbers(), GetParam().placed) << out.lines.join('\n').toStdString();
    EXPECT_TRUE(out.lines.contains("zarq: update [915] Download : " + host.url("readme.txt") +
                                   " (Status:3) (Error:0)"));
    // {APP} is the program's own folder; a "\" in a path reads as "/".
    EXPECT_EQ(readFile(app + "docs/readme.txt"), "new readme");
    EXPECT_EQ(home.stagingFiles(), QStringList());
    for (const QJsonObject& r : host.requests())
        EXPECT_EQ(r["headers"].toObject()["User-Agent"].toString(), "TErvan ZArq Client 1.0");
    EXPECT_EQ(host.requestedPaths(), (QStringList{"/update1.txt", "/readme.txt"}));
}

TEST_P(UpdateCommandHostTest, AFailedFileEndsWith1AndTheOtherFilesAreStillFetched) {
    writeFile(root + "update1.txt",
              "[files]\r\ncount=2\r\n[file1]\r\nurl=" + host.url("missing.bin").toUtf8() +
                  "\r\ntargetdir=" + app.toUtf8() + "\r\n[file2]\r\nurl=" +
                  host.url("b.txt").toUtf8() + "\r\ntargetdir=" + app.toUtf8() + "\r\n");
    writeFile(root + "b.txt", "b");
    const Outcome out = run({"--update"}, host.url("update1.txt"));
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_TRUE(out.lines.contains("zarq: update [946] Cannot download update file : " +
                                   host.url("missing.bin") + " (Status:2) (Error:0)"))
        << out.lines.join('\n').toStdString();
    EXPECT_EQ(out.numbers(), GetParam().failed) << out.lines.join('\n').toStdString();
    EXPECT_EQ(readFile(app + "b.txt"), "b");
    EXPECT_FALSE(QFile::exists(app + "missing.bin"));
}

const QList<int> kStart = {968, 966, 967, 969, 970};

INSTANTIATE_TEST_SUITE_P(
    Output, UpdateCommandHostTest,
    testing::Values(
        Printed{false,
                {963, 918, 921, 915, 926, 943, 971, 915, 948, 949},
                {963, 918, 921, 915, 926, 943, 971, 971, 915, 916, 946, 915, 948, 949}},
        Printed{true, kStart + QList<int>{963, 918, 921, 915, 926, 943, 971, 915, 948, 949, 949},
                kStart + QList<int>{963, 918, 921, 915, 926, 943, 971, 971, 915, 916, 946, 915, 948,
                                    949, 949}}),
    [](const testing::TestParamInfo<Printed>& info) {
        return std::string(info.param.verbose ? "Verbose" : "ByDefault");
    });

} // namespace
