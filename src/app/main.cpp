/*
 * Decides what one start of the program does and runs it. Fast helper and diagnostic commands come
 * first, before any Qt application object exists. Then the program chooses the desktop window or
 * the headless front, by checking the command line, the display and Qt's platform plugin. The kind
 * of application object it creates depends on that choice. The command line is parsed next, and
 * one-shot commands run and return an exit status: help, version, status, set-service,
 * show-config, update and set-login. Any other start builds the layered configuration and hands it
 * either to the desktop program or to a HeadlessFront. The HeadlessFront runs under a per-user
 * single-instance guard and stops on a signal.
 */
#include "app/DiagnosticCommands.h"
#include "app/DisplayProbe.h"
#include "app/HeadlessFront.h"
#include "app/LogLine.h"
#include "app/PlatformChoice.h"
#include "app/QtPlatformPlugins.h"
#include "app/ServiceCommand.h"
#include "app/SetLoginCommand.h"
#include "app/SignalPipe.h"
#include "app/TimerCensus.h"
#include "app/TimerReport.h"
#include "app/UpdateCommand.h"
#include "netinfo/BrowserIdentity.h"
#include "netinfo/LanAddress.h"
#include "platform/ProgramPath.h"
#include "session/ApplicationTitle.h"
#include "session/StatusReport.h"
#include "session/TSingleInstance.h"
#include "session/UiLanguage.h"
#include "update/control/FileVersion.h"
#include "update/transfer/ChildTransfer.h"
#include "update/trust/UpdateTrust.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#if ZARQ_WITH_DESKTOP
#include "app/desktop/DesktopProgram.h"

#include <QApplication>
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace {

// The help is passed through QString::arg with two values, so %1 becomes the built-in parent zone
// and %2 the built-in update URL; any further %-digit marker written into this text would be
// treated as a place marker too.
const char* const kHelp =
    "Usage: zarq [--headless] [--no-watch] [--echo-host HOST] [--api-host HOST]\n"
    "       zarq --set-login NAME [--zone ZONE] [--lan|--no-lan]\n"
    "            [--autologin|--no-autologin] [--password-stdin]\n"
    "       zarq --set-service [--echo-host HOST] [--api-host HOST] [--zone ZONE]\n"
    "            [--site URL] [--update-url URL] [--on-change COMMAND]\n"
    "            [--language zh|en|auto] | --set-service --reset\n"
    "       zarq --show-config\n"
    "       zarq --status [--json]\n"
    "       zarq --update [--update-url URL] [--yes] [--verbose]\n"
    "       zarq --lan-address | --network-report | --help | --version\n"
    "\n"
    "Zarq keeps a name of the dynamic-DNS service pointed at this machine: it signs the name\n"
    "in, sends a heartbeat every five minutes and signs out when stopped.\n"
    "\n"
    "Running\n"
    "  (no option)        with a display: the main window and the tray icon; closing the\n"
    "                     window hides it, the tray menu's exit command signs out and quits.\n"
    "                     A second start brings the running window forward; started while\n"
    "                     a headless copy of this user's runs, it takes over from it.\n"
    "  --headless         run without a window (chosen by itself when there is no display\n"
    "                     or the display does not answer).\n"
    "                     Loads the saved login and, when a name and password are saved and\n"
    "                     auto-login is on, signs in 100 ms after start. One line per event\n"
    "                     goes to standard error. After a network error it tries again by\n"
    "                     itself, after 1 minute, then 2, 4 and 5 minutes at most.\n"
    "                     SIGTERM or SIGINT signs out and ends the program (a stop before\n"
    "                     any sign-in sends nothing). One copy per user: a second headless\n"
    "                     copy ends with status 7, one under a running desktop with 0.\n"
    "  --no-watch         do not react at once to network changes and resumes. By default\n"
    "                     the program listens to the kernel's address, route and link\n"
    "                     changes and to logind's resume from sleep (without waking up while\n"
    "                     nothing changes): about a second after a change it asks the echo\n"
    "                     host, signs in again when the public address moved and sends the\n"
    "                     heartbeat at once when the LAN address changed or after a resume;\n"
    "                     a headless sign-in waiting to retry is tried at once. Without it\n"
    "                     changes reach the service with the next heartbeat. The settings\n"
    "                     value WatchNetwork=dword:00000000 turns it off too.\n"
    "  --echo-host HOST   public-address echo host (env ZARQ_ECHO_HOST)\n"
    "  --api-host HOST    session API host (env ZARQ_API_HOST)\n"
    "                     A HOST may carry a port: 127.0.0.1:8080, and may be given as\n"
    "                     http://HOST[:PORT]/.\n"
    "\n"
    "Saving the service (so that every start uses it)\n"
    "  --set-service      saves the values given with it in the settings file:\n"
    "                     --echo-host HOST, --api-host HOST, --zone ZONE (the parent zone\n"
    "                     names are made under), --site URL, --update-url URL\n"
    "  --set-service --reset\n"
    "                     removes the saved values again\n"
    "  --on-change 'PROGRAM ARGS'\n"
    "                     with --set-service: after every sign-in (either front) that\n"
    "                     changed the public or LAN address (the first of a run counts),\n"
    "                     start PROGRAM (no shell; double quotes group words)\n"
    "                     with ZARQ_NAME, ZARQ_PUBLIC_IP, ZARQ_LAN_IP and\n"
    "                     ZARQ_PREVIOUS_PUBLIC_IP set; one at a time, its output in the\n"
    "                     log. --on-change '' removes it.\n"
    "  --language zh|en|auto\n"
    "                     with --set-service: the language of the window, its dialogs and\n"
    "                     tray menu: zh (Chinese), en (English), or auto (the default): the\n"
    "                     desktop's, from LANGUAGE, LC_ALL, LC_MESSAGES or LANG as for every\n"
    "                     program: Chinese for zh* and for C or none, else English.\n"
    "  --show-config      prints every value in force and where it came from, the settings\n"
    "                     file and the saved name (never the key)\n"
    "  Each value is taken from the command line, else the environment (ZARQ_ECHO_HOST,\n"
    "  ZARQ_API_HOST, ZARQ_ZONE, ZARQ_SITE, ZARQ_UPDATE_URL), else the settings file, else\n"
    "  the value built in.\n"
    "\n"
    "Saving the login (what the login dialog saves)\n"
    "  --set-login NAME   the name (its label, without the parent zone; letters are\n"
    "                     turned into lower case; no blanks, control characters, \"&\",\n"
    "                     \"?\", \"#\" or \"/\", which would break the sign-in request)\n"
    "  --zone ZONE        the parent zone (default and only entry: env ZARQ_ZONE, else the\n"
    "                     zone saved by --set-service, else %1)\n"
    "  --lan, --no-lan    also report the LAN address (the LAN name NAME.in.ZONE)\n"
    "  --autologin, --no-autologin\n"
    "                     sign in by itself at start\n"
    "  --password-stdin   read the password from the first line of standard input (never\n"
    "                     give it on the command line). Only a key derived from it is saved.\n"
    "                     Without it the key saved before is kept.\n"
    "  Settings file: $XDG_CONFIG_HOME/tervan/zarq.reg (~/.config when unset or not an\n"
    "  absolute path), mode 0600.\n"
    "\n"
    "Updating\n"
    "  --update           one update run in the foreground, as the desktop program runs it at\n"
    "                     every start: fetch the update control file, fetch and place what is\n"
    "                     due. What it checked, fetched, placed or refused, and why, goes to\n"
    "                     standard error as \"zarq: update [NNN] text (Status:S) (Error:E)\".\n"
    "                     Exit status 0 when no message (printed or not) reported a failure,\n"
    "                     else 1. The headless program never updates itself otherwise.\n"
    "                     When the program's own files were fetched, it prints the restart\n"
    "                     notice, starts the updater and ends; the updater puts the files in\n"
    "                     place and starts the program again from the current directory. In a\n"
    "                     folder this user cannot write nothing is replaced (exit status 1).\n"
    "  --update-url URL   the update control file (env ZARQ_UPDATE_URL or %2)\n"
    "                     A run acts on a control file only when it is signed (minisign,\n"
    "                     URL.minisig beside it) with a trusted key, not older than the last\n"
    "                     one accepted, and every file it fetches matches its entry's sha256.\n"
    "                     Trusted keys: env ZARQ_UPDATE_PUBLIC_KEY (minisign public key lines,\n"
    "                     separated by blanks), else those built in (-DZARQ_UPDATE_PUBLIC_KEY).\n"
    "                     Without a key updates are refused, unless ZARQ_UPDATE_ALLOW_UNSIGNED=1\n"
    "                     or \"UpdateAllowUnsigned\"=dword:00000001 in the settings file allows\n"
    "                     unsigned ones (an in-house host); with a key that has no effect.\n"
    "  --yes              answer the control file's question, news and licence with yes\n"
    "                     (without it they count as declined, and the run stops there).\n"
    "                     Its messages, news and licence go to standard error either way.\n"
    "  --verbose          with --update: print every message in that form, also the start\n"
    "                     banner, the machine's environment ([966] to [970]) and the second\n"
    "                     \"Closed Internet connection\" (for a dial-up line, never there)\n"
    "\n"
    "Diagnostics\n"
    "  --status           ask the running copy (either front) and print its front, pid,\n"
    "                     state, name, addresses, when the address last changed, when the\n"
    "                     last heartbeat was answered and the hosts; --json prints the same\n"
    "                     as one JSON object. Exit 0 when signed in, 8 when no copy runs,\n"
    "                     9 when it is not signed in.\n"
    "  --lan-address      print the LAN address sent with the sign-in\n"
    "  --network-report   print the report of network adapters and DNS servers\n"
    "  --version          print the program's version, the one the update compares\n"
    "\n"
    "Exit status\n"
    "  0  signed out after SIGTERM/SIGINT (or a command succeeded)\n"
    "  1  the settings could not be read or written\n"
    "  2  bad command line or input\n"
    "  3  the service refused the name or password\n"
    "  4  the name was signed in from another place\n"
    "  5  stopped, but the sign-out failed (or a second signal cut it short)\n"
    "  6  nothing to sign in with: no saved name or password, or auto-login off\n"
    "  7  another headless copy of this user's already runs (a desktop copy: 0)\n"
    "  8  --status: no copy runs\n"
    "  9  --status: a copy runs but is not signed in\n"
    "\n"
    "Test hooks (for the test suite; not for normal use)\n"
    "  ZARQ_TEST_HEARTBEAT_MS  heartbeat period in ms instead of 300000\n"
    "  ZARQ_TEST_RETRY_MS      first retry delay in ms (grows to 5 times it) instead of 60000\n"
    "  ZARQ_TEST_HTTP_TIMEOUT_MS  how long a request to the service may receive nothing,\n"
    "                          in ms instead of 30000\n"
    "  ZARQ_TEST_TIMER_REPORT  when set, SIGUSR1 prints the live timers and objects\n"
    "  ZARQ_TEST_QT_PLUGIN_DIR  look for Qt's platform plugins in this folder only\n"
    "\n"
    "Other environment: ZARQ_SITE (used by the desktop program).\n";

// Every diagnostic line of the program, other than command output, goes through this one writer to
// standard error.
void printErr(const QString& line) {
    zarq::writeLogLine(stderr, line);
}

// Used only for the test hooks: the environment value wins only when it parses as an integer above
// zero. For example, "250" gives 250, while "0", "-5", "abc" or an unset variable all give the
// fallback.
int positiveEnv(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// The desktop window is wanted unless --headless is given or there is no display. Decided
// before the application object exists, since that choice fixes its kind. The options are
// recognised in every spelling the parser below accepts ("--set-login=NAME", "-help"), so a
// command that needs no window never tries to reach a display.
bool windowRequested(int argc, char** argv) {
    // Scans the raw argv, because the application object, and so the parser, does not exist yet.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Everything after "--" is an argument, not an option, so it cannot turn the window off.
        if (arg == "--")
            break;
        if (!arg.starts_with('-'))
            continue;
        // Strips one or two dashes and any "=value". For example, "--set-login=bob" becomes
        // "set-login" and "-help" becomes "help". A lone "-" becomes empty and matches nothing.
        arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
        arg = arg.substr(0, arg.find('='));
        // These are the commands and modes that never need a window; any one of them keeps the
        // program off the display.
        if (arg == "headless" || arg == "set-login" || arg == "help" || arg == "h" ||
            arg == "update" || arg == "version" || arg == "set-service" || arg == "show-config" ||
            arg == "status")
            return false;
    }
    // With no window-free option, only a non-empty DISPLAY or WAYLAND_DISPLAY makes the window
    // wanted. Both unset or empty means headless.
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A display that is named but does not answer (a dead X server, a forwarded DISPLAY of an
// SSH session that is gone), or a platform whose Qt plugin is missing, would stop the window
// program inside Qt, so both are tried first and the program runs headless instead, saying why.
bool wantsDesktop(int argc, char** argv) {
    if (!windowRequested(argc, argv))
        return false;
    // The launcher only looks for the plugin: loading it would pull the GUI libraries into a
    // process that is about to be replaced by the window program, which loads it for real, and
    // runs headless itself when that fails.
    const zarq::QtPlatformPlugins plugins(zarq::QtPlatformPlugins::standardFolders(),
                                          ZARQ_WITH_DESKTOP != 0);
    // The decision sees the display environment and a lookup that only searches the plugin
    // folders; in a build with the desktop, that lookup is also told it may load what it finds.
    const zarq::PlatformChoice::Result choice = zarq::PlatformChoice::decide(
        zarq::DisplayProbe::Environment::current(),
        [&plugins](const QByteArray& name) { return plugins.find(name); });
    // An empty platform means no display and plugin pair can be used; `why` carries the reason,
    // which is printed before falling back.
    if (choice.platform.isEmpty()) {
        printErr(choice.why + QStringLiteral("; running headless"));
        return false;
    }
    // Left to itself, Qt could try another platform first, or fall back to one that ends it.
    qputenv("QT_QPA_PLATFORM", choice.platform);
    return true;
}

// `zarq --status [--json]`: asks the running copy, whichever front, over its single-instance
// socket (its owner's only).
int runStatusCommand(bool asJson) {
    // These match the exit statuses the help lists for --status: 8 when no copy runs and 9 when a
    // copy runs but is not signed in.
    constexpr int kNotRunning = 8;
    constexpr int kNotSignedIn = 9;
    zarq::TSingleInstance guard(zarq::applicationTitle());
    guard.setSwitchToPrevious(false);
    // Being first means no running copy holds this user's instance, so there is nobody to ask.
    if (guard.isFirst()) {
        printErr(QStringLiteral("not running"));
        return kNotRunning;
    }
    // The running copy answers with its status as JSON. An empty or unparsable answer leaves
    // `report` empty.
    const QByteArray answer = guard.askStatus();
    std::optional<zarq::StatusReport> report = zarq::StatusReport::fromJson(answer);
    if (!report) {
        // It holds the lock, so it runs: it is still starting (an error box of its start, a
        // window not yet made) or too busy to answer. Either way it is not signed in.
        const std::optional<zarq::TSingleInstance::Holder> holder = guard.askWho();
        // No status and no holder either: all that is known is that the lock is held.
        if (!holder) {
            printErr(QStringLiteral("a copy runs but does not answer"));
            return kNotSignedIn;
        }
        // A report built this way carries only the front and the pid, with the state "starting";
        // signedIn() decides the exit status below from it like any other report.
        report = zarq::StatusReport{};
        report->front = holder->front;
        report->pid = holder->pid;
        report->state = QStringLiteral("starting");
    }
    // The JSON form gets its own trailing newline; the text form is converted to the local 8-bit
    // encoding as it stands.
    const QByteArray text = asJson ? report->toJson() + '\n' : report->toText().toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return report->signedIn() ? 0 : kNotSignedIn;
}

#if !ZARQ_WITH_DESKTOP
// The launcher holds no GUI code, so a headless machine needs no GUI libraries and the
// background program stays small. When the window is wanted it becomes its desktop companion
// (same process, same arguments). Returns only when that is impossible.
void becomeDesktopProgram(char** argv) {
    // The canonical path of the running file, with links resolved, is where the companion is
    // looked for, beside it or in ../libexec/zarq, as the message below says.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString companion = zarq::ProgramPath::desktopCompanion(self);
    // Returning lets main go on to create a QCoreApplication and run headless.
    if (companion.isEmpty()) {
        printErr(QStringLiteral("the desktop window is not installed (zarq-desktop beside %1 or "
                                "in ../libexec/zarq); running headless")
                     .arg(self));
        return;
    }
    // Exported so that the started window program can find the launcher it came through; it is set
    // before execv, so the new image inherits it.
    qputenv(zarq::ProgramPath::kLauncherVariable, QFile::encodeName(self));
    const QByteArray path = QFile::encodeName(companion);
    ::execv(path.constData(), argv);
    // execv returns only on failure, and errno is still the one execv set.
    printErr(QStringLiteral("cannot start %1: %2; running headless")
                 .arg(companion, QString::fromLocal8Bit(std::strerror(errno))));
}
#endif

} // namespace

// The order of the checks matters: the helper and the two diagnostic commands must run before the
// timer census and before any display probe.
int main(int argc, char** argv) {
    // A helper of the window program's update run: one transfer, no window, no settings.
    if (argc == 2 && std::strcmp(argv[1], zarq::ChildTransfer::kOption) == 0) {
        // The helper needs an event loop object but no window and no settings; its whole run is
        // ChildTransfer::serve().
        const QCoreApplication helper(argc, argv);
        return zarq::ChildTransfer::serve();
    }
    // This is recognised only as the sole argument. "zarq --lan-address --headless" reaches the
    // parser instead, which does not know this option and refuses it with the usage status;
    // --network-report below behaves the same way.
    if (argc == 2 && std::strcmp(argv[1], "--lan-address") == 0)
        return zarq::runLanAddressCommand();
    if (argc == 2 && std::strcmp(argv[1], "--network-report") == 0)
        return zarq::runNetworkReportCommand();

    // The census has to see every object, so it starts before the first one exists.
    const bool timerReport = zarq::TimerReport::requested() && zarq::TimerCensus::install();
    // When the census was asked for but cannot hook into Qt, the program says so and runs on
    // without it.
    if (zarq::TimerReport::requested() && !timerReport)
        printErr(QStringLiteral("%1: this Qt's object hooks cannot be used; no timer census")
                     .arg(QLatin1String(zarq::TimerReport::kVariable)));

#if ZARQ_WITH_DESKTOP
    // Desktop build: the probe may set QT_QPA_PLATFORM, so it has to run before QApplication is
    // made.
    const bool desktop = wantsDesktop(argc, argv);
    // Read before Qt's X11 support takes DESKTOP_STARTUP_ID out of the environment.
    const QByteArray activationToken = zarq::TSingleInstance::activationTokenFromEnvironment();
    // The kind of application object decides whether windows can exist at all.
    const std::unique_ptr<QCoreApplication> appObject =
        desktop ? std::make_unique<QApplication>(argc, argv)
                : std::make_unique<QCoreApplication>(argc, argv);
#else
    // Launcher build: when the window is wanted, the process replaces itself with the desktop
    // program; it falls through here only when that fails.
    if (wantsDesktop(argc, argv))
        becomeDesktopProgram(argv);
    const auto appObject = std::make_unique<QCoreApplication>(argc, argv);
#endif
    QCoreApplication& app = *appObject;
    std::unique_ptr<zarq::TimerReport> timerReporter;
    // The SIGUSR1 reporter is set up only after the census hook was installed and the application
    // object exists.
    if (timerReport) {
        timerReporter = std::make_unique<zarq::TimerReport>();
        if (!timerReporter->install())
            printErr(QStringLiteral("cannot watch for SIGUSR1: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    QCoreApplication::setApplicationName(QStringLiteral("zarq"));

    QCommandLineParser parser;
    // With this mode, "-help" means "--help", as windowRequested already assumed; short flags
    // cannot be grouped.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption headless(QStringLiteral("headless"));
    const QCommandLineOption noWatch(QStringLiteral("no-watch"));
    // Options built with a value name take a value, as in "--echo-host HOST" or
    // "--echo-host=HOST"; the ones without a value name are plain switches.
    const QCommandLineOption echoHost(QStringLiteral("echo-host"), {}, QStringLiteral("HOST"));
    const QCommandLineOption apiHost(QStringLiteral("api-host"), {}, QStringLiteral("HOST"));
    const QCommandLineOption setLogin(QStringLiteral("set-login"), {}, QStringLiteral("NAME"));
    const QCommandLineOption zone(QStringLiteral("zone"), {}, QStringLiteral("ZONE"));
    const QCommandLineOption lan(QStringLiteral("lan"));
    const QCommandLineOption noLan(QStringLiteral("no-lan"));
    const QCommandLineOption autologin(QStringLiteral("autologin"));
    const QCommandLineOption noAutologin(QStringLiteral("no-autologin"));
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"));
    const QCommandLineOption update(QStringLiteral("update"));
    const QCommandLineOption updateUrl(QStringLiteral("update-url"), {}, QStringLiteral("URL"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption verbose(QStringLiteral("verbose"));
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption setService(QStringLiteral("set-service"));
    const QCommandLineOption site(QStringLiteral("site"), {}, QStringLiteral("URL"));
    const QCommandLineOption reset(QStringLiteral("reset"));
    const QCommandLineOption showConfig(QStringLiteral("show-config"));
    const QCommandLineOption status(QStringLiteral("status"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption onChange(QStringLiteral("on-change"), {}, QStringLiteral("COMMAND"));
    const QCommandLineOption language(QStringLiteral("language"), {}, QStringLiteral("LANGUAGE"));
    parser.addOptions({help,        headless,      noWatch,    echoHost,  apiHost,
                       setLogin,    zone,          lan,        noLan,     autologin,
                       noAutologin, passwordStdin, update,     updateUrl, yes,
                       verbose,     version,       setService, site,      reset,
                       showConfig,  onChange,      status,     json,      language});
    // Any positional word is refused as well. For example, "zarq status" prints "unexpected
    // argument: status" and ends with the usage status.
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        printErr(parser.positionalArguments().isEmpty()
                     ? parser.errorText()
                     : QStringLiteral("unexpected argument: %1")
                           .arg(parser.positionalArguments().first()));
        printErr(QStringLiteral("see \"zarq --help\""));
        return zarq::HeadlessFront::ExitUsage;
    }
    // After the help text, the program also prints its trusted-key state as UpdateTrust describes
    // it.
    if (parser.isSet(help)) {
        const QByteArray text = QString::fromLatin1(kHelp)
                                    .arg(QString::fromLatin1(zarq::ZarqConfig::kParentZone),
                                         QString::fromLatin1(zarq::ZarqConfig::kUpdateUrl))
                                    .toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        std::printf("\nThis program: %s\n",
                    zarq::UpdateTrust::load().describe().toLocal8Bit().constData());
        return 0;
    }
    // The version comes from the running file's own version note, not from a string compiled into
    // the code.
    if (parser.isSet(version)) {
        // Read from the running file's own note, so it is the version an update compares.
        const zarq::VersionValue v = zarq::FileVersion::read(QStringLiteral("/proc/self/exe"));
        // A file without a readable note is an error, not a usage mistake.
        if (!v.isValid()) {
            printErr(QStringLiteral("this program file carries no version"));
            return zarq::HeadlessFront::ExitError;
        }
        std::printf("zarq %s\n", v.toString().toLatin1().constData());
        return 0;
    }
    // A key that cannot be read is the vendor's or the user's mistake: said at every start, and
    // every update refused, rather than quietly running without one.
    if (const zarq::UpdateTrust trust = zarq::UpdateTrust::keysInForce(); !trust.error.isEmpty())
        printErr(trust.refusal());
    // --status returns before the settings file is read, so a broken settings file cannot stop a
    // status query.
    if (parser.isSet(status))
        return runStatusCommand(parser.isSet(json));
    // Without --status, --json has nothing to format.
    if (parser.isSet(json)) {
        printErr(QStringLiteral("--json goes with --status"));
        return zarq::HeadlessFront::ExitUsage;
    }
    // The values given on this command line, by setting; --zone and --site name values only
    // for --set-service (--zone picks the login's zone with --set-login).
    zarq::ZarqConfig::Layer given;
    // Only the options actually given enter the command-line layer. A setting left out here falls
    // through to the environment, the file or the built-in value.
    for (const auto& [setting, option] :
         {std::pair{zarq::ZarqConfig::EchoHost, &echoHost},
          std::pair{zarq::ZarqConfig::ApiHost, &apiHost},
          std::pair{zarq::ZarqConfig::ParentZone, &zone}, std::pair{zarq::ZarqConfig::Site, &site},
          std::pair{zarq::ZarqConfig::UpdateUrl, &updateUrl}}) {
        if (parser.isSet(*option))
            given[setting] = parser.value(*option).toUtf8();
    }
    // One settings path is shared by every command below and by both fronts.
    const QString settingsPath = zarq::RegistryStore::defaultFilePath();
    // --zone, --site and the host options are service values here, while the login options belong
    // to --set-login, so mixing the two commands is refused.
    if (parser.isSet(setService)) {
        if (parser.isSet(setLogin) || parser.isSet(lan) || parser.isSet(noLan) ||
            parser.isSet(autologin) || parser.isSet(noAutologin) || parser.isSet(passwordStdin)) {
            printErr(QStringLiteral("--set-service and --set-login are separate commands"));
            return zarq::HeadlessFront::ExitUsage;
        }
        zarq::ServiceCommand command;
        command.values = given;
        // With --reset the command removes the saved values; which values are written or removed
        // is decided inside ServiceCommand.
        command.reset = parser.isSet(reset);
        if (parser.isSet(onChange))
            command.onChange = parser.value(onChange);
        if (parser.isSet(language))
            command.language = parser.value(language);
        return command.run(settingsPath, stderr);
    }
    // Outside --set-service, these options have no meaning, so they are refused rather than
    // ignored.
    if (parser.isSet(reset) || parser.isSet(site) || parser.isSet(onChange) ||
        parser.isSet(language)) {
        printErr(
            QStringLiteral("--reset, --site, --on-change and --language go with --set-service"));
        return zarq::HeadlessFront::ExitUsage;
    }
    // Outside --set-service, --zone only picks the login's zone, which SetLoginCommand reads from
    // the parser. The command-line layer therefore loses it, and the config's parent zone comes
    // from the environment, the file or the built-in value.
    given[zarq::ZarqConfig::ParentZone].reset();
    QStringList configProblems;
    // The layers are passed as saved, environment and command line. The help text gives their
    // precedence: command line, then environment, then settings file, then built-in. Problems
    // found in any layer are collected into configProblems.
    zarq::ZarqConfig config =
        zarq::ZarqConfig::layered(zarq::ZarqConfig::savedLayer(settingsPath, &configProblems),
                                  zarq::ZarqConfig::environmentLayer(), given, &configProblems);
    // These options only make sense with --set-login; the two checks below refuse them in every
    // other case.
    const bool loginOptions = parser.isSet(zone) || parser.isSet(lan) || parser.isSet(noLan) ||
                              parser.isSet(autologin) || parser.isSet(noAutologin) ||
                              parser.isSet(passwordStdin);
    // --show-config is answered even when the settings have problems, since those values are what
    // the user must see.
    if (parser.isSet(showConfig)) {
        // It shows what a start would use: an option a start refuses is refused here too.
        if (loginOptions) {
            printErr(QStringLiteral(
                "--zone, --lan, --autologin and --password-stdin go with --set-login"));
            return zarq::HeadlessFront::ExitUsage;
        }
        // Shown all the same: the values in force are what the user needs to see to fix them.
        for (const QString& problem : std::as_const(configProblems))
            printErr(problem);
        return zarq::ServiceCommand::showConfig(config, settingsPath, stdout);
    }
    // A start, --update or --set-login never runs on a configuration with problems; each problem
    // is printed, followed by how to inspect and repair it.
    if (!configProblems.isEmpty()) {
        for (const QString& problem : std::as_const(configProblems))
            printErr(problem);
        printErr(
            QStringLiteral("see \"zarq --show-config\"; \"zarq --set-service\" saves other "
                           "values and \"zarq --set-service --reset\" removes the saved ones"));
        return zarq::HeadlessFront::ExitUsage;
    }
    // The update runs against the layered update URL, so --update-url, ZARQ_UPDATE_URL, the saved
    // value or the built-in value is used, in that order.
    if (parser.isSet(update)) {
        zarq::UpdateCommand command;
        command.url = QString::fromUtf8(config.updateUrl);
        command.yes = parser.isSet(yes);
        command.verbose = parser.isSet(verbose);
        return command.run(stderr);
    }
    // These two options are only checked once --update was not given.
    if (parser.isSet(yes)) {
        printErr(QStringLiteral("--yes answers the questions of --update and needs it"));
        return zarq::HeadlessFront::ExitUsage;
    }
    if (parser.isSet(verbose)) {
        printErr(QStringLiteral("--verbose shows every message of --update and needs it"));
        return zarq::HeadlessFront::ExitUsage;
    }
    // Asking for both options of a pair, such as --lan with --no-lan, is refused rather than
    // letting one of them win.
    if ((parser.isSet(lan) && parser.isSet(noLan)) ||
        (parser.isSet(autologin) && parser.isSet(noAutologin))) {
        printErr(
            QStringLiteral("--lan/--no-lan and --autologin/--no-autologin exclude each other"));
        return zarq::HeadlessFront::ExitUsage;
    }
    // The lan and autologin choices are set only when one option of their pair is given: --lan
    // sets true and --no-lan sets false. With neither, the command keeps its default.
    if (parser.isSet(setLogin)) {
        zarq::SetLoginCommand command;
        command.name = parser.value(setLogin);
        if (parser.isSet(zone))
            command.zone = parser.value(zone);
        if (parser.isSet(lan) || parser.isSet(noLan))
            command.lan = parser.isSet(lan);
        if (parser.isSet(autologin) || parser.isSet(noAutologin))
            command.autologin = parser.isSet(autologin);
        command.passwordFromStdin = parser.isSet(passwordStdin);
        return command.run(config, settingsPath, stdin, stderr);
    }
    // Reached only without --set-login, --show-config and --update, so these options would
    // otherwise be silently dropped.
    if (loginOptions) {
        printErr(
            QStringLiteral("--zone, --lan, --autologin and --password-stdin go with --set-login"));
        return zarq::HeadlessFront::ExitUsage;
    }

#if ZARQ_WITH_DESKTOP
    // The test hooks shorten the heartbeat and the first retry. The window's longest retry is not
    // derived here.
    if (desktop) {
        zarq::DesktopOptions desktopOptions;
        desktopOptions.config = config;
        desktopOptions.watch = !parser.isSet(noWatch);
        desktopOptions.onChangeCommand = zarq::ServiceCommand::savedOnChange(settingsPath);
        desktopOptions.activationToken = activationToken;
        QString languageProblem;
        desktopOptions.language = zarq::UiLanguage::saved(settingsPath, &languageProblem);
        if (!languageProblem.isEmpty())
            printErr(languageProblem);
        desktopOptions.heartbeatMs =
            positiveEnv("ZARQ_TEST_HEARTBEAT_MS", desktopOptions.heartbeatMs);
        desktopOptions.firstRetryMs =
            positiveEnv("ZARQ_TEST_RETRY_MS", desktopOptions.firstRetryMs);
        // The pipe is declared out here so that it outlives the callback which creates it and
        // lives for the whole of runDesktop.
        std::unique_ptr<zarq::SignalPipe> signalPipe;
        return zarq::runDesktop(
            static_cast<QApplication&>(app), desktopOptions,
            [&signalPipe](std::function<void()> endSession) {
                // runDesktop hands in what ends the session. A SIGTERM or SIGINT then goes through
                // the same sign-out-then-exit path as the tray's exit command. The callback's
                // return value reports whether the signals could be watched.
                signalPipe = std::make_unique<zarq::SignalPipe>(
                    [endSession = std::move(endSession)](int) { endSession(); });
                return signalPipe->install();
            });
    }
#endif

    // The headless front, taken when no window was wanted or none could be had.
    zarq::HeadlessFront::Options options;
    options.config = config;
    options.heartbeatMs = positiveEnv("ZARQ_TEST_HEARTBEAT_MS", options.heartbeatMs);
    options.firstRetryMs = positiveEnv("ZARQ_TEST_RETRY_MS", options.firstRetryMs);
    // The longest retry is always five times the first. For example, 60000 ms gives 300000 ms, the
    // "1, then 2, 4 and 5 minutes at most" of the help.
    options.maxRetryMs = options.firstRetryMs * 5;
    // This is 0 unless the test hook gives a positive value; when it does, the value is in ms.
    options.httpTimeoutMs = positiveEnv("ZARQ_TEST_HTTP_TIMEOUT_MS", 0);
    options.watch = !parser.isSet(noWatch);
    options.onChangeCommand = zarq::ServiceCommand::savedOnChange(settingsPath);
    options.getLanAddress = [] { return zarq::GetLanAddress(); };
    options.getBrowserUserAgent = [] { return zarq::GetBrowserUserAgent(); };
    // The front exists before the guard, because the guard's status provider and its yield request
    // both refer to it.
    zarq::HeadlessFront front(options);
    // One copy per user signs the name in, whichever front: a second headless copy ends at
    // once, and a desktop started later takes over from this one.
    zarq::TSingleInstance guard(zarq::applicationTitle());
    // Another copy that asks who holds the instance is told "headless". setYields lets a desktop
    // copy started later take over, as the help describes.
    guard.setFront(QStringLiteral("headless"));
    guard.setSwitchToPrevious(false);
    guard.setYields(true);
    // Another copy already holds this user's instance; askWho tries to learn its pid and front for
    // the message.
    if (!guard.isFirst()) {
        const std::optional<zarq::TSingleInstance::Holder> holder = guard.askWho();
        const QString who = holder
                                ? QStringLiteral("pid %1, %2").arg(holder->pid).arg(holder->front)
                                : QStringLiteral("it does not answer");
        // A desktop copy already signs the name in, so this copy ends with ExitSignedOut, which
        // the help lists as status 0.
        if (holder && holder->front == QLatin1String("desktop")) {
            printErr(QStringLiteral("already running (%1); the desktop program signs the name "
                                    "in, so this copy ends")
                         .arg(who));
            return zarq::HeadlessFront::ExitSignedOut;
        }
        // Any other holder, including one that does not answer, gives status 7.
        printErr(QStringLiteral("already running (%1)").arg(who));
        return zarq::HeadlessFront::ExitAlreadyRunning;
    }
    // A later "zarq --status" is answered with this front's live status as JSON.
    guard.setStatusProvider([&front] { return front.status().toJson(); });
    QObject::connect(&guard, &zarq::TSingleInstance::yieldRequested, &front,
                     &zarq::HeadlessFront::yieldToDesktop);
    // A signal only asks the front to stop, and the front signs out before ending. Without the
    // pipe the program could not sign out on SIGTERM, so a failure to install it ends the start
    // with an error.
    zarq::SignalPipe signalPipe([&front](int) { front.requestStop(); });
    if (!signalPipe.install()) {
        printErr(QStringLiteral("cannot watch for SIGTERM/SIGINT: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return zarq::HeadlessFront::ExitError;
    }
    // A start that cannot begin ends at once with the front's own status, for example 6 when no
    // name or password is saved or auto-login is off.
    if (!front.start())
        return front.exitStatus();
    // From here, the front's timers and the guard run in the event loop until the front ends it.
    return app.exec();
}
