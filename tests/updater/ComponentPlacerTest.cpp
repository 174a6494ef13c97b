/*
 * Runs ComponentPlacer on staged files and checks what reaches the application folder and what the
 * updater log records. Each placer gets a log, the application folder, a temporary folder and the
 * path of the program to restart, then one place() call per component with the staging and
 * application folders. A parameterised table covers the kinds a name selects: "_NEW" copies, lists
 * with numbered FILE and TARGET entries, cabinets, files to expand, patches, and names that would
 * leave their folder. Separate tests bound list nesting, entry counts and list size, follow
 * symbolic links, check permission bits and run a program component.
 */
#include "updater/ComponentPlacer.h"
#include "BuildPaths.h"
#include "platform/ReplacingFile.h"
#include "update/install/SzddWriter.h"
#include "updater/UpdaterLog.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/CabinetBytes.h"
#include "support/TestFiles.h"
#include "updater/UpdaterLogLines.h"

using testfiles::filesBelow;
using testfiles::readFile;
using testfiles::writeFile;
using zarq::ComponentPlacer;
using zarq::ReplacingFile;
using zarq::UpdaterLog;

namespace {

// One placing run: staged files, files already in the application folder, the components
// listed; then what the application folder holds and what the log says. In the expected log
// lines "{S}" stands for the staging folder, "{D}" for the application folder and "{T}" for the
// temporary folder (each with its "/").
struct PlaceCase {
    // Only gives the generated test its name.
    const char* name;
    QList<QPair<QString, QByteArray>> staged;
    QList<QPair<QString, QByteArray>> installed;
    QStringList components;
    // The space-separated listing filesBelow returns for the application folder; empty when
    // nothing landed.
    QString expectedFiles;
    QList<QPair<QString, QByteArray>> expectedContents;
    // Log texts in order, with the placeholders filled in by expand() before the comparison.
    QStringList expectedLog;
};

class PlacingRules : public testing::TestWithParam<PlaceCase> {
protected:
    // Both folder strings end in "/" because the log lines join names straight onto them
    // ("{S}client.exe_NEW"). The blank in "my app" keeps paths with spaces under test. The
    // temporary folder is not made here, so the check after placing expects it to be absent.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        stage = root.filePath(QStringLiteral("stage")) + QLatin1Char('/');
        app = root.filePath(QStringLiteral("my app")) + QLatin1Char('/');
        QDir().mkpath(stage);
        QDir().mkpath(app);
    }
    QString expand(QString text) const {
        // Replaces every occurrence, so a log line may name several folders; {T} uses the same
        // "tmp" path the placer is given.
        return text.replace(QStringLiteral("{S}"), stage)
            .replace(QStringLiteral("{D}"), app)
            .replace(QStringLiteral("{T}"),
                     root.filePath(QStringLiteral("tmp")) + QLatin1Char('/'));
    }
    QTemporaryDir root;
    QString stage;
    QString app;
};

TEST_P(PlacingRules, PlaceTheComponents) {
    const PlaceCase& c = GetParam();
    for (const auto& [name, bytes] : c.staged)
        writeFile(stage + name, bytes);
    for (const auto& [name, bytes] : c.installed)
        writeFile(app + name, bytes);
    const QString logPath = root.filePath(QStringLiteral("UPDATE.LOG"));
    const UpdaterLog log(logPath, true);
    // The last argument is the program the updater restarts; PermissionBits shows that a file
    // placed at that path is made executable.
    ComponentPlacer placer(log, app, root.filePath(QStringLiteral("tmp")), app + "zarq");
    // place() can pause through sleep, as the program test counts; a no-op keeps the table from
    // waiting.
    placer.sleep = [](int) {};
    // Components are placed in list order, which fixes the order of the log lines.
    for (const QString& component : c.components)
        placer.place(component, stage, app);

    EXPECT_EQ(filesBelow(app), c.expectedFiles);
    for (const auto& [name, bytes] : c.expectedContents)
        EXPECT_EQ(readFile(app + name), bytes) << name.toStdString();
    QStringList expectedLog;
    for (const QString& line : c.expectedLog)
        expectedLog << expand(line);
    // Joining both lists gives a failure message that shows the whole log at once.
    EXPECT_EQ(updaterLogTexts(logPath).join(QLatin1Char('\n')),
              expectedLog.join(QLatin1Char('\n')));
    // Nothing lands beside the two folders.
    QStringList beside =
        QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    beside.removeAll(QStringLiteral("UPDATE.LOG"));
    // entryList sorts by name, so "my app" comes before "stage". A temporary folder or an
    // extracted file left in the root would break the match.
    EXPECT_EQ(beside.join(QLatin1Char(' ')), QStringLiteral("my app stage"));
}

// In the case-blind row, "other_NEW" is asked for but only "other_new" is staged, so nothing is
// placed or logged. "a_NEW_NEW" goes to expansion and logs its failure. In the refusal row,
// "sub/x_NEW" passes the name check but its copy fails because the application folder has no
// "sub". In the list rows, backslashes become "/" and each entry is judged alone: a refused target
// does not stop later entries. In the cabinet row, "..\out" is refused while "sub\c.txt" lands in
// a subfolder. The lower-case "bad.cab" is still taken as a cabinet.
INSTANTIATE_TEST_SUITE_P(
    Rules, PlacingRules,
    testing::Values(
        PlaceCase{"copy_in_order",
                  {{"client.exe_NEW", "new client"}, {"readme.txt_NEW", "new readme"}},
                  {{"client.exe", "old client"}},
                  {"client.exe_NEW", "readme.txt_NEW"},
                  "client.exe readme.txt",
                  {{"client.exe", "new client"}, {"readme.txt", "new readme"}},
                  {"Upd copying file : {S}client.exe_NEW to {D}client.exe",
                   "Upd copying file : {S}readme.txt_NEW to {D}readme.txt"}},
        PlaceCase{"missing_staged_file_is_skipped_silently",
                  {},
                  {{"client.exe", "old"}},
                  {"client.exe_NEW"},
                  "client.exe",
                  {{"client.exe", "old"}},
                  {}},
        // The rule matches without regard to case; the staged file is the one named.
        PlaceCase{"case_blind_rule_exact_staged_name",
                  {{"Zarq_new", "z"}, {"other_new", "o"}},
                  {},
                  {"Zarq_new", "other_NEW", "a_NEW_NEW"},
                  "Zarq",
                  {{"Zarq", "z"}},
                  {"Upd copying file : {S}Zarq_NEW to {D}Zarq", "Upd lzexpand a_NEW_NEW {D}",
                   "Upd lzexpand dest. filename a_NEW_NEW",
                   "Upd lzexpand failed : no such file: {S}a_NEW_NEW"}},
        PlaceCase{"names_leaving_their_folder_are_refused",
                  {{"sub/x_NEW", "inside"}, {"_NEW", "no name"}},
                  {},
                  {"../evil_NEW", "/etc/passwd_NEW", "sub/../../e_NEW", "sub/x_NEW", "_NEW"},
                  "",
                  {},
                  {"Upd refused name : ../evil_NEW", "Upd refused name : /etc/passwd_NEW",
                   "Upd refused name : sub/../../e_NEW",
                   "Upd copying file : {S}sub/x_NEW to {D}sub/x",
                   "Upd copy error {S}sub/x_NEW to {D}sub/x", "Upd refused name : _NEW"}},
        PlaceCase{"list_file",
                  {{"pack.INF", "[Files]\r\nCount=4\r\nFile1=a.txt_NEW\r\nTarget1={APP}\\sub\r\n"
                                "FILE2=b.txt_NEW\r\nTARGET2=/etc\r\nFILE3=..\\c.txt_NEW\r\n"
                                "TARGET3={APP}\r\nFILE4=d.txt_NEW\r\nTARGET4=sub\\..\\..\r\n"},
                   {"a.txt_NEW", "a"},
                   {"b.txt_NEW", "b"},
                   {"d.txt_NEW", "d"}},
                  {{"sub/keep", "k"}},
                  {"pack.INF"},
                  "sub/a.txt sub/keep",
                  {{"sub/a.txt", "a"}},
                  {"Upd inf file: {S}pack.INF", "upd inf 1 : a.txt_NEW {D}./sub",
                   "Upd copying file : {S}a.txt_NEW to {D}./sub/a.txt",
                   "upd inf 2 : b.txt_NEW /etc", "Upd refused name : b.txt_NEW",
                   "upd inf 3 : ../c.txt_NEW {D}.", "Upd refused name : ../c.txt_NEW",
                   "upd inf 4 : d.txt_NEW sub/../..", "Upd refused name : d.txt_NEW"}},
        // Folders beside the application and temporary folders whose names merely begin with
        // theirs ("my app2", "tmp-old") are outside them.
        PlaceCase{"folders_beside_with_the_same_beginning_are_refused",
                  {{"pack.INF", "[Files]\r\nCount=2\r\nFile1=a.txt_NEW\r\n"
                                "Target1={APP}\\..\\my app2\r\nFile2=b.txt_NEW\r\n"
                                "Target2={TMP}\\..\\tmp-old\r\n"},
                   {"a.txt_NEW", "a"},
                   {"b.txt_NEW", "b"}},
                  {},
                  {"pack.INF"},
                  "",
                  {},
                  {"Upd inf file: {S}pack.INF", "upd inf 1 : a.txt_NEW {D}./../my app2",
                   "Upd refused name : a.txt_NEW", "upd inf 2 : b.txt_NEW {T}./../tmp-old",
                   "Upd refused name : b.txt_NEW"}},
        // The system would end these names at the NUL: the first would run the list itself,
        // the second would place the file in another folder than the one checked.
        PlaceCase{"names_holding_a_nul_are_refused",
                  {{"pack.INF", QByteArrayLiteral("[FILES]\nCOUNT=2\nFILE1=pack.INF\0.exe\n"
                                                  "TARGET1={APP}\nFILE2=a.txt_NEW\n"
                                                  "TARGET2={APP}\\sub\0\\..\n")},
                   {"a.txt_NEW", "a"}},
                  {{"sub/keep", "k"}},
                  {"pack.INF"},
                  "sub/keep",
                  {},
                  {"Upd inf file: {S}pack.INF", "upd inf 1 : pack.INF\\0.exe {D}.",
                   "Upd refused name : pack.INF\\0.exe", "upd inf 2 : a.txt_NEW {D}./sub\\0/..",
                   "Upd refused name : a.txt_NEW"}},
        PlaceCase{"cabinet",
                  {{"pack.CAB", testcab::craftCabinet({{"sub\\c.txt", "cab"}, {"..\\out", "x"}})},
                   {"bad.cab", "not a cabinet"}},
                  {},
                  {"pack.CAB", "bad.cab"},
                  "sub/c.txt",
                  {{"sub/c.txt", "cab"}},
                  {"Upd cab extract pack.CAB {D}", "Upd refused name : ../out",
                   "Upd cab extract bad.cab {D}", "Upd cabextract failed"}},
        PlaceCase{"lz_and_plain_files",
                  {{"data.dl_", zarq::SzddWriter::compress("library bytes", 'l')},
                   {"notes.txt", "plain"}},
                  {{"data.dll", "old library"}},
                  {"data.dl_", "notes.txt"},
                  "data.dll notes.txt",
                  {{"data.dll", "library bytes"}, {"notes.txt", "plain"}},
                  {"Upd lzexpand data.dl_ {D}", "Upd lzexpand dest. filename data.dll",
                   "Upd lzexpand notes.txt {D}", "Upd lzexpand dest. filename notes.txt"}},
        PlaceCase{"patch_without_patcher",
                  {{"zarq.PAT", "patch"}},
                  {},
                  {"zarq.PAT"},
                  "",
                  {},
                  {"Upd patch zarq.PAT : no {D}patcher.exe"}}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// A list that names itself must stop with the nesting message as its last log line instead of
// reading itself without end.
TEST(ComponentPlacerTest, AListFileThatNamesItselfEnds) {
    QTemporaryDir root;
    const QString stage = root.filePath(QStringLiteral("s/"));
    const QString app = root.filePath(QStringLiteral("a/"));
    QDir().mkpath(app);
    writeFile(stage + "loop.inf", "[FILES]\nCOUNT=1\nFILE1=loop.inf\nTARGET1={APP}\n");
    const UpdaterLog log(root.filePath(QStringLiteral("log")), true);
    ComponentPlacer(log, app, root.filePath(QStringLiteral("t")), QString())
        .place("loop.inf", stage, app);
    const QStringList texts = updaterLogTexts(root.filePath(QStringLiteral("log")));
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last(), "Upd inf nested too deeply: " + stage + "loop.inf");
}

TEST(ComponentPlacerTest, AFolderThatLinksElsewhereIsOutsideTheApplicationFolder) {
    // app/sub is a symbolic link to a folder beside it: by name inside, in fact outside.
    QTemporaryDir root;
    const QString stage = root.filePath(QStringLiteral("s/"));
    const QString app = root.filePath(QStringLiteral("a/"));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(app);
    QDir().mkpath(elsewhere);
    // app/sub becomes a symbolic link to a sibling folder, so a path through "sub" is inside the
    // application folder by name only.
    ASSERT_TRUE(QFile::link(elsewhere, app + "sub"));
    writeFile(stage + "a.txt_NEW", "a");
    writeFile(stage + "sub/b.txt_NEW", "b");
    writeFile(stage + "pack.inf", "[FILES]\nCOUNT=1\nFILE1=a.txt_NEW\nTARGET1={APP}\\sub\n");
    const UpdaterLog log(root.filePath(QStringLiteral("log")), true);
    ComponentPlacer placer(log, app, root.filePath(QStringLiteral("t")), QString());
    placer.place("pack.inf", stage, app);      // a list's target folder
    // Both routes through the link, a list target and a component's own subfolder, must be
    // refused, and elsewhere must stay empty.
    placer.place("sub/b.txt_NEW", stage, app); // a component's own folder
    const QStringList texts = updaterLogTexts(root.filePath(QStringLiteral("log")));
    EXPECT_EQ(texts.filter("Upd refused name : ").join('|'),
              "Upd refused name : a.txt_NEW|Upd refused name : sub/b.txt_NEW");
    EXPECT_EQ(filesBelow(elsewhere), QString());
}

TEST(ComponentPlacerTest, AListIsNotReadAgainInsideItself) {
    QTemporaryDir root;
    const QString stage = root.filePath(QStringLiteral("s/"));
    const QString app = root.filePath(QStringLiteral("a/"));
    QDir().mkpath(app);
    // Eight entries naming the list: read again at each level, eight levels deep, that would be
    // millions of readings.
    QByteArray list = "[FILES]\nCOUNT=9\nFILE9=a.txt_NEW\nTARGET9={APP}\n";
    // Entries 1 to 8 name the list and entry 9 is the real file. Read again at every level, eight
    // levels deep, that would be 8^8 = 16,777,216 readings. The expected counts are 9 "Upd inf
    // file:" lines (the outer read plus 8 attempts), each attempt stopped by the nesting message,
    // while entry 9 is still placed.
    for (int i = 1; i <= 8; ++i)
        list += "FILE" + QByteArray::number(i) + "=loop.inf\n";
    writeFile(stage + "loop.inf", list);
    writeFile(stage + "a.txt_NEW", "new a");
    const UpdaterLog log(root.filePath(QStringLiteral("log")), true);
    ComponentPlacer(log, app, root.filePath(QStringLiteral("t")), QString())
        .place("loop.inf", stage, app);
    const QStringList texts = updaterLogTexts(root.filePath(QStringLiteral("log")));
    EXPECT_EQ(texts.filter("Upd inf file: ").size(), 9);
    EXPECT_EQ(texts.filter("Upd inf nested too deeply: " + stage + "loop.inf").size(), 8);
    EXPECT_EQ(readFile(app + "a.txt"), "new a");
}

TEST(ComponentPlacerTest, AHugeCountStopsAtTheLargestList) {
    QTemporaryDir root;
    const QString stage = root.filePath(QStringLiteral("s/"));
    const QString app = root.filePath(QStringLiteral("a/"));
    QDir().mkpath(app);
    // COUNT is the largest int and only FILE1 exists. Entries are still numbered and logged up to
    // 65535, where the loop stops, so the run ends and a.txt is placed from entry 1.
    writeFile(stage + "big.inf", "[FILES]\nCOUNT=2147483647\nFILE1=a.txt_NEW\nTARGET1={APP}\n");
    writeFile(stage + "a.txt_NEW", "new a");
    const UpdaterLog log(root.filePath(QStringLiteral("log")), true);
    ComponentPlacer(log, app, root.filePath(QStringLiteral("t")), QString())
        .place("big.inf", stage, app);
    EXPECT_EQ(readFile(app + "a.txt"), "new a");
    const QStringList entries =
        updaterLogTexts(root.filePath(QStringLiteral("log"))).filter(QStringLiteral("upd inf "));
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_TRUE(entries.last().startsWith(QStringLiteral("upd inf 65535 : ")))
        << entries.last().toStdString();
}

TEST(ComponentPlacerTest, TheListsOfOneRestartShareOneBoundAndALargeListIsRefused) {
    QTemporaryDir root;
    const QString stage = root.filePath(QStringLiteral("s/"));
    const QString app = root.filePath(QStringLiteral("a/"));
    QDir().mkpath(app);
    // The outer list takes all 65,535 entries: the list it names gets none.
    writeFile(stage + "outer.inf", "[FILES]\nCOUNT=65535\nFILE1=inner.inf\nTARGET1={APP}\n");
    writeFile(stage + "inner.inf", "[FILES]\nCOUNT=65535\nFILE1=a.txt_NEW\nTARGET1={APP}\n");
    writeFile(stage + "a.txt_NEW", "new a");
    // Just over 1 MiB: refused unread.
    writeFile(stage + "large.inf",
              "[FILES]\nCOUNT=1\nFILE1=a.txt_NEW\nTARGET1={APP}\n;" + QByteArray(1024 * 1024, 'x'));
    const UpdaterLog log(root.filePath(QStringLiteral("log")), true);
    ComponentPlacer placer(log, app, root.filePath(QStringLiteral("t")), QString());
    placer.place("outer.inf", stage, app);
    placer.place("large.inf", stage, app);
    const QStringList texts = updaterLogTexts(root.filePath(QStringLiteral("log")));
    EXPECT_TRUE(texts.contains("Upd inf too many entries: " + stage + "inner.inf"));
    EXPECT_TRUE(texts.contains("Upd inf file too large: " + stage + "large.inf"));
    EXPECT_EQ(texts.filter(QStringLiteral("upd inf ")).size(), 65535);
    EXPECT_FALSE(QFile::exists(app + "a.txt"));
}

TEST(ComponentPlacerTest, PermissionBits) {
    QTemporaryDir root;
    const QString stage = root.filePath(QStringLiteral("s/"));
    const QString app = root.filePath(QStringLiteral("a/"));
    // Every staged file is set to 0600, so none of the expected modes can come from the staged
    // bits.
    auto staged = [&](const QString& name, const QByteArray& bytes, int mode) {
        writeFile(stage + name, bytes);
        ::chmod(QFile::encodeName(stage + name).constData(), static_cast<mode_t>(mode));
    };
    staged("zarq_NEW", "#!/bin/sh\n", 0600); // the program restarted: executable
    staged("old_NEW", "replacement", 0600);  // replaces a file: keeps its bits
    staged("tool_NEW",
           QByteArray("\x7f"
                      "ELF",
                      4),
           0600);                       // an ELF program: executable
    staged("readme_NEW", "text", 0600); // a new file: the user's usual bits, not the staged
    writeFile(app + "old", "old");
    ::chmod(QFile::encodeName(app + "old").constData(), 0755);

    // An empty path with logging off, since this test checks only modes and contents.
    const UpdaterLog log(QString(), false);
    ComponentPlacer placer(log, app, root.filePath(QStringLiteral("t")), app + "zarq");
    // With umask 027 a new file gets 0666 & ~027 = 0640, and an executable one adds owner execute:
    // 0740. The file replacing "old" keeps its 0755. The umask is process-wide, so it is restored
    // right after placing.
    const mode_t before = ::umask(027);
    for (const char* name : {"zarq_NEW", "old_NEW", "tool_NEW", "readme_NEW"})
        placer.place(QLatin1String(name), stage, app);
    ::umask(before);
    EXPECT_EQ(ReplacingFile::modeOf(app + "zarq"), 0740);
    EXPECT_EQ(ReplacingFile::modeOf(app + "old"), 0755);
    EXPECT_EQ(readFile(app + "old"), QByteArray("replacement"));
    EXPECT_EQ(ReplacingFile::modeOf(app + "tool"), 0740);
    EXPECT_EQ(ReplacingFile::modeOf(app + "readme"), 0640);
}

TEST(ComponentPlacerTest, AProgramComponentRunsAndIsWaitedFor) {
    QTemporaryDir root;
    const QString stage = root.filePath(QStringLiteral("s/"));
    const QString app = root.filePath(QStringLiteral("a/"));
    QDir().mkpath(app);
    // The probe program is staged as setup.EXE with mode 0600, without an execute bit, and is
    // still expected to run.
    writeFile(stage + "setup.EXE", readFile(buildpaths::binary(ZARQ_PROCESS_PROBE)));
    ::chmod(QFile::encodeName(stage + "setup.EXE").constData(), 0600);
    const QString out = root.filePath(QStringLiteral("probe.out"));
    // Tells the probe where to write its report; it is removed again after place() so later tests
    // are not affected.
    qputenv("ZARQ_PROBE_OUT", QFile::encodeName(out));
    const UpdaterLog log(root.filePath(QStringLiteral("log")), true);
    ComponentPlacer placer(log, app, root.filePath(QStringLiteral("t")), QString());
    int slept = 0;
    // The pauses are added up instead of slept; a run is expected to ask for 500 ms in all.
    placer.sleep = [&](int ms) { slept += ms; };
    placer.place("setup.EXE", stage, app);
    qunsetenv("ZARQ_PROBE_OUT");
    // Waited for: its report is complete when place() returns.
    EXPECT_TRUE(readFile(out).endsWith("end\n"));
    // The probe's standard output was /dev/null, so the program runs without the updater's
    // streams.
    EXPECT_TRUE(readFile(out).contains("fd1=/dev/null"));
    EXPECT_EQ(slept, 500);
    EXPECT_EQ(updaterLogTexts(root.filePath(QStringLiteral("log"))),
              QStringList{"Upd execute setup.EXE " + app});
}

} // namespace
