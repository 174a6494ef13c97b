#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace zarq {

// Starts programs without a shell (`posix_spawn`): argv[0] is the program (looked up with
// findOnPath when it holds no "/"), the rest are its arguments exactly as given, so no blank, quote
// or "$" in them is ever interpreted.
class ProcessStart {
public:
    // A start that nobody waits for: the program gets a session of its own (it survives the
    // end of this process and its terminal) and /dev/null for its standard streams. Returns its
    // process id, or -1 with the reason in `*error` (and errno set).
    // `folder`, when given, is its current folder.
    static pid_t detached(const QStringList& argv, QString* error = nullptr,
                          const QString& folder = QString());

    // A start that the caller reaps (waitpid): standard input from /dev/null, standard output
    // and error to our standard error (the log), our environment with `environment`
    // ("NAME=value") added. It leads a process group of its own (its id is the group's), so
    // that it and whatever it starts can be ended together, and a Ctrl-C meant for us does not
    // reach it first. Returns its process id, or -1 with the reason in `*error`.
    static pid_t child(const QStringList& argv, const QList<QByteArray>& environment,
                       QString* error = nullptr);

    // A start that talks over `socket` (one end of a socket pair), which becomes its standard
    // input and output; its standard error is ours (the log). The caller reaps it (waitpid).
    // Returns its process id, or -1 with the reason in `*error`.
    static pid_t connected(const QStringList& argv, int socket, QString* error = nullptr);

    // The executable file that a bare program name names: the first match in PATH's absolute
    // folders (the system's usual ones when PATH is unset). An empty or relative PATH entry,
    // which a shell would take for the current folder, is skipped: wherever the program was
    // started, nothing in that folder is run by its name alone. Empty when there is none.
    static QString findOnPath(const QString& name);

    // Runs the program and waits for its end without limit. `quiet` gives it /dev/null for its
    // standard streams (the stand-in for a hidden window); otherwise it shares ours. Returns its
    // exit code, 128 + the signal number when a signal ended it, or -1 with the reason in
    // `*error` (and errno set) when it could not be started.
    static int runAndWait(const QStringList& argv, bool quiet, QString* error = nullptr);
};

} // namespace zarq
