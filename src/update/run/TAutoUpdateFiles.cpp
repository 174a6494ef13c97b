/*
 * Builds the run's file list from the control values and trims it to the entries that are due.
 * ReadFileList fills FFileList from the numbered file sections. FilterFileList then drops each
 * entry whose local copy is current, judged by a release date or by CheckFile, and lets the host
 * drop entries by blanking their descriptions. CheckFile compares a local file with the wanted
 * checksum, size or version. When it compares versions, its reference arguments come back
 * normalised. The list must be read before it is filtered, and DownloadFiles works on what
 * remains.
 */
#include "update/run/TAutoUpdate.h"

#include "update/control/FileVersion.h"
#include "update/control/UpdateDate.h"
#include "update/control/VersionValue.h"
#include "update/trust/FileChecksum.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>

namespace zarq {

namespace {

// A control file's count bounds the list; a count in the billions would exhaust the memory
// before the first transfer.
constexpr int kMaxFileEntries = 65535;

// Gives -1 for a path that is missing, unreadable or not a regular file, so CheckFile can tell an
// absent local copy from an empty one.
qint64 sizeOf(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isReadable() ? info.size() : -1;
}

} // namespace

// Returns true when the entry should be fetched. Only the first criterion given decides: a
// checksum other than -1, else a positive size, else the version.
bool TAutoUpdate::CheckFile(QString& NewVersion, QString& LocalVersion, int NewCheckSum,
                            int NewSize) {
    // An entry that names no checksum, size or version has nothing to compare, so it is treated as
    // due.
    if (NewVersion.isEmpty() && NewSize == 0 && NewCheckSum == -1)
        return true;
    const QString path = LocalVersion;
    if (path.isEmpty())
        return true;
    // Under vcAlways a missing local file counts as out of date; under other settings the
    // comparison below decides.
    if (!QFileInfo::exists(path) && VersionCheck == vcAlways)
        return true;
    if (NewCheckSum != -1) {
        // The thread's events run between the blocks of a large file, at most every few
        // milliseconds (a look costs a poll of every watched socket).
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        // The callback lets queued events run while a large file is summed. An empty result means
        // the run's checksum budget would be exceeded, and the entry is then not fetched.
        const std::optional<qint32> computed =
            FChecksums.checksum(path, UseCRC32, [this, &sinceEvents] {
                if (sinceEvents.elapsed() >= FChecksumEventIntervalMs) {
                    QCoreApplication::processEvents();
                    sinceEvents.restart();
                }
            });
        if (!computed) {
            LogCode(976,
                    QStringLiteral("too much to check: the checksum of %1 would take this run "
                                   "past %2 bytes of local files")
                        .arg(path)
                        .arg(FChecksums.budget()),
                    EFBIG);
            return false;
        }
        const qint32 sum = *computed;
        Log(944, QStringLiteral("Checksum compare of ") + path + QLatin1Char(':') +
                     QString::number(sum) + QLatin1Char(':') + QString::number(NewCheckSum));
        return sum != NewCheckSum;
    }
    if (NewSize > 0) {
        const qint64 size = sizeOf(path);
        // Here -1 means the path exists but cannot be read as a file, and that counts as due only
        // under vcAlways. Example: with NewSize 1000, a local size of 1000 gives false and 800
        // gives true.
        return size != NewSize && (size > 0 || VersionCheck == vcAlways);
    }
    const VersionValue local = FileVersion::read(path);
    const VersionValue wanted = VersionValue::parse(NewVersion);
    Log(944, QStringLiteral("Version compare of ") + path + QLatin1Char(':') + local.toString() +
                 QStringLiteral(" with ") + NewVersion + QLatin1Char(':') + wanted.toString());
    // An unparseable wanted version never makes the file due; an unreadable local version does so
    // only under vcAlways.
    if (!wanted.isValid() || (!local.isValid() && VersionCheck != vcAlways))
        return false;
    NewVersion = wanted.toString();
    LocalVersion = local.toString();
    // High decides first and Low only breaks a tie, so equal versions are not due.
    return wanted.High > local.High || (wanted.High == local.High && wanted.Low > local.Low);
}

// Reads sections file1 to fileN, where N is the files count capped at kMaxFileEntries. It returns
// the count as written, so zero or a negative count leaves the list empty.
int TAutoUpdate::ReadFileList() {
    FFileList.clear();
    const ControlFile& values = FControlValues;
    const int count = values.ReadInteger(QStringLiteral("files"), QStringLiteral("count"), 0);
    if (count <= 0)
        return count;
    Log(943);
    for (int i = 1; i <= qMin(count, kMaxFileEntries); ++i) {
        const QString section = QStringLiteral("file") + QString::number(i);
        const auto text = [&](const char* key) {
            return values.ReadString(section, QLatin1String(key));
        };
        const auto number = [&](const char* key, int def) {
            return values.ReadInteger(section, QLatin1String(key), def);
        };
        const auto flag = [&](const char* key, int def) {
            return values.ReadFlag(section, QLatin1String(key), def);
        };
        TFileDescription item;
        item.URL = ExpandPath(text("url"));
        item.LocalVersion = InApplicationFolder(ExpandPath(text("localversion")));
        item.NewVersion = text("newversion");
        item.NewSize = number("newsize", 0);
        // -1 is the value CheckFile reads as no checksum given.
        item.NewCheckSum = number("newchecksum", -1);
        item.NewCustomVer = text("customversion");
        item.NewDate = text("date");
        item.NewTime = text("time");
        item.Description = text("descr");
        item.TargetDir = InApplicationFolder(ExpandPath(text("targetdir")));
        // The trailing slash lets DownloadFiles form the destination as TargetDir plus the file
        // name.
        if (!item.TargetDir.isEmpty() && !item.TargetDir.endsWith(QLatin1Char('/')))
            item.TargetDir += QLatin1Char('/');
        item.Compressed = flag("compressed", 0);
        item.FileSize = number("filesize", 0);
        item.Mandatory = flag("mandatory", 0);
        item.Preselect = flag("preselect", 1);
        item.Hidden = flag("hidden", 0);
        item.Sha256 = text("sha256");
        FFileList.append(item);
    }
    return count;
}

// Returns -1 when no entry remains, which makes RunUpdate skip both the download and FinishUpdate;
// otherwise it returns 0. The index advances only past kept entries, because a removal shifts the
// next entry into place.
int TAutoUpdate::FilterFileList() {
    for (qsizetype i = 0; i < FFileList.size();) {
        const TFileDescription& item = FFileList[i];
        Log(971, item.URL + QLatin1Char('[') + item.LocalVersion + QStringLiteral(",nv=") +
                     item.NewVersion + QStringLiteral(",nd=") + item.NewDate +
                     QStringLiteral(",ns=") + QString::number(item.NewSize) +
                     QStringLiteral(",nc=") + QString::number(item.NewCheckSum) + QLatin1Char(']'));
        bool keep = true;
        // A release date takes precedence over CheckFile. The entry is dropped when the local file
        // exists and was modified at or after the combined date and time.
        if (!item.LocalVersion.isEmpty() && !item.NewDate.isEmpty()) {
            const QFileInfo local(item.LocalVersion);
            const QDateTime release = UpdateDate::combine(item.NewDate, item.NewTime, DateFormat,
                                                          DateSeparator, TimeSeparator);
            keep = !(local.exists() && local.lastModified() >= release);
        } else {
            // These are copies, so CheckFile's normalised versions never replace the values stored
            // in the list.
            QString newVersion = item.NewVersion;
            QString localVersion = item.LocalVersion;
            if (!CheckFile(newVersion, localVersion, item.NewCheckSum, item.NewSize)) {
                LogStatus(930, QString(), 0, 0);
                keep = false;
            } else if (OnFileVersionCheck && !item.NewCustomVer.isEmpty()) {
                bool isNew = true;
                OnFileVersionCheck(this, item.NewCustomVer, localVersion, isNew);
                keep = isNew;
            }
        }
        if (keep)
            ++i;
        else
            FFileList.removeAt(i);
    }
    if (OnGetFileList) {
        QStringList lines;
        for (const TFileDescription& item : std::as_const(FFileList))
            lines.append(item.Description);
        OnGetFileList(this, lines);
        // Both lists lose items in step so their indexes stay aligned. Entries beyond a shortened
        // host list are kept.
        for (qsizetype i = 0; i < FFileList.size() && i < lines.size();) {
            if (lines[i].isEmpty()) {
                FFileList.removeAt(i);
                lines.removeAt(i);
            } else {
                ++i;
            }
        }
    }
    return FFileList.isEmpty() ? -1 : 0;
}

} // namespace zarq
