#pragma once

#include "session/UiLanguage.h"

#include <QString>

class QCoreApplication;
class QTranslator;

namespace zarq {

// Puts the window's language in place: for English the program's compiled English texts (in
// the program's resources, never a file beside it); for Chinese the texts stay as written.
// Qt's own texts (the standard buttons) follow the same language: none of Qt's translations for
// English; for Chinese Qt's translation for the desktop's Chinese variant, zh_CN when the choice
// overrides a desktop of another language, and for a desktop that names no language (C) what
// the system locale gives, as before. Install it before the first widget is made: texts are
// looked up when a widget is built. Removed again when it ends.
class UiTranslation {
public:
    static constexpr const char* kEnglishFile = ":/i18n/zarq_en.qm";

    UiTranslation(QCoreApplication& app, UiLanguage::Language language, const QString& desktopTag);
    ~UiTranslation();
    UiTranslation(const UiTranslation&) = delete;
    UiTranslation& operator=(const UiTranslation&) = delete;

    UiLanguage::Language language() const { return m_language; }
    // Whether the program's English texts are in use (false when they failed to load).
    bool programTextsLoaded() const { return m_program != nullptr; }
    // Whether one of Qt's own translations is in use.
    bool qtTextsLoaded() const { return m_qt != nullptr; }

private:
    UiLanguage::Language m_language;
    QTranslator* m_program = nullptr;
    QTranslator* m_qt = nullptr;
};

} // namespace zarq
