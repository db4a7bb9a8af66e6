// The options own-orders pane offscreen over an own-orders store handed
// rows without a connection, with a stand-in sender: its window numbers and
// columns (the ninth hidden), Enter and Space, the deletion of several
// orders after one question and the order that is not the user's, the
// order entry's change that deletes the order first, and the instrument and
// client filters over an options store of known rows with the choices
// remembered under the pane's key.
#include "vireza/opt_orders_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/core/combo_data_source.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box_data_bind.h"
#include "ext/schemes/opt_sess_contents.h"
#include "order_fixture.h"
#include "stores/store_fixture.h"
#include "zezize_ru.h"

namespace {

using ownorderstest::Row;

class CCodesSource : public QorControls::CComboDataSource {
  public:
    int GetCount() const override { return 3; }
    std::string GetText(int index) const override {
        return index == 0   ? LoadResString(1432)
               : index == 1 ? "001 first"
               : index == 2 ? "002 second"
                            : std::string();
    }
};

// An option of the options store: its id, short and full code and signs.
struct OptionRow {
    int32_t id;
    std::string code, full;
    int32_t signs;
};

class OptOrdersViewTest : public ownorderstest::OrderStoreTest {
  protected:
    void SetUp() override {
        OrderStoreTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        Switched();
        m_context.order_book = [this] {
            return ext::CZvDSLockReader<CZvFutOrderBookDataStream>(m_book);
        };
        m_context.settings = &m_settings;
        m_context.own_codes = &m_codes;
        m_context.firm = [this] { return m_firm_code; };
        m_context.show_status = [this](const QString& t) { m_status.push_back(t.toStdString()); };
        m_context.message_box = [this](int show, const std::string& text, uint32_t) {
            m_asked.push_back({show, text});
            return m_answer;
        };
        m_context.delete_order = [this](int64_t id, int32_t& deleted) {
            m_deleted.push_back(id);
            deleted = 1;
            return true;
        };
        m_context.open_order_entry = [this](const OwnOrderEntry& entry, QWidget* opener) {
            m_entries.push_back(entry);
            m_openers.push_back(opener);
        };
        // A buy (id 3), a buy (id 2), a sell (id 1).
        Block({Row{.id = 1, .client = "FZ00001", .dir = 2, .price = 80},
               Row{.id = 2, .amount = 5, .client = "FZ00001", .price = 100},
               Row{.id = 3, .amount = 3, .client = "FZ00001", .price = 90}});
        m_view = std::make_unique<COptOrdersView>(&m_context);
        m_view->SetSettingsKey(std::string(COptOrdersView::GetViewKey()) + "#0");
        m_view->resize(400, 300);
        QorControls::SendMessage(m_view.get(), CFutOrdersLogView::kWmInitialUpdate, 0, 0);
    }
    void TearDown() override {
        m_view.reset();
        m_options.reset();
        m_futures.reset();
        g_bFullIsin = false;
        SetResourceModule(nullptr);
        OrderStoreTest::TearDown();
    }
    // The options store, handed its rows as the "base" connection would.
    void Options(const std::vector<OptionRow>& rows) {
        namespace t = ext::schemes::opt_sess_contents;
        using O = t::opt_sess_contents;
        m_futures = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        int64_t revision = 0;
        for (const OptionRow& r : rows) {
            exttest::RowMaker<O> row(CreateOptSessContentsScheme);
            row.Repl(r.id, ++revision)
                .Set(O::isin_id, r.id)
                .Set(O::code_vcb, "RI")
                .Set(O::short_isin, r.code)
                .Set(O::isin, r.full)
                .Set(O::signs, r.signs);
            storetest::Feed(m_options, row);
        }
    }
    // A pane of the test's key over the options store, initialised.
    std::unique_ptr<COptOrdersView> Pane() {
        auto view = std::make_unique<COptOrdersView>(&m_context, nullptr, m_options.get());
        view->SetSettingsKey(kKey);
        view->resize(400, 300);
        QorControls::SendMessage(view.get(), CFutOrdersLogView::kWmInitialUpdate, 0, 0);
        return view;
    }
    static std::vector<std::pair<std::string, int>> Items(QComboBox* combo) {
        std::vector<std::pair<std::string, int>> items;
        for (int i = 0; i < combo->count(); ++i)
            items.emplace_back(combo->itemText(i).toStdString(), combo->itemData(i).toInt());
        return items;
    }
    // The user's choice of an item of the instrument combo.
    static void Choose(QComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static std::vector<int64_t> Ids(const COptOrdersView& view) {
        std::vector<int64_t> ids;
        for (int row = 0; row < view.ItemCount(); ++row) ids.push_back(view.GetOrderAt(row)->id_ord);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    void Focus(int row) {
        m_view->List()->selectionModel()->setCurrentIndex(m_view->List()->model()->index(row, 0),
                                                          QItemSelectionModel::NoUpdate);
    }
    void Select(std::initializer_list<int> rows) {
        auto* list = m_view->List();
        list->selectionModel()->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static void Key(QWidget* to, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
    }
    int64_t IdAt(int row) { return m_view->GetOrderAt(row)->id_ord; }

    static constexpr const char* kKey = "OptOrdersViewKey#0";
    CTradeAppSettings m_settings;
    CCodesSource m_codes;
    std::string m_firm_code = "FZ00";
    ext::ref_ptr<CZvFutInfoDataStream> m_fut_info;
    CComboSelections m_selections{m_fut_info};
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    COwnOrdersContext m_context;
    std::unique_ptr<COptOrdersView> m_view;
    std::vector<std::string> m_status;
    std::vector<std::pair<int, std::string>> m_asked;
    int m_answer = IDOK;
    std::vector<int64_t> m_deleted;
    std::vector<OwnOrderEntry> m_entries;
    std::vector<QWidget*> m_openers;
};

TEST_F(OptOrdersViewTest, OptionsNumbersAndColumns) {
    EXPECT_STREQ(m_view->ClassName(), "COptOrdersView");
    EXPECT_EQ(m_view->objectName(), "OptOrdersViewKey");
    EXPECT_EQ(m_view->List()->objectName(), "386");
    for (const char* id : {"392", "436", "785"})
        EXPECT_NE(m_view->findChild<QWidget*>(id), nullptr) << id;
    const struct {
        const char* id;
        uint32_t text;
    } buttons[] = {{"421", 1803}, {"418", 1804}, {"420", 1805}};
    for (const auto& b : buttons) {
        auto* button = m_view->findChild<QPushButton*>(b.id);
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_EQ(button->text().toStdString(), LoadResString(b.text));
    }
    EXPECT_EQ(m_view->ItemCount(), 3);
    // The ninth entry has no title: the list ends before it; the layout the
    // document keeps has nine.
    EXPECT_EQ(m_view->List()->GetColumnCount(), 8);
    EXPECT_EQ(m_view->Layout().count, 9);
    const auto title = [&](int c) {
        return m_view->List()->model()->headerData(c, Qt::Horizontal).toString().toStdString();
    };
    EXPECT_EQ(title(1), LoadResString(5070));
    EXPECT_EQ(title(7), LoadResString(2938));
    for (int c = 0; c < 8; ++c)
        EXPECT_FALSE(m_view->List()->horizontalHeader()->isSectionHidden(c));
    EXPECT_FALSE(m_view->IsOrderOutOfBounds(0));
}

// Enter: a new order like the focused one, or with OptionEnterUpdate its
// change; Space on a buy opens a sell, in a focused combo it is the
// combo's.
TEST_F(OptOrdersViewTest, EnterAndSpace) {
    const int buy = IdAt(0) == 1 ? 1 : 0;
    Focus(buy);
    m_settings.OptionEnterUpdate = 1;
    Key(m_view->List(), Qt::Key_Return);
    ASSERT_EQ(m_entries.size(), 1u);
    EXPECT_FALSE(m_entries[0].add);
    EXPECT_EQ(m_entries[0].id_ord, IdAt(buy));
    EXPECT_EQ(m_openers[0], m_view.get());
    m_settings.OptionEnterUpdate = 0;
    Key(m_view->List(), Qt::Key_Return);
    ASSERT_EQ(m_entries.size(), 2u);
    EXPECT_TRUE(m_entries[1].add);
    EXPECT_EQ(m_entries[1].dir, 1);
    EXPECT_EQ(m_entries[1].id_ord, -1);
    Key(m_view->List(), Qt::Key_Space);
    ASSERT_EQ(m_entries.size(), 3u);
    EXPECT_TRUE(m_entries[2].add);
    EXPECT_EQ(m_entries[2].dir, 2);
    Key(m_view->ClientCombo(), Qt::Key_Space);
    EXPECT_EQ(m_entries.size(), 3u);
}

// Three selected orders: one question with "3", three deletions; an order
// whose id_ord is 0 is not the user's: 1056 and no deletion.
TEST_F(OptOrdersViewTest, DeletesAfterOneQuestionAndRefusesAnothersOrder) {
    Select({0, 1, 2});
    m_view->OnCommand(COwnOrdersViewBase::ID_DELETE);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].second, FormatResString(7650, std::string("3")));
    std::vector<int64_t> deleted = m_deleted;
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<int64_t>{1, 2, 3}));

    m_deleted.clear();
    Block({Row{.id = 0, .client = "FZ00001", .price = 50}});
    m_view->OnUpdate();
    EXPECT_FALSE(m_view->DeleteSelectedOrders(true, "", 0));
    EXPECT_EQ(m_status.back(), LoadResString(1056));
    EXPECT_TRUE(m_deleted.empty());
}

// The options order entry's change of an order: the question with the
// entry's text (when it asks), then the deletion, whose amount becomes the
// entry's quantity; refused, or an order the store no longer has, nothing
// is deleted.
TEST_F(OptOrdersViewTest, ChangeFromTheOrderEntryDeletesTheOrderFirst) {
    int32_t quantity = -1;
    m_answer = IDCANCEL;
    EXPECT_FALSE(m_view->DeleteOrderForChange(2, "Delete the old order?", true, quantity));
    EXPECT_TRUE(m_deleted.empty());
    EXPECT_EQ(quantity, -1);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].first, 1);
    EXPECT_EQ(m_asked[0].second.rfind("Delete the old order?", 0), 0u) << m_asked[0].second;

    m_answer = IDOK;
    EXPECT_TRUE(m_view->DeleteOrderForChange(2, "Delete the old order?", true, quantity));
    EXPECT_EQ(m_deleted, std::vector<int64_t>{2});
    EXPECT_EQ(quantity, 1);  // what the stand-in reports deleted
    m_deleted.clear();
    EXPECT_TRUE(m_view->DeleteOrderForChange(3, "x", false, quantity));
    EXPECT_EQ(m_asked.back().first, 0);  // not shown
    EXPECT_EQ(m_deleted, std::vector<int64_t>{3});

    m_deleted.clear();
    EXPECT_FALSE(m_view->DeleteOrderForChange(99, "x", false, quantity));
    EXPECT_TRUE(m_deleted.empty());
}

// The instrument filter lists " All contracts", then the options store's
// options that trade in the book (signs 0x10) in the order of the shown
// code; choosing one lists only its orders, " All contracts" every order.
TEST_F(OptOrdersViewTest, InstrumentFilterListsTheOptionsAndFilters) {
    Options({{1, "Si-b", "OPT-Z", 0x51}, {2, "Si-a", "OPT-Y", 0x51}, {3, "Si-0", "OPT-0", 0x41}});
    Block({Row{.id = 4, .client = "FZ00001", .isin = 2, .price = 70}});
    m_context.selections = &m_selections;
    auto pane = Pane();
    QComboBox* combo = pane->IsinCombo();
    const std::vector<std::pair<std::string, int>> items = {
        {LoadResString(1431), -1}, {"Si-a", 2}, {"Si-b", 1}};
    EXPECT_EQ(Items(combo), items);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(Ids(*pane), (std::vector<int64_t>{1, 2, 3, 4}));

    Choose(combo, 1);
    EXPECT_EQ(Ids(*pane), std::vector<int64_t>{4});
    Choose(combo, 2);
    EXPECT_EQ(Ids(*pane), (std::vector<int64_t>{1, 2, 3}));

    // With the full codes shown the list follows them; the choice stays.
    g_bFullIsin = true;
    pane->RefreshView();
    const std::vector<std::pair<std::string, int>> full = {
        {LoadResString(1431), -1}, {"OPT-Y", 2}, {"OPT-Z", 1}};
    EXPECT_EQ(Items(combo), full);
    EXPECT_EQ(combo->currentData().toInt(), 1);
    EXPECT_EQ(Ids(*pane), (std::vector<int64_t>{1, 2, 3}));

    Choose(combo, 0);
    EXPECT_EQ(Ids(*pane), (std::vector<int64_t>{1, 2, 3, 4}));
}

// The instrument and the client chosen come back in a new pane of the same
// key, the client only for the same firm; the pane keeps them under its
// own key.
TEST_F(OptOrdersViewTest, FilterChoicesComeBackInAPaneOfTheKey) {
    Options({{1, "Si-b", "OPT-Z", 0x51}, {2, "Si-a", "OPT-Y", 0x51}});
    Block({Row{.id = 4, .client = "FZ00002", .isin = 2, .price = 70},
           Row{.id = 5, .client = "FZ00001", .isin = 2, .price = 60}});
    m_context.selections = &m_selections;
    {
        auto pane = Pane();
        Choose(pane->IsinCombo(), 1);
        ASSERT_EQ(pane->ClientCombo()->FindAndSelect(-1, "002"), 2);
        EXPECT_EQ(Ids(*pane), std::vector<int64_t>{4});
    }
    EXPECT_EQ(m_selections.GetSelectedIsin(kKey), 2);
    EXPECT_EQ(m_selections.GetSelection(kKey, "FZ00"), "002 second");

    auto again = Pane();
    EXPECT_EQ(again->IsinCombo()->currentData().toInt(), 2);
    EXPECT_EQ(again->ClientCombo()->GetSelectedText(), "002 second");
    EXPECT_EQ(Ids(*again), std::vector<int64_t>{4});
    again.reset();

    // Another firm has no client remembered: its own codes, all of them.
    m_firm_code = "FZ01";
    auto other = Pane();
    EXPECT_EQ(other->ClientCombo()->GetSelectedText(), LoadResString(1432));
    EXPECT_EQ(Ids(*other), (std::vector<int64_t>{4, 5}));
}

}  // namespace
