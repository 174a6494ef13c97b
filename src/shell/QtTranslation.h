#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace zarq {

// Qt's own texts (the standard buttons of message boxes and dialogs: OK, Cancel, Yes, No) in the
// window's language, as the platform's own message boxes show them. UiTranslation decides which
// locale, and puts the program's own texts in place beside them.
class QtTranslation {
public:
    // Installs Qt's translation for `locale` from Qt's translations folder (Debian package
    // qt6-translations-l10n) into `app`, which owns it. Null when there is none for that
    // language: the English texts stay.
    static QTranslator* install(QCoreApplication& app, const QLocale& locale = QLocale());
};

} // namespace zarq
