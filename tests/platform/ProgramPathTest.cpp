/*
 * Tests how ProgramPath picks the launcher, the desktop companion and the application folder. It
 * uses small executables made in temporary folders and the launcher environment variable, which a
 * scoped helper sets and then unsets. Each expectation is compared with the test binary's own path
 * or folder when no usable launcher is given.
 */
#include "platform/ProgramPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zarq::ProgramPath;

namespace {

// Creates the parent folders, writes a one-line script and leaves only owner read, write and
// execute. A failed open returns only from this helper.
void makeExecutable(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A null value unsets the variable while an empty one sets it empty, keeping those two cases
// apart. The destructor always unsets it rather than restoring an earlier value.
class LauncherVariable {
public:
    explicit LauncherVariable(const QByteArray& value) {
        if (value.isNull())
            qunsetenv(ProgramPath::kLauncherVariable);
        else
            qputenv(ProgramPath::kLauncherVariable, value);
    }
    ~LauncherVariable() { qunsetenv(ProgramPath::kLauncherVariable); }
};

} // namespace

TEST(ProgramPath, LauncherIsTakenFromTheEnvironmentOnlyWhenItNamesAnExecutable) {
    QTemporaryDir dir;
    const QString launcher = dir.filePath(QStringLiteral("bin/zarq"));
    makeExecutable(launcher);
    const QString plainFile = dir.filePath(QStringLiteral("notes.txt"));
    QFile(plainFile).open(QIODevice::WriteOnly);
    const QString self = QCoreApplication::applicationFilePath();

    // Only an absolute path to an existing executable file is taken. Every other value gives back
    // the test binary's own path.
    const struct {
        QByteArray variable;
        QString expected;
    } cases[] = {
        {QByteArray(), self},                                  // not started through the launcher
        {QByteArray(""), self},                                // empty
        {QByteArray("bin/zarq"), self},                        // relative
        {dir.filePath(QStringLiteral("gone")).toUtf8(), self}, // missing
        {plainFile.toUtf8(), self},                            // not executable
        {launcher.toUtf8(), launcher},
    };
    for (const auto& c : cases) {
        LauncherVariable v(c.variable);
        EXPECT_EQ(ProgramPath::launcher(), c.expected) << c.variable.constData();
    }
}

TEST(ProgramPath, DesktopCompanionIsBesideTheLauncherOrInLibexec) {
    QTemporaryDir buildTree, prefix, bare;
    makeExecutable(buildTree.filePath(QStringLiteral("zarq")));
    makeExecutable(buildTree.filePath(QStringLiteral("zarq-desktop")));
    makeExecutable(prefix.filePath(QStringLiteral("bin/zarq")));
    makeExecutable(prefix.filePath(QStringLiteral("libexec/zarq/zarq-desktop")));
    makeExecutable(bare.filePath(QStringLiteral("zarq")));

    // The companion is found beside the launcher, as in a build tree, or under ../libexec/zarq
    // relative to a bin folder. It comes back as a canonical path, or empty when neither place has
    // it.
    EXPECT_EQ(ProgramPath::desktopCompanion(buildTree.filePath(QStringLiteral("zarq"))),
              QFileInfo(buildTree.filePath(QStringLiteral("zarq-desktop"))).canonicalFilePath());
    EXPECT_EQ(ProgramPath::desktopCompanion(prefix.filePath(QStringLiteral("bin/zarq"))),
              QFileInfo(prefix.filePath(QStringLiteral("libexec/zarq/zarq-desktop")))
                  .canonicalFilePath());
    EXPECT_EQ(ProgramPath::desktopCompanion(bare.filePath(QStringLiteral("zarq"))), QString());
}

// The application folder is the launcher's (links resolved), wherever the current folder is.
TEST(ProgramPath, FolderIsTheLaunchersNeverTheCurrentFolder) {
    QTemporaryDir dir, elsewhere;
    const QString launcher = dir.filePath(QStringLiteral("real/zarq"));
    makeExecutable(launcher);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real")), link));
    const QString previous = QDir::currentPath();
    // The current folder is moved elsewhere, so a result taken from it would not match.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    {
        LauncherVariable v(QFile::encodeName(link + QStringLiteral("/zarq")));
        // The launcher path runs through a symbolic link, yet the result is the real folder.
        EXPECT_EQ(ProgramPath::folder(),
                  QFileInfo(dir.filePath(QStringLiteral("real"))).canonicalFilePath());
    }
    // Once v's scope has ended the variable is unset, so the folder is the test binary's own.
    EXPECT_EQ(ProgramPath::folder(), QCoreApplication::applicationDirPath());
    QDir::setCurrent(previous);
}
