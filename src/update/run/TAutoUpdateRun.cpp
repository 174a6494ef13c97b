/*
 * Drives one update run and decides whether it ends in a restart. RunUpdate resets the per-run
 * state and connects, then fetches and verifies the control file through GetControlFile. It then
 * asks CheckUpdateSection whether anything is due, reads, filters and downloads the file list, and
 * disconnects. StartThreadedUpdate hands the run to a TInetThread, and ThreadDone completes it on
 * this object's thread. FAppUpdate, FAppComponentFound and FCancelled are set along the way, and
 * through RestartRequired they decide whether RestartApplication is called.
 */
#include "update/run/TAutoUpdate.h"

#include "update/control/UpdateDate.h"
#include "update/run/TInetThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace zarq {

namespace {

// The result of CheckUpdateSection that means nothing is due. The other results name the reason: 6
// by date, 8 unconditional, 9 by size, 10 by checksum, 11 by version, and 12 when the host allows
// the update.
constexpr int kNoUpdate = 7;
const QString kUpdate = QStringLiteral("update");
const QString kApplication = QStringLiteral("application");

} // namespace

void TAutoUpdate::StartThreadedUpdate() {
    if (FThread)
        return; // one threaded run at a time; the next start waits for ThreadDone
    // Set before the thread starts, so RunUpdate logs a threaded run and leaves the restart to
    // ThreadDone.
    FThreaded = true;
    auto* thread = new TInetThread(this);
    FThread = thread;
    // finished is emitted on the worker thread; both slots run on this object's thread.
    connect(thread, &QThread::finished, this, &TAutoUpdate::ThreadDone);
    // The thread object is deleted through the event loop once it finishes.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TAutoUpdate::ThreadDone() {
    if (OnThreadUpdateDone)
        OnThreadUpdateDone(this);
    FThreaded = false;
    Log(960);
    // A threaded run restarts here, because RunUpdate skipped the restart while FThreaded was set.
    if (RestartRequired()) {
        Log(961);
        RestartApplication();
    }
}

bool TAutoUpdate::RestartRequired() const {
    // A failed transfer in DownloadFiles clears FAppUpdate, so any failed file prevents the
    // restart.
    return FAppUpdate && FAppComponentFound && !FCancelled;
}

void TAutoUpdate::RunUpdate(bool changeDirectory) {
    // Cleared first, so a cancel from a previous run cannot stop this one.
    FCancelled = false;
    // Relative names, such as the LZ expansion in UnpackEntry, then resolve in the application
    // folder.
    if (changeDirectory)
        QDir::setCurrent(QCoreApplication::applicationDirPath());
    Log(968, FThreaded ? QStringLiteral("Threaded update") : QStringLiteral("Non threaded update"));
    Log(966, GetOSVersion());
    Log(967, GetIEVersion());
    Log(969, GetCompilerVersion());
    Log(970, GetInstalledIDEs());
    // Each per-run field is reset before the first transfer, so verified files or counted bytes
    // from an earlier run cannot carry into this one.
    FAppComponentFound = false;
    FFTPDirSet = false;
    FControlFile.clear();
    FRememberedDate = false;
    FSignedRun = false;
    FVerifiedFiles.clear();
    FChecksums.clear();
    FRunBytes = 0;
    RemoveStaleStagedFiles();
    Log(963, Version());

    if (Connect() != 0)
        return;
    // A failed FTP connect is only logged here; the FConnection check below is what ends the run.
    if (UpdateType == ftpUpdate && ConnectFTP() != 0)
        LogSystemError();
    if (!FConnection && UpdateType != fileUpdate) {
        Disconnect();
        return;
    }
    if (GetControlFile() != 0) {
        Disconnect();
        return;
    }
    // ForceUpdate skips CheckUpdateSection entirely, so neither FNewVersion nor OnCustomValidate
    // is touched.
    const bool due = ForceUpdate || CheckUpdateSection() != kNoUpdate;
    if (!due || ProcessActions() != 0) {
        // A failed action stops the run but leaves FAppUpdate as the control file set it.
        if (!due)
            FAppUpdate = false;
        Disconnect();
        return;
    }
    const std::optional<QStringList> news = GetWhatsNew();
    // The licence is read in any case, but it is shown only when the news was not declined. A
    // nonzero answer from either ends the run without an application update.
    bool declined = news && ShowWhatsNew(*news) != 0;
    const std::optional<QStringList> licence = GetEULA();
    if (licence && !declined)
        declined = ShowEULA(*licence) != 0;
    if (declined || ReadFileList() <= 0) {
        FAppUpdate = false;
        Disconnect();
        return;
    }
    // FinishUpdate runs whenever files remained, even when a download failed.
    const bool remained = FilterFileList() == 0;
    bool downloaded = false;
    if (remained) {
        downloaded = DownloadFiles() == 0;
        FinishUpdate();
    }
    Disconnect();
    // A run in which a listed file could not be fetched did not succeed, even though it went on
    // with the other files: OnSuccess would tell the host otherwise.
    if (remained && downloaded && !FCancelled && OnSuccess)
        OnSuccess(this);
    if (RestartRequired() && !FThreaded)
        RestartApplication();
}

// Returns 0 when the control file was fetched, verified and read, 4 when it could not be fetched,
// and 5 when trust or the signature refused it. RunUpdate stops on any nonzero value.
int TAutoUpdate::GetControlFile() {
    FSignedRun = false;
    // The trust settings are fixed for the whole run: those the host supplied when FTrust is set,
    // else those loaded from FSettingsFile.
    FRunTrust = FTrust ? *FTrust : UpdateTrust::load(FSettingsFile);
    // A run that could act on nothing it fetched asks the host nothing either: no request tells
    // it that this machine runs the program, or when.
    if (const QString refusal = FRunTrust.refusal(); !refusal.isEmpty()) {
        LogCode(976, refusal, 0);
        Log(927);
        return 5;
    }
    const QString url = GetControlFileURL();
    const QString directory = TemporaryDirectory();
    // Without a safe private folder nothing is fetched at all; the reason comes first.
    if (directory.isEmpty())
        LogSystemError();
    if (directory.isEmpty() || !TransferLimited(url, directory, kTextLimit)) {
        Log(925);
        return 4;
    }
    Log(926);
    FControlFile = directory + FileNameFromURL(url);
    // Read once: the bytes whose signature is checked are the bytes that are parsed. Not one
    // value of the file is read before it is known who wrote it.
    QFile file(FControlFile);
    // At most kTextLimit bytes are read. A file that cannot be opened gives empty content, which
    // VerifyControlFile then judges.
    const QByteArray content =
        file.open(QIODevice::ReadOnly) ? file.read(kTextLimit) : QByteArray();
    file.close();
    if (const QString refusal = VerifyControlFile(url, directory, content); !refusal.isEmpty()) {
        LogCode(976, refusal, 0);
        Log(927);
        return 5;
    }
    FControlValues = ControlFile::fromBytes(content);
    // A signature mismatch still reads the application values below, but the 5 it returns stops
    // the run.
    int result = 0;
    if (SignatureCheck &&
        FControlValues.ReadString(kUpdate, QStringLiteral("signature")) != Signature) {
        Log(927);
        result = 5;
    }
    FAppUpdate = FControlValues.ReadFlag(kApplication, QStringLiteral("appupdate"), 0);
    FAppName = ExpandPath(FControlValues.ReadString(kApplication, QStringLiteral("appname")));
    FAppParam = FControlValues.ReadString(kApplication, QStringLiteral("appparam"));
    if (FAppName.isEmpty())
        FAppUpdate = false;
    if (OnSetAppParams)
        OnSetAppParams(this, FAppParam);
    // This is applied after OnSetAppParams, so an empty value from the host also becomes one space
    // in UpdaterCommandLine.
    if (FAppParam.isEmpty())
        FAppParam = QStringLiteral(" ");
    FAppComps = ExpandPath(FControlValues.ReadString(kApplication, QStringLiteral("appcomps")));
    FSilentRestart = FControlValues.ReadFlag(kApplication, QStringLiteral("silentrestart"), 0);
    return result;
}

// The date check runs first. An unconditional entry applies only when the date did not already
// make the run due, and the version, size and checksum test runs only while nothing is due yet.
int TAutoUpdate::CheckUpdateSection() {
    const ControlFile& values = FControlValues;
    int result = kNoUpdate;
    values.ReadString(kUpdate, QStringLiteral("descr")); // read, not used
    const QString date = values.ReadString(kUpdate, QStringLiteral("date"));
    if (!date.isEmpty()) {
        Log(928);
        FUpdateDate = UpdateDate::combine(date, values.ReadString(kUpdate, QStringLiteral("time")),
                                          DateFormat, DateSeparator, TimeSeparator);
        const QString path = InApplicationFolder(
            ExpandPath(values.ReadString(kUpdate, QStringLiteral("localversion"))));
        // The local date comes from the remembered update date when LastURLEntry names a key and
        // section and a date was stored. Otherwise it is the file's modification time, and with
        // neither it stays the unreadable value.
        QDateTime local = UpdateDate::unreadable();
        const bool remembers = !LastURLEntry.Key.isEmpty() && !LastURLEntry.Section.isEmpty();
        if (const auto remembered = remembers ? RememberedUpdateDate() : std::nullopt) {
            local = *remembered;
        } else if (!path.isEmpty() && QFileInfo::exists(path)) {
            local = QFileInfo(path).lastModified();
        }
        if (local >= FUpdateDate) {
            LogStatus(930, QString(), 4, 0);
        } else {
            Log(929, QLocale::system().toString(FUpdateDate.date(), QLocale::ShortFormat));
            result = 6;
        }
    }
    if (!values.ReadString(kUpdate, QStringLiteral("unconditional")).isEmpty() &&
        result == kNoUpdate)
        result = 8;
    if (result == kNoUpdate) {
        QString newVersion = values.ReadString(kUpdate, QStringLiteral("newversion"));
        const int newSize = values.ReadInteger(kUpdate, QStringLiteral("newsize"), 0);
        QString localPath = InApplicationFolder(
            ExpandPath(values.ReadString(kUpdate, QStringLiteral("localversion"))));
        const int newChecksum = values.ReadInteger(kUpdate, QStringLiteral("newchecksum"), -1);
        // The result names the criterion CheckFile will use. Example: a version set, newsize 0 and
        // newchecksum -1 give 11.
        if ((!newVersion.isEmpty() || newSize > 0 || newChecksum != -1) && !localPath.isEmpty()) {
            if (newChecksum != -1) {
                result = 10;
                Log(931);
            } else if (newSize < 1) {
                result = 11;
                Log(933);
            } else {
                result = 9;
                Log(932);
            }
            if (CheckFile(newVersion, localPath, newChecksum, newSize)) {
                Log(929, newVersion);
            } else {
                LogStatus(930, QString(), 4, 0);
                result = kNoUpdate;
            }
        }
        // The version is stored as CheckFile normalised it when versions were compared, otherwise
        // as read.
        FNewVersion = newVersion;
    }
    if (OnCustomValidate) {
        // The host sees whether the run is due and may overturn that either way. An allowed run
        // then reports 12, whatever the earlier reason was.
        bool allow = result != kNoUpdate;
        OnCustomValidate(
            this, values.ReadString(QStringLiteral("custom"), QStringLiteral("validatemsg")),
            values.ReadString(QStringLiteral("custom"), QStringLiteral("validateparam")), allow);
        result = allow ? 12 : kNoUpdate;
    }
    return result;
}

} // namespace zarq
