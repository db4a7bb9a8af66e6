// The user profiles' dialogs: the new profile's name, the editor's keeping
// of the shown profile's text, add, delete, and the check on OK.
#include "vordane/profile_dialogs.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "base/res_string.h"
#include "vordane_ru.h"

namespace {

// Drives the add-profile dialog and the profile editor by calling their slots directly, with no
// window shown and no modal loop. Two hooks stand in for what would wait on a user: the tell
// function collects message texts in told, and the add-dialog runner fills in and accepts the
// dialog that OnAdd makes. The tests then compare the dialog result, the stored profiles and the
// collected messages.
class Profiles : public ::testing::Test {
  protected:
    void SetUp() override { SetResourceModule(&VordaneRussianTable); }
    // The function holds this, so a dialog given it must not outlive the fixture; the tests keep
    // their dialogs as locals of the test body.
    LauncherTellFn Tell() {
        return [this](QWidget*, const QString& text) { told.push_back(text.toStdString()); };
    }
    // An add dialog answered with `name` and `params`: whether it took them.
    std::function<bool(CAddProfileDlg&)> Adds(QString name, QString params) {
        // Captured by copy, since the function is run after the parameters of Adds are gone.
        return [name, params](CAddProfileDlg& d) {
            d.NameEdit()->setText(name);
            d.ParamsEdit()->setPlainText(params);
            d.accept();
            return d.result() == QDialog::Accepted;
        };
    }
    void Select(CProfileEditor& e, const QString& name) {
        const auto found = e.List()->findItems(name, Qt::MatchExactly);
        // A failed ASSERT leaves only this helper: front() is not reached on an empty list, but
        // the calling test goes on.
        ASSERT_EQ(found.size(), 1);
        e.List()->setCurrentItem(found.front());
    }
    std::vector<std::string> told;
};

TEST_F(Profiles, TheNewNameIsTrimmedAndMayNotBeBlank) {
    for (const QString& blank : {QString(), QString("   "), QString("\t ")}) {
        CAddProfileDlg d;
        d.SetTell(Tell());
        // The fixture is shared by the three rounds, so without this the second round would find
        // two messages.
        told.clear();
        d.NameEdit()->setText(blank);
        d.accept();
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(told, std::vector<std::string>{LoadResString(264)});
    }
    CAddProfileDlg d;
    d.SetTell(Tell());
    EXPECT_EQ(d.NameEdit()->placeholderText().toStdString(), LoadResString(263));
    d.NameEdit()->setText(" a ");
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.m_name, "a");
    EXPECT_EQ(d.NameEdit()->maxLength(), 128);
}

TEST_F(Profiles, TheEditorKeepsEditsThroughSelectionChangesAndOk) {
    CProfileEditor e({{"b", "default=h:2"}, {"a", "default=h:1"}});
    e.SetTell(Tell());
    ASSERT_EQ(e.List()->count(), 2);
    EXPECT_EQ(e.List()->item(0)->text(), "a");  // the map's order
    EXPECT_TRUE(e.ParamsEdit()->toPlainText().isEmpty());
    Select(e, "a");
    EXPECT_EQ(e.ParamsEdit()->toPlainText(), "default=h:1");
    e.ParamsEdit()->setPlainText("default=h:1\ndirect=d:5");
    // Leaving "a" has to store its edited text before that of "b" is loaded, or the return to "a"
    // below would show the single line default=h:1.
    Select(e, "b");
    EXPECT_EQ(e.ParamsEdit()->toPlainText(), "default=h:2");
    Select(e, "a");
    EXPECT_EQ(e.ParamsEdit()->toPlainText(), "default=h:1\ndirect=d:5");
    // No selection change follows this edit, so accept() itself has to store the text still in the
    // edit field.
    e.ParamsEdit()->setPlainText("default=h:7");
    e.accept();
    EXPECT_EQ(e.result(), QDialog::Accepted);
    EXPECT_EQ(e.Profiles(), (LauncherProfiles{{"a", "default=h:7"}, {"b", "default=h:2"}}));
    EXPECT_TRUE(told.empty());
}

TEST_F(Profiles, AddReplacesASameNamedProfileAndSelectsTheNewOne) {
    CProfileEditor e({{"a", "default=h:1"}, {"ab", "default=h:2"}});
    e.SetTell(Tell());
    Select(e, "ab");
    e.ParamsEdit()->setPlainText("default=h:3");
    // " a " is trimmed to "a", which exists: default=h:1 gives way to default=x:9 and the list
    // stays at two entries until "c" makes three.
    e.SetAddDialogRunner(Adds(" a ", "default=x:9"));
    e.OnAdd();
    // The profile shown before keeps its edit; the new name is shown (not
    // "ab", whose name it begins).
    EXPECT_EQ(e.ShownProfile(), "a");
    EXPECT_EQ(e.List()->currentItem()->text(), "a");
    EXPECT_EQ(e.ParamsEdit()->toPlainText(), "default=x:9");
    EXPECT_EQ(e.Profiles(), (LauncherProfiles{{"a", "default=x:9"}, {"ab", "default=h:3"}}));
    e.SetAddDialogRunner(Adds("c", "default=c:1"));
    e.OnAdd();
    EXPECT_EQ(e.List()->count(), 3);
    EXPECT_EQ(e.Profiles().at("c"), "default=c:1");
}

TEST_F(Profiles, DeleteLeavesNothingShownAndNothingStored) {
    CProfileEditor e({{"a", "default=h:1"}, {"b", "default=h:2"}});
    e.SetTell(Tell());
    e.OnDelete();  // nothing selected: nothing happens
    EXPECT_EQ(e.Profiles().size(), 2u);
    Select(e, "b");
    // This edit is still pending when its profile is deleted; storing it after the removal would
    // bring "b" back into Profiles().
    e.ParamsEdit()->setPlainText("default=h:5");
    e.OnDelete();
    EXPECT_TRUE(e.ParamsEdit()->toPlainText().isEmpty());
    EXPECT_TRUE(e.ShownProfile().isEmpty());
    EXPECT_EQ(e.List()->count(), 1);
    e.accept();
    EXPECT_EQ(e.result(), QDialog::Accepted);
    EXPECT_EQ(e.Profiles(), (LauncherProfiles{{"a", "default=h:1"}}));
}

TEST_F(Profiles, OkRefusesAProfileTheRouterWouldRefuse) {
    const struct {
        const char* text;
        const char* named;  // in the box
    } cases[] = {
        {"default=h:1\r\nAS=5", "AS=5"},
        {"direct=h:1", "default="},
        {"default=h:1\r\ndirect=no port", "direct=no port"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        CProfileEditor e(LauncherProfiles{{"p", k.text}});
        e.SetTell(Tell());
        told.clear();
        // Nothing has been selected, so the check has to cover the stored profiles and not just a
        // shown one.
        e.accept();
        EXPECT_NE(e.result(), QDialog::Accepted);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(k.named), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("\"p\""), std::string::npos) << told[0];
    }
}

}  // namespace
