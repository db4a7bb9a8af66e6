// The options dialog offscreen over stand-in settings and a recording
// frame: the pages in the tree with and without firms, the fill and apply
// orders, the toggles run only for values that differ, the deal counts in
// force at their commit, the items' values and enabling, the language
// list, the check of a deal count, the layout, and the list views' request.
#include "settings/options_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/settings_io.h"
#include "controls/core/messages.h"
#include "controls/message_event.h"
#include "controls/qor_inplace_edit.h"
#include "controls/qor_property_list_ctrl.h"
#include "controls/qor_property_wnd.h"
#include "gui/deal_views.h"
#include "gui/trade_app.h"
#include "ini/ini_text.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "settings/confirmations_page.h"
#include "settings/instrument_window_page.h"
#include "settings/options_connect.h"
#include "settings/options_pages.h"
#include "settings/order_entry_page.h"
#include "settings/view_properties.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace qc = QorControls;
using View = COptionsViewPage;

// Records the frame operations the setters ask for, in order.
class RecordingFrame final : public ISettingsFrame {
  public:
    // The tests compare these strings literally, so their wording is part of the expected values:
    // bar 7 shown would be logged as "bar 7 on".
    void ShowControlBar(uint32_t bar_id, bool show) override {
        Log("bar " + std::to_string(bar_id) + (show ? " on" : " off"));
    }
    void ShowCaption(bool show) override { Log(show ? "caption on" : "caption off"); }
    void ShowLastDeal(bool show) override { Log(show ? "last deal on" : "last deal off"); }
    void ShowMenuTime(bool show) override { Log(show ? "time on" : "time off"); }
    void ShowMenuNameDiler(bool show) override { Log(show ? "name on" : "name off"); }
    void RefillInstrumentLists() override { Log("refill"); }
    void RefreshAllWindow() override { Log("refresh all"); }
    void RefreshAllPanes() override { Log("refresh panes"); }
    void UpdateTradedContractsViews() override { Log("traded contracts"); }
    void RefreshMoneyView() override { Log("money"); }
    void RefreshInstrumentWindows() override { Log("instrument windows"); }
    // Returns the type it was asked for, so the caller sees the request as carried out in full.
    int32_t SetFrameDockingType(int32_t type, bool) override {
        Log("docking " + std::to_string(type));
        return type;
    }
    // The wait cursor is left out of the log, as are the empty overrides below, so that the exact
    // call lists hold just what the tests look for.
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    bool ReInitAggrStream() override { return false; }
    std::vector<IInstrumentWindow*> InstrumentWindows() override { return {}; }
    void HideInactiveViews(const std::string&) override {}
    void SetDocumentToolTips(bool enable) override { Log(enable ? "tips on" : "tips off"); }
    void EnableHeaderToolTips(bool enable) override {
        Log(enable ? "header tips on" : "header tips off");
    }
    // The calls other than the refresh that every Apply of the View page
    // makes.
    std::vector<std::string> Toggles() const {
        // Drops the one call that a repeated Apply still makes and keeps the order of the rest, so
        // an empty result means that nothing was switched.
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call != "traded contracts") out.push_back(call);
        return out;
    }
    std::vector<std::string> calls;

  private:
    void Log(const std::string& call) { calls.push_back(call); }
};

bool WaitEvents(const std::function<bool()>& done) {
    // Events are processed before each check, because the conditions waited for, such as a page
    // becoming visible or a new size, come about through the event queue.
    return zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// The whole ini text the settings would write: what a change shows in.
std::string IniOf(CTerminalSettings& terminal) {
    NS_ZvSysIni::IniText text;
    terminal.WriteToIniText(text);
    return text.Serialize();
}

class OptionsDialogTest : public ::testing::Test {
  protected:
    // The context holds plain pointers to the fixture's members, so a test can change a setting up
    // to the moment it opens the dialog and still have it seen by the fill.
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        LocalizeControlCaptions();
        context.settings = &settings;
        context.terminal = &terminal;
        context.frame = &frame;
        context.languages = &languages;
        // No real box opens. The text is kept as "caption|text", and box_answer is read at the
        // time of the call, so a test can change the answer between two edits.
        context.message_box = [this](QWidget*, const std::string& text,
                                     const std::string& caption) {
            boxes.push_back(caption + "|" + text);
            return box_answer;
        };
    }
    // The dialog goes first, while the context it was made from is whole. The page registry lives
    // outside the fixture, so the four ids are then registered as empty to keep one test's pages
    // from reaching the next.
    void TearDown() override {
        dialog.reset();
        for (const int32_t id : {2, 6, 7, 8}) RegisterOptionsPage(id, {});
    }
    // The firm count has to be in the context before the dialog is made from it. A second call
    // builds the new dialog before it destroys the old one, and references from the earlier call
    // are dead afterwards. The fill is not started here: a test calls InitDialog or shows the
    // dialog.
    COptionsDialog& Open(int32_t firms) {
        context.firm_count = firms;
        dialog = std::make_unique<COptionsDialog>(context);
        // The hook is set after construction and before the fill, so filled receives the page ids
        // of InitDialog and applied those of OnApply, both in the order of the steps.
        dialog->on_page_step = [this](int32_t id, bool apply) {
            (apply ? applied : filled).push_back(id);
        };
        return *dialog;
    }
    // Shown, with the page's item selected and its editor open.
    COptionsPage& ShowItem(int32_t page_id, int32_t item_id) {
        // The dialog must be shown before the item is selected, as the in-place editor that
        // TypeAndCommit uses belongs to a visible page. Call Open first: the pointer is used
        // unchecked.
        EXPECT_TRUE(zvtest::gui::ShowAndWait(dialog.get()));
        EXPECT_TRUE(dialog->PropertyWnd()->SelectItem(page_id, item_id));
        COptionsPage& page = *dialog->Page(page_id);
        EXPECT_TRUE(WaitEvents([&] { return page.isVisible(); }));
        return page;
    }
    // A committed edit of a yes/no or list item, as the list reports it.
    static void Commit(COptionsPage& page, int32_t category, int32_t item) {
        // Sent to the page, not to the list, with the category as the first parameter and the item
        // as the second. The tests set the value beforehand with SetBool; this message is what
        // makes the page react to it.
        qc::SendMessage(&page, qc::PLM_VALUE_CHANGED, static_cast<uintptr_t>(category), item);
    }
    // Types into the open editor and commits it as a click outside does;
    // true when the list took the value.
    static bool TypeAndCommit(COptionsPage& page, const QString& text) {
        // Without an editor the result is false, the same as for a refused value. Otherwise the
        // list gets the click-outside message and answers 0 when it took the text.
        qc::CQorInplaceEdit* edit = page.List()->TextEdit();
        if (!edit) return false;
        edit->setText(text);
        return qc::SendMessage(page.List(), qc::PLM_EDIT_CLICKOUT) == 0;
    }
    static bool Enabled(COptionsPage& page, int32_t id) {
        // The found item is used unchecked, so the id must exist on the page; for an item that may
        // be absent the tests call Find themselves.
        return page.List()->Items().Find(id)->enabled;
    }

    // The order of the members matters: the languages and the terminal settings take paths from
    // the scratch folder, and the terminal settings also refer to the settings and the frame, so
    // those must be constructed earlier.
    zvtest::ScratchDir dir{"options"};
    CLanguageModules languages{kZezizeLangIdentity, dir.dir().string()};
    CTradeAppSettings settings;
    RecordingFrame frame;
    CTerminalSettings terminal{settings, dir.Path("Zezize.ini"), "Zezize", &frame, nullptr};
    COptionsContext context;
    std::unique_ptr<COptionsDialog> dialog;
    std::vector<int32_t> filled, applied;
    std::vector<std::string> boxes;
    int box_answer = IDOK;
};

TEST_F(OptionsDialogTest, PagesOrdersAndFirmCondition) {
    using namespace options_page;
    // The tree and the apply order are separate lists. Without firms Tables is third in the tree
    // but applied last, and with two firms the confirmations and order entry pages are applied
    // after it.
    const struct {
        int32_t firms;
        std::vector<std::string> titles;
        std::vector<int32_t> applied;
    } cases[] = {
        {0,
         {"Отображение", "Окно Инструмента", "Таблицы", "Звук", "Общие", "Предупреждения",
          "При входе/выходе"},
         {kView, kInstrumentWindow, kSound, kWarnings, kGeneral, kEnterExit, kTables}},
        {2,
         {"Отображение", "Окно Инструмента", "Подтверждения", "Таблицы", "Звук", "Ввод заявок",
          "Общие", "Предупреждения", "При входе/выходе"},
         {kView, kInstrumentWindow, kSound, kWarnings, kGeneral, kEnterExit, kTables,
          kConfirmations, kOrderEntry}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firms);
        // Both lists belong to the fixture and grow with each step, so the second case would
        // otherwise start with the ids of the first.
        filled.clear();
        applied.clear();
        COptionsDialog& d = Open(c.firms);
        d.InitDialog();
        QTreeWidgetItem* root = d.PropertyWnd()->RootItem();
        ASSERT_NE(root, nullptr);
        std::vector<std::string> titles;
        for (int i = 0; i < root->childCount(); ++i)
            titles.push_back(root->child(i)->text(0).toStdString());
        EXPECT_EQ(titles, c.titles);
        // Opened from the menu: the View page first.
        EXPECT_EQ(d.PropertyWnd()->ShownPage(), d.Page(kView));
        // Every page is filled, those of the firms too.
        EXPECT_EQ(filled,
                  (std::vector<int32_t>{kView, kInstrumentWindow, kConfirmations, kSound,
                                        kOrderEntry, kWarnings, kGeneral, kEnterExit, kTables}));
        // Without firms nine pages were filled but seven are applied, so the two pages missing
        // from the tree must not write their values.
        d.OnApply();
        EXPECT_EQ(applied, c.applied);
    }
}

// With the English pack current the tree reads the pack's titles, the
// root's too.
TEST_F(OptionsDialogTest, InEnglishTheTreeReadsThePacksTitles) {
    // The pack has to lie in the folder that the language registry was given before language 1 is
    // selected, and the dialog is opened after that so that its titles are read from the pack.
    std::filesystem::copy_file(OSTREL_PACK, dir.Path("libOstrel.so"));
    void* module = nullptr;
    ASSERT_TRUE(languages.SelectLanguage(1, &module));
    COptionsDialog& d = Open(2);
    d.InitDialog();
    QTreeWidgetItem* root = d.PropertyWnd()->RootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0).toStdString(), "Application options");
    // Guards the access to child 3 below. With two firms the confirmations page sits at index 2,
    // which is why Tables is expected at 3.
    ASSERT_GE(root->childCount(), 4);
    EXPECT_EQ(root->child(0)->text(0).toStdString(), "View");
    EXPECT_EQ(root->child(1)->text(0).toStdString(), "Contract window");
    EXPECT_EQ(root->child(3)->text(0).toStdString(), "Tables");
    // The dialog made with the pack's texts is destroyed first, and then the Russian table becomes
    // current again, which TearDown does not see to.
    dialog.reset();
    SetResourceModule(&ZezizeRussianTable);
}

TEST_F(OptionsDialogTest, ApplyTogglesOnlyWhatDiffersAndTwiceNothing) {
    // These three are set explicitly so that the edits below are real differences: the caption
    // goes from 1 to 0, the beep from 0 to 1 and the update check from 1 to 0.
    settings.OptionViewCaption = 1;
    settings.OptionBeepNewDeal = 0;
    settings.CheckUpdatesOnFtp = 1;
    COptionsDialog& d = Open(1);
    d.InitDialog();
    auto& view = *d.Page(options_page::kView);
    view.SetBool(View::kCaption, 0);
    view.SetBool(View::kMenuNameDiler, 0);
    view.SetBool(View::kToolTip, 0);
    view.SetComboKey(View::kDockingType, 0);
    d.Page(options_page::kSound)->SetBool(COptionsSoundPage::kBeepNewDeal, 1);
    d.Page(options_page::kGeneral)->SetBool(COptionsGeneralPage::kCheckUpdatesOnFtp, 0);
    // Six values differ here, but the beep and the update check change a setting without any call
    // to the frame, so they show up just in the settings below.
    d.OnApply();
    // In the page's order: the toggles, the traded contracts, the tips,
    // the firm's name last.
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"caption off", "docking 0", "traded contracts",
                                                     "tips off", "header tips off", "name off"}));
    EXPECT_EQ(settings.OptionViewCaption, 0);
    EXPECT_EQ(settings.DockingType, 0);
    EXPECT_EQ(settings.OptionToolTip, 0);
    EXPECT_EQ(settings.OptionBeepNewDeal, 1);
    EXPECT_EQ(settings.CheckUpdatesOnFtp, 0);

    // The whole ini text is the reference for the second apply, so a setting that flips back is
    // caught even if no line here names it.
    const std::string after_first = IniOf(terminal);
    frame.calls.clear();
    d.accept();  // OK applies again
    EXPECT_TRUE(frame.Toggles().empty());
    EXPECT_EQ(IniOf(terminal), after_first);
}

TEST_F(OptionsDialogTest, ConfirmationsAppliedOnlyWithFirms) {
    for (const int32_t firms : {0, 1}) {
        SCOPED_TRACE(firms);
        // The starting values are set anew in each pass, because the pass with a firm changes two
        // of them.
        settings.OptionConfirmInputSell = 0;
        settings.OptionConfirmAddZero = 1;
        settings.OptionConfirmYesCancel = 0;
        COptionsDialog& d = Open(firms);
        d.InitDialog();
        COptionsPage& page = *d.Page(options_page::kConfirmations);
        EXPECT_EQ(page.GetBool(6), 1);  // filled even when not in the tree
        // Item 1 belongs to OptionConfirmInputSell and item 6 to OptionConfirmAddZero. With one
        // firm they go from 0 to 1 and from 1 to 0; without firms the same edits leave the
        // settings at 0 and 1. OptionConfirmYesCancel is not edited and must keep its 0 in both
        // passes.
        page.SetBool(1, 1);
        page.SetBool(6, 0);
        d.OnApply();
        EXPECT_EQ(settings.OptionConfirmInputSell, firms ? 1 : 0);
        EXPECT_EQ(settings.OptionConfirmAddZero, firms ? 0 : 1);
        EXPECT_EQ(settings.OptionConfirmYesCancel, 0);
        d.OnApply();  // nothing flips back
        EXPECT_EQ(settings.OptionConfirmInputSell, firms ? 1 : 0);
        EXPECT_EQ(settings.OptionConfirmAddZero, firms ? 0 : 1);
    }
}

TEST_F(OptionsDialogTest, OrdersPageStoresFontSetOnlyWhenChanged) {
    // The container is shared by the whole process, so it is installed before the dialog is filled
    // from it and taken out again at the end of the test.
    QorControls::SetPropertiesContainer(LoadViewProperties(dir.Path("Zezize.ap"), nullptr));
    settings.OptionFocusFirstField = 1;
    settings.OptionTabCancel = 0;
    settings.OptionManyInput = 1;
    COptionsDialog& d = Open(1);
    d.InitDialog();
    qc::CQorPropertiesContainerBase* sets = qc::PropertiesContainer();
    qc::CQorProperties* stored = sets->Lookup("CInputClaimDialog");
    ASSERT_NE(stored, nullptr);
    // A copy, not a reference: the stored set is later changed in place, and the comparisons need
    // the values from before.
    const qc::CQorProperties before = *stored;
    COptionsPage& page = *d.Page(options_page::kOrderEntry);
    EXPECT_EQ(page.GetFont(COptionsOrderEntryPage::kFontItem).FaceName(), "MS Sans Serif");

    // The same font again: the stored set stays as it was.
    page.SetFont(COptionsOrderEntryPage::kFontItem, before.font);
    d.OnApply();
    // The same count and the same address show that the set was neither added a second time nor
    // replaced by a new object.
    EXPECT_EQ(sets->GetCount(), 1u);
    EXPECT_EQ(sets->Lookup("CInputClaimDialog"), stored);
    EXPECT_TRUE(stored->IsEqual(before));

    qc::LogFont font = before.font;
    font.SetFaceName("DejaVu Sans");
    font.lfHeight = -16;
    page.SetFont(COptionsOrderEntryPage::kFontItem, font);
    // Items 12, 21 and 4 end up in OptionFocusFirstField, OptionTabCancel and OptionManyInput,
    // which go from 1 to 2, from 0 to 1 and from 1 to 0.
    page.SetComboKey(12, 2);
    page.SetBool(21, 1);
    page.SetBool(4, 0);
    d.OnApply();
    EXPECT_EQ(sets->GetCount(), 1u);
    // Read through the pointer taken before the change, so the font must be written into the
    // existing set; the zebra colour shows that its other values are kept.
    EXPECT_EQ(stored->font.FaceName(), "DejaVu Sans");
    EXPECT_EQ(stored->font.lfHeight, -16);
    EXPECT_EQ(stored->clrGridZebra, before.clrGridZebra);
    EXPECT_EQ(settings.OptionFocusFirstField, 2);
    EXPECT_EQ(settings.OptionTabCancel, 1);
    EXPECT_EQ(settings.OptionManyInput, 0);
    QorControls::SetPropertiesContainer(nullptr);
}

TEST_F(OptionsDialogTest, ContractWindowDigitsRefreshWithoutRecreation) {
    using Page = CInstrumentWindowPage;
    std::vector<std::string> calls;
    // Makes a callback that appends its own name to the list, so the list shows both which
    // refreshes ran and in what order. The name is kept as a pointer, which is fine for string
    // literals.
    const auto hook = [&calls](const char* name) {
        return [&calls, name] { calls.push_back(name); };
    };
    context.refresh_deal_views = hook("deal views");
    context.update_trade_views = hook("trade views");
    context.apply_orders_log_properties = hook("orders log");
    context.refresh_contract_windows = hook("contract windows");
    context.set_own_orders_scope = [&calls](bool all) {
        calls.push_back(all ? "all codes" : "own codes");
    };
    settings.nProfitDigit = 3;
    COptionsDialog& d = Open(1);
    d.InitDialog();
    COptionsPage& page = *d.Page(options_page::kInstrumentWindow);
    page.SetNumber(Page::kProfitDigit, 2);
    d.OnApply();
    EXPECT_EQ(settings.nProfitDigit, 2);
    // The format follows the digits: 3 changed to 2 gives "%.2f". It must be renewed together with
    // the number.
    EXPECT_EQ(settings.profit_format, "%.2f");
    // Neither "all codes" nor "own codes" is in the list: the scope of the own orders did not
    // change, so its callback must not run.
    EXPECT_EQ(calls, (std::vector<std::string>{"deal views", "trade views", "orders log",
                                               "contract windows"}));
    calls.clear();
    // The stored number now equals the one on the page, so a second apply has no difference to act
    // on and runs none of the callbacks.
    d.OnApply();
    EXPECT_TRUE(calls.empty());
}

TEST_F(OptionsDialogTest, ContractWindowEnablingAndClientLogin) {
    using Page = CInstrumentWindowPage;
    settings.OptionIsinOrderSellBuy = 0;
    {
        COptionsDialog& d = Open(2);
        COptionsPage& page = ShowItem(options_page::kInstrumentWindow, Page::kOrderSellBuy);
        const std::vector<int32_t> dependent = {Page::kPriceDesc, Page::kEnableClaim,
                                                Page::kUseAltView};
        for (const int32_t id : dependent) EXPECT_TRUE(Enabled(page, id)) << id;
        // Setting the value alone is not enough; the three dependent items are enabled or disabled
        // when the commit message arrives, in both directions.
        page.SetBool(Page::kOrderSellBuy, 1);
        Commit(page, 100, Page::kOrderSellBuy);
        for (const int32_t id : dependent) EXPECT_FALSE(Enabled(page, id)) << id;
        page.SetBool(Page::kOrderSellBuy, 0);
        Commit(page, 100, Page::kOrderSellBuy);
        for (const int32_t id : dependent) EXPECT_TRUE(Enabled(page, id)) << id;
        EXPECT_NE(page.List()->Items().Find(Page::kAllCode), nullptr);
        d.reject();
    }
    // With a client login the item for all codes is left out of the page, so the fill and the
    // apply must both cope with its absence, and the setting keeps its 0.
    settings.client_login = true;
    settings.OptionAllCode = 0;
    COptionsDialog& d = Open(1);
    d.InitDialog();
    auto& page = static_cast<CInstrumentWindowPage&>(*d.Page(options_page::kInstrumentWindow));
    EXPECT_FALSE(page.HasAllCodeItem());
    EXPECT_EQ(page.List()->Items().Find(Page::kAllCode), nullptr);
    d.OnApply();
    EXPECT_EQ(settings.OptionAllCode, 0);
}

TEST_F(OptionsDialogTest, ItemValuesAndTheirStore) {
    settings.quick_start = true;
    settings.ShowNoSystemDeals = 11;
    settings.OptionToolBar = 1;
    // The callback contradicts the stored 1 on purpose: the fill takes the bar's real state, shows
    // 0 and writes it to the settings even before an apply.
    context.toolbar_visible = [] { return false; };
    COptionsDialog& d = Open(0);
    d.InitDialog();
    auto& view = *d.Page(options_page::kView);
    auto& enter = *d.Page(options_page::kEnterExit);
    // The item is the reverse of the setting: quick_start true shows as 0 here, and ticking the
    // item below turns quick_start to false.
    EXPECT_EQ(enter.GetBool(COptionsEnterExitPage::kLoadHistory), 0);
    // The item is a yes/no view of a number: 11 reads as 1, and clearing it stores 7, not 0, so
    // the setting must not be treated as a plain flag.
    EXPECT_EQ(view.GetBool(View::kShowNoSystemDeals), 1);
    // The tool bar as it is, and stored so.
    EXPECT_EQ(view.GetBool(View::kToolBar), 0);
    EXPECT_EQ(settings.OptionToolBar, 0);
    EXPECT_FALSE(Enabled(view, View::kReportTabControl));
    EXPECT_FALSE(Enabled(view, View::kMoneyCopeck));

    enter.SetBool(COptionsEnterExitPage::kLoadHistory, 1);
    view.SetBool(View::kShowNoSystemDeals, 0);
    view.SetComboKey(View::kControlType, 0);
    d.OnApply();
    EXPECT_FALSE(settings.quick_start);
    EXPECT_EQ(settings.ShowNoSystemDeals, 7);
    // The type in force stays; the one written changes.
    EXPECT_EQ(settings.OptionControlType, 1);
    EXPECT_EQ(settings.OptionControlTypeToWrite, 0);
    NS_ZvSysIni::IniText text;
    terminal.WriteToIniText(text);
    // A missing key turns into an empty string and fails the comparison, so this also proves that
    // the keys are written.
    EXPECT_EQ(text.GetString("Zezize", "OptionQuickStart").value_or(""), "0");
    EXPECT_EQ(text.GetString("Zezize", "ShowNoSystemDeals").value_or(""), "7");
}

TEST_F(OptionsDialogTest, CountLimitSwitchDisablesCountAtOnce) {
    // A count above zero shows as a ticked switch with the count item enabled.
    settings.LimitDealCount = 250;
    COptionsDialog& d = Open(1);
    COptionsPage& view = ShowItem(options_page::kView, View::kLimitDealCount);
    EXPECT_TRUE(Enabled(view, View::kDealCount));
    view.SetBool(View::kLimitDealCount, 0);
    Commit(view, 200, View::kLimitDealCount);
    EXPECT_FALSE(Enabled(view, View::kDealCount));
    // Switching the limit off disables the count but keeps its 250, so switching it on again has a
    // number to return to.
    EXPECT_EQ(view.GetNumber(View::kDealCount), 250);
    view.SetBool(View::kLimitDealCount, 1);
    Commit(view, 200, View::kLimitDealCount);
    EXPECT_TRUE(Enabled(view, View::kDealCount));
    (void)d;
}

TEST_F(OptionsDialogTest, CommittedCountStaysAfterCancel) {
    settings.LimitDealCount = 100;
    const std::string before = IniOf(terminal);
    COptionsDialog& d = Open(1);
    COptionsPage& view = ShowItem(options_page::kView, View::kDealCount);
    // Other edits, not applied.
    view.SetBool(View::kCaption, 0);
    Commit(view, 100, View::kCaption);
    // A deal count takes effect at its commit: the setting goes from 100 to 50 with no apply, and
    // cancelling does not bring it back. The caption edit above waits for an apply and is lost.
    ASSERT_TRUE(TypeAndCommit(view, "50"));
    EXPECT_EQ(settings.LimitDealCount, 50);
    d.reject();
    EXPECT_EQ(settings.LimitDealCount, 50);
    EXPECT_TRUE(frame.calls.empty());
    // The count is put back by hand so that the ini comparison shows whether anything else has
    // changed.
    settings.LimitDealCount = 100;
    EXPECT_EQ(IniOf(terminal), before);
}

TEST_F(OptionsDialogTest, BadCountIsRefusedWithItsMessage) {
    settings.LimitDealCount = 100;
    const std::string expected =
        "Опции|Данные в измененном поле содержат некорректные "
        "значения!\n\nНеверный тип данных. 12a - не является "
        "корректным значением целого типа.";
    const std::string range =
        "Опции|Данные в измененном поле содержат некорректные "
        "значения!\n\nВыход за пределы допустимого диапазона [1, 100000]";
    // The answer decides what the editor holds after a refusal: OK brings back the old 100, Cancel
    // leaves the typed text for correction. 100001 and 0 lie one step outside the two ends of the
    // range.
    const struct {
        QString typed;
        int answer;
        std::string box;
        bool editor_keeps_text;
    } cases[] = {{"12a", IDOK, expected, false},
                 {"12a", IDCANCEL, expected, true},
                 {"100001", IDOK, range, false},
                 {"0", IDCANCEL, range, true}};
    COptionsDialog& d = Open(1);
    COptionsPage& view = ShowItem(options_page::kView, View::kDealCount);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " " + std::to_string(c.answer));
        boxes.clear();
        box_answer = c.answer;
        EXPECT_FALSE(TypeAndCommit(view, c.typed));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_EQ(view.GetNumber(View::kDealCount), 100);
        EXPECT_EQ(settings.LimitDealCount, 100);
        qc::CQorInplaceEdit* edit = view.List()->TextEdit();
        // After either answer the editor stays open, which lets the next case type into it without
        // selecting the item again.
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(edit->text(), c.editor_keeps_text ? c.typed : QString("100"));
    }
    // The last case leaves "0" in the open editor; the apply must store the accepted 100 and not
    // that text.
    d.OnApply();
    EXPECT_EQ(settings.LimitDealCount, 100);
}

TEST_F(OptionsDialogTest, LanguageListIsTheRegistrysInItsOrder) {
    std::filesystem::copy_file(std::string(ZV_TEST_PACK_DIR) + "/libzvlang_test_en.so",
                               dir.Path("libzvlang_test_en.so"));
    std::filesystem::permissions(dir.Path("libzvlang_test_en.so"), std::filesystem::perms(0755));
    // The registry was made with the fixture, before the pack was copied, so the list has to be
    // built again to find it.
    languages.BuildLanguageList();
    ASSERT_EQ(languages.GetLanguageCount(), 2);
    settings.OptionInterfaceLanguage = 1;
    COptionsDialog& d = Open(0);
    d.InitDialog();
    // The cast gives null both for a missing item and for one of another kind, and the assertion
    // below stops the test in either case.
    auto* item = dynamic_cast<qc::CQorPropertyComboItem*>(
        d.Page(options_page::kView)->List()->Items().Find(View::kLanguage));
    ASSERT_NE(item, nullptr);
    std::vector<std::string> listed, registry;
    // Both lists are turned into "id:name" strings, so a single comparison covers ids, names and
    // order.
    for (const auto& entry : item->entries)
        listed.push_back(std::to_string(entry.first) + ":" + entry.second);
    for (int i = 0; i < languages.GetLanguageCount(); ++i) {
        int32_t id = 0;
        std::string name;
        ASSERT_TRUE(languages.GetLanguage(i, id, name));
        registry.push_back(std::to_string(id) + ":" + name);
    }
    EXPECT_EQ(listed, registry);
    EXPECT_EQ(listed.back(), "1:English");
    EXPECT_EQ(item->selected_key, 1);
    // Chosen for the next start only.
    d.Page(options_page::kView)->SetComboKey(View::kLanguage, 0);
    d.OnApply();
    EXPECT_EQ(settings.OptionInterfaceLanguage, 0);
    EXPECT_EQ(GetResourceModule(), &ZezizeRussianTable);
}

TEST_F(OptionsDialogTest, LayoutKeepsMarginsAndButtonRow) {
    COptionsDialog& d = Open(0);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&d));
    for (const QSize size : {QSize(800, 600), QSize(700, 500)}) {
        d.resize(size);
        // A resize of a shown window may take effect later, so the geometry is read after the new
        // size has arrived.
        ASSERT_TRUE(WaitEvents([&] { return d.size() == size; }));
        const QRect wnd = d.PropertyWnd()->geometry();
        const QRect ok = d.OkButton()->geometry();
        const QRect cancel = d.CancelButton()->geometry();
        const QRect apply = d.ApplyButton()->geometry();
        EXPECT_EQ(wnd.left(), 5);
        EXPECT_EQ(wnd.top(), 5);
        // QRect::right() is the last pixel inside, hence the 1: with a width of 800 and a right
        // edge at 794, 800 - 1 - 794 leaves 5 free pixels. The gaps between buttons are counted
        // the same way.
        EXPECT_EQ(size.width() - 1 - wnd.right(), 5);
        EXPECT_EQ(apply.top() - 1 - wnd.bottom(), 5);
        EXPECT_EQ(size.width() - 1 - apply.right(), 5);
        EXPECT_EQ(size.height() - 1 - apply.bottom(), 5);
        EXPECT_EQ(apply.left() - 1 - cancel.right(), 3);
        EXPECT_EQ(cancel.left() - 1 - ok.right(), 3);
        EXPECT_EQ(ok.top(), apply.top());
        EXPECT_EQ(cancel.top(), apply.top());
    }
}

// The frame's command and the deals views' request, on the real frame.
class OptionsRequestTest : public OptionsDialogTest {
  protected:
    void SetUp() override {
        OptionsDialogTest::SetUp();
        // The names are raw pointers into the fixture's strings, so ini and layout must stay
        // unchanged for as long as the frame uses them.
        frame_ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", ini.c_str(), layout.c_str(),
                           "Zezize.chm"};
        frame_ctx.settings = &settings;
    }
    void TearDown() override {
        // The hook and the options context are global and were connected to this frame, so they
        // are cleared before the frame is destroyed; the base's TearDown comes last because the
        // frame uses its settings.
        DealViewsContext().show_options = nullptr;
        ClearFrameWindows();
        SetOptionsContext({});
        main.reset();
        OptionsDialogTest::TearDown();
    }
    // Runs `act`, which opens a modal dialog; `look` sees it, then it is
    // cancelled.
    void WithModal(const std::function<void()>& act,
                   const std::function<void(COptionsDialog&)>& look) {
        // The flag lets the look run once, although the timer may fire again before the dialog has
        // gone.
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<COptionsDialog*>(QApplication::activeModalWidget());
            if (!d || seen) return;
            seen = true;
            look(*d);
            d->reject();
        });
        // The timer must run before act(), which does not return while the dialog is open; the
        // ticks are delivered by the dialog's own event loop, and the reject there ends it.
        poll.start(20);
        act();
        // If act() opened no options dialog it simply returns, and this is the check that notices.
        EXPECT_TRUE(seen);
    }

    std::string ini = dir.Path("frame.ini"), layout = dir.Path("frame.ap");
    CMainFrameContext frame_ctx;
    std::unique_ptr<CMainFrame> main;
};

TEST_F(OptionsRequestTest, MenuCommandAndDealsViewRequest) {
    main = std::make_unique<CMainFrame>(frame_ctx);
    ASSERT_TRUE(main->LoadFrame(CMainFrame::IDR_MAINFRAME));
    ConnectOptionsDialog(*main);
    // The request below calls this hook directly, so the test stops here if connecting has not set
    // it.
    ASSERT_TRUE(DealViewsContext().show_options);

    WithModal([&] { main->OnFrameCommand(frame_cmd::kOptions); },
              [](COptionsDialog& d) {
                  EXPECT_EQ(d.PropertyWnd()->ShownPage(), d.Page(options_page::kView));
              });

    WithModal([] { DealViewsContext().show_options(300); },
              [](COptionsDialog& d) {
                  COptionsPage* tables = d.Page(options_page::kTables);
                  // The argument 300 names a group, not a page: the dialog must open on Tables,
                  // with that group expanded and selected and the groups 400 and 200 collapsed.
                  EXPECT_EQ(d.PropertyWnd()->ShownPage(), tables);
                  const auto& items = tables->List()->Items();
                  // The real page: without firms, 400, 200, 300 and more.
                  for (const int32_t group : {400, 200, 300})
                      EXPECT_EQ(
                          dynamic_cast<qc::CQorPropertyCategory*>(items.Find(group))->expanded,
                          group == 300)
                          << group;
                  const qc::CQorPropertyItem* selected = tables->List()->SelectedItem();
                  ASSERT_NE(selected, nullptr);
                  EXPECT_EQ(selected->id, 300);
              });
}

}  // namespace
