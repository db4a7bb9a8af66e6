// The options terminal's form of the options dialog offscreen, over the
// settings of an options ini file and a recording frame: the tree with and
// without firms, the nine confirmations, the Contract window page's
// volatility digits (their check and their Apply), its shifted items, the
// Orders page's limits check, the texts that differ from the futures form's,
// the window property sets the options terminal knows, and the options
// frame's command 1715.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/settings_io.h"
#include "controls/core/messages.h"
#include "controls/core/property_item.h"
#include "controls/message_event.h"
#include "controls/qor_inplace_edit.h"
#include "controls/qor_property_list_ctrl.h"
#include "controls/qor_property_wnd.h"
#include "gui/trade_app.h"
#include "ini/ini_text.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "mainframe/menu_shape.h"
#include "settings/confirmations_page.h"
#include "settings/instrument_window_page.h"
#include "settings/options_connect.h"
#include "settings/options_dialog.h"
#include "settings/options_pages.h"
#include "settings/order_entry_page.h"
#include "settings/view_properties.h"
#include "vireza_frame.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace qc = QorControls;
using Window = CInstrumentWindowPage;

// Only UpdateTradedContractsViews leaves a trace. The other calls do nothing or return a neutral
// answer, so the calls list counts refreshes of the traded contracts and nothing else.
class RecordingFrame final : public ISettingsFrame {
  public:
    void ShowControlBar(uint32_t, bool) override {}
    void ShowCaption(bool) override {}
    void ShowLastDeal(bool) override {}
    void ShowMenuTime(bool) override {}
    void ShowMenuNameDiler(bool) override {}
    void RefillInstrumentLists() override {}
    void RefreshAllWindow() override {}
    void RefreshAllPanes() override {}
    void UpdateTradedContractsViews() override { calls.push_back("traded contracts"); }
    void RefreshMoneyView() override {}
    void RefreshInstrumentWindows() override {}
    // Returns the type asked for, as if the frame had accepted the docking change.
    int32_t SetFrameDockingType(int32_t type, bool) override { return type; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    bool ReInitAggrStream() override { return false; }
    std::vector<IInstrumentWindow*> InstrumentWindows() override { return {}; }
    void HideInactiveViews(const std::string&) override {}
    void SetDocumentToolTips(bool) override {}
    void EnableHeaderToolTips(bool) override {}
    std::vector<std::string> calls;
};

// The context points at the fixture's own settings, terminal and frame, and Open builds a dialog
// over it. A test changes values on the pages, applies them and then looks at settings and at
// three records: applied for the page order, boxes for messages, calls for the refresh hooks.
class OptOptionsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        LocalizeControlCaptions();
        // A new installation: the options terminal's defaults.
        settings.terminal = ext::terminal_kind::options;
        // The ini text is empty, so no stored value gets in the way of the defaults. The terminal
        // kind is set before this call so that it is already known when the settings are read.
        terminal.ReadFromIniText(NS_ZvSysIni::IniText());
        context.form = OptionsForm::options;
        context.settings = &settings;
        context.terminal = &terminal;
        context.frame = &frame;
        // Takes the place of a real message box, which would wait for a user. It stores
        // "caption|text" and answers OK at once.
        context.message_box = [this](QWidget*, const std::string& text,
                                     const std::string& caption) {
            boxes.push_back(caption + "|" + text);
            return IDOK;
        };
        // Builds a refresh callback that appends its name to calls. It keeps only the pointer,
        // which stays valid because the names passed below are string literals.
        const auto hook = [this](const char* name) {
            return [this, name] { calls.push_back(name); };
        };
        context.refresh_deal_views = hook("deal views");
        context.update_trade_views = hook("trade views");
        context.apply_orders_log_properties = hook("orders log");
        context.refresh_contract_windows = hook("contract windows");
    }
    // The dialog is declared before applied, boxes and calls, so by default it would be destroyed
    // after them. Resetting it here makes it go while the lists its callbacks write to still
    // exist.
    void TearDown() override { dialog.reset(); }
    // The firm count must be in the context before the dialog is built from it. The step callback
    // is set before InitDialog and keeps only the apply steps. A second Open in one test replaces
    // the dialog, so references to the earlier one and its pages become invalid.
    COptionsDialog& Open(int32_t firms) {
        context.firm_count = firms;
        dialog = std::make_unique<COptionsDialog>(context);
        dialog->on_page_step = [this](int32_t id, bool apply) {
            if (apply) applied.push_back(id);
        };
        dialog->InitDialog();
        return *dialog;
    }
    // A missing id records a failure and returns a static placeholder, so the calling test goes on
    // to its other checks without dereferencing null.
    static const qc::CQorPropertyItem& Item(COptionsPage& page, int32_t id) {
        static const qc::CQorPropertyItem none(0, -2, -2, "none", "none");
        const qc::CQorPropertyItem* item = page.List()->Items().Find(id);
        EXPECT_NE(item, nullptr) << id;
        return item ? *item : none;
    }
    static std::vector<int32_t> ItemIds(COptionsPage& page) {
        std::vector<int32_t> ids;
        // Rows whose category_id is -1 are skipped. The rest keep their list order, which is what
        // the tests compare.
        for (const auto& item : page.List()->Items().Items())
            if (item->category_id != -1) ids.push_back(item->id);
        return ids;
    }

    // The order of these members matters: terminal is built from the path in dir and from settings
    // and frame, so all three must be declared before it.
    zvtest::ScratchDir dir{"opt_options"};
    CTradeAppSettings settings;
    RecordingFrame frame;
    CTerminalSettings terminal{settings, dir.Path("Vireza.ini"), "Vireza", &frame, nullptr};
    COptionsContext context;
    std::unique_ptr<COptionsDialog> dialog;
    std::vector<int32_t> applied;
    std::vector<std::string> boxes, calls;
};

TEST_F(OptOptionsDialogTest, TreeApplyOrderAndButtonsWithAndWithoutFirms) {
    using namespace options_page;
    // The order of applying is not the order of the tree. Tables come third in the tree without
    // firms but are applied last; with a firm, the confirmations and order entry pages follow
    // them. The two lists are therefore checked separately.
    const struct {
        int32_t firms;
        std::vector<std::string> titles;
        std::vector<int32_t> applied;
    } cases[] = {
        {0,
         {"Отображение", "Окно Инструмента", "Таблицы", "Звук", "Общие", "Предупреждения",
          "При входе/выходе"},
         {kView, kInstrumentWindow, kSound, kWarnings, kGeneral, kEnterExit, kTables}},
        {1,
         {"Отображение", "Окно Инструмента", "Подтверждения", "Таблицы", "Звук", "Ввод заявок",
          "Общие", "Предупреждения", "При входе/выходе"},
         {kView, kInstrumentWindow, kSound, kWarnings, kGeneral, kEnterExit, kTables,
          kConfirmations, kOrderEntry}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firms);
        // The record and the setting are shared by both rows, so each row starts from an empty
        // list and a switched off confirmation.
        applied.clear();
        settings.OptionConfirmInputSellPut = 0;
        COptionsDialog& d = Open(c.firms);
        QTreeWidgetItem* root = d.PropertyWnd()->RootItem();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0).toStdString(), "Параметры");
        std::vector<std::string> titles;
        for (int i = 0; i < root->childCount(); ++i)
            titles.push_back(root->child(i)->text(0).toStdString());
        EXPECT_EQ(titles, c.titles);
        // A PUT confirmation switched on is applied only with firms.
        d.Page(kConfirmations)->SetBool(1, 1);
        d.OnApply();
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(settings.OptionConfirmInputSellPut, c.firms ? 1 : 0);
        EXPECT_EQ(d.ApplyButton()->property("controlId").toInt(), 397);
        EXPECT_EQ(d.ApplyButton()->text().toStdString(), "Применить");
    }
}

TEST_F(OptOptionsDialogTest, NewInstallationDefaultsOnThePages) {
    // The settings are checked before the dialog opens, so a wrong default can be told apart from
    // a page that shows a right one wrongly.
    EXPECT_EQ(settings.OptionConfirmUpdate, 1);
    EXPECT_EQ(settings.OptionConfirmDelete, 1);
    EXPECT_EQ(settings.nProfitDigit, 0);
    COptionsDialog& d = Open(1);
    COptionsPage& confirmations = *d.Page(options_page::kConfirmations);
    std::vector<int32_t> values;
    for (int32_t id = 1; id <= 9; ++id) values.push_back(confirmations.GetBool(id));
    // Sell PUT, sell CALL, buy PUT, buy CALL, update, delete, best offer,
    // zeros, "yes" first.
    EXPECT_EQ(values, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 0}));
    COptionsPage& window = *d.Page(options_page::kInstrumentWindow);
    EXPECT_EQ(window.GetNumber(Window::kProfitDigit), 0);
    EXPECT_EQ(window.GetNumber(Window::kVolatDigit), 3);
    EXPECT_EQ(d.Page(options_page::kOrderEntry)->GetBool(COptionsOrderEntryPage::kCheckOrderLimits),
              1);
}

// Three items are changed, two from 0 to 1 and one from 1 to 0, and the others must keep their
// values. This would catch an Apply that flips settings without comparing them with the page
// first.
TEST_F(OptOptionsDialogTest, ConfirmationsToggleOnlyTheItemsThatDiffer) {
    COptionsDialog& d = Open(2);
    COptionsPage& page = *d.Page(options_page::kConfirmations);
    page.SetBool(2, 1);  // sell CALL
    page.SetBool(3, 1);  // buy PUT
    page.SetBool(6, 0);  // delete
    d.OnApply();
    EXPECT_EQ(settings.OptionConfirmInputSellPut, 0);
    EXPECT_EQ(settings.OptionConfirmInputSellCall, 1);
    EXPECT_EQ(settings.OptionConfirmInputBuyPut, 1);
    EXPECT_EQ(settings.OptionConfirmInputBuyCall, 0);
    EXPECT_EQ(settings.OptionConfirmUpdate, 1);
    EXPECT_EQ(settings.OptionConfirmDelete, 0);
    // The second Apply finds page and settings equal. If it still toggled, sell CALL would go from
    // 1 back to 0 and delete from 0 back to 1.
    d.OnApply();  // nothing flips back
    EXPECT_EQ(settings.OptionConfirmInputSellCall, 1);
    EXPECT_EQ(settings.OptionConfirmDelete, 0);
    // The values are also followed into the ini text, under the section name the terminal was
    // built with. A key that was not written reads as an empty string and fails the comparison.
    NS_ZvSysIni::IniText text;
    terminal.WriteToIniText(text);
    EXPECT_EQ(text.GetString("Vireza", "OptionConfirmInputBuyPut").value_or(""), "1");
    EXPECT_EQ(text.GetString("Vireza", "OptionConfirmDelete").value_or(""), "0");
}

TEST_F(OptOptionsDialogTest, VolatilityDigitsOutsideTheirRangeAreRefused) {
    settings.nVolatDigit = 3;
    COptionsDialog& d = Open(1);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&d));
    ASSERT_TRUE(d.PropertyWnd()->SelectItem(options_page::kInstrumentWindow, Window::kVolatDigit));
    COptionsPage& page = *d.Page(options_page::kInstrumentWindow);
    // The page and its in-place editor are not taken as ready right after the selection. Events
    // are processed until the page is visible and the editor exists, since the next lines use that
    // pointer.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return page.isVisible() && page.List()->TextEdit() != nullptr;
    }));
    qc::CQorInplaceEdit* edit = page.List()->TextEdit();
    // 6 is the first value above the allowed range of 0 to 5. The click-out message ends the
    // editing without a real mouse, and the check has to answer with exactly one message box.
    edit->setText("6");
    EXPECT_NE(qc::SendMessage(page.List(), qc::PLM_EDIT_CLICKOUT), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Опции|Данные в измененном поле содержат некорректные значения!\n\n"
              "Выход за пределы допустимого диапазона [0, 5]");
    // The refused 6 must not reach the item, so the page still holds 3 and the Apply that follows
    // has nothing new to store.
    EXPECT_EQ(page.GetNumber(Window::kVolatDigit), 3);
    d.OnApply();
    EXPECT_EQ(settings.nVolatDigit, 3);
}

TEST_F(OptOptionsDialogTest, DigitsApplyRefreshesWhatTheyShowIn) {
    // The defaults are 0 profit digits and 3 volatility digits, and each row sets both. Going from
    // 3 to 2 volatility digits gives the format "%.2f" and one refresh of the traded contracts.
    // Going from 0 to 2 profit digits runs all four hooks and refreshes the traded contracts
    // twice. Equal values refresh nothing.
    const struct {
        const char* name;
        int32_t profit, volat;
        std::vector<std::string> calls, frame_calls;
    } cases[] = {
        // Only the volatility: its format and the traded contracts, no deals.
        {"volatility", 0, 2, {}, {"traded contracts"}},
        {"profit",
         2,
         3,
         {"deal views", "trade views", "orders log", "contract windows"},
         {"traded contracts", "traded contracts"}},
        {"nothing", 0, 3, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The digits and the format string are reset together. The row that changes nothing
        // expects "%.3f", so a format left over from an earlier row would fail it.
        settings.nProfitDigit = 0;
        settings.nVolatDigit = 3;
        settings.volat_format = "%.3f";
        COptionsPage& page = *Open(1).Page(options_page::kInstrumentWindow);
        page.SetNumber(Window::kProfitDigit, c.profit);
        page.SetNumber(Window::kVolatDigit, c.volat);
        // Cleared after the dialog is open and the values are set, so that only the calls made by
        // the page's own exchange and Apply are compared.
        calls.clear();
        frame.calls.clear();
        // This page alone: the View page refreshes the traded contracts at
        // every Apply.
        page.ExchangeValues(true);
        // OnApply is bypassed, so the test makes both steps itself: the exchange with true comes
        // first, then Apply stores the values and does the refreshes.
        page.Apply();
        EXPECT_EQ(settings.nProfitDigit, c.profit);
        EXPECT_EQ(settings.nVolatDigit, c.volat);
        EXPECT_EQ(settings.volat_format, "%." + std::to_string(c.volat) + "f");
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(frame.calls, c.frame_calls);
    }
}

TEST_F(OptOptionsDialogTest, ContractWindowItemsOrderEnablingAndLimit) {
    settings.OptionIsinOrderSellBuy = 0;
    // With -1 as the limit, the page opens with item 20 switched off and item 21, which takes the
    // number, disabled.
    settings.isin_limit_orders_number = -1;
    COptionsDialog& d = Open(1);
    COptionsPage& page = *d.Page(options_page::kInstrumentWindow);
    // The ids don't rise along the list: 17 stands after 5, 22 after 6, and 18 after 21. The whole
    // sequence is compared, so a moved, added or lost item fails here.
    EXPECT_EQ(ItemIds(page), (std::vector<int32_t>{1, 2, 5, 17, 7, 6, 22, 9, 20, 21, 18, 8, 10, 11,
                                                   12, 13, 14, 15}));
    EXPECT_TRUE(Item(page, 6).enabled);
    EXPECT_TRUE(Item(page, 22).enabled);
    EXPECT_FALSE(Item(page, 21).enabled);
    EXPECT_EQ(page.GetBool(20), 0);

    ASSERT_TRUE(zvtest::gui::ShowAndWait(&d));
    ASSERT_TRUE(d.PropertyWnd()->SelectItem(options_page::kInstrumentWindow, 20));
    page.SetBool(20, 1);
    // The test follows SetBool with the value-changed message itself, carrying the item's id. It
    // is this message that has the page bring the dependent items up to date: 20 enables 21 here,
    // and 7 disables 6, 9 and 22 below.
    qc::SendMessage(&page, qc::PLM_VALUE_CHANGED, 100, 20);
    EXPECT_TRUE(Item(page, 21).enabled);
    page.SetBool(7, 1);
    qc::SendMessage(&page, qc::PLM_VALUE_CHANGED, 100, 7);
    for (const int32_t id : {6, 9, 22}) EXPECT_FALSE(Item(page, id).enabled) << id;

    // Now that item 21 is enabled, its 5 replaces the -1 in the settings on Apply. Items 18 and 7,
    // changed in opposite directions, are checked with it.
    page.SetNumber(21, 5);
    page.SetBool(18, 0);
    d.OnApply();
    EXPECT_EQ(settings.isin_limit_orders_number, 5);
    EXPECT_EQ(settings.OptionOrderBuyRight, 0);
    EXPECT_EQ(settings.OptionIsinOrderSellBuy, 1);
}

TEST_F(OptOptionsDialogTest, OrdersPageChecksLimitsAsItem23AndFontIs24) {
    // The property sets are installed before the dialog opens, because the Orders page's font item
    // is checked against them. The container is global and is cleared at the end of the test.
    qc::SetPropertiesContainer(
        LoadViewProperties(dir.Path("Vireza.ap"), nullptr, OptionViewPropertiesKinds()));
    COptionsDialog& d = Open(1);
    COptionsPage& page = *d.Page(options_page::kOrderEntry);
    const std::vector<int32_t> ids = ItemIds(page);
    // Only the first 14 ids are compared, so the list must have at least that many. Item 11 is
    // absent from them, and 23 and 24 follow 13 directly.
    const std::vector<int32_t> head(ids.begin(), ids.begin() + 14);
    EXPECT_EQ(head, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 23, 24}));
    EXPECT_EQ(page.GetFont(COptionsOrderEntryPage::kOptionsFontItem).FaceName(), "MS Sans Serif");
    page.SetBool(COptionsOrderEntryPage::kCheckOrderLimits, 0);
    d.OnApply();
    EXPECT_EQ(settings.OptionCheckOrderLimits, 0);
    qc::SetPropertiesContainer(nullptr);
}

TEST_F(OptOptionsDialogTest, TextsThatDifferFromTheFuturesForm) {
    using namespace options_page;
    COptionsDialog& d = Open(1);
    const struct {
        int32_t page, item;
        // Chooses which text of the item is compared: its description when true, its name when
        // false.
        bool description;
        std::string text;
    } cases[] = {
        {kConfirmations, 1, false, "При добавлении заявок на Продажу PUT"},
        {kConfirmations, 2, false, "При добавлении заявок на Продажу CALL"},
        {kConfirmations, 3, false, "При добавлении заявок на Куплю PUT"},
        {kConfirmations, 4, false, "При добавлении заявок на Куплю CALL"},
        {kConfirmations, 5, false, "При изменении заявок"},
        {kView, COptionsViewPage::kLanguage, true, "Язык интерфейса"},
        {kWarnings, 3, true,
         "При установке признака Оператора Брокерской Фирме предупреждать о блокировке "
         "операций с заявками обычным трейдерам."},
        {kInstrumentWindow, 6, false, "Сортировка заявок. Сверху вниз - Премия убывает"},
        {kInstrumentWindow, 17, false, "Количество цифр после запятой в Волатильности"},
        {kOrderEntry, 3, false, "Добавлять нули к Премии справа"},
        {kOrderEntry, 6, false, "Клавиша Space  меняет Куплю<->Продажу"},
        {kOrderEntry, 10, false, "Использовать Премию в USD"},
        {kOrderEntry, 13, false, "При приходе фокуса в поле Премии выделять знаки"},
        {kOrderEntry, 17, false, "Премия"},
        {kOrderEntry, 23, false, "Проверять лимиты при вводе заявок"},
    };
    for (const auto& c : cases) {
        // Failures are labelled as page/item, since many rows share the two checks below.
        SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.item));
        const qc::CQorPropertyItem& item = Item(*d.Page(c.page), c.item);
        EXPECT_EQ(c.description ? item.description : item.name, c.text);
    }
}

TEST(OptViewPropertiesTest, OptionsKindsMakeTheirSetsOthersNone) {
    zvtest::ScratchDir dir{"opt_view_properties"};
    // The kinds are looked up by the terminal's name. The file lies in a new scratch directory and
    // was never written, so the values checked below are the built-in ones.
    auto sets = LoadViewProperties(dir.Path("Vireza.ap"), nullptr, ViewPropertiesKindsOf("Vireza"),
                                   [] { return 96; });
    const qc::CQorProperties* pane = sets->Find("COptPaneView");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->gridStyle, 3);
    EXPECT_EQ(pane->clrGridZebra, 0xFFFFFFu);
    const qc::CQorProperties* orders = sets->Find("COptOrdersView");
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->gridStyle, 4);
    EXPECT_EQ(orders->clrGridZebra, 0xE0FFFFu);
    const qc::CQorProperties* claim = sets->Find("CInputClaimDialog");
    ASSERT_NE(claim, nullptr);
    EXPECT_EQ(claim->font.FaceName(), "MS Sans Serif");
    EXPECT_EQ(claim->font.lfHeight, -12);
    // A default-constructed set serves as the reference: CDialogWnd must exist but keep the
    // default grid style and zebra colour, unlike the two views above.
    const qc::CQorProperties fresh;
    const qc::CQorProperties* dialog = sets->Find("CDialogWnd");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->gridStyle, fresh.gridStyle);
    EXPECT_EQ(dialog->clrGridZebra, fresh.clrGridZebra);
    for (const char* futures : {"CFutOrdersView", "CFutCommonView", "CMultilegOrdersView"})
        EXPECT_EQ(sets->Find(futures), nullptr) << futures;
    // Together with the four sets found above, the count shows that no further set was made.
    EXPECT_EQ(sets->GetCount(), 4u);
}

// The options frame's command 1715 on a started frame: the dialog in its
// options form; what it applied reaches the order entry's copy.
TEST(OptOptionsCommandTest, Command1715OpensTheOptionsForm) {
    SetResourceModule(&ZezizeRussianTable);
    zvtest::ScratchDir dir{"opt_options_command"};
    // Both paths are kept in named strings because the frame's names take their c_str() pointers.
    // The strings must outlive the frame.
    const std::string ini = dir.Path("Vireza.ini"), layout = dir.Path("Vireza.ap");
    CTradeAppSettings settings;
    settings.terminal = ext::terminal_kind::options;
    CMainFrameContext ctx;
    ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", ini.c_str(), layout.c_str(),
                 "Vireza.help/index.html"};
    ctx.settings = &settings;
    ctx.firm_count = 1;
    // The firm count is given twice, in the frame's context and in this global, which is put back
    // to 0 at the end.
    g_nFirmCount = 1;
    ClearFrameWindows();
    g_pMainFrame = new CMainFrame(ctx);
    ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
    COptAppContext app;
    app.settings = &settings;
    // The variant is built on the main frame and holds its own entry settings, whose values are
    // compared with the shared settings before and after the command.
    auto variant = std::make_unique<CVirezaFrame>(*g_pMainFrame, app);
    ConnectOptionsDialog(*g_pMainFrame);
    ASSERT_EQ(settings.OptionConfirmInputSellCall, 0);
    ASSERT_EQ(variant->EntrySettings().OptionConfirmInputSellCall, 0);

    auto* bar = qobject_cast<QMenuBar*>(g_pMainFrame->menuWidget());
    ASSERT_NE(bar, nullptr);
    QAction* item = FindMenuCommand(bar, 1715);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text().toStdString(), "Оп&ции ...");

    bool seen = false;
    // The command doesn't return while the modal dialog is open, so the test can't act after
    // calling it. This timer fires inside the dialog's own event loop and works on it from there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<COptionsDialog*>(QApplication::activeModalWidget());
        // Ticks before the dialog is the active modal window do nothing, and the seen flag keeps
        // later ticks from changing the page or accepting the dialog again.
        if (!d || seen) return;
        seen = true;
        EXPECT_EQ(d->ApplyButton()->property("controlId").toInt(), 397);
        auto* page = dynamic_cast<CConfirmationsPage*>(d->Page(options_page::kConfirmations));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->ItemCount(), 9);
        page->SetBool(2, 1);  // sell CALL
        // Accepting applies the change and ends the modal loop, which lets OnFrameCommand return
        // to the test.
        d->accept();
    });
    poll.start(20);
    g_pMainFrame->OnFrameCommand(1715);
    // Without this check, a command that opened no dialog would show up only as unchanged
    // settings. The two checks after it follow the new value to the shared settings and then to
    // the order entry's copy.
    EXPECT_TRUE(seen);
    EXPECT_EQ(settings.OptionConfirmInputSellCall, 1);
    EXPECT_EQ(variant->EntrySettings().OptionConfirmInputSellCall, 1);

    // The options context and the tables page registration are global, so they are emptied before
    // the local settings go away. The variant is destroyed before the main frame it was built on,
    // and the pointer is cleared for later tests.
    SetOptionsContext({});
    RegisterOptionsPage(options_page::kTables, {});
    variant.reset();
    delete g_pMainFrame;
    g_pMainFrame = nullptr;
    ClearFrameWindows();
    g_nFirmCount = 0;
}

}  // namespace
