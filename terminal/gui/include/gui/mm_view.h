// CFutMMView and COptMMView: the market-maker panes, docked views over the
// market-maker document's futures and options obligations. Each is an
// owner-data report list (id 800) of 12 columns refreshed by a timer: the
// row count is read under the stream's lock, each cell takes one record
// reference under it and is formatted after it is left, the instrument
// looked up under its own store's lock. GUI thread only.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "base/column_layout.h"
#include "base/marketmaker/mm_doc.h"
#include "base/res_string.h"
#include "controls/core/list_owner.h"
#include "docking/dock_view.h"

struct ListColumnDef;
namespace QorControls {
class CListViewCtrl;
}
namespace ext {
class CZvFutSessContentsDataStream;
}
class CZvOptSessContentsDataStream;

// The options terminal's form of the panes: their caption, their column
// tables and the pane its window command opens.
struct CMMViewForm {
    int caption = 0;
    ListColumnDef* fut_columns = nullptr;
    ListColumnDef* opt_columns = nullptr;
    bool opens_options_pane = false;
};

// What a pane reads besides the document.
struct CMMViewContext {
    CMarketMakerDoc* document = nullptr;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> options;
    // ReAskPeriod (250 ms unless larger).
    uint32_t re_ask_period = 250;
    // OptionNeedAlignColumns.
    bool align_columns = false;
    // Command 1481: the options dialog at the market maker's group (none:
    // the command does nothing).
    std::function<void()> show_options;
    // The terminal's form (null: the futures terminal's).
    const CMMViewForm* form = nullptr;
    // The caption string of the panes.
    int CaptionId() const;
};

class CMMView : public Docking::CMenuDockView,
                public QorControls::IListOwnerData,
                public IMarketMakerView {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 800;
    static constexpr int IDR_MENU = 1480;
    static constexpr int IDB_SIGNS = 142;
    static constexpr int IDS_STATUS = 244;
    static constexpr int IDS_CAPTION = 1670;
    static constexpr int ID_SETTINGS = 1481, ID_HORZ_GRID = 1482, ID_VERT_GRID = 1483,
                         ID_HORZ_HIGHLIGHT = 1484, ID_VERT_HIGHLIGHT = 1485, ID_COLUMNS = 1486,
                         ID_TRIADS = 1487;

    ~CMMView() override;

    // The pane key, set by the document before the initial update.
    void SetPaneKey(std::string key) { m_pane_key = std::move(key); }
    std::string GetSettingsKey() const { return m_pane_key; }
    void SetColumns(const CColumnLayout& layout) { m_layout.Copy(layout); }

    void OnInitialUpdate();
    // The row count from the stream; the list repainted.
    void OnUpdate();
    void UpdateAll() { OnUpdate(); }
    void OnCommand(int id);
    bool DividesOnTriads() const { return m_triads; }
    // The document goes before the pane: the pane stops its timer and
    // shows no rows from now on.
    void DetachDocument();

    // IListOwnerData.
    int ItemCount() const override;
    // The picture of a row (-1 for a row the stream no longer has).
    virtual int RowPicture(int row) const = 0;
    int ItemImage(int row) const override { return RowPicture(row); }

    // IMarketMakerView.
    void StoreColumnWidths() override;
    void ApplyProperties() override;
    void EnableHeaderToolTips(bool enable) override;
    void GetInitialRect(Docking::Rect& rect) const override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    const CColumnLayout& Layout() const { return m_layout; }

  protected:
    CMMView(const CMMViewContext& context, ListColumnDef* columns, QWidget* parent);
    virtual size_t RowCount(const CZvMMDataStream& stream) const = 0;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

    CMMViewContext m_ctx;

  private:
    void PlaceList();
    void ShowContextMenu(const QPoint& global);

    ListColumnDef* m_columns;
    QorControls::CListViewCtrl* m_list = nullptr;
    QTimer m_timer;
    bool m_triads = false;
    std::string m_pane_key;
    CColumnLayout m_layout;
};

class CFutMMView final : public CMMView {
    Q_OBJECT

  public:
    explicit CFutMMView(const CMMViewContext& context, QWidget* parent = nullptr);
    const char* ClassName() const override { return "CFutMMView"; }
    const char* GetViewKey() const override { return mm::kFutViewKey; }
    static ListColumnDef* GetColumnTable();
    std::string CellText(int row, int column) const override;
    int RowPicture(int row) const override;

  protected:
    size_t RowCount(const CZvMMDataStream& stream) const override {
        return stream.FutRecords().size();
    }

  private:
    mm::fut_ref Record(int row) const;
};

class COptMMView final : public CMMView {
    Q_OBJECT

  public:
    explicit COptMMView(const CMMViewContext& context, QWidget* parent = nullptr);
    const char* ClassName() const override { return "COptMMView"; }
    const char* GetViewKey() const override { return mm::kOptViewKey; }
    static ListColumnDef* GetColumnTable();
    std::string CellText(int row, int column) const override;
    int RowPicture(int row) const override;

  protected:
    size_t RowCount(const CZvMMDataStream& stream) const override {
        return stream.OptRecords().size();
    }

  private:
    mm::opt_ref Record(int row) const;
};

// Registers "CFutMMView" and "COptMMView" with the docking views' registry
// (Docking::CreateDockView), each made over `*context`, which must outlive
// every pane made; false when either name was registered already.
bool RegisterMarketMakerViews(const CMMViewContext* context);

// Opens the futures pane (`options` false) or the options pane of the
// context's document in `frame` (the main frame: AddView, ActivateView,
// SetPaneOnCurrentDesk, CurrentDeskNumber). There is at most one pane of
// each class: when it exists it is activated and its key put on the
// current desk; otherwise a pane keyed "<class key>#<desk>" is made with
// the document's saved layout of that key, docked at its initial rectangle
// (the frame's AddView with the key, pane, caption and rectangle) and put
// on the desk. A frame that can tell (HoldsView(key, pane)) whether it
// still holds the existing pane has a pane it closed replaced by a new one.
// Answers the pane.
template <class Frame>
CMMView* OpenMarketMakerPane(Frame& frame, const CMMViewContext& context, bool options) {
    CMarketMakerDoc* doc = context.document;
    if (doc == nullptr) return nullptr;
    const char* view_key = options ? mm::kOptViewKey : mm::kFutViewKey;
    if (auto* view = dynamic_cast<CMMView*>(doc->FindMarketMakerView(view_key))) {
        const std::string key = view->GetSettingsKey();
        bool held = true;
        if constexpr (requires { frame.HoldsView(key, view); }) held = frame.HoldsView(key, view);
        if (held) {
            frame.ActivateView(key);
            frame.SetPaneOnCurrentDesk(key, true);
            return view;
        }
        // The frame closed it (a desk switch) and deletes it later: the
        // document lets it go now.
        view->DetachDocument();
    }
    const std::string key = CMarketMakerDoc::PaneKey(view_key, frame.CurrentDeskNumber());
    CMMView* view = options ? static_cast<CMMView*>(new COptMMView(context))
                            : static_cast<CMMView*>(new CFutMMView(context));
    view->SetPaneKey(key);
    if (const CColumnLayout* layout = doc->FindViewColumns(key)) view->SetColumns(*layout);
    view->OnInitialUpdate();
    Docking::Rect rect{};
    view->GetInitialRect(rect);
    frame.AddView(key, view, LoadResString(context.CaptionId()), rect);
    frame.SetPaneOnCurrentDesk(key, true);
    return view;
}
