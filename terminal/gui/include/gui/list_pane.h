// CListPane: what the money and index panes share: one owner-data list
// over the whole pane made from a static column table with a program-wide
// layout, its context menu (grid toggles at menu ids +1..+4 of the options
// command, columns at +5, options last), the list's appearance from the
// pane's property set, the status text on focus, and the two messages the
// main frame and the documents send (initial update 0x0364, refresh
// 0x0A01). GUI thread only.
#pragma once

#include <QSize>
#include <string>

#include "base/column_layout.h"
#include "controls/core/list_owner.h"
#include "docking/dock_view.h"

class QMainWindow;
class QMenu;
struct CTradeAppSettings;
struct ListColumnDef;
namespace QorControls {
class CListViewCtrl;
}

class CListPane : public Docking::CMenuDockView, public QorControls::IListOwnerData {
    Q_OBJECT

  public:
    // The ids of a pane: list control, status and caption strings, menu,
    // the options command (the grid toggles, columns follow it), the
    // options dialog's group.
    struct Ids {
        int list, status, caption, menu, options, options_group;
    };

    QorControls::CListViewCtrl* List() const { return m_list; }
    void FillContextMenu(QMenu& menu) const;
    void OnCommand(int id);
    void ApplyProperties() override;
    void StoreColumnWidths() override;

  protected:
    CListPane(const Ids& ids, CColumnLayout& layout, QWidget* parent);

    // The list made over the pane with the table's `count` columns in the
    // layout's order and visibility, and its context menu.
    void CreateList(ListColumnDef* columns, int count);
    bool AlignColumns() const;
    // The main frame: the window helpers' one, else the pane's own
    // top-level window.
    QMainWindow* MainFrame() const;
    void PlaceList();
    // The size that shows every shown column and `rows` rows: the columns'
    // widths plus 4 (plus a scroll bar's width when not every row fits on
    // a page, plus a border with the grid style's bit 0x800000 when
    // `border` says so); the header, the rows and a horizontal scroll bar
    // plus 4, at least `min_height`; each within `limit`. Without a list,
    // `limit`.
    QSize ListExtent(const QSize& limit, int rows, int min_height, bool border) const;

    virtual const CTradeAppSettings* AppSettings() const = 0;
    virtual void ShowOptions(int group) = 0;
    virtual void OnInitialUpdate() = 0;
    virtual int OnRefreshMessage() = 0;

    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

    QorControls::CListViewCtrl* m_list = nullptr;

  private:
    Ids m_ids;
    CColumnLayout& m_layout;
    int m_count = 0;
};
