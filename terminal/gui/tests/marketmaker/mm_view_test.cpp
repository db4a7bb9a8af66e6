// The market-maker panes offscreen over a document whose stream is handed
// rows without a connection: the row count at each refresh, the cells and
// pictures of the rows in the document's order, a row past the end, a new
// life number emptying the pane, the widths handed to the document, the
// sign pictures of the resources and a pane whose document went.
#include "gui/mm_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/res_string.h"
#include "controls/list_view_ctrl.h"
#include "ext/schemes/mm.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "zezize_ru.h"

namespace mmtest {
namespace {

namespace t = ext::schemes::mm;
using exttest::RowMaker;

// Rows go straight into the stream through OnData on the test's own thread, so a test decides
// exactly when data arrives and when a pane refreshes. The panes are locals of the test bodies and
// are therefore destroyed before TearDown lets the document go.
class MMViewTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_stream = ext::ref_ptr<CZvMMDataStream>(new CZvMMDataStream(nullptr, nullptr));
        m_stream->Create();
        m_doc = std::make_unique<CMarketMakerDoc>(CMarketMakerDocSettings{});
        // The document works on the stream the fixture also holds, so whatever Fut and Opt feed in
        // is what the panes read through the document.
        m_doc->UseStream(m_stream);
    }
    void TearDown() override {
        // The document goes first, while the fixture's own reference still keeps the stream alive.
        m_doc.reset();
        m_stream.reset();
        ExtTest::TearDown();
    }
    // The id and revision go into the replication fields, and the table's kIndex tells the stream
    // which table the record belongs to. Fields not set here, such as the instrument, are the same
    // for each row, so rows differ only by what the arguments give.
    void Fut(int64_t id, int64_t rev, const std::string& client, int8_t spread_sign,
             int8_t amount_sign, double spread) {
        RowMaker<t::fut_MM_info> row(CreateMMScheme);
        row.Repl(id, rev)
            .Set(t::fut_MM_info::client_code, client)
            .Set(t::fut_MM_info::spread_sign, spread_sign)
            .Set(t::fut_MM_info::amount_sign, amount_sign)
            .Set(t::fut_MM_info::spread, spread);
        m_stream->OnData(row.Record(), t::fut_MM_info::kIndex);
    }
    void Opt(int64_t id, int64_t rev, const std::string& client) {
        RowMaker<t::opt_MM_info> row(CreateMMScheme);
        row.Repl(id, rev).Set(t::opt_MM_info::client_code, client);
        m_stream->OnData(row.Record(), t::opt_MM_info::kIndex);
    }

    ext::ref_ptr<CZvMMDataStream> m_stream;
    std::unique_ptr<CMarketMakerDoc> m_doc;
};

// The row with id 2 is expected above the row with id 1, because the document orders them by
// something other than arrival: here MM1 comes before MM2.
TEST_F(MMViewTest, TheFuturesPaneShowsTheDocumentsRowsAtEachRefresh) {
    CMMViewContext context;
    context.document = m_doc.get();
    CFutMMView view(context);
    // The pane key is the view key with the desk number, "FutMMViewKey#0". The document finds the
    // open pane by the bare view key, but keeps column widths under the full pane key.
    view.SetPaneKey(CMarketMakerDoc::PaneKey(mm::kFutViewKey, 0));
    view.resize(600, 200);
    view.OnInitialUpdate();
    EXPECT_EQ(view.List()->GetItemCount(), 0);
    EXPECT_EQ(m_doc->FindMarketMakerView(mm::kFutViewKey), &view);

    Fut(1, 1, "MM2", 1, 1, 0);
    Fut(2, 2, "MM1", 0, 1, 2);
    EXPECT_EQ(view.List()->GetItemCount(), 0);  // until the next refresh
    view.OnUpdate();
    ASSERT_EQ(view.List()->GetItemCount(), 2);
    EXPECT_EQ(view.CellText(0, 9), "MM1");
    EXPECT_EQ(view.CellText(1, 9), "MM2");
    EXPECT_EQ(view.CellText(1, 1), "");  // a spread of 0
    // Signs 0 and 1 give picture 2, and 1 and 1 give 3. The rows are in the document's order, so
    // row 0 is the one fed second.
    EXPECT_EQ(view.RowPicture(0), 2);
    EXPECT_EQ(view.RowPicture(1), 3);
    EXPECT_EQ(view.CellText(2, 9), "");  // past the end
    // A row past the end has no picture at all, which is told apart from picture 0, the one for
    // two zero signs.
    EXPECT_EQ(view.RowPicture(2), -1);

    // A new life number makes the rows held so far obsolete; the pane's count is checked after its
    // next refresh.
    m_stream->LifeNumChanged(2);
    view.OnUpdate();
    EXPECT_EQ(view.List()->GetItemCount(), 0);

    view.StoreColumnWidths();
    const CColumnLayout* layout = m_doc->FindViewColumns("FutMMViewKey#0");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->count, mm::kColumnCount);
}

// The context carries no options stream, so the row's series cannot be looked up and put or call
// falls back to CALL.
TEST_F(MMViewTest, TheOptionsPaneShowsCallForASeriesItDoesNotKnow) {
    CMMViewContext context;
    context.document = m_doc.get();
    COptMMView view(context);
    view.OnInitialUpdate();
    Opt(1, 1, "MM1");
    view.OnUpdate();
    ASSERT_EQ(view.List()->GetItemCount(), 1);
    EXPECT_EQ(view.CellText(0, 11), "CALL");
    EXPECT_EQ(view.GetViewKey(), std::string("OptMMViewKey"));
}

// The red pixels of a picture that its mask leaves visible.
int RedPixels(const QPixmap& picture) {
    // The conversion gives each pixel an alpha value, so pixels hidden by the mask read as alpha 0
    // and can be skipped.
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The whole chain of conditions decides between 1 and 0. Black fails on red and white
            // fails on green, so only clearly red visible pixels count.
            n += c.alpha() > 0 && c.red() > 128 && c.green() < 64 ? 1 : 0;
        }
    return n;
}

TEST_F(MMViewTest, RowsShowTheirSignPicturesAndAPaneWithoutItsDocumentShowsNothing) {
    // The resource module is set before the pane is made, since the pane's pictures come from the
    // resources.
    SetResourceModule(&ZezizeRussianTable);
    CMMViewContext context;
    context.document = m_doc.get();
    CFutMMView view(context);
    view.resize(600, 200);
    view.OnInitialUpdate();
    const QList<QPixmap>& pictures = view.List()->ImageList();
    // The place in the image list is the number of the sign picture, 0 to 3, so the list needs
    // exactly four entries in that order.
    ASSERT_EQ(pictures.size(), 4);
    EXPECT_EQ(pictures[0].size(), QSize(10, 11));
    EXPECT_EQ(RedPixels(pictures[0]), 0);  // black is transparent
    for (int i : {1, 2, 3}) EXPECT_GT(RedPixels(pictures[i]), 10) << i;

    // The sign pairs 1 and 0, 1 and 1, 0 and 0 should select pictures 1, 3 and 0.
    Fut(1, 1, "MM1", 1, 0, 0);
    Fut(2, 2, "MM2", 1, 1, 0);
    Fut(3, 3, "MM3", 0, 0, 0);
    view.OnUpdate();
    ASSERT_EQ(view.List()->GetItemCount(), 3);
    EXPECT_EQ(view.List()->GetItemImage(0), 1);
    EXPECT_EQ(view.List()->GetItemImage(1), 3);
    EXPECT_EQ(view.List()->GetItemImage(2), 0);

    // Detaching takes the pane out of the document and empties its list at once, without a
    // refresh. The row fed afterwards still reaches the stream, but neither a refresh nor a cell
    // request may bring it into the pane.
    view.DetachDocument();
    EXPECT_EQ(m_doc->FindMarketMakerView(mm::kFutViewKey), nullptr);
    EXPECT_EQ(view.List()->GetItemCount(), 0);
    Fut(4, 4, "MM4", 0, 0, 0);
    view.OnUpdate();
    EXPECT_EQ(view.List()->GetItemCount(), 0);
    EXPECT_EQ(view.CellText(0, 9), "");
    SetResourceModule(nullptr);
}

// The main frame's calls the panes make, as lines.
struct FakeFrame {
    // The frame takes ownership of the pane here and keeps it until the test ends.
    void AddView(const std::string& key, QWidget* view, const std::string&, const Docking::Rect&) {
        calls.push_back("add " + key);
        views.emplace_back(view);
    }
    void ActivateView(const std::string& key) { calls.push_back("activate " + key); }
    // The line records the desk current at the time of the call, which shows where an already open
    // pane was put.
    void SetPaneOnCurrentDesk(const std::string& key, bool) {
        calls.push_back("desk " + std::to_string(desk) + " " + key);
    }
    int32_t CurrentDeskNumber() const { return desk; }
    // One flag answers for all panes; setting it to false plays a frame that has closed them while
    // the document still knows them.
    bool HoldsView(const std::string&, QWidget*) const { return holds; }
    int32_t desk = 0;
    bool holds = true;
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<QWidget>> views;
};

// The document has at most one futures pane, whichever desk asks. The pane keeps the key of the
// desk it was first opened on, so opening it from desk 1 still activates "FutMMViewKey#0".
TEST_F(MMViewTest, ASecondOpeningOnAnotherDeskOnlyActivatesThePane) {
    CColumnLayout saved(mm::kColumnCount);
    saved.items[0].width = 77;
    // The widths are stored before the pane exists, so the 77 read back below proves that opening
    // a pane picks up the layout saved under its key.
    m_doc->SetViewColumns("FutMMViewKey#0", saved);
    CMMViewContext context;
    context.document = m_doc.get();
    FakeFrame frame;
    CMMView* first = OpenMarketMakerPane(frame, context, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetSettingsKey(), "FutMMViewKey#0");
    EXPECT_EQ(first->Layout().items[0].width, 77);
    frame.desk = 1;
    EXPECT_EQ(OpenMarketMakerPane(frame, context, false), first);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"add FutMMViewKey#0", "desk 0 FutMMViewKey#0",
                                                     "activate FutMMViewKey#0",
                                                     "desk 1 FutMMViewKey#0"}));
    // No options pane is open yet, so this one is new and takes its number from the current desk,
    // 1.
    CMMView* options = OpenMarketMakerPane(frame, context, true);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetSettingsKey(), "OptMMViewKey#1");

    // A pane the frame closed (deleted later) is let go and a new one made.
    frame.holds = false;
    // Clearing the record leaves only the calls of the third opening to compare: an add and a desk
    // entry, with no activation.
    frame.calls.clear();
    CMMView* second = OpenMarketMakerPane(frame, context, false);
    ASSERT_NE(second, nullptr);
    // The first pane is still alive in the frame's list, so the new one cannot share its address
    // and the comparison is meaningful.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetSettingsKey(), "FutMMViewKey#1");
    EXPECT_EQ(m_doc->FindMarketMakerView(mm::kFutViewKey), second);
    EXPECT_EQ(frame.calls,
              (std::vector<std::string>{"add FutMMViewKey#1", "desk 1 FutMMViewKey#1"}));
}

// CreateDockView receives nothing but a class name, so the context has to be supplied beforehand,
// at registration. The caller owns the view it returns.
TEST_F(MMViewTest, ThePanesAreMadeByClassName) {
    CMMViewContext context;
    context.document = m_doc.get();
    ASSERT_TRUE(RegisterMarketMakerViews(&context));
    EXPECT_FALSE(RegisterMarketMakerViews(&context));  // once per process
    std::unique_ptr<Docking::CDockView> fut(Docking::CreateDockView("CFutMMView"));
    std::unique_ptr<Docking::CDockView> opt(Docking::CreateDockView("COptMMView"));
    ASSERT_NE(dynamic_cast<CFutMMView*>(fut.get()), nullptr);
    ASSERT_NE(dynamic_cast<COptMMView*>(opt.get()), nullptr);
    EXPECT_STREQ(fut->ClassName(), "CFutMMView");
}

}  // namespace
}  // namespace mmtest
