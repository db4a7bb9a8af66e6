// CIndexVqnView: the indices pane, a docked view over the index document's
// rows: an owner-data list (id 824) of nine columns with an up or down
// arrow in the first (bitmap 148: blank, up, down). The document's timer
// posts the refresh message (0x0A01) while rows changed; handling it sets
// the row count and clears the document's flag. Cells are formatted on
// demand under the document's lock. The column layout is program-wide and
// kept in the layout file under "IndexVqnViewKey". GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "base/index/index_vqn_doc.h"
#include "gui/list_pane.h"
#include "gui/no_max_frame.h"

class CColumnLayout;
class CQtUiPoster;
class QMenu;
struct CTradeAppSettings;
struct ListColumnDef;
namespace QorControls {
class CListViewCtrl;
}
namespace tinyxml2 {
class XMLElement;
}

struct CIndexVqnViewContext {
    CIndexVqnDoc* document = nullptr;
    // Registers the view under ui_target::index_view (none: no refresh).
    CQtUiPoster* poster = nullptr;
    // OptionNeedAlignColumns and OptionToolTip (off without settings).
    const CTradeAppSettings* settings = nullptr;
    // The options dialog opened at a group of its "Tables" page.
    std::function<void(int group)> show_options;
};

class CIndexVqnView final : public CListPane, public IIndexVqnView {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 824;
    static constexpr int IDS_STATUS = 231;
    static constexpr int IDS_CAPTION = 1500;
    static constexpr int IDB_ARROWS = 148;
    static constexpr int IDR_MENU = 1460;
    static constexpr int ID_OPTIONS = 1461, ID_HORZ_GRID = 1462, ID_VERT_GRID = 1463,
                         ID_HORZ_HIGHLIGHT = 1464, ID_VERT_HIGHLIGHT = 1465, ID_COLUMNS = 1466;
    static constexpr int kOptionsGroup = 500;
    static constexpr int kColumns = 9;
    static constexpr int kMinHeight = 110;

    explicit CIndexVqnView(const CIndexVqnViewContext& context, QWidget* parent = nullptr);
    ~CIndexVqnView() override;

    const char* ClassName() const override { return "CIndexVqnView"; }
    static const char* GetViewKey() { return vqn::kViewKey; }
    static ListColumnDef* GetColumnTable();

    void OnInitialUpdate() override;
    // The refresh message: the row count under the document's lock, the
    // columns sized, the list repainted, the document's flag cleared.
    int OnUpdateQueryRow();
    // Command 345 of the main frame and the initial update.
    void Refresh();

    // IListOwnerData.
    int ItemCount() const override;
    std::string CellText(int row, int column) const override;
    int ItemImage(int row) const override;

    void ApplyProperties() override;
    void GetInitialRect(Docking::Rect& rect) const override;
    // The largest size that shows every column and row (at least 110 high
    // with rows), within `client`.
    QSize MaxTrackSize(const QSize& client) const;

    static void SaveColumns(tinyxml2::XMLElement* grids);
    static bool RestoreColumns(const tinyxml2::XMLElement* grids);
    static CColumnLayout& Layout();

  protected:
    const CTradeAppSettings* AppSettings() const override { return m_ctx.settings; }
    void ShowOptions(int group) override {
        if (m_ctx.show_options) m_ctx.show_options(group);
    }
    int OnRefreshMessage() override { return OnUpdateQueryRow(); }

  private:
    const CIndexVqnViewContext& m_ctx;  // outlives the view
};

// Registers "CIndexVqnView" with the docking views' registry over
// `*context`, which must outlive every view made.
bool RegisterIndexVqnView(const CIndexVqnViewContext* context);

// The child frame of the pane's document template: its window class and
// first rectangle. While one exists the process-wide pointer names it.
class CMDIIndexVqnWnd final : public CNoMaxMDIChildWnd {
    Q_OBJECT

  public:
    static constexpr char kWindowClass[] = "FUTURE_INDEX_VQN_MDI_CHILD_WND";
    explicit CMDIIndexVqnWnd(QWidget* parent = nullptr);
    ~CMDIIndexVqnWnd() override;
    bool PreCreateWindow(WinRect& rect, uint32_t& style) override;
};
extern CMDIIndexVqnWnd* g_pIndexVqnWnd;
