/*
 * Builds an UpdateTrust. The keys come from the environment variable when it is not blank, else
 * from the text compiled in, and the opt-in to unsigned updates comes from the environment or a
 * DWORD in the settings store. refusal() and describe() read the resulting fields: a key error
 * comes before keys, and keys come before the opt-in.
 */
#include "update/trust/UpdateTrust.h"

#include "platform/RegistryStore.h"

#include <QStringList>

#ifndef ZARQ_BUILTIN_UPDATE_KEY
// Without a compiled-in key the text is empty, so fromKeys() gives no keys and no error.
#define ZARQ_BUILTIN_UPDATE_KEY ""
#endif

namespace zarq {

namespace {

const QString kSettingsKey = QStringLiteral("software\\tervan\\zarq");

bool optedInBySettings(const QString& settingsFile) {
    const std::optional<RegistryValue> value =
        RegistryStore(settingsFile.isEmpty() ? RegistryStore::defaultFilePath() : settingsFile)
            .PeekValue(kSettingsKey, QLatin1String(UpdateTrust::kAllowValue));
    // Only a DWORD of exactly 1 opts in; a string value or any other number does not.
    return value && value->type == RegDword && value->number == 1;
}

} // namespace

QByteArray UpdateTrust::builtInKeys() {
    return QByteArray(ZARQ_BUILTIN_UPDATE_KEY);
}

UpdateTrust UpdateTrust::fromKeys(const QByteArray& text, const QString& source) {
    UpdateTrust trust;
    trust.source = source;
    QStringList problems;
    // simplified() turns every run of whitespace into one space. Empty text splits into one empty
    // word, which is skipped.
    for (const QByteArray& word : text.simplified().split(' ')) {
        if (word.isEmpty())
            continue;
        QString why;
        if (const std::optional<UpdatePublicKey> key = UpdatePublicKey::parse(word, &why))
            trust.keys.append(*key);
        else
            problems << why;
    }
    // One malformed key discards every key, so no part of a rotated key list is trusted on its
    // own.
    if (!problems.isEmpty()) {
        trust.keys.clear();
        trust.error = QStringLiteral("%1: %2").arg(source, problems.join(QStringLiteral("; ")));
    }
    return trust;
}

UpdateTrust UpdateTrust::keysInForce() {
    // A blank or whitespace-only variable counts as unset, and the built-in keys apply.
    if (!qgetenv(kKeyVariable).trimmed().isEmpty())
        return fromKeys(qgetenv(kKeyVariable), QLatin1String(kKeyVariable));
    return fromKeys(builtInKeys(), QStringLiteral("built in (-DZARQ_UPDATE_PUBLIC_KEY)"));
}

UpdateTrust UpdateTrust::load(const QString& settingsFile) {
    UpdateTrust trust = keysInForce();
    // The variable must be exactly "1". When it is, the settings store is not read at all.
    if (qgetenv(kAllowVariable) == "1") {
        trust.allowUnsigned = true;
        trust.allowSource = QLatin1String(kAllowVariable) + QStringLiteral("=1");
    } else if (optedInBySettings(settingsFile)) {
        trust.allowUnsigned = true;
        trust.allowSource = QLatin1String(kAllowValue) + QStringLiteral(" in the settings file");
    }
    return trust;
}

QString UpdateTrust::refusal() const {
    if (!error.isEmpty())
        return QStringLiteral("the update key is malformed (%1); every update is refused")
            .arg(error);
    // With keys present, the opt-in has no effect; runs are refused only when there are no keys
    // and no opt-in.
    if (keys.isEmpty() && !allowUnsigned)
        return QStringLiteral("no update key configured: unsigned updates are refused (%1=1 or "
                              "\"%2\"=dword:00000001 in the settings file allows them)")
            .arg(QLatin1String(kAllowVariable), QLatin1String(kAllowValue));
    return QString();
}

QString UpdateTrust::describe() const {
    if (!error.isEmpty())
        return QStringLiteral("update keys: malformed, every update is refused (%1)").arg(error);
    if (!keys.isEmpty()) {
        QStringList ids;
        for (const UpdatePublicKey& key : keys)
            ids << key.idText();
        return QStringLiteral("update keys trusted: %1 (%2)")
            .arg(ids.join(QStringLiteral(", ")), source);
    }
    if (allowUnsigned)
        return QStringLiteral("update keys: none; unsigned updates allowed by %1").arg(allowSource);
    return QStringLiteral("update keys: none; updates are refused until a key is set (%1)")
        .arg(QLatin1String(kKeyVariable));
}

} // namespace zarq
