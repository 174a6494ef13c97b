/*
 * Sets every option of a TAutoUpdate to the program's fixed configuration for the given
 * control-file URL.
 */
#include "update/run/AutoUpdateConfiguration.h"

#include "update/run/TAutoUpdate.h"

namespace zarq {

void AutoUpdateConfiguration::apply(TAutoUpdate& update, const QString& url) {
    update.URL = url;
    update.UpdateType = httpUpdate;
    update.UpdateConnect = aucNoConnect;
    update.UpdateUpdate = auuSilent;
    update.ForceUpdate = true;
    update.VersionCheck = vcUpdateOnly;
    update.UseCRC32 = false;
    update.SignatureCheck = false;
    update.Signature = QStringLiteral("AutoUpdate");
    update.Agent = QString::fromLatin1(kAgent);
    update.Authenticate = waNever;
    update.UseWinTempDir = true;
    update.Logging = false;
    // The setter is used rather than the field because it also points the process's update log at
    // this name.
    update.SetLogFileName(QString::fromLatin1(kLogFileName));
}

} // namespace zarq
