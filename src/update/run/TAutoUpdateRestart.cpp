#include "update/run/TAutoUpdate.h"

#include "platform/AtomicFile.h"
#include "platform/CommandLine.h"
#include "platform/FolderChain.h"
#include "platform/ProcessStart.h"
#include "update/install/LzExpander.h"
#include "update/install/RestartDestination.h"
#include "update/run/UpdateMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <cerrno>
#include <unistd.h>

// The restart through the updater program: the program writes the updater out, leaves it the
// hand-over file and its command line, starts it and ends; the updater waits for the end, puts
// the staged components in place and starts the program again.

namespace zarq {

namespace {

// The updater as the program carries it (packed in LZ form), a resource of the executable.
const QString kUpdaterResource = QStringLiteral(":/updater/updater.ex_");
const QString kPackedName = QStringLiteral("updater.ex_");
const QString kUpdaterName = QStringLiteral("updater.exe");

QString quotedWhenBlank(const QString& text) {
    return RestartDestination::needsQuotes(text) ? QLatin1Char('"') + text + QLatin1Char('"')
                                                 : text;
}

} // namespace

void TAutoUpdate::RestartApplication() {
    const QString folder = ApplicationDirectory();
    Log(959, folder);
    if (CheckCancel(false))
        return;
    // Files the user cannot write are never replaced: the old program would come back, find the
    // update due again and restart again at every start. The restart is refused as a No would
    // refuse it, and the program goes on with its old files. Nor is a program started that
    // another user could have put there.
    const QString staging = UseWinTempDir ? TemporaryDirectory() : TempDirectory;
    const QString application = folder + QLatin1Char('/') + FAppName;
    QString why = FolderChain::checkProgram(application);
    if (why.isEmpty())
        why = RestartDestination::problem(folder, application, staging, FAppComps, FAppParam);
    if (!why.isEmpty()) {
        LogCode(950, why, EACCES);
        AppendLogLine(QStringLiteral("Unable to replace application files : ") + why);
        return;
    }
    bool Allow = true;
    if (OnAppRestart)
        OnAppRestart(this, Allow);
    else if (!FSilentRestart)
        Allow = UserInterface().Confirm(UpdateMessages::Format(911, QString()));
    if (!Allow)
        return; // the staged components wait for a later run
    // A program that ended without a started updater would simply be gone; it keeps running
    // instead, and the failure is reported.
    if (!ExtractUpdater()) {
        LogCode(950, FLastErrorText, FLastErrorCode);
        return;
    }
    const QString handOver = UpdateLog::DocumentsFolder() + QStringLiteral("/UPDATER.INI");
    const QString handOverError = AtomicFile::write(
        handOver, QByteArrayLiteral("[CONFIG]\r\nLOGFILENAME=") + LogFileName().toUtf8() + "\r\n");
    if (!handOverError.isEmpty()) {
        LogCode(950, handOver + QStringLiteral(": ") + handOverError, EIO);
        return;
    }
    const QString parameters = UpdaterCommandLine();
    Log(958, parameters);
    if (!StartUpdater(TemporaryDirectory() + kUpdaterName, parameters)) {
        QFile::remove(handOver);
        LogCode(950, FLastErrorText, FLastErrorCode);
        return;
    }
    if (OnAppDoClose) {
        OnAppDoClose(this);
        return;
    }
    // Ends the program through its event loop once the current handler has returned; the
    // desktop program signs out first, as on every exit.
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
}

QString TAutoUpdate::UpdaterCommandLine() {
    const QString application =
        quotedWhenBlank(ApplicationDirectory() + QLatin1Char('/') + FAppName);
    FAppParam = quotedWhenBlank(FAppParam);
    const QString staging = UseWinTempDir ? TemporaryDirectory() : TempDirectory;
    return QString::number(::getpid()) + (Logging ? QStringLiteral(" L ") : QStringLiteral(" X ")) +
           application + QLatin1Char(' ') + FAppParam + QStringLiteral(" \"") + staging +
           QStringLiteral("\" ") + FAppComps;
}

bool TAutoUpdate::StartUpdater(const QString& program, const QString& parameters) {
    QString error;
    // The updater, and the program it starts again, run in the application folder, as a
    // program started from its shortcut does on the platform the update was designed for.
    if (ProcessStart::detached(QStringList{program} + CommandLine::split(parameters), &error,
                               ApplicationDirectory()) < 0) {
        NoteTransportError(errno, error);
        return false;
    }
    return true;
}

bool TAutoUpdate::ExtractUpdater() {
    const QString folder = TemporaryDirectory();
    if (folder.isEmpty())
        return false; // the reason is noted
    QFile resource(kUpdaterResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        NoteTransportError(ENOENT, QStringLiteral("the program carries no updater"));
        return false;
    }
    const QByteArray packed = resource.readAll();
    const QString packedPath = folder + kPackedName;
    QString error;
    if (!FStaging.writeFile(packedPath, packed, 0600, &error)) {
        NoteTransportError(EIO, error);
        return false;
    }
    // The header records the expanded name, "updater.exe", which is run: only the owner may.
    // The expansion takes paths, so it is given ones through the held folder.
    if (ExpandLZFile(FStaging.viaDescriptor(packedPath), 0700) !=
        FStaging.viaDescriptor(folder + kUpdaterName)) {
        FStaging.remove(packedPath);
        NoteTransportError(EIO, QStringLiteral("cannot expand ") + packedPath);
        return false;
    }
    return true;
}

} // namespace zarq
