/*
 * Tests that the updater resource writes a packed file with mode 0600 and the expected header, and
 * that expanding it gives back the built updater byte for byte, all inside a temporary directory.
 */
#include "updater/resource/UpdaterResource.h"
#include "BuildPaths.h"
#include "platform/ReplacingFile.h"
#include "update/install/LzExpander.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/TestFiles.h"

using zarq::UpdaterResource;

// The packed updater that zarq carries expands, through libmspack, to the built updater byte
// for byte, as the restart writes and expands it.
TEST(UpdaterResourceTest, ExpandsToTheBuiltUpdater) {
    QTemporaryDir dir;
    const QString packed = dir.filePath(QStringLiteral("updater.ex_"));
    QString error;
    ASSERT_TRUE(UpdaterResource::write(packed, &error)) << error.toStdString();
    EXPECT_EQ(zarq::ReplacingFile::modeOf(packed), 0600);
    // The literal is split after \x33 so that the hex escape does not take in the hex digits A and
    // e, and the explicit length of 10 covers all of its bytes.
    EXPECT_TRUE(testfiles::readFile(packed).startsWith(QByteArray("SZDD\x88\xF0\x27\x33"
                                                                  "Ae",
                                                                  10)));
    // The test expects expansion to swap the trailing underscore for e, delete the packed file and
    // apply mode 0700.
    const QString expanded = zarq::ExpandLZFile(packed, 0700);
    EXPECT_EQ(expanded, dir.filePath(QStringLiteral("updater.exe")));
    EXPECT_FALSE(QFile::exists(packed));
    EXPECT_EQ(zarq::ReplacingFile::modeOf(expanded), 0700);
    const QByteArray built = testfiles::readFile(buildpaths::binary(ZARQ_UPDATER));
    // The size check stops two empty or missing files from comparing equal.
    ASSERT_GT(built.size(), 1000);
    EXPECT_TRUE(testfiles::readFile(expanded) == built);
}
