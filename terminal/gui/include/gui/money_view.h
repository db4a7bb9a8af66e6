// CMoney: the money pane ("Account status"), a docked view over one row of
// the money document: for a client's login the client's own row, else the
// current brokerage firm's row, as an owner-data list (id 821) of three
// rows (money, pledges, total) and six columns. The document's timer posts
// the refresh message (0x0A01) to it through the poster; the cells are
// formatted on demand under the document's lock. The column layout is
// program-wide and kept in the layout file under "MoneyViewKey". GUI thread
// only.
#pragma once

#include <functional>
#include <string>

#include "base/money/money_doc.h"
#include "gui/list_pane.h"
#include "gui/no_max_frame.h"

class CColumnLayout;
class CQtUiPoster;
struct CTradeAppSettings;
namespace QorControls {
class CListViewCtrl;
}
namespace tinyxml2 {
class XMLElement;
}

// The options terminal's form of the pane: its caption, its columns and the
// text of a cell of the shown row.
struct CMoneyViewForm {
    int caption = 0;
    ListColumnDef* columns = nullptr;
    std::string (*cell_text)(const money::row* r, int row, int column, bool copecks) = nullptr;
};

struct CMoneyViewContext {
    CMoneyDoc* document = nullptr;
    // Registers the view under ui_target::money_view (none: no refresh).
    CQtUiPoster* poster = nullptr;
    // OptionMoneyCopeck, OptionNeedAlignColumns and OptionToolTip (all off
    // without settings).
    const CTradeAppSettings* settings = nullptr;
    // A client's login and the user's own 7-character code.
    bool client_user = false;
    std::string user_code;
    // The options dialog opened at a group of its "Tables" page (none: the
    // command does nothing).
    std::function<void(int group)> show_options;
    // The terminal's form (null: the futures terminal's).
    const CMoneyViewForm* form = nullptr;
};

class CMoney final : public CListPane, public IMoneyView {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 821;
    static constexpr int IDS_STATUS = 246;
    static constexpr int IDS_CAPTION = 1740;
    static constexpr int IDR_MENU = 1470;
    static constexpr int ID_OPTIONS = 1471, ID_HORZ_GRID = 1472, ID_VERT_GRID = 1473,
                         ID_HORZ_HIGHLIGHT = 1474, ID_VERT_HIGHLIGHT = 1475, ID_COLUMNS = 1476;
    static constexpr int kOptionsGroup = 600;
    static constexpr int kColumns = 6;
    static constexpr int kRows = 3;
    static constexpr int kMinHeight = 110;

    explicit CMoney(const CMoneyViewContext& context, QWidget* parent = nullptr);
    ~CMoney() override;

    const char* ClassName() const override { return "CMoney"; }
    static const char* GetViewKey() { return money::kViewKey; }

    void OnInitialUpdate() override;
    // The refresh message: the columns sized (OptionNeedAlignColumns) and
    // the list repainted.
    int OnUpdateQuery();
    void RefreshView() { OnUpdateQuery(); }

    // IListOwnerData.
    int ItemCount() const override { return kRows; }
    std::string CellText(int row, int column) const override;

    // IMoneyView and the docking interface.
    void ApplyProperties() override;
    void GetInitialRect(Docking::Rect& rect) const override;
    // The largest size that shows every column and row (at least 110 high),
    // within `screen`.
    QSize MaxTrackSize(const QSize& screen) const;

    // The program-wide layout under "MoneyViewKey" in the Grids element.
    static void SaveColumns(tinyxml2::XMLElement* grids);
    static bool LoadColumns(const tinyxml2::XMLElement* grids);
    static CColumnLayout& Layout();

  protected:
    const CTradeAppSettings* AppSettings() const override { return m_ctx.settings; }
    void ShowOptions(int group) override {
        if (m_ctx.show_options) m_ctx.show_options(group);
    }
    int OnRefreshMessage() override { return OnUpdateQuery(); }

  private:
    const CMoneyViewContext& m_ctx;  // outlives the view
};

// Registers "CMoney" with the docking views' registry over `*context`,
// which must outlive every view made; false when the name was taken.
bool RegisterMoneyView(const CMoneyViewContext* context);

// The child frame of the pane's document template: its window class and
// first rectangle. While one exists the process-wide pointer names it.
class CMDIMoneyWnd final : public CNoMaxMDIChildWnd {
    Q_OBJECT

  public:
    static constexpr char kWindowClass[] = "FUTURE_MONEY_MDI_CHILD_WND";
    explicit CMDIMoneyWnd(QWidget* parent = nullptr);
    ~CMDIMoneyWnd() override;
    bool PreCreateWindow(WinRect& rect, uint32_t& style) override;
};
extern CMDIMoneyWnd* g_pMoneyWnd;
