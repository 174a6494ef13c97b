/*
 * Saves the login name, zone, LAN and auto-login switches, and optionally a new password, into the
 * settings file. It loads the saved login state, overlays the options given, and writes it all
 * back in one call. The name is checked before anything is read, while the zone and password are
 * checked before anything is written. The result is status 0, 1 when writing fails, or 2 for any
 * refused input.
 */
#include "app/SetLoginCommand.h"

#include "app/LogLine.h"
#include "platform/RegistryStore.h"
#include "session/LoginBoxes.h"
#include "session/LoginName.h"
#include "session/LoginSettings.h"

#include <termios.h>
#include <unistd.h>

namespace zarq {

namespace {

// The password box holds at most 32 characters.
constexpr qsizetype kMaxPassword = 32;

} // namespace

// Reads one line from `in`, with echo off when `in` is a terminal, and restores the terminal
// afterwards.
std::optional<QString> SetLoginCommand::readPassword(FILE* in, FILE* log) {
    const int fd = ::fileno(in);
    termios saved{};
    // Echo is only touched when the terminal's settings could be read, so they can be put back
    // exactly.
    const bool terminal = ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
    if (terminal) {
        std::fputs("Password: ", log);
        std::fflush(log);
        termios quiet = saved;
        // `TCSAFLUSH` also drops any input typed before the prompt, so an earlier keystroke cannot
        // end up in the password.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.append(static_cast<char>(c));
    }
    if (terminal) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        // Enter was not echoed, so the log gets its own line break after the hidden input.
        std::fputc('\n', log);
    }
    // Only an immediate end of input gives no password; an empty line yields an empty string,
    // which `run` refuses separately.
    if (!any)
        return std::nullopt;
    // Drops a CR left by CRLF input, for example when a password file has Windows line endings.
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

int SetLoginCommand::run(const ZarqConfig& config, const QString& settingsPath, FILE* in,
                         FILE* log) const {
    // Checked before anything is read or written: a refused name leaves no trace.
    const QString newName = name.toLower(); // the name box turns letters into lower case
    // `problem` returns an empty reason when the lower-cased name is usable.
    if (const QString why = LoginName::problem(newName); !why.isEmpty()) {
        writeLogLine(log, QStringLiteral("the name \"%1\" cannot be used: %2, which would break "
                                         "the sign-in request (a name holds no blanks, control "
                                         "characters, \"&\", \"?\", \"#\" or \"/\"); nothing "
                                         "was saved")
                              .arg(LoginName::shown(newName), why));
        return 2;
    }
    // Defaults for the zone list come from the configuration, and `loadsetting` overlays whatever
    // was saved.
    LoginBoxes boxes = LoginBoxes::designState(config.parentZone);
    QByteArray loginKey;
    RegistryStore registry(settingsPath);
    try {
        LoginSettings::loadsetting(registry, boxes, loginKey);
    } catch (const ERegistryException& e) {
        // What was saved could not be read in full; the new settings are written all the same.
        writeLogLine(log, e.message());
    }
    if (const QString damage = registry.damage(); !damage.isEmpty())
        writeLogLine(log, damage);
    // Kept so that, when no new password is given, a change of name or zone can be reported
    // against the saved key.
    const QString oldName = boxes.Edit1;
    const QString oldZone = boxes.ComboBox1;

    boxes.Edit1 = newName;
    // The new name is already placed in `boxes`, but returning here saves nothing.
    if (zone && !boxes.selectZone(*zone)) {
        writeLogLine(log, QStringLiteral("the parent zone \"%1\" is not offered (offered: %2); set "
                                         "ZARQ_ZONE to offer another")
                              .arg(*zone, boxes.ComboBox1Items.join(QStringLiteral(", "))));
        return 2;
    }
    // The account is shown by its full name, so "demo.dyn.tervan.com" is an easy slip; saved as
    // it is, the service would be asked for "demo.dyn.tervan.com.dyn.tervan.com".
    const QString zoneSuffix = QLatin1Char('.') + boxes.ComboBox1.toLower();
    // For zone "example.net" the suffix is ".example.net" (12 characters); "home.example.net" (16)
    // becomes "home". The strict `>` never reduces a name to an empty label.
    if (newName.size() > zoneSuffix.size() && newName.endsWith(zoneSuffix)) {
        boxes.Edit1 = newName.chopped(zoneSuffix.size());
        writeLogLine(log, QStringLiteral("\"%1\" is the full name; its label \"%2\" is saved under "
                                         "the zone %3")
                              .arg(newName, boxes.Edit1, boxes.ComboBox1));
    }
    // Switches that were not given keep their saved values.
    if (lan)
        boxes.Checkbox3 = *lan;
    if (autologin)
        boxes.CheckBox2 = *autologin;
    if (passwordFromStdin) {
        const std::optional<QString> password = readPassword(in, log);
        if (!password) {
            writeLogLine(log, QStringLiteral("no password on standard input"));
            return 2;
        }
        if (password->isEmpty()) {
            // Saved, an empty password would erase the key and auto-login could not sign in.
            writeLogLine(log, QStringLiteral("the password is empty; nothing was saved (leave out "
                                             "--password-stdin to keep the saved key)"));
            return 2;
        }
        // The length is counted in UTF-16 units, as `QString::size` counts them.
        if (password->size() > kMaxPassword) {
            writeLogLine(
                log, QStringLiteral("the password is longer than %1 characters").arg(kMaxPassword));
            return 2;
        }
        boxes.PasswordEdit1 = *password;
        // Setting `CheckBox1` asks `savesetting` to derive and store a key from the password.
        boxes.CheckBox1 = true;
    } else if (!boxes.PasswordEdit1.isEmpty() &&
               (boxes.Edit1 != oldName || boxes.ComboBox1 != oldZone)) {
        writeLogLine(log,
                     QStringLiteral("note: the saved key was made for %1.%2; give --password-stdin "
                                    "to make one for %3.%4")
                         .arg(oldName, oldZone, boxes.Edit1, boxes.ComboBox1));
    }
    try {
        // `loginKey` from the load goes back in, so the saved key is kept when no password was
        // given.
        LoginSettings::savesetting(registry, boxes, loginKey);
    } catch (const ERegistryException& e) {
        writeLogLine(log, e.messageWithDetail());
        return 1;
    }
    if (const QString copy = registry.keptCopy(); !copy.isEmpty())
        writeLogLine(log, QStringLiteral("the settings file as it was is kept as %1").arg(copy));
    // Reports whether auto-login will have a key to sign in with.
    const bool keySaved = boxes.CheckBox1 && !boxes.PasswordEdit1.isEmpty();
    writeLogLine(
        log, QStringLiteral("saved to %1: name %2, zone %3, LAN %4, auto-login %5, %6")
                 .arg(registry.filePath(), boxes.Edit1, boxes.ComboBox1,
                      boxes.Checkbox3 ? QStringLiteral("on") : QStringLiteral("off"),
                      boxes.CheckBox2 ? QStringLiteral("on") : QStringLiteral("off"),
                      keySaved ? QStringLiteral("key saved")
                               : QStringLiteral("no password saved (auto-login cannot sign in)")));
    return 0;
}

} // namespace zarq
