// CMyFormView: the instruments window, one instrument's aggregated order
// book (the quotes list, 474) beside the trader's own orders in it (the
// own-orders list, 473), with the strip of own totals and price limits above
// (combo 500, label 495, grids 470 and 482) and the order buttons below.
// In the two-sided modes the own-orders list shows the book's offers and
// the quotes list its bids. Both lists are owner-data lists: a refresh (the
// window's timer, every ReAskPeriod ms) sets their counts, and each cell is
// read from the stores under their readers while it is painted (lock order:
// the book, then the orders store). The arithmetic is instruments/inst_rows.h.
//
// CSortPriceLC: the quotes list. Its header clicks do not sort the list; the
// window takes them and cycles the price order, whose glyph (a picture of
// the program's own resources, 7620 neutral, 7621 ascending, 7622
// descending) stands at the right of the clicked header item.
//
// CMDIMyChildWnd: the window's frame in the main window's frame area: made
// at the bottom left at the default size, keyed by the instrument's code,
// maximising as a toggle to a tall window.
//
// What the windows read comes in a process-wide context (SetMyFormContext)
// whose pointers outlive every window. GUI thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "base/settings_frame.h"
#include "base/trade/document.h"
#include "base/trade/trade_doc.h"
#include "controls/core/list_owner.h"
#include "controls/list_view_ctrl.h"
#include "docking/dock_view.h"
#include "ext/ref_ptr.h"
#include "ext/stream_locker.h"
#include "gui/no_max_frame.h"
#include "gui/order_entry_opener.h"

class CComboSelections;
class CZvFutOrderBookDataStream;
class CZvMultilegOrdersDataStream;
class QLabel;
class QMenu;
struct CTradeAppSettings;
struct FutSessContentsRecord;
namespace ext {
class CZvFutSessContentsDataStream;
}
namespace QorControls {
class CComboDataSource;
class CDialogDivider;
class CMFVGrid;
class CQorButton;
class CQorComboBoxDataBind;
class CQorStatic;
}  // namespace QorControls

inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_INITIALUPDATE = 0x0364;

class CMyFormView;
namespace instwnd {
struct ColumnDef;
struct Gesture;
}  // namespace instwnd

// What the instruments windows read and whom they ask.
struct CMyFormContext {
    const CTradeAppSettings* settings = nullptr;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments;
    // The instrument record of a window (null: read from `instruments`).
    std::function<ext::ref_ptr<FutSessContentsRecord>(int32_t isin_id)> instrument;
    // The own-orders stores' readers (null: no own orders).
    std::function<ext::CZvDSLockReader<CZvFutOrderBookDataStream>()> order_book;
    std::function<ext::CZvDSLockReader<CZvMultilegOrdersDataStream>()> multileg_orders;
    // The firm's codes with " All own codes" (combo 500), and the combos'
    // remembered choices.
    QorControls::CComboDataSource* own_codes = nullptr;
    CComboSelections* selections = nullptr;
    // The user's firm (null: g_szFirmCode).
    std::function<std::string()> firm;
    // The status bar's message pane (null: the main frame's).
    std::function<void(const std::string&)> show_status;
    // The contract specification, modal (null: the application's dialog).
    std::function<void(int32_t isin_id)> show_contract;
    // The options dialog at a group of its tables page (null: nothing).
    std::function<void(int group)> show_options;
    // A main frame command (Ctrl+1, Ctrl+2, Ctrl+3; null: the frame's).
    std::function<void(int id)> frame_command;
    // The order actions of a list (null: nothing happens).
    enum class Action { enter, space, add, edit, delete_own, delete_quote, double_click };
    std::function<void(CMyFormView& view, Action action, int list)> order_action;
    // The protocol's message box (null: ProtocolMessageBox).
    std::function<int(int show, const std::string& text, uint32_t type)> message_box;
    // The cancellation of one order; the amount its reply reports into
    // `deleted` (null: nothing is cancelled).
    std::function<bool(int64_t id_ord, int32_t& deleted)> delete_order;
    // The order entry dialog (null: a CInputClaimDlg opened by the window).
    std::function<void(int32_t direction, int32_t is_new, QWidget* opener, bool multileg,
                       int64_t id)>
        open_order_entry;
    // The best sell and buy prices of the instrument's common record (null
    // or no record: zeros).
    std::function<std::pair<double, double>(int32_t isin_id)> best_prices;
};

// What one terminal's instruments windows are made of where terminals
// differ: the children's and the context menu's ids, the ids of the keys'
// commands, the string ids of the texts, the column titles. The defaults are
// the futures terminal's window; another terminal's window hands its own.
struct CMyFormForm {
    int claim = 473, quotes = 474, edit = 481, remove = 478, add = 480, codes = 500, limits = 495,
        divider = 538, grid1 = 470, grid2 = 482, menu = 545;
    uint32_t timer = 0xABCD100D;
    // The first of the twelve key commands, Ctrl+Left to Ctrl+K in the
    // window's order.
    int first_key_command = 483;
    // The main frame's commands of Ctrl+1 to Ctrl+4 (0: no such key).
    int frame_keys[4] = {339, 378, 332, 0};
    // The buttons' texts (edit, delete, add); the first of the 24 status
    // hints of the lists.
    uint32_t button_texts[3] = {2100, 2101, 2102};
    uint32_t first_hint = 2103;
    // The delete question's parts: the question, the price, the code.
    uint32_t delete_question = 1101, delete_price = 1102, delete_code = 1105;
    // The "Тип " cell of a sell line; the words of a buy and of a sell.
    uint32_t sell_mark = 1434, buy_word = 1436, sell_word = 1435;
    // Status messages: one entry dialog per direction, no marked order, no
    // active orders.
    uint32_t many_input = 1050, no_marked = 1051, no_orders = 1053;
    // The column tables of the lists by mode (titles of their own, kinds as
    // the futures tables have them; null: the futures tables) and the
    // grids' titles by OptionOrderBuyRight (null: the futures titles).
    std::span<const instwnd::ColumnDef> (*claim_columns)(int mode) = nullptr;
    std::span<const instwnd::ColumnDef> (*quote_columns)(int mode) = nullptr;
    std::span<const uint32_t> (*grid470_titles)(bool buy_right) = nullptr;
    std::span<const uint32_t> (*grid482_titles)(bool buy_right) = nullptr;
    // Without a firm, the strip goes with a hidden price-limit line and the
    // lists start at the top of the window.
    bool strip_follows_limits = false;
};

// The direction (1 buy, 2 sell) and the own order's number (0 none) the
// last action of an instruments window found for the order entry.
extern int32_t g_nOrderDir;
extern int64_t g_nOrderId;

// The context every window reads (null: none; the pointer must outlive the
// windows).
void SetMyFormContext(const CMyFormContext* context);
const CMyFormContext& MyFormContext();

// The trade document's instrument to open: GetFutShareWindow sets it before
// it makes a window, the frame reads its key from it.
void SetIsinToOpen(int32_t isin_id);
int32_t IsinToOpen();

// The default window size (no window needed).
void CalcMyFormWindowSize(int& width, int& height);

class CSortPriceLC : public QorControls::CListViewCtrl {
    Q_OBJECT

  public:
    CSortPriceLC(QorControls::IListOwnerData* owner, QWidget* parent);
    // The glyph of `order` at the right of header item `column`; the
    // glyph moves off any other item.
    void SetSortArrow(int column, int order);
    int GlyphColumn() const { return m_glyph_column; }
    int GlyphOrder() const { return m_glyph_order; }
    int GetHeaderExtraWidth(int column) const override;

  signals:
    void columnClicked(int column);

  private:
    void PlaceGlyph();

    QLabel* m_glyph = nullptr;
    int m_glyph_column = -1;
    int m_glyph_order = 0;
};

class CMyFormView : public Docking::CMenuDockView,
                    public IDocumentView,
                    public IFormView,
                    public IOrderEntryOpener,
                    public IInstrumentWindow {
    Q_OBJECT

  public:
    // Controls.
    static constexpr int IDC_CLAIM = 473, IDC_SUPPLY = 474, IDC_EDIT = 481, IDC_DELETE = 478,
                         IDC_ADD = 480, IDC_CODES = 500, IDC_LIMITS = 495, IDC_DIVIDER = 538,
                         IDC_GRID1 = 470, IDC_GRID2 = 482;
    // Commands (accelerator table 203) and the context menu 545.
    static constexpr int ID_CTRL_LEFT = 483, ID_CTRL_RIGHT = 484, ID_ENTER = 485, ID_TAB = 486,
                         ID_SPACE = 487, ID_CTRL_UP = 488, ID_CTRL_DOWN = 489, ID_HOME = 490,
                         ID_END = 491, ID_CTRL_HOME = 492, ID_CTRL_END = 493, ID_CTRL_K = 494;
    static constexpr int IDR_MENU = 545, ID_MENU_ADD = 1400, ID_MENU_EDIT = 1401,
                         ID_MENU_DELETE = 1402, ID_CONTRACT = 1403, ID_HORZ_GRID = 1404,
                         ID_OPTIONS = 1408, ID_COLUMNS = 1409, ID_TRIADS = 1410;
    static constexpr uint32_t kCancelOrder = IDC_DELETE, kAmendOrder = IDC_EDIT;
    static constexpr uint32_t kTimerId = 0xABCD100D;

    explicit CMyFormView(int32_t isin_id, QWidget* parent = nullptr);
    ~CMyFormView() override;

    // The form and the context this window reads (the context given at its
    // making, else the process-wide one).
    const CMyFormForm& Form() const { return m_form; }
    const CMyFormContext& Ctx() const { return m_context ? *m_context : MyFormContext(); }

    const char* ClassName() const override { return "CMyFormView"; }

    // The trade document whose views it is among (it leaves it when it goes).
    void AttachDocument(CZvDocument* document);
    void OnUpdate(CZvDocument*, intptr_t) override { RefreshView(); }
    void OnDocumentClosed(CZvDocument*) override;

    int32_t IsinId() const { return m_isin_id; }
    void SetViewKey(std::string key) { m_key = std::move(key); }
    std::string GetViewKey() const override { return m_key; }
    // The price order (0 default, 1 descending, 2 ascending), stored under
    // the key in the trade document too.
    void SetSortOrder(int32_t order);
    int32_t GetSortOrder() const { return m_sort; }
    // The own-orders and quotes layouts.
    void SetColumns(const CColumnLayout& claim, const CColumnLayout& quotes);

    void OnInitialUpdate();
    // The children made anew (settings that change the window's shape).
    void ReCreate() override;
    // The own-code choice restored, then a refresh.
    void RefreshView();
    // The refresh: the lists' counts from the stores, the lists repainted.
    void OnUpdateView();
    void StoreColumnWidths() override;
    void ApplyProperties() override;
    void OnDivideOnTriads();
    // A command of the keyboard, the buttons or the context menu.
    void OnCommand(int id);

    // The best quote selected: `force`, or a side (2 the offers, 1 the
    // bids), or while nothing is selected.
    void SelectBestQuote(bool force, int side);
    void SelectFirstClaimRow(bool force);

    // What the window shows (for the order actions and tests).
    int Mode() const { return m_mode; }
    bool ClaimShown() const;
    bool HasFirm() const;
    bool DividesOnTriads() const { return m_triads; }
    int FocusMark() const { return m_focus_mark; }
    CSortPriceLC* QuoteList() const { return m_quotes; }
    QorControls::CListViewCtrl* ClaimList() const { return m_claim; }
    // The focused list: the own-orders list when shown and marked, else the
    // quotes list.
    QorControls::CListViewCtrl* FocusedList() const;
    std::string QuoteText(int row, int column) const;
    std::string ClaimText(int row, int column) const;
    // The own-code filter of combo 500 (empty: every code).
    std::string OwnCodeFilter() const;
    const ext::ref_ptr<FutSessContentsRecord>& Instrument() const { return m_instrument; }
    const CColumnLayout& ClaimLayout() const { return m_claim_layout; }
    const CColumnLayout& QuoteLayout() const { return m_quote_layout; }
    // The hint the status bar shows for a list gaining the focus.
    std::string FocusHint(int list) const;

    // --- order actions (my_form_actions.cpp) ----------------------------
    // The order entry dialog from a line of a list: add 1 a new order, 0 a
    // change; counter 1 the opposite direction; edit_on_enter 1 when
    // OptionEnterUpdate may make it a change; source 0 button or menu, 1
    // Enter, 2 Space, 3 double click.
    void InsertUpdateFromMyClaim(int add, int counter, int edit_on_enter, int source);
    void InsertUpdateFromSupply(int add, int counter, int edit_on_enter, int source);
    // Cancels the own orders at the focused line's price.
    void DeleteFromMyClaim();
    void DeleteFromSupply();
    // The first own order of the direction at the price (a rate or swap
    // price) and code (empty: any) into the pending order; false when none.
    bool LoadOwnOrderAtPrice(int direction, double price, const std::string& code);
    bool LoadOwnMultilegOrderAtPrice(int direction, bool by_rate, double value,
                                     const std::string& code);
    // Confirms and cancels every matching own order; the cancellations sent.
    int DeleteOwnOrdersAtPrice(int direction, double price, const std::string& code);
    int DeleteOwnMultilegOrdersAtPrice(int direction, bool by_rate, double value,
                                       const std::string& code);
    // The client code an order of the window starts with.
    virtual std::string DefaultClientCode() const;
    // " All own codes" (or nothing) chosen in combo 500.
    bool IsAllOwnCodes() const;
    std::string GetOwnCodeFilter() const { return OwnCodeFilter(); }
    // IOrderEntryOpener: the order the dialog replaces, cancelled after the
    // question (shown when `confirm`); the amount the reply reports.
    Kind OpenerKind() const override { return Kind::kInstrumentWindow; }
    bool DeleteOrderForReplacement(int64_t order_id, bool confirm, const std::string& question,
                                   int32_t& deleted_amount) override;
    void SelectBestQuote(int32_t side) override { SelectBestQuote(false, side); }
    // The amount the last replacement's cancellation reported.
    int32_t DeletedAmount() const { return m_deleted_amount; }

    // --- the strip (my_form_actions.cpp) --------------------------------
    void UpdateReserveLine();
    void ShowPriceLimits();
    QorControls::CMFVGrid* Grid470() const;
    QorControls::CMFVGrid* Grid482() const;
    QorControls::CQorComboBoxDataBind* CodesCombo() const;
    QorControls::CQorStatic* LimitsLabel() const;

  protected:
    // Another terminal's window: its form and context (null: the
    // process-wide one; it must outlive the window).
    CMyFormView(int32_t isin_id, const CMyFormForm& form, const CMyFormContext* context,
                QWidget* parent);

    // The price-limit line's text and whether it is shown (the futures
    // window: the instrument's limits, always shown).
    virtual std::string PriceLimitText() const;
    virtual bool PriceLimitShown() const { return true; }
    // The money value of one contract at a price (the "USD" cells).
    virtual double MoneyOfPrice(double price) const;
    // The "own" cells of a line at a price (the futures window: the own
    // amount there, 0 without a firm).
    virtual int64_t OwnAtPrice(double price) const { return OwnAmountAtPrice(price); }
    // An own order's price in the delete question.
    virtual std::string OrderPriceText(int32_t isin_id, double price) const;
    // Whether an order entry dialog of the direction (1 buy, 2 sell) is open.
    virtual bool EntryOpen(int direction) const;
    // The window's command of a command id another terminal's form gives.
    int LogicalCommand(int id) const;

    const CTradeAppSettings* Settings() const;
    int Setting(int32_t CTradeAppSettings::*field, int fallback) const;
    std::string Firm() const;
    void StatusError(uint32_t id) const;
    int AskBox(int show, const std::string& text, uint32_t type) const;
    bool CancelOrder(int64_t id_ord, int32_t* deleted) const;
    void ShowStatus(const std::string& text) const;

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void ActivateView(bool activate, Docking::CDockView* activated,
                      Docking::CDockView* deactivated) override;

  private:
    class ListOwner : public QorControls::IListOwnerData {
      public:
        ListOwner(const CMyFormView* view, bool quotes) : m_view(view), m_quotes(quotes) {}
        int ItemCount() const override;
        std::string CellText(int row, int column) const override;

      private:
        const CMyFormView* m_view;
        bool m_quotes;
    };

    bool PriceDesc() const;
    void InitView();
    void DestroyChildren();
    void MakeList(bool quotes);
    void PlaceChildren();
    void ShowContextMenu(QorControls::CListViewCtrl* list, const QPoint& global);
    void ShowContract();
    void OnColumnClick(int column);
    void SetSortArrow();
    void AutoSize(QorControls::CListViewCtrl* list);
    void RestoreOwnCodeSelection();
    void OnOwnCodeChanged();
    void Select(QorControls::CListViewCtrl* list, int row);
    static bool HasSelection(QorControls::CListViewCtrl* list);
    void JumpToNextOwnOrder(bool down);
    void Action(CMyFormContext::Action action, int list);
    // The window's own order actions (no hook in the context).
    void OrderAction(CMyFormContext::Action action, int list);
    int ConfirmAndCancel(const std::string& text,
                         const std::function<std::vector<int64_t>()>& collect);
    void OpenOrderEntry(const instwnd::Gesture& gesture, bool has_line);
    // Grid titles by OptionOrderBuyRight.
    void SetStripTitles();
    // The own-order rows now.
    int64_t ClaimCount() const;
    // The own amount at a price (0 without a firm).
    int64_t OwnAmountAtPrice(double price) const;

    CMyFormForm m_form;
    const CMyFormContext* m_context = nullptr;
    int32_t m_isin_id;
    ext::ref_ptr<FutSessContentsRecord> m_instrument;
    int32_t m_sort = 0;
    int32_t m_focus_mark = IDC_SUPPLY;
    uint32_t m_autosize_clock = 0;
    int32_t m_quote_rows = 0;
    int32_t m_claim_rows = 0;
    int32_t m_created = 0;
    bool m_triads = false;
    int m_mode = 1;
    CColumnLayout m_claim_layout;
    CColumnLayout m_quote_layout;
    std::string m_key;
    CZvDocument* m_document = nullptr;
    CTradeDoc* m_trade_doc = nullptr;
    ListOwner m_claim_owner{this, false};
    ListOwner m_quote_owner{this, true};

    QPointer<QorControls::CListViewCtrl> m_claim;
    QPointer<CSortPriceLC> m_quotes;
    QPointer<QorControls::CQorButton> m_edit, m_delete, m_add;
    QPointer<QorControls::CQorComboBoxDataBind> m_codes;
    QPointer<QorControls::CQorStatic> m_limits;
    QPointer<QorControls::CDialogDivider> m_divider;
    QPointer<QorControls::CMFVGrid> m_grid1, m_grid2;
    QTimer m_timer;
    int m_text_height = 13;
    int32_t m_deleted_amount = 0;
    int m_titles_right = -1;
    // A list whose layout was new is sized to its texts once rows come.
    bool m_size_claim = false, m_size_quotes = false;
};

class CMDIMyChildWnd : public CNoDocTitleFrame {
    Q_OBJECT

  public:
    // `main_window` answers the frame area query (null: the main frame).
    explicit CMDIMyChildWnd(QWidget* main_window = nullptr, QWidget* parent = nullptr);

    // SC_MAXIMIZE toggles between the saved size and OrdersWidth x
    // 2 * OrdersHeight; SC_CLOSE closes for good; the rest as the base.
    void OnSysCommand(uint32_t command) override;
    void MDIRestore();

    const std::string& InstrumentCode() const { return m_code; }
    bool IsMyPseudoMaximized() const { return m_maximized != 0; }
    const WinRect& MySavedRect() const { return m_saved; }

    std::string GetFrameSubKey() override { return m_code; }
    WinRect GetDefaultRect() override;
    void InitFromDocument(void* document) override;

  protected:
    bool PreCreateWindow(WinRect& rect, uint32_t& style) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // The frame area's bottom and the default size.
    int ClientBottom() const;

    QPointer<QWidget> m_main;
    std::string m_code;
    WinRect m_saved;
    int32_t m_maximized = 0;
};
