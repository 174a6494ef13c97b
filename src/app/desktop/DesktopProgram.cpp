#include "app/desktop/DesktopProgram.h"

#include "app/desktop/TForm1.h"
#include "platform/TextCodec.h"
#include "session/ApplicationTitle.h"
#include "session/ChangeHook.h"
#include "session/SessionWatch.h"
#include "session/StatusReport.h"
#include "session/TSingleInstance.h"
#include "shell/Skin.h"
#include "shell/UiTranslation.h"
#include "shell/WindowActivation.h"

#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <memory>

namespace zarq {

std::unique_ptr<SessionWatch> startDesktopWatch(TForm1& form, const DesktopOptions& options) {
    // The window follows what the watchers start through the session's notices, as it follows
    // the heartbeat; its boxes and states stay the user's to answer. A sign-in that waits to be
    // tried again after a network error is tried at once, as the headless program does.
    // The login dialog has loaded (and checked) its settings file by now.
    if (!options.watch || !SessionWatch::savedSwitch(form.zArqLogin->registry()))
        return nullptr;
    auto watch = std::make_unique<SessionWatch>(form.zArqLogin->session());
    watch->reaction().whenIdle = [&form] { form.retryNow(); };
    if (const QString why = watch->start(); !why.isEmpty())
        std::fprintf(stderr,
                     "zarq: %s; address changes reach the service with the next heartbeat\n",
                     qPrintable(why));
    return watch;
}

namespace {

// A headless copy ends by itself once its current request is answered, which takes at most the
// client's 30-second limit.
constexpr int kTakeOverMs = 35000;

// Another copy holds the guard: a desktop is asked to come forward (false: this copy ends); a
// headless one is asked to end without a sign-out, and this copy takes the guard over (true) to
// sign the name in itself.
bool takeOverFromHeadless(TSingleInstance& guard) {
    const std::optional<TSingleInstance::Holder> holder = guard.askWho();
    if (!holder)
        return false; // it does not answer: as before, this start ends
    if (holder->front != QLatin1String("headless")) {
        guard.askShow();
        return false;
    }
    std::fprintf(stderr, "zarq: a headless copy (pid %lld) runs; the desktop program takes over\n",
                 static_cast<long long>(holder->pid));
    if (guard.askToYield() && guard.retake(kTakeOverMs))
        return true;
    std::fprintf(stderr, "zarq: the headless copy (pid %lld) did not give way; this start ends\n",
                 static_cast<long long>(holder->pid));
    return false;
}

StatusReport desktopStatus(TForm1& form, const ZarqConfig& config) {
    SessionProtocol& session = form.zArqLogin->session();
    const SessionState& s = session.state();
    StatusReport r;
    r.front = QStringLiteral("desktop");
    r.pid = QCoreApplication::applicationPid();
    r.state = session.Timer1().isActive() ? QStringLiteral("signed in")
              : session.isBusy()          ? QStringLiteral("signing in")
                                          : QStringLiteral("signed out");
    r.name = TextCodec::fromCp936(s.FullDomain);
    r.publicAddress = s.PublicIP == "0.0.0.0" ? QString() : TextCodec::fromCp936(s.PublicIP);
    r.lanAddress = TextCodec::fromCp936(s.LanIP);
    r.addressChanged = session.addressChangedAt();
    r.lastHeartbeat = session.lastHeartbeatAnswered();
    r.heartbeatUnansweredSince = session.heartbeatUnansweredSince();
    r.echoHost = QString::fromLatin1(config.echoHost);
    r.apiHost = QString::fromLatin1(config.apiHost);
    return r;
}

} // namespace

int runDesktop(QApplication& app, const DesktopOptions& options, const SignalWatch& watchSignals) {
    // No application display name: Qt would append it to every window title on X11 and
    // Wayland ("Error — TERVAN ..."), and each window's caption is its own text alone. The
    // title lives in applicationTitle() for the error box and the single-instance guard.
    // The program lives in the tray: a hidden main window is no reason to end.
    app.setQuitOnLastWindowClosed(false);

    TSingleInstance SingleInstance1(applicationTitle());
    if (!options.runtimeDir.isEmpty())
        SingleInstance1.setRuntimeDir(options.runtimeDir);
    SingleInstance1.setSwitchToPrevious(false);
    SingleInstance1.setActivationToken(options.activationToken);
    if (!SingleInstance1.isFirst() && !takeOverFromHeadless(SingleInstance1))
        return 0; // a running window has been asked to come forward

    // Every text is looked up when its widget is made: the language comes first. Qt's standard
    // buttons follow it, as the platform's own message boxes follow the desktop.
    const QString desktopTag = UiLanguage::desktopTag();
    const UiTranslation translation(app, UiLanguage::resolve(options.language, desktopTag),
                                    desktopTag);
    Skin::apply(app);
    MainWindowEnvironment environment = MainWindowEnvironment::standard(options.config);
    environment.login.heartbeatMs = options.heartbeatMs;
    environment.firstRetryMs = options.firstRetryMs;
    environment.longestRetryMs = options.firstRetryMs * 5;
    TForm1 Form1(std::move(environment));
    const std::unique_ptr<SessionWatch> watch = startDesktopWatch(Form1, options);
    QObject::connect(&SingleInstance1, &TSingleInstance::showRequested, &Form1,
                     [&Form1](const QByteArray& token) { showAndRaise(&Form1, token); });
    ChangeHook hook(options.onChangeCommand);
    if (!options.onChangeCommand.trimmed().isEmpty())
        hook.follow(Form1.zArqLogin->session());
    SingleInstance1.setStatusProvider(
        [&Form1, &options] { return desktopStatus(Form1, options.config).toJson(); });
    // The window keeps its signed-in panel through replies that are no answer, as the session
    // does; the log says when they start and end.
    QObject::connect(&Form1.zArqLogin->session(), &SessionProtocol::heartbeatUnderstood, &Form1,
                     [&Form1](bool understood) {
                         const QByteArray line =
                             Form1.zArqLogin->session().heartbeatNote(understood).toLocal8Bit();
                         std::fprintf(stderr, "zarq: %s\n", line.constData());
                         std::fflush(stderr);
                     });

    // Logging out of the desktop ends the program the way exit does: sign out first.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &Form1,
                     [&Form1](QSessionManager&) { Form1.endSession(); });
    if (watchSignals && !watchSignals([&Form1] { Form1.endSession(); }))
        std::fputs("zarq: cannot watch for SIGTERM/SIGINT; they will end the program without "
                   "a sign-out\n",
                   stderr);

    Form1.show();
    return app.exec();
}

} // namespace zarq
