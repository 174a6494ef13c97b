/*
 * Checks that a settings dialog built on the fixture's temporary store, folders and program path
 * gives AutoUpdate1 a desktop user interface, with the message-box hook armed by an empty answer
 * queue and reset afterwards.
 */
#include "AutostartFixture.h"
#include "shell/TSettingForm.h"
#include "shell/TSkinMessage.h"
#include "update/run/TAutoUpdate.h"
#include "update/widgets/DesktopUpdateUserInterface.h"

using namespace zarq;

// AutoUpdate1 asks the person at the desktop, not the headless answers that decline.
TEST_F(AutostartFixture, AutoUpdate1AsksThroughTheDesktopDialogs) {
    TSkinMessage::resetTestHook();
    TSkinMessage::queueAnswers({});
    TSettingForm form(nullptr, SettingFormEnvironment{tmp.filePath("config/tervan/zarq.reg"), dirs,
                                                      program, QString(), QString()});
    EXPECT_NE(dynamic_cast<DesktopUpdateUserInterface*>(&form.AutoUpdate1->UserInterface()),
              nullptr);
    TSkinMessage::resetTestHook();
}
