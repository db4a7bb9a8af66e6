// The crash report's dialog and the support address setting.
#include "gui/unh_error_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>

#include "base/res_string.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

// Builds the crash report dialog directly from a report and an address, checks its texts, its
// read-only view and its closing button, and then reads the support address from ini files written
// on the spot.
TEST(UnhErrorDialog, ShowsTheReportReadOnly) {
    SetResourceModule(&ZezizeRussianTable);
    CUnhErrorDialog dialog("line one\r\nline two", "help@desk.example");
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Отчет об ошибке"));
    // The edit holds lines as blocks, so the report's CR LF comes back as a single LF.
    EXPECT_EQ(dialog.ReportEdit()->toPlainText(), "line one\nline two");
    EXPECT_TRUE(dialog.ReportEdit()->isReadOnly());
    EXPECT_EQ(dialog.ReportEdit()->property("controlId").toInt(), CUnhErrorDialog::IDC_REPORT);
    EXPECT_TRUE(dialog.TextLabel()->text().contains("help@desk.example"));
    EXPECT_TRUE(dialog.TextLabel()->text().contains("Zezize.crash"));
    QPushButton* close = nullptr;
    for (auto* b : dialog.findChildren<QPushButton*>())
        if (b->property("controlId").toInt() == CUnhErrorDialog::IDC_CLOSE) close = b;
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QString::fromUtf8("Закрыть"));
    dialog.show();
    close->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(UnhErrorDialog, SupportAddressSetting) {
    zvtest::ScratchDir dir;
    const std::string ini = dir.Path("Zezize.ini");
    EXPECT_EQ(SupportAddressFromIni(ini), kDefaultSupportAddress);  // no file
    std::ofstream(ini) << "[Zezize]\nSupportAddress=care@firm.example\n";
    EXPECT_EQ(SupportAddressFromIni(ini), "care@firm.example");
    // The unnamed stream closes at the end of the statement, before the read, and opening it again
    // truncates the file, so the address written above is gone.
    std::ofstream(ini) << "[Zezize]\nOther=1\n";
    EXPECT_EQ(SupportAddressFromIni(ini), kDefaultSupportAddress);
}

}  // namespace
