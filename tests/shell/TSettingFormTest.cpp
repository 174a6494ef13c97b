/*
 * Tests how the settings dialog loads and saves the stored autorun value and keeps the desktop
 * start-up entry in step with its checkbox. SettingFormFixture builds each dialog on a temporary
 * store and the autostart fixture's folders, arms the message-box hook so error boxes are recorded
 * instead of shown, and can block the machine-wide folder before the dialog exists. Most cases are
 * parameterised to run with that folder writable and unwritable. confirm ticks the box, presses OK
 * and expects the dialog closed and accepted, while storeAutorun and storedAutorun reach the
 * stored value directly.
 */
#include "shell/TSettingForm.h"
#include "AutostartFixture.h"
#include "platform/RegistryStore.h"
#include "shell/TAutoRunner.h"
#include "shell/TSkinMessage.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace zarq;

namespace {

// The key the dialog keeps autorun under; the helpers below open the same key so they see what the
// dialog wrote.
const QString kKey = QStringLiteral("software\\tervan\\zarq");

class SettingFormFixture : public AutostartFixture {
protected:
    void SetUp() override {
        AutostartFixture::SetUp();
        // Blocking happens before create, so the dialog's first load already meets the unwritable
        // machine folder.
        if (!machineWritable())
            blockMachineFolder();
        registryFile = tmp.filePath("config/tervan/zarq.reg");
        TSkinMessage::resetTestHook();
        TSkinMessage::queueAnswers({}); // arm: an error box must never block a test
    }
    void TearDown() override { TSkinMessage::resetTestHook(); }

    std::unique_ptr<TSettingForm> create() {
        return std::make_unique<TSettingForm>(
            nullptr, SettingFormEnvironment{registryFile, dirs, program, QString(), QString()});
    }
    void storeAutorun(int value) {
        RegistryStore s(registryFile);
        ASSERT_TRUE(s.OpenKey(kKey, true));
        s.WriteInteger("autorun", value);
    }
    int storedAutorun() {
        RegistryStore s(registryFile);
        EXPECT_TRUE(s.OpenKey(kKey, false));
        // -1 means no value is stored, kept apart from 0, which means off.
        return s.ValueExists("autorun") ? s.ReadInteger("autorun") : -1;
    }
    void confirm(TSettingForm& form, bool checked) {
        form.show();
        form.Checkbox1->setChecked(checked);
        form.SkinButton1->click();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    // Writable by default; the parameterised fixture overrides it, and since SetUp calls it after
    // construction the override is the one used.
    virtual bool machineWritable() const { return true; }

    QString registryFile;
};

// Every case runs twice: with a writable machine folder and with one that cannot be written.
class TSettingFormTest : public SettingFormFixture, public testing::WithParamInterface<bool> {
protected:
    bool machineWritable() const override { return GetParam(); }
};

TEST_P(TSettingFormTest, FirstStartTurnsItOnAndWritesTheEntry) {
    auto form = create();
    // With nothing stored the dialog starts checked, stores 1 and writes only the current user's
    // entry, none machine-wide.
    EXPECT_TRUE(form->Checkbox1->isChecked());
    EXPECT_EQ(storedAutorun(), 1);
    EXPECT_EQ(read(TRegLocation::CurrentUser), program);
    EXPECT_FALSE(QFile::exists(machineFile()));
    EXPECT_TRUE(form->updateCheckRequested());
    EXPECT_TRUE(TSkinMessage::shownBoxes().isEmpty());
    EXPECT_EQ(form->windowTitle(), "系统设置");
    EXPECT_EQ(form->Checkbox1->text(), "开机自动启动");
    EXPECT_EQ(form->SkinButton1->text(), "确 定");
}

TEST_P(TSettingFormTest, OnWithTheEntryGoneWritesItAgain) {
    storeAutorun(1);
    auto form = create();
    EXPECT_TRUE(form->Checkbox1->isChecked());
    EXPECT_EQ(read(TRegLocation::CurrentUser), program);
}

TEST_P(TSettingFormTest, AnyNonZeroValueReadsAsOn) {
    storeAutorun(7);
    // With an entry already in place, loading has nothing to repair and so nothing to store.
    plant(TRegLocation::CurrentUser);
    auto form = create();
    EXPECT_TRUE(form->Checkbox1->isChecked());
    EXPECT_EQ(storedAutorun(), 7); // loading alone stores nothing
}

TEST_P(TSettingFormTest, OffLeavesAnEntryAloneUntilConfirmed) {
    storeAutorun(0);
    plant(TRegLocation::CurrentUser);
    auto form = create();
    EXPECT_FALSE(form->Checkbox1->isChecked());
    // Loading with autorun off leaves the planted entry untouched; only confirming removes the
    // user's file.
    EXPECT_EQ(read(TRegLocation::CurrentUser), "/old/place/zarq");
    confirm(*form, false);
    EXPECT_FALSE(QFile::exists(userFile()));
    EXPECT_EQ(storedAutorun(), 0);
}

TEST_P(TSettingFormTest, ConfirmingOnWithAnEntryRewritesNothing) {
    storeAutorun(1);
    plant(TRegLocation::CurrentUser, "/moved/away/zarq");
    auto form = create();
    confirm(*form, true);
    // The entry pointing elsewhere survives confirming on: an existing entry counts as present and
    // is not rewritten with the program path.
    EXPECT_EQ(read(TRegLocation::CurrentUser), "/moved/away/zarq");
    EXPECT_EQ(storedAutorun(), 1);
}

TEST_P(TSettingFormTest, TurningOffAndOnAgain) {
    auto form = create();
    confirm(*form, false);
    // Off leaves no entry at all, so read gives an empty string; on writes the program path again.
    EXPECT_EQ(read(TRegLocation::CurrentUser), "");
    EXPECT_EQ(storedAutorun(), 0);
    confirm(*form, true);
    EXPECT_EQ(read(TRegLocation::CurrentUser), program);
    EXPECT_EQ(storedAutorun(), 1);
}

// What the desktops' own start-up settings leave behind when the user turns an entry off.
QByteArray switchedOffEntry(const char* offLine) {
    // The off line sits between Exec and a delay key, and the dialog must leave all these bytes
    // exactly as they are.
    return QByteArray("[Desktop Entry]\nType=Application\nName=TERVAN\n"
                      "Exec=/old/place/zarq\n") +
           offLine + "\nX-GNOME-Autostart-Delay=10\n";
}

TEST_P(TSettingFormTest, AnEntrySwitchedOffInTheDesktopStaysOffAndShowsOff) {
    struct Case {
        const char* offLine;
        int storedAutorun; // -1: first start, no stored value
    };
    const Case cases[] = {
        {"X-GNOME-Autostart-enabled=false", 1},
        {"X-GNOME-Autostart-enabled=false", -1},
        {"Hidden=true", 1},
        {"Hidden=true", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offLine) + " autorun " + std::to_string(c.storedAutorun));
        // Each round starts without a store file, so the -1 cases are true first starts, and the
        // user entry is written fresh.
        QFile::remove(registryFile);
        ASSERT_TRUE(QDir().mkpath(dirs.currentUser));
        const QByteArray entry = switchedOffEntry(c.offLine);
        {
            QFile f(userFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(entry);
        }
        if (c.storedAutorun >= 0)
            storeAutorun(c.storedAutorun);
        auto form = create();
        EXPECT_FALSE(form->Checkbox1->isChecked());
        EXPECT_FALSE(form->AutoRunner1->AutoRun());
        QFile f(userFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), entry);
        // A first start stores 0 when the entry is switched off, while a stored 1 is left as it
        // was.
        EXPECT_EQ(storedAutorun(), c.storedAutorun < 0 ? 0 : c.storedAutorun);
        EXPECT_TRUE(TSkinMessage::shownBoxes().isEmpty());

        // The user's own choice in the dialog turns it on again.
        confirm(*form, true);
        EXPECT_EQ(read(TRegLocation::CurrentUser), program);
        EXPECT_EQ(storedAutorun(), 1);
        // Removed so that the next case writes its own entry into an empty folder.
        QFile::remove(userFile());
    }
}

// Not parameterised: a machine-wide entry can only be planted and rewritten with the machine
// folder writable.
TEST_F(SettingFormFixture, AMachineWideEntryIsKeptMachineWide) {
    storeAutorun(1);
    plant(TRegLocation::LocalMachine);
    auto form = create();
    EXPECT_EQ(form->AutoRunner1->RegLocation(), TRegLocation::LocalMachine);
    EXPECT_TRUE(form->AutoRunner1->AutoRun());
    EXPECT_FALSE(QFile::exists(userFile()));
    confirm(*form, false);
    // Off removes the machine-wide entry without creating a user one; on writes the program path
    // back machine-wide.
    EXPECT_FALSE(QFile::exists(machineFile()));
    EXPECT_FALSE(QFile::exists(userFile()));
    confirm(*form, true);
    EXPECT_EQ(read(TRegLocation::LocalMachine), program);
    EXPECT_FALSE(QFile::exists(userFile()));
}

TEST_P(TSettingFormTest, AStoredValueOfTheWrongTypeIsReportedAndSkipsTheUpdateCheck) {
    {
        RegistryStore s(registryFile);
        ASSERT_TRUE(s.OpenKey(kKey, true));
        // A string where an integer is expected: one error box names the value, and the update
        // check is not requested.
        s.WriteString("autorun", "yes");
    }
    auto form = create();
    const auto shown = TSkinMessage::shownBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, TSkinMessage::Kind::ApplicationError);
    EXPECT_EQ(shown[0].caption, "TERVAN 蓝杉果动态域名客户端");
    EXPECT_EQ(shown[0].text, "Invalid data type for 'autorun'");
    EXPECT_FALSE(form->updateCheckRequested());
}

TEST_P(TSettingFormTest, ARefusedSaveIsReportedAndTheDialogStaysOpen) {
    auto form = create();
    form->show();
    // Replace the settings folder by a regular file: the store can no longer be written.
    const QString folder = QFileInfo(registryFile).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Saving happens only on the click, which fails on the blocked store: the box is recorded, the
    // dialog stays open and the start-up entry keeps the program path.
    form->Checkbox1->setChecked(false);
    form->SkinButton1->click();
    const auto shown = TSkinMessage::shownBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "Failed to set data for 'autorun'");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(read(TRegLocation::CurrentUser), program); // nothing half-done
}

TEST_P(TSettingFormTest, EscapeStaysAndTheWindowsCloseLeavesAsTheButtonDoes) {
    auto form = create();
    form->show();
    // Escape does not reject the dialog, so it stays visible and unanswered.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    // A window manager that draws a close button anyway: it saves and leaves like "确 定".
    form->Checkbox1->setChecked(false);
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(storedAutorun(), 0);
}

// The name generator turns the parameter into Writable or Unwritable, so a case runs as
// MachineFolder/TSettingFormTest.TurningOffAndOnAgain/Writable and again as /Unwritable.
INSTANTIATE_TEST_SUITE_P(MachineFolder, TSettingFormTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Writable")
                                               : std::string("Unwritable");
                         });

} // namespace
