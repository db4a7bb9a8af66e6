// Qt's own texts in the interface language: the standard buttons and the
// file dialog in Russian with the built-in language, in English with any
// other; Debian's qt6-translations-l10n provides the catalogues.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <filesystem>

#include "gui/trade_app.h"
#include "zvtest/scratch_dir.h"

namespace {

class QtTranslations : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!std::filesystem::exists((dir + "/qtbase_ru.qm").toStdString()))
            GTEST_SKIP() << "Qt's Russian catalogue is missing (install qt6-translations-l10n)";
    }
    void TearDown() override { InstallQtTranslations(1); }

    // The texts of the standard buttons and of the file dialog, as a user
    // sees them.
    static std::vector<QString> Texts() {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const QLabel* look_in = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        return {box.button(QDialogButtonBox::Ok)->text(),
                box.button(QDialogButtonBox::Cancel)->text(),
                look_in ? look_in->text() : QString(),
                QFileDialog::tr("Save As")};
    }
};

TEST_F(QtTranslations, StandardDialogsFollowTheInterfaceLanguage) {
    EXPECT_EQ(InstallQtTranslations(0), "ru");
    const std::vector<QString> russian = Texts();
    EXPECT_EQ(russian[1], QStringLiteral("Отмена"));
    EXPECT_EQ(russian[2], QStringLiteral("Перейти к:"));
    EXPECT_EQ(russian[3], QStringLiteral("Сохранить как"));
    // Qt's Russian keeps "OK" as it is.
    EXPECT_EQ(russian[0], QStringLiteral("OK"));

    // The English pack (and any language but the built-in one) keeps Qt's
    // English, also after Russian was installed.
    EXPECT_EQ(InstallQtTranslations(1), "");
    const std::vector<QString> english = Texts();
    EXPECT_EQ(english[0], QStringLiteral("OK"));
    EXPECT_EQ(english[1], QStringLiteral("Cancel"));
    EXPECT_EQ(english[2], QStringLiteral("Look in:"));
    EXPECT_EQ(english[3], QStringLiteral("Save As"));
}

TEST_F(QtTranslations, AMissingCatalogueLeavesQtsEnglish) {
    zvtest::ScratchDir empty;
    EXPECT_EQ(InstallQtTranslations(0, empty.dir().string()), "");
    EXPECT_EQ(Texts()[1], QStringLiteral("Cancel"));
}

}  // namespace
