#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;

namespace zarq {

class LocalLineServer;

// Keeps one copy of the program per user. The first copy holds a lock file and a local
// server; a later copy finds the lock, asks the first copy (through the server) to show its
// main window, waits for the acknowledgement and ends.
//
// How the program entry uses it, before creating anything else (no main window, no login
// dialog, no settings dialog: a second copy must start no sign-in and no update check):
//
//   QApplication app(argc, argv);
//   TSingleInstance guard(applicationTitle());
//   if (!guard.isFirst())
//       return 0;                       // the running copy has been asked to come forward
//   TForm1 window;
//   QObject::connect(&guard, &TSingleInstance::showRequested, &window,
//                    [&window] { showAndRaise(&window); });
//   ...
//   return app.exec();                  // `guard` outlives the loop and so keeps the lock
//
// A request that arrives before anything is connected to showRequested() (for instance while
// the main window is still being created) is kept and delivered when the first receiver
// connects.
//
// Files: "<dir>/<name>.lock" and the socket "<dir>/<name>.sock", where <name> is derived from
// the application title and the user id and <dir> from the user id alone (see
// defaultRuntimeDir), never from XDG_RUNTIME_DIR or the cache folder's variable: a copy started
// by cron, over ssh or by a user unit sees another environment than the desktop's, and must
// still find the copy that runs. A folder that others could enter is never used; with no usable
// folder the copy runs unguarded and says so. The socket is reachable by its owner only. A lock
// left by a copy that crashed is recognised (its process is gone) and taken over, and so is
// its socket.
//
// Both fronts (the desktop and the headless program) take the same guard, so one copy signs the
// name in per user whichever front it is.
//
// Protocol: the later copy sends one line and the first copy answers one line and closes:
//   "ZARQ-SHOW 1\n"   -> "OK\n" (and showRequested)
//   "ZARQ-SHOW 1 <token>\n" -> the same, passing on the activation token the later copy was
//                        started with (a copy that predates tokens drops the line unanswered,
//                        and the later copy then asks again without it)
//   "ZARQ-WHO 1\n"    -> "<front> <pid>\n", the front being "desktop" or "headless"
//   "ZARQ-YIELD 1\n"  -> "OK\n" (and yieldRequested) when the copy gives way to a desktop, else
//                        "NO\n"
//   "ZARQ-STATUS 1\n" -> the status provider's JSON object on one line
// Anything else, or more than kMaxMessage bytes, is dropped without an answer. The socket is
// its owner's only, so no other user can ask or stop anything.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxToken = 256;
    static constexpr int kMaxMessage = kMaxToken + 64;
    static constexpr int kDefaultAckTimeoutMs = 5000;

    explicit TSingleInstance(const QString& title, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Where the lock and socket live; set before isFirst(). Tests use a temporary folder.
    void setRuntimeDir(const QString& dir);
    // The folder in use (chosen by defaultRuntimeDir unless set); empty when there is none.
    QString runtimeDir() const;
    // runtimeDirFor("/run/user/<uid>", the home folder of the user database,
    // $ZARQ_RUNTIME_DIR, problem, lockName).
    static QString defaultRuntimeDir(QString* problem = nullptr, const QString& lockName = {});
    // `requested` (a folder named on purpose, for tests or copies kept apart; created when
    // missing) when set; else `userRuntime` when it is this user's own folder (not a link, mode
    // 700), unless a copy that runs holds the lock `lockName` in the home folder's one (it
    // started before `userRuntime` existed); else "<home>/.cache/tervan/run", made private.
    // Empty when the folder to use is refused; `problem` then says why.
    static QString runtimeDirFor(const QString& userRuntime, const QString& home,
                                 const QString& requested, QString* problem = nullptr,
                                 const QString& lockName = {});

    // "zarq-<12 hex digits of the title's SHA-1>-<uid>"
    static QString derivedName(const QString& title);
    QString lockFilePath() const;
    QString serverPath() const;

    // Whether a later copy asks the first one to come forward (default true). Off, it only
    // ends.
    bool SwitchToPrevious() const { return m_switchToPrevious; }
    void setSwitchToPrevious(bool on) { m_switchToPrevious = on; }

    // How long a later copy tries to reach the first one and waits for its answer.
    void setAckTimeout(int ms) { m_ackTimeoutMs = ms; }

    // Runs the check on the first call and returns its result afterwards. True: this is the
    // first copy; it now holds the lock and serves requests. False: another copy runs; when
    // SwitchToPrevious is on it has been asked to show its main window (the answer was awaited
    // for at most the ack timeout). When the lock cannot be created at all (an unusable
    // runtime folder), a copy that answers the request counts as running; otherwise this copy
    // runs, unguarded, rather than refusing to start. So does a copy without a folder.
    bool isFirst();

    // The token a launcher hands a program so that its window may take the focus: Wayland's
    // XDG_ACTIVATION_TOKEN, else X11's DESKTOP_STARTUP_ID; empty when neither is set or the
    // value is not one (1 to kMaxToken printable ASCII characters without blanks). Qt's X11
    // support takes DESKTOP_STARTUP_ID out of the environment as it starts, so a program reads
    // this before its application object exists.
    static QByteArray activationTokenFromEnvironment();
    static bool isActivationToken(const QByteArray& token);
    // The token sent with the request to come forward (a later copy); empty: none.
    void setActivationToken(const QByteArray& token) { m_activationToken = token; }

    // Whether the running copy acknowledged this copy's request (after isFirst() == false).
    bool acknowledged() const { return m_acknowledged; }

    // What this copy answers to "who": "desktop" (the default) or "headless".
    void setFront(const QString& front) { m_front = front; }
    // The JSON object (one line) answered to "status"; unset: "{}".
    void setStatusProvider(std::function<QByteArray()> provider) { m_status = std::move(provider); }
    // Whether a "yield" request is granted (yieldRequested then follows); off by default.
    void setYields(bool on) { m_yields = on; }

    // As a later copy (isFirst() == false): the running copy's front and process id.
    struct Holder {
        QString front;
        qint64 pid = 0;
    };
    std::optional<Holder> askWho();
    // Asks the running copy to show its main window; true when it acknowledged.
    bool askShow();
    // Asks the running copy to end and leave the name to this one; true when it agreed.
    bool askToYield();
    // The running copy's status line; empty when it did not answer.
    QByteArray askStatus();
    // Tries the lock again until `timeoutMs` (the running copy is ending); true when this copy
    // now holds it and serves requests.
    bool retake(int timeoutMs);

signals:
    // A later copy asked this one to show its main window, with the activation token it was
    // started with (empty: none).
    void showRequested(const QByteArray& activationToken);
    // A desktop copy asked this one to give way (only with setYields(true)).
    void yieldRequested();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void startServer();
    // After an answer went out: what the request asks for.
    void onAnswered(const QByteArray& request);
    bool askRunningCopy();
    // Sends one request line; the answer line (without its end), or empty without one.
    QByteArray ask(const QByteArray& request, qsizetype maxAnswer);
    QByteArray ask(const QByteArray& request, qsizetype maxAnswer, const QDeadlineTimer& deadline);
    QByteArray answerTo(const QByteArray& request);
    void requestShow(const QByteArray& activationToken);

    // Chooses the folder on first use, so that a guard given its folder never makes another.
    void chooseDir() const;

    QString m_name;
    mutable bool m_dirChosen = false;
    mutable QString m_dir;
    mutable QString m_dirProblem; // why there is no folder, when m_dir is empty
    bool m_switchToPrevious = true;
    int m_ackTimeoutMs = kDefaultAckTimeoutMs;
    bool m_checked = false;
    bool m_first = false;
    bool m_acknowledged = false;
    bool m_pendingShow = false;
    QByteArray m_pendingToken;
    QByteArray m_activationToken;
    std::unique_ptr<QLockFile> m_lock;
    LocalLineServer* m_server = nullptr;
    QString m_front = QStringLiteral("desktop");
    std::function<QByteArray()> m_status;
    bool m_yields = false;
};

} // namespace zarq
