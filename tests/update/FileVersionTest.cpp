/*
 * Checks that FileVersion::read finds the version note in ELF files. The test binary itself must
 * carry the project version. Hand-built images in each width and byte order must yield the version
 * note even when another owner's note comes before it. Files without such a note, and truncated,
 * non-ELF or empty files, must read with High and Low both -1. writeFile puts each case's bytes
 * into the temporary home.
 */
#include "CoreTestHome.h"
#include "ElfWriter.h"

#include "update/control/FileVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

using namespace zarq;

namespace {

QString writeFile(const CoreTestHome& home, const QString& name, const QByteArray& bytes) {
    QFile file(home.path(name));
    // Only EXPECT: if the open fails, the test still returns the name and goes on, and the read of
    // that path then fails.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

} // namespace

TEST(FileVersion, OurOwnExecutableCarriesTheProjectVersion) {
    const VersionValue version = FileVersion::read(QCoreApplication::applicationFilePath());
    EXPECT_TRUE(version.isValid());
    QString expected = QStringLiteral(ZARQ_TEST_PROJECT_VERSION);
    // The project version may have fewer than four parts, while toString gives four; for example
    // 2.0 becomes 2.0.0.0.
    while (expected.count('.') < 3)
        expected += ".0";
    EXPECT_EQ(version.toString(), expected);
}

TEST(FileVersion, TheNoteIsFoundInEveryWidthAndByteOrder) {
    CoreTestHome home;
    struct Case {
        bool wide;
        bool big;
    };
    for (const Case c :
         {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        ElfWriter elf(c.wide, c.big);
        elf.addNote("GNU", 3, QByteArray(20, 'x')); // another owner's note comes first
        elf.addNote("Zarq", FileVersion::kNoteType, ElfWriter::parts(2, 0, 12, 3, c.big));
        const QString path = writeFile(home, "elf", elf.bytes());
        EXPECT_EQ(FileVersion::read(path).toString(), QString("2.0.12.3"))
            << "wide " << c.wide << " big " << c.big;
    }
}

TEST(FileVersion, OtherFilesHaveNone) {
    CoreTestHome home;
    ElfWriter otherNote(true, false);
    otherNote.addNote("Zarq", 1, ElfWriter::parts(9, 9, 9, 9, false)); // another type
    ElfWriter noNotes(true, false);
    // The image has no notes and loses its last 10 bytes, so the reader meets a file cut short.
    QByteArray truncated = ElfWriter(true, false).bytes();
    truncated.chop(10);
    const QByteArray files[] = {
        otherNote.bytes(),
        noNotes.bytes(),
        truncated,
        QByteArray("#!/bin/sh\necho hi\n"),
        QByteArray("\x7f"
                   "ELF"),
        QByteArray(),
    };
    int i = 0;
    for (const QByteArray& bytes : files) {
        const QString path = writeFile(home, QString("file%1").arg(i++), bytes);
        const VersionValue v = FileVersion::read(path);
        // i was already incremented when the path was made, so the message counts the cases from
        // 1.
        EXPECT_EQ(v.High, -1) << i;
        EXPECT_EQ(v.Low, -1) << i;
    }
    EXPECT_FALSE(FileVersion::read(home.path("missing")).isValid());
}
