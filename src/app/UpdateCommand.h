#pragma once

#include <QString>

#include <cstdio>

namespace zarq {

// `zarq --update [--update-url URL]`: one non-threaded update run in the foreground, with the
// desktop program's configuration. The status messages go to `err` as
// "zarq: update [NNN] text (Status:S) (Error:E)": by default those that say what the run did,
// with --verbose every one.
class UpdateCommand {
public:
    QString url;
    // The control file's question, news and licence answered with yes (--yes); otherwise they
    // count as declined. Messages, news and licence are printed either way.
    bool yes = false;
    // Every status message, also the environment report and the repeated closing line (--verbose).
    bool verbose = false;
    // 0 when the run ended without a failure message, 1 otherwise.
    int run(FILE* err);
    // Whether a message number reports a failure (of the run, a transfer, or its cleanup).
    static bool isFailure(int number);
    // Whether a message is printed without --verbose, given the one logged just before it (0 for
    // none).
    static bool shownByDefault(int number, int previous);
};

} // namespace zarq
