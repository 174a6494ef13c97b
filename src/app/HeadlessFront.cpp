/*
 * Runs the sign-in without a window. The constructor builds the session protocol and connects its
 * signals to this object. start() loads and checks the saved settings and arms a one-shot timer,
 * and autoLoginTick() writes the settings back and begins the sign-in. Session notices reach
 * event() and become one log line each; they keep m_awaitingOutcome and m_signedIn current, send
 * network failures to the retry schedule and send final outcomes to finish(). finish() and
 * requestStop() only set flags and call settle(), which waits while a request is under way and
 * then exits or signs out; only a second requestStop() exits at once.
 */
#include "app/HeadlessFront.h"

#include "app/LogLine.h"
#include "http/EHttpException.h"
#include "http/THttpClient.h"
#include "platform/TextCodec.h"
#include "session/LoginName.h"
#include "session/LoginSettings.h"
#include "session/SessionNotice.h"

#include <QCoreApplication>

namespace zarq {

HeadlessFront::HeadlessFront(Options options, FILE* log)
    : m_options(std::move(options)), m_log(log),
      m_boxes(LoginBoxes::designState(m_options.config.parentZone)),
      m_registry(m_options.settingsPath), m_retry([this] {
          // A backoff that runs out after a stop or a final outcome must not start a new sign-in,
          // so the same two flags that gate the network reaction are checked here.
          if (!m_stopRequested && !m_finishing)
              m_session->gotologin();
      }) {
    m_session = std::make_unique<SessionProtocol>(m_boxes, m_options.config.echoHost,
                                                  m_options.config.apiHost);
    m_session->setHeartbeatInterval(m_options.heartbeatMs);
    // A timeout of zero or less keeps the HTTP client's own limit. A positive one also bounds the
    // sign-out request, so a stop cannot hang on it.
    if (m_options.httpTimeoutMs > 0) {
        m_session->HttpClient1().setTimeoutMs(unsigned(m_options.httpTimeoutMs));
        m_session->setSignOutTimeoutMs(unsigned(m_options.httpTimeoutMs));
    }
    // A command made only of blanks counts as none, and no hook is made.
    if (!m_options.onChangeCommand.trimmed().isEmpty()) {
        m_hook = std::make_unique<ChangeHook>(m_options.onChangeCommand, m_log);
        m_hook->follow(*m_session);
    }
    m_session->GetLanAddress = m_options.getLanAddress;
    m_session->GetBrowserUserAgent = m_options.getBrowserUserAgent;
    // Queued: it arrives after every notice the finished operation posted.
    connect(m_session.get(), &SessionProtocol::operationFinished, this,
            &HeadlessFront::onOperationFinished, Qt::QueuedConnection);
    connect(m_session.get(), &SessionProtocol::heartbeatUnderstood, this,
            [this](bool understood) { say(m_session->heartbeatNote(understood)); });
    // Single-shot, and started only at the end of start(), so the first sign-in runs from the
    // event loop after every check has passed.
    m_timer2.setSingleShot(true);
    m_timer2.setInterval(m_options.autoLoginDelayMs);
    connect(&m_timer2, &QTimer::timeout, this, &HeadlessFront::autoLoginTick);
    // Both the first delay and the cap come from the options; RetrySchedule works out the steps
    // between them.
    m_retry.setDelays(m_options.firstRetryMs, m_options.maxRetryMs);
}

HeadlessFront::~HeadlessFront() = default;

void HeadlessFront::say(const QString& line) {
    writeLogLine(m_log, line);
}

// Session state holds CP936 bytes; every one of them passes through here before it reaches a log
// line.
QString HeadlessFront::text(const QByteArray& cp936) const {
    return TextCodec::fromCp936(cp936);
}

bool HeadlessFront::start() {
    SessionState& state = m_session->state();
    state.MainHandle = this;
    state.PublicIP = "0.0.0.0";
    try {
        // A throw can leave the boxes and LoginKey partly filled; reportLoadFailure reads them to
        // say what did come through.
        LoginSettings::loadsetting(m_registry, m_boxes, state.LoginKey);
    } catch (const ERegistryException& e) {
        say(e.message());
        reportLoadFailure(e);
        m_exitStatus = ExitError;
        return false;
    }
    // A load that throws nothing can still have found the file unreadable; signing in with empty
    // boxes would hide that, so this ends with ExitError.
    if (const QString why = m_registry.unreadableReason(); !why.isEmpty()) {
        // Not "nothing saved": the login may well be in there, and the user must hear why it
        // is not used.
        say(QStringLiteral("the settings file %1 cannot be read (%2); nothing is signed in")
                .arg(m_registry.filePath(), why));
        say(QStringLiteral("make it a readable file of this user, or remove it and save the "
                           "login again with \"zarq --set-login NAME --password-stdin\""));
        m_exitStatus = ExitError;
        return false;
    }
    // Damage is only reported: unlike the cases above, the program goes on with the values that
    // could be read.
    if (const QString damage = m_registry.damage(); !damage.isEmpty())
        say(damage); // what could be read is used
    // The name is checked before any request is built, so a bad saved name ends the program with
    // ExitError and sends nothing.
    if (const QString why = LoginName::problem(m_boxes.Edit1); !why.isEmpty()) {
        say(QStringLiteral("the saved name \"%1\" cannot be used: %2, which would break the "
                           "sign-in request; nothing is sent")
                .arg(LoginName::shown(m_boxes.Edit1), why));
        say(QStringLiteral("save a name without blanks, control characters, \"&\", \"?\", \"#\" "
                           "or \"/\" with \"zarq --set-login NAME --password-stdin\""));
        m_exitStatus = ExitError;
        return false;
    }
    m_session->assignUserAgent();
    // Watching needs both the command-line option and the switch saved in the settings file.
    if (m_options.watch && SessionWatch::savedSwitch(m_registry))
        startWatching();
    m_timer2.start();
    return true;
}

// The reaction may act only while neither a stop nor a final outcome is pending. A watch that
// fails to start is only reported, and the program goes on relying on heartbeats.
void HeadlessFront::startWatching() {
    m_watch = std::make_unique<SessionWatch>(*m_session);
    NetworkReaction& reaction = m_watch->reaction();
    reaction.mayAct = [this] { return !m_stopRequested && !m_finishing; };
    reaction.whenIdle = [this] { retryNow(); };
    connect(m_watch.get(), &SessionWatch::networkChanged, this,
            [this] { say(QStringLiteral("the network changed")); });
    connect(m_watch.get(), &SessionWatch::resumed, this,
            [this] { say(QStringLiteral("the machine woke from sleep")); });
    if (const QString why = m_watch->start(); !why.isEmpty())
        say(QStringLiteral("%1; address changes reach the service with the next heartbeat")
                .arg(why));
}

void HeadlessFront::retryNow() {
    // Only a sign-in that waits out its backoff is hurried; one refused or given up on is not.
    if (!m_retry.pending())
        return;
    say(QStringLiteral("trying again now"));
    m_retry.now();
}

// An empty value name means the whole file failed. Otherwise values are read in order, so whatever
// is already in the boxes was read before the bad value.
void HeadlessFront::reportLoadFailure(const ERegistryException& e) {
    const QString setLogin = QStringLiteral("\"zarq --set-login NAME --password-stdin\"");
    if (e.valueName().isEmpty()) {
        // The file as a whole could not be used; its report above says what became of it.
        say(QStringLiteral("no saved setting is used, so nothing is signed in; save the login "
                           "again with %1")
                .arg(setLogin));
        return;
    }
    // One value could not be read; those before it were, those after it were not.
    QStringList read;
    // With both filled, the line ends in "the name NAME and the key were read but are not used";
    // with neither, it says the settings are not used.
    if (!m_boxes.Edit1.isEmpty())
        read << QStringLiteral("the name %1").arg(LoginName::shown(m_boxes.Edit1));
    if (!m_session->state().LoginKey.isEmpty())
        read << QStringLiteral("the key");
    say(QStringLiteral("the value '%1' in %2 is not of the type the program stores there; %3, "
                       "so nothing is signed in")
            .arg(e.valueName(), m_registry.filePath(),
                 read.isEmpty() ? QStringLiteral("the settings are not used")
                                : read.join(QStringLiteral(" and ")) +
                                      QStringLiteral(" were read but are not used")));
    say(QStringLiteral("fix or remove the value '%1' in that file, or save the login again with "
                       "%2 (which writes every value anew)")
            .arg(e.valueName(), setLogin));
}

// Auto-login needs a name, a password and CheckBox2 all set. Only the first missing one is named,
// and a missing one ends the program with ExitNotConfigured.
void HeadlessFront::autoLoginTick() {
    m_timer2.stop();
    if (m_boxes.Edit1.isEmpty() || m_boxes.PasswordEdit1.isEmpty() || !m_boxes.CheckBox2) {
        if (m_boxes.Edit1.isEmpty())
            say(QStringLiteral("no name is saved in %1").arg(m_registry.filePath()));
        else if (m_boxes.PasswordEdit1.isEmpty())
            say(QStringLiteral("no password is saved for %1").arg(m_boxes.Edit1));
        else
            say(QStringLiteral("auto-login is off for %1").arg(m_boxes.Edit1));
        say(QStringLiteral(
            "set it up with \"zarq --set-login NAME --password-stdin --autologin\""));
        finish(ExitNotConfigured);
        return;
    }
    try {
        // The settings are written back before the sign-in starts. A failed write ends the program
        // with ExitError, and no sign-in is attempted.
        LoginSettings::savesetting(m_registry, m_boxes, m_session->state().LoginKey);
    } catch (const ERegistryException& e) {
        say(e.messageWithDetail());
        finish(ExitError);
        return;
    }
    if (const QString copy = m_registry.keptCopy(); !copy.isEmpty())
        say(QStringLiteral("the settings file as it was is kept as %1").arg(copy));
    m_session->gotologin();
}

// Only session notices are taken here; every other event keeps QObject's handling.
bool HeadlessFront::event(QEvent* e) {
    if (!SessionNotice::isSessionNotice(e))
        return QObject::event(e);
    onNotice(static_cast<SessionNotice*>(e)->number());
    return true;
}

void HeadlessFront::onNotice(int number) {
    const SessionState& s = m_session->state();
    switch (number) {
    // m_signedIn is cleared because a new attempt means the earlier session may no longer stand,
    // so a stop during it does not send a sign-out.
    case WM_LOGIN_BEGIN:
        m_awaitingOutcome = true;
        m_signedIn = false;
        say(QStringLiteral("signing in %1 ...").arg(text(s.FullDomain)));
        break;
    case WM_IP_INFO:
        say(QStringLiteral("public address %1, LAN address %2")
                .arg(text(s.PublicIP),
                     s.LanIP.isEmpty() ? QStringLiteral("(none)") : text(s.LanIP)));
        break;
    case WM_LOGIN_OK: {
        m_awaitingOutcome = false;
        m_signedIn = true;
        // Stopping the schedule after a success makes the next failure start again from the first
        // delay.
        m_retry.stop(); // the delays start afresh
        // Checkbox3 decides whether the LAN address went to the service, and the log line says
        // which.
        const QString lan = m_boxes.Checkbox3
                                ? QStringLiteral("%1 -> %2").arg(text(s.LanDomain), text(s.LanIP))
                                : QStringLiteral("LAN address %1 (not sent)").arg(text(s.LanIP));
        say(QStringLiteral("signed in: %1 -> %2; %3")
                .arg(text(s.FullDomain), text(s.PublicIP), lan));
        break;
    }
    // A refused name or password ends the program, because trying again would only be refused
    // again.
    case WM_LOGIN_FAILED:
        m_awaitingOutcome = false;
        say(QStringLiteral("sign-in refused: wrong name or password for %1; save the right ones "
                           "with \"zarq --set-login NAME --password-stdin\"")
                .arg(text(s.FullDomain)));
        finish(ExitRefused);
        break;
    // A network error never ends the program; it only schedules another attempt.
    case WM_NET_ERROR:
        m_awaitingOutcome = false;
        sayHostsOnce();
        scheduleRetry(QStringLiteral("network error (%1)").arg(m_session->lastFailure()));
        break;
    case WM_LOGIN_ELSEWHERE:
        say(QStringLiteral("%1 was signed in from another place; stopping")
                .arg(text(s.FullDomain)));
        finish(ExitElsewhere);
        break;
    default:
        break;
    }
}

// The connection is queued, so every notice of the operation has already been handled. If the
// session is idle and still awaiting an outcome, then no OK, refusal or network error came.
// settle() then acts on any stop or finish that waited for this request.
void HeadlessFront::onOperationFinished() {
    if (m_awaitingOutcome && !m_session->isBusy()) {
        // A sign-in reply that means nothing leaves the desktop program waiting for ever; a
        // background program treats it like an unavailable service instead.
        m_awaitingOutcome = false;
        sayHostsOnce();
        scheduleRetry(QStringLiteral("the service's reply to the sign-in was not understood"));
    }
    settle();
}

// This runs on the first network error or misread reply of the run, and never again, so a long
// outage does not repeat the host line.
void HeadlessFront::sayHostsOnce() {
    if (m_hostsSaid)
        return;
    m_hostsSaid = true;
    const ZarqConfig& c = m_options.config;
    const auto source = [&c](ZarqConfig::Setting s) {
        return QLatin1String(ZarqConfig::sourceName(c.sources[s]));
    };
    say(QStringLiteral("using the echo host %1 (%2) and the API host %3 (%4); \"zarq "
                       "--show-config\" shows where each value comes from")
            .arg(QString::fromLatin1(c.echoHost), source(ZarqConfig::EchoHost),
                 QString::fromLatin1(c.apiHost), source(ZarqConfig::ApiHost)));
}

// The delay is read before failed() is called. For example, a next delay of 90000 ms prints
// "trying again in 90 s", and 1500 ms prints "1.5 s".
void HeadlessFront::scheduleRetry(const QString& why) {
    // A try already scheduled stays as it is.
    if (m_stopRequested || m_finishing || m_retry.pending())
        return;
    say(QStringLiteral("%1; trying again in %2 s")
            .arg(why)
            .arg(QString::number(m_retry.nextDelayMs() / 1000.0, 'g', 4)));
    m_retry.failed();
}

// The status is recorded first. settle() exits at once when the session is idle; otherwise it
// exits when onOperationFinished() runs.
void HeadlessFront::finish(int status) {
    m_finishing = true;
    m_exitStatus = status;
    m_retry.stop();
    settle();
}

// Both timers are stopped so that no new request starts. m_stopRequested stays false, so settle()
// exits with status 0 and sends no sign-out.
void HeadlessFront::yieldToDesktop() {
    if (m_stopRequested || m_finishing)
        return;
    say(QStringLiteral("the desktop program takes over; ending without signing out"));
    m_timer2.stop();
    m_session->Timer1().stop();
    finish(ExitSignedOut);
}

// The checks run in order of precedence. For example, a signed-in copy whose heartbeat failed and
// now waits on a retry shows "retrying" with its time, not "signed in".
StatusReport HeadlessFront::status() const {
    const SessionState& s = m_session->state();
    StatusReport r;
    r.front = QStringLiteral("headless");
    r.pid = QCoreApplication::applicationPid();
    // A failed heartbeat leaves the sign-in standing at the service but waits for a new one.
    if (m_retry.pending()) {
        r.state = QStringLiteral("retrying");
        r.retryAt = QDateTime::currentDateTime().addMSecs(m_retry.remainingMs());
    } else if (m_signedIn && !m_finishing && !m_stopping) {
        r.state = QStringLiteral("signed in");
    } else if (m_awaitingOutcome || m_session->isBusy() || m_timer2.isActive()) {
        r.state = QStringLiteral("signing in");
    } else {
        r.state = QStringLiteral("signed out");
    }
    r.name = text(s.FullDomain);
    r.publicAddress = s.PublicIP == "0.0.0.0" ? QString() : text(s.PublicIP);
    r.lanAddress = text(s.LanIP);
    r.addressChanged = m_session->addressChangedAt();
    r.lastHeartbeat = m_session->lastHeartbeatAnswered();
    r.heartbeatUnansweredSince = m_session->heartbeatUnansweredSince();
    r.echoHost = QString::fromLatin1(m_options.config.echoHost);
    r.apiHost = QString::fromLatin1(m_options.config.apiHost);
    return r;
}

// The first call only sets flags, cancels the retry and auto-login timers and lets settle()
// decide. A second call while that is still waiting exits at once with ExitSignOutFailed.
void HeadlessFront::requestStop() {
    if (m_stopRequested) {
        say(QStringLiteral("stopping at once, without waiting for the sign-out"));
        m_exitStatus = ExitSignOutFailed;
        QCoreApplication::exit(m_exitStatus);
        return;
    }
    m_stopRequested = true;
    m_retry.stop();
    m_timer2.stop();
    if (m_session->isBusy())
        say(QStringLiteral("stopping: signing out once the current request ends"));
    settle();
}

// m_stopping is set once signOutAndExit() has begun, so later calls return and the sign-out is
// never started twice. A stop request takes precedence over a finish.
void HeadlessFront::settle() {
    // Decisions wait until no request is under way: quitting inside one would abort it.
    if (m_session->isBusy() || m_stopping)
        return;
    if (m_stopRequested) {
        signOutAndExit();
        return;
    }
    if (m_finishing)
        QCoreApplication::exit(m_exitStatus);
}

// m_stopping is set before the request, so a settle() reached while gotologout runs returns early.
// A failure surfaces here as EHttpException and gives exit status 5.
void HeadlessFront::signOutAndExit() {
    m_stopping = true;
    // Never signed in, or signed out since: there is no session to end, and a request would
    // only fail (offline) and mark the stop as failed.
    if (!m_signedIn) {
        say(QStringLiteral("stopped; not signed in, so nothing to sign out"));
        m_exitStatus = ExitSignedOut;
        QCoreApplication::exit(m_exitStatus);
        return;
    }
    try {
        m_session->gotologout();
        say(QStringLiteral("signed out"));
        m_exitStatus = ExitSignedOut;
    } catch (const EHttpException& e) {
        say(QStringLiteral("sign-out failed: %1").arg(text(e.message())));
        m_exitStatus = ExitSignOutFailed;
    }
    QCoreApplication::exit(m_exitStatus);
}

} // namespace zarq
