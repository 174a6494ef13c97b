/*
 * Installs the interface translators when constructed and removes them when destroyed. English
 * loads only the program's compiled texts; otherwise the desktop tag chooses which of Qt's own
 * translations is installed.
 */
#include "shell/UiTranslation.h"

#include "shell/QtTranslation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

namespace zarq {

UiTranslation::UiTranslation(QCoreApplication& app, UiLanguage::Language language,
                             const QString& desktopTag)
    : m_language(language) {
    if (language == UiLanguage::Language::English) {
        auto* translator = new QTranslator(&app);
        // On a failed load the translator is deleted and m_program stays null, so
        // programTextsLoaded() reports false.
        if (translator->load(QString::fromLatin1(kEnglishFile))) {
            QCoreApplication::installTranslator(translator);
            m_program = translator;
        } else {
            delete translator;
            std::fputs("zarq: the English texts cannot be loaded; the window stays in Chinese\n",
                       stderr);
        }
        return;
    }
    // An empty tag falls back to the system locale.
    if (desktopTag.isEmpty())
        m_qt = QtTranslation::install(app); // the system locale, as without a choice
    else if (UiLanguage::forDesktop(desktopTag) == UiLanguage::Language::Chinese)
        m_qt = QtTranslation::install(app, QLocale(desktopTag));
    else
        m_qt = QtTranslation::install(app, QLocale(QLocale::Chinese, QLocale::China));
}

UiTranslation::~UiTranslation() {
    // Either pointer may be null; each installed translator is removed from the application before
    // it is deleted.
    for (QTranslator* translator : {m_program, m_qt}) {
        if (!translator)
            continue;
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

} // namespace zarq
