// The update window offscreen over a real update document and pyftpdlib:
// the button by state, its clicks, a window opened mid-download, the
// layout's arithmetic, the frame's and the floating view's rectangles.
#include "gui/update_view.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "base/res_string.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_progress_ctrl.h"
#include "ext/errors.h"
#include "testing/protocol_setup.h"
#include "testing/test_key.h"
#include "testing/update_fixture.h"
#include "zvtest/deadline.h"

namespace {

namespace fs = std::filesystem;
using basetest::PackageName;

// Passes the document's calls on to the window's queue; while `hold` is
// set, a progress call of a running download stops the update thread until
// the test lets it go.
class HoldingSink : public IUpdateViewSink {
  public:
    // Keeps only a reference, so the wrapped sink must outlive this one; the fixture declares
    // `queue` before `sink` for that reason.
    explicit HoldingSink(IUpdateViewSink& next) : m_next(next) {}
    // A second owner of the document. Open fills it before it installs the sink, so OnFileProgress
    // can take a snapshot without a null check.
    std::shared_ptr<CUpdateDocument> doc;
    void RefreshState() override { m_next.RefreshState(); }
    void OnUpdateAvailable() override { m_next.OnUpdateAvailable(); }
    void OnNoUpdate() override { m_next.OnNoUpdate(); }
    void OnDownloadStarted() override { m_next.OnDownloadStarted(); }
    // The call is passed on before the thread may stop, so the window's queue already has the
    // progress the test is going to look at. The wait gives up m_lock while it sleeps, which is
    // what lets Held and Let get in from the test's thread.
    void OnFileProgress() override {
        m_next.OnFileProgress();
        std::unique_lock lock(m_lock);
        // Progress at 0 percent goes through even while held: the test needs a percent it can tell
        // from an empty progress bar.
        if (!m_hold || doc->Snapshot().overall_percent == 0) return;
        m_held = true;
        m_changed.notify_all();
        // The limit of 30 s frees the update thread even when a test fails before it calls Let.
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_hold; });
    }
    void OnDownloadAborted() override { m_next.OnDownloadAborted(); }
    void OnDownloadCompleted() override { m_next.OnDownloadCompleted(); }
    void OnInstalled() override { m_next.OnInstalled(); }
    void OnError() override { m_next.OnError(); }
    void ApplyProperties() override { m_next.ApplyProperties(); }

    void Hold() {
        std::lock_guard lock(m_lock);
        m_hold = true;
    }
    // Tells that the thread has stopped at least once; m_held is not cleared by Let, so it does
    // not tell whether the thread is waiting now.
    bool Held() {
        std::lock_guard lock(m_lock);
        return m_held;
    }
    // The flag changes under the lock, so a waiter cannot test it and then miss the notification.
    // Without a hold the call has no effect, and TearDown relies on that.
    void Let() {
        {
            std::lock_guard lock(m_lock);
            m_hold = false;
        }
        m_changed.notify_all();
    }

  private:
    IUpdateViewSink& m_next;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_held = false;
};

// The tests share one order: put the files, start the server, Open the document, then View. Open
// needs the server first because it takes the folder's address from it.
class UpdateViewTest : public basetest::UpdateServerTest {
  protected:
    void SetUp() override {
        UpdateServerTest::SetUp();
        // A skip inside the base's SetUp returns only from that function, so it has to be asked
        // for here before the window is built.
        if (IsSkipped()) return;
        zvtest::WriteFile(m_dir.Path("zv-update-key.pem"), key.PublicPem());
        frame.setObjectName("FUTURE_MAINFRAME_WND");
        frame.resize(1000, 800);
        frame.statusBar();
        frame.show();
    }
    void TearDown() override {
        // Goes first: a thread still held in OnFileProgress would otherwise stay there for up to
        // 30 s while the document shuts down. The document is shut down before the window is
        // deleted, so the update thread does not report to a window being destroyed.
        sink.Let();
        if (doc) doc->Shutdown();
        delete g_pUpdateWnd;
        doc.reset();
    }

    // `refuse`: the exchange refuses the address.
    void Open(const std::string& folder, bool refuse = false) {
        CUpdateDocumentConfig config;
        config.program_path = m_dir.Path("Zezize");
        config.own_version = basetest::kOwnVersion;
        config.auto_check = false;
        config.guard_path = m_dir.Path("zv-update.lock");
        // The address is worked out now and captured by value, so the callback does not depend on
        // `folder`, which ends with this call.
        config.get_update_address = [url = m_server.Url(folder), refuse] {
            if (refuse) throw ext::ZvTransactionError(ext::kTxSystemError, "refused");
            return url;
        };
        // Starts no process: it adds the path and then the arguments to one flat list and returns
        // 0. The wait releases m_lock, so the test can clear m_hold_start meanwhile; when the flag
        // is not set, it returns at once.
        config.start_process = [this](const std::string& path, const std::vector<std::string>& a) {
            std::unique_lock lock(m_lock);
            started.push_back(path);
            started.insert(started.end(), a.begin(), a.end());
            // Held, the install cannot finish before the test lets it.
            m_start_changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_hold_start; });
            return 0;
        };
        doc = CUpdateDocument::Create(config);
        // Must come before SetViewSink, as the sink reads `doc` as soon as progress calls arrive.
        sink.doc = doc;
        doc->SetViewSink(&sink);
        ASSERT_TRUE(doc->OnNewDocument());
    }
    CUpdateView* View() { return OpenUpdateViewIn(&frame, doc, false); }
    // Waits, handling the window's events, until `done`.
    template <class F>
    bool Until(F done) {
        // Events are handled on every poll because the document's calls reach the window through
        // this thread's queue; a plain wait would never see the window change.
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    // Caption and enabled state must match in the same poll. The caption alone is not enough: 3044
    // stands on the button both before the install (enabled) and after it (disabled).
    bool UntilCaption(CUpdateView* view, uint32_t id, bool enabled = true) {
        const QString caption = QString::fromStdString(LoadResString(id));
        return Until([&] {
            return view->Button()->text() == caption && view->Button()->isEnabled() == enabled;
        });
    }
    int Count(const std::string& text) const {
        const std::string p = protocol.Protocol();
        int n = 0;
        for (size_t at = p.find(text); at != std::string::npos; at = p.find(text, at + 1)) ++n;
        return n;
    }

    basetest::ProtocolSetup protocol{m_dir};
    basetest::TestKey key;
    QMainWindow frame;
    CUpdateViewSink queue;
    HoldingSink sink{queue};
    std::shared_ptr<CUpdateDocument> doc;
    std::mutex m_lock;
    std::condition_variable m_start_changed;
    // Guarded by the fixture's m_lock, as `started` is; the sink has a lock of its own.
    bool m_hold_start = false;
    std::vector<std::string> started;
};

TEST_F(UpdateViewTest, TheButtonDrivesTheUpdateFromCheckToInstall) {
    const std::string bytes = basetest::SomeBytes(200 * 1000);
    Put("pub/" + PackageName("1.03.0000.1"), bytes);
    Put("pub/" + PackageName("1.03.0000.1") + ".sig",
        key.SignPackage(PackageName("1.03.0000.1"), bytes));
    StartServer();
    Open("pub");
    CUpdateView* view = View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(g_pUpdateView, view);
    EXPECT_EQ(g_pUpdateWnd->objectName(), "FUTURE_UPDATE_MDI_CHILD_WND");
    EXPECT_EQ(view->List()->GetColumnTitle(0), QString::fromStdString(LoadResString(3031)));
    EXPECT_EQ(view->List()->GetColumnCount(), 4);
    ASSERT_TRUE(UntilCaption(view, 3041));  // state 1: check

    view->Button()->click();  // check
    // No events have been handled since the click, so the click itself must disable the button.
    EXPECT_FALSE(view->Button()->isEnabled());
    ASSERT_TRUE(UntilCaption(view, 3042)) << protocol.Protocol();
    const int64_t total = doc->Snapshot().total_size;
    // section("%d", 0, 0) keeps the text before the first "%d": a resource "Size %d bytes" would
    // give "Size ", and the total follows it.
    EXPECT_TRUE(view->Message()->text().startsWith(
        QString::fromStdString(LoadResString(3050)).section("%d", 0, 0) + QString::number(total)));
    // One row for the package and one for its signature.
    EXPECT_EQ(view->List()->GetItemCount(), 2);
    EXPECT_EQ(view->List()->GetItemText(0, 1), "04.03.2021");
    EXPECT_EQ(view->List()->GetItemText(0, 2), QString::number(bytes.size()));

    view->Button()->click();  // download
    EXPECT_TRUE(view->Message()->text().isEmpty());
    ASSERT_TRUE(UntilCaption(view, 3044)) << protocol.Protocol();
    EXPECT_EQ(view->Progress()->value(), 100);
    EXPECT_EQ(view->List()->GetItemText(0, 3), "100");

    // Two clicks before the install has run: the second finds state 8.
    {
        std::lock_guard lock(m_lock);
        // Keeps the first install unfinished, so the second click meets it in progress.
        m_hold_start = true;
    }
    view->Button()->click();
    view->Button()->click();
    {
        std::lock_guard lock(m_lock);
        m_hold_start = false;
    }
    m_start_changed.notify_all();
    // Both clicks reach the protocol, but only one install completes and only one program start is
    // recorded.
    ASSERT_TRUE(Until([&] { return Count("Prepare for install.") == 2; }));
    ASSERT_TRUE(UntilCaption(view, 3044, false));
    EXPECT_EQ(doc->State(), kUpdateInstalled);
    EXPECT_EQ(Count("Install completed successfully."), 1);
    std::lock_guard lock(m_lock);
    // One start gives exactly three entries: the path, "-i" and the package. A second start would
    // add three more.
    EXPECT_EQ(started, (std::vector<std::string>{m_dir.Path("Vordane"), "-i",
                                                 Downloaded(PackageName("1.03.0000.1"))}));
}

TEST_F(UpdateViewTest, AWindowOpenedDuringTheDownloadShowsAbortAndThePercentAtOnce) {
    const std::string bytes = basetest::SomeBytes(3 * 1000 * 1000);
    Put("pub/" + PackageName("1.03.0000.1"), bytes);
    StartServer();
    Open("pub");
    doc->PostCheckUpdate();
    ASSERT_TRUE(Until([&] { return doc->State() == kUpdateAvailable; }));
    // Set before the download is posted, so the first progress above 0 percent cannot slip past.
    sink.Hold();
    doc->PostDownload();
    ASSERT_TRUE(Until([&] { return sink.Held(); }));
    // The thread is stopped in the sink, so this percent still holds when the progress bar is
    // compared with it.
    const int64_t percent = doc->Snapshot().overall_percent;
    ASSERT_GT(percent, 0);

    // The progress calls so far came before this window existed, so it has to take its state from
    // the document when it opens.
    CUpdateView* view = View();
    EXPECT_EQ(view->Button()->text(), QString::fromStdString(LoadResString(3043)));
    EXPECT_TRUE(view->Button()->isEnabled());
    EXPECT_EQ(view->Progress()->value(), percent);
    EXPECT_EQ(view->List()->GetItemCount(), 1);

    view->Button()->click();  // abort, on this thread, while the step runs
    // Let go only after the abort is requested, so the download cannot run to its end first.
    sink.Let();
    ASSERT_TRUE(UntilCaption(view, 3042)) << protocol.Protocol();
    EXPECT_EQ(doc->State(), kUpdateAborted);
    EXPECT_EQ(view->Message()->text(), QString::fromStdString(LoadResString(3052)));
    EXPECT_EQ(view->Progress()->value(), 0);
    EXPECT_FALSE(fs::exists(Downloaded(PackageName("1.03.0000.1"))));
}

TEST_F(UpdateViewTest, TheMessagesLinesMoveTheListsBottom) {
    StartServer();
    Open("pub");
    CUpdateView* view = View();
    view->resize(400, 300);
    // Lets the resize take effect before the sizes are read back.
    QCoreApplication::processEvents();
    const int W = view->width(), H = view->height(), h = view->TextHeight();
    // Three lines lower the list's bottom by three text heights.
    for (const QString& text : {QString(), QString("one"), QString("one\ntwo\nthree")}) {
        SCOPED_TRACE(text.toStdString());
        view->SetMessage(text);
        // Lines are line breaks plus one: "one\ntwo\nthree" has two breaks, so M is 3 * h. An
        // empty text counts as no line, not as one.
        const int M = text.isEmpty() ? 0 : static_cast<int>(text.count('\n') + 1) * h;
        EXPECT_EQ(view->MessageHeight(), M);
        // With H = 300, h = 16 and three lines, M = 48 and B = 300 - 48 - 24 - 23 = 205. The
        // message starts at 207, the progress bar at 257 and the button at 274; the button is 24
        // high and ends at 298, two pixels above the bottom.
        const int B = H - M - 3 * h / 2 - 23;
        EXPECT_EQ(view->List()->geometry(), QRect(0, 0, W, B));
        EXPECT_EQ(view->Message()->geometry(), QRect(2, B + 2, W - 4, M));
        EXPECT_EQ(view->Progress()->geometry(), QRect(2, B + M + 4, W - 4, 15));
        EXPECT_EQ(view->Button()->geometry(), QRect(2, B + M + 21, (W - 8) / 3, 3 * h / 2));
    }
    // The button's click empties the message: no message height.
    view->OnCommand(CUpdateView::IDC_BUTTON);
    EXPECT_EQ(view->MessageHeight(), 0);
}

TEST_F(UpdateViewTest, ARefusedAddressLeavesTheButtonDisabled) {
    StartServer();
    Open("pub", true);
    CUpdateView* view = View();
    EXPECT_EQ(doc->State(), kUpdateNotConnected);
    EXPECT_EQ(view->Button()->text(), QString::fromStdString(LoadResString(3041)));
    EXPECT_FALSE(view->Button()->isEnabled());
    view->Button()->click();  // disabled: nothing is posted
    // Ends the document's work before the protocol is counted. TearDown calls Shutdown again, so
    // it must bear two calls.
    doc->Shutdown();
    EXPECT_EQ(Count("Check update availability."), 0);
}

TEST_F(UpdateViewTest, TheContextMenuTheStatusTextAndTheSavedColumns) {
    StartServer();
    Open("pub");
    CUpdateView* view = View();
    auto* list = view->List();
    // Starts from no style bits, so the result depends on the two commands alone: each adds its
    // bit and keeps the other's, 1 | 4 = 5.
    list->SetGridStyle(0);
    view->OnCommand(CUpdateView::ID_HORZ_GRID);
    view->OnCommand(CUpdateView::ID_ROW_ZEBRA);
    EXPECT_EQ(list->GetGridStyle(), 1 | 4);
    QMenu menu;
    view->FillContextMenu(menu);
    ASSERT_EQ(menu.actions().size(), 6);
    // Indexed by the offset from ID_SETTINGS; the two checked entries are the styles switched on
    // above.
    const bool checked[] = {false, true, false, true, false, false};
    for (int i = 0; i < 6; ++i) {
        QAction* action = menu.actions()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(action->data().toInt(), CUpdateView::ID_SETTINGS + i);
        EXPECT_EQ(action->text().toStdString(),
                  LoadResMenuText(CUpdateView::IDR_CONTEXT_MENU, CUpdateView::ID_SETTINGS + i));
        EXPECT_EQ(action->isChecked(), checked[i]);
    }

    list->setFocus();
    ASSERT_TRUE(Until(
        [&] { return frame.statusBar()->currentMessage().toStdString() == LoadResString(276); }));

    // The widths go into the layout and through the layout file's element.
    list->setColumnWidth(2, 77);
    view->StoreColumnWidths();
    tinyxml2::XMLDocument xml;
    tinyxml2::XMLElement* grids = xml.NewElement("Grids");
    xml.InsertEndChild(grids);
    view->WriteColumns(grids);
    ASSERT_NE(grids->FirstChildElement("UpdateViewKey"), nullptr);
    // Spoils the width in memory, so the 77 read back can only come from the XML.
    view->Layout().items[2].width = 5;
    EXPECT_TRUE(view->ReadColumns(grids));
    EXPECT_EQ(view->Layout().items[2].width, 77);
    EXPECT_FALSE(view->ReadColumns(nullptr));
    // A missing parent and a parent without the view's element both give false.
    EXPECT_FALSE(view->ReadColumns(xml.NewElement("Empty")));
}

TEST(UpdateWindowTest, TheFrameAndTheFloatingViewTakeTheirPlaces) {
    // x is 1600 - 250 = 1350 and y is 1200 / 2 = 600. In the next case 200 - 250 is negative, so x
    // becomes 0, and 101 / 2 rounds down to 50.
    EXPECT_EQ(CMDIUpdateWnd::InitialGeometry(QSize(1600, 1200)), QRect(1350, 600, 250, 180));
    EXPECT_EQ(CMDIUpdateWnd::InitialGeometry(QSize(200, 101)), QRect(0, 50, 250, 180));
    // A quarter of each side gives the size: 803 / 4 = 200, 601 / 4 = 150. The place is 10 + 200 =
    // 210 and 20 + 601 / 2 = 320. Below, -400 + 200 is negative, so x becomes 0.
    EXPECT_EQ(CUpdateView::InitialRectIn(QRect(10, 20, 803, 601)), QRect(210, 320, 200, 150));
    EXPECT_EQ(CUpdateView::InitialRectIn(QRect(-400, 0, 800, 600)), QRect(0, 300, 200, 150));
}

}  // namespace
