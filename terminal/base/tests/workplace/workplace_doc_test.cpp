// The workplace document's map and the application's open, save and exit
// of the workplace file.
#include "base/workplace_doc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/workplace_app.h"
#include "base/workplace_records.h"
#include "workplace_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(WorkplaceDocTest, EntriesAreReplacedAndRemovedByExactKeys) {
    CWorkplaceDoc doc;
    doc.SetEntry("CMainFrame::CMDIDealChildWnd", std::make_unique<CWindowOpen>(1));
    doc.SetEntry("CMainFrame::CMDIMoneyWnd", std::make_unique<CWindowOpen>(1));
    doc.SetEntry("CMainFrame", std::make_unique<CWindowOpen>(1));
    doc.SetEntry("MainWindowPosition", std::make_unique<CFrameProp>());
    EXPECT_TRUE(doc.IsModified());
    doc.SetModifiedFlag(false);

    doc.SetEntry("MainWindowPosition", std::make_unique<CCurrentShare>("RIH5"));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.Entries().size(), 4u);
    // A key holding another kind of record is no placement.
    EXPECT_EQ(doc.LookupAs<CFrameProp>("MainWindowPosition"), nullptr);
    EXPECT_EQ(doc.Lookup("mainwindowposition"), nullptr);

    doc.RemoveEntriesByPrefix("CMainFrame::");
    EXPECT_EQ(doc.Entries().size(), 2u);
    EXPECT_NE(doc.Lookup("CMainFrame"), nullptr);
    EXPECT_NE(doc.Lookup("MainWindowPosition"), nullptr);
}

class TestApp : public CWorkplaceApp {
  public:
    bool framework_ok = true;

  protected:
    bool FrameworkInitInstance() override { return framework_ok; }
    int FrameworkExitInstance() override { return 7; }
};

class WorkplaceAppTest : public wptest::WorkplaceTest {
  protected:
    const std::string file_ = dir_.Path("ini/Zezize.wnd");
};

TEST_F(WorkplaceAppTest, SavesOwnerOnlyAndANewApplicationReadsItBack) {
    {
        TestApp app;
        EXPECT_EQ(CWorkplaceApp::Current(), &app);
        EXPECT_FALSE(app.OpenWorkplace(file_));  // no document before InitInstance
        EXPECT_FALSE(app.SaveWorkplace());
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(app.OpenWorkplace(file_));  // no file yet: a new document
        EXPECT_EQ(app.GetWorkplaceDoc()->GetPathName(), file_);
        auto prop = std::make_unique<CFrameProp>();
        prop->rcNormalPosition = {1, 2, 3, 4};
        app.GetWorkplaceDoc()->SetEntry("CMDIMoneyWnd", std::move(prop));
        ASSERT_TRUE(app.SaveWorkplace());
        EXPECT_FALSE(app.GetWorkplaceDoc()->IsModified());

        // What changes afterwards is dropped at exit, never saved.
        app.GetWorkplaceDoc()->SetEntry("CMDIDealChildWnd", std::make_unique<CFrameProp>());
        EXPECT_EQ(app.ExitInstance(), 7);
        EXPECT_EQ(app.GetWorkplaceDoc(), nullptr);
    }
    EXPECT_EQ(CWorkplaceApp::Current(), nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TestApp again;
    ASSERT_TRUE(again.InitInstance());
    ASSERT_TRUE(again.OpenWorkplace(file_));
    const CWorkplaceDoc& doc = *again.GetWorkplaceDoc();
    EXPECT_EQ(doc.Entries().size(), 1u);
    ASSERT_NE(doc.LookupAs<CFrameProp>("CMDIMoneyWnd"), nullptr);
    EXPECT_EQ(doc.LookupAs<CFrameProp>("CMDIMoneyWnd")->rcNormalPosition, (WinRect{1, 2, 3, 4}));
    EXPECT_TRUE(box_.shown.empty());
}

TEST_F(WorkplaceAppTest, AFailingFrameworkMakesNoDocument) {
    TestApp app;
    app.framework_ok = false;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.GetWorkplaceDoc(), nullptr);
}

TEST_F(WorkplaceAppTest, AFileThatCannotBeReadOrWrittenIsToldAndAnswersFalse) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    // A malformed file: the document stays empty and keeps the path, so the
    // next save writes a sound file in its place.
    zvtest::WriteFile(file_, std::string("\x02\x00\x00\x00\x05\x00", 6));
    app.GetWorkplaceDoc()->SetEntry("stale", std::make_unique<CWindowOpen>(1));
    EXPECT_FALSE(app.OpenWorkplace(file_));
    EXPECT_TRUE(app.GetWorkplaceDoc()->Entries().empty());
    EXPECT_EQ(app.GetWorkplaceDoc()->GetPathName(), file_);
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_NE(box_.shown[0].find(file_), std::string::npos);
    EXPECT_NE(Protocol().find("Не удалось открыть файл рабочего места"), std::string::npos);
    ASSERT_TRUE(app.SaveWorkplace());
    EXPECT_EQ(zvtest::ReadFile(file_), std::string("\x02\x00\x00\x00\x00\x00", 6));

    // A folder that does not exist: the save fails and says so.
    app.GetWorkplaceDoc()->SetPathName(dir_.Path("missing/Zezize.wnd"));
    app.GetWorkplaceDoc()->SetEntry("k", std::make_unique<CWindowOpen>(1));
    EXPECT_FALSE(app.SaveWorkplace());
    EXPECT_TRUE(app.GetWorkplaceDoc()->IsModified());
    ASSERT_EQ(box_.shown.size(), 2u);
    EXPECT_NE(box_.shown[1].find("Не удалось сохранить файл рабочего места"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_.Path("missing")));
}

// A workplace file of 2-byte references to one large record: each copy
// counts against the archive's budget.
std::string ReferencesToOneLargeShare(int references, size_t code_size) {
    const auto u16 = [](uint32_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    };
    const auto key = [](int i) {
        char text[8];
        std::snprintf(text, sizeof text, "k%05d", i);
        return std::string(1, '\x06') + text;
    };
    std::string bytes =
        std::string("\x02\x00\x00\x00", 4) + u16(static_cast<uint32_t>(references) + 1);
    bytes += key(0) + u16(0xFFFF) + u16(1) + u16(13) + "CCurrentShare";
    bytes += std::string(1, '\xFF') + u16(static_cast<uint32_t>(code_size)) +
             std::string(code_size, 'S');
    for (int i = 1; i <= references; ++i) bytes += key(i) + u16(2);  // object 2
    return bytes;
}

// Files that would take far more memory than a workplace needs are refused
// as they are opened, told, and left as they are; the workplace starts empty.
TEST_F(WorkplaceAppTest, FilesBeyondTheBudgetAreRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        // 2,000 copies of an 8 KiB record: 16 MiB from a 24 KiB file.
        {"references", ReferencesToOneLargeShare(2000, 8000)},
        {"size", ReferencesToOneLargeShare(1, 0xFFF0) +
                     std::string(static_cast<size_t>(CWorkplaceDoc::kMaxFileSize), '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box_.shown.clear();
        TestApp app;
        ASSERT_TRUE(app.InitInstance());
        zvtest::WriteFile(file_, c.bytes);
        const auto written = fs::last_write_time(file_);
        EXPECT_FALSE(app.OpenWorkplace(file_));
        EXPECT_TRUE(app.GetWorkplaceDoc()->Entries().empty());
        ASSERT_EQ(box_.shown.size(), 1u);
        EXPECT_NE(box_.shown[0].find("файл слишком велик"), std::string::npos) << box_.shown[0];
        EXPECT_EQ(zvtest::ReadFile(file_), c.bytes);
        EXPECT_EQ(fs::last_write_time(file_), written);
    }
    // Within the budget the same form reads, each key with its own copy.
    CWorkplaceDoc doc;
    doc.LoadFromBytes(ReferencesToOneLargeShare(100, 8000), g_serialClasses);
    EXPECT_EQ(doc.Entries().size(), 101u);
    ASSERT_NE(doc.LookupAs<CCurrentShare>("k00100"), nullptr);
    EXPECT_EQ(doc.LookupAs<CCurrentShare>("k00100")->code.size(), 8000u);
}

TEST(WorkplaceFilePathTest, IsTheProgramsFileInIni) {
    EXPECT_EQ(WorkplaceFilePath("Zezize"), "./ini/Zezize.wnd");
    EXPECT_EQ(WorkplaceFilePath("Vireza"), "./ini/Vireza.wnd");
}

}  // namespace
