// CLimitListBase: what the modeless limit lists of the main frame share.
// The dialog is made by the frame's command on first use and afterwards
// only hidden (Exit, Escape) and shown again; while it exists, shown or
// hidden, the refresh message (0x0A01) of the money document and of a firm
// change reaches it through the poster.
//
// The list is an owner-data list of 2 x N + 2 rows (a money row and a
// pledges row per entry, the total pair last). It keeps no rows: every
// cell is made when the list asks for it, under the money document's lock
// (and the reference data's reader after it), the text cut to 259 bytes.
// The count is set only when it changes (rows appended or removed at the
// end), so a refresh keeps the selection, the focused row and the scroll
// position; every column is sized over the rows on screen at each refresh.
//
// The single-row commands take the focused row, not the selected one.
// No lock is held across a transaction or a modal dialog. Exceptions of the
// handlers go to the protocol without a box. GUI thread only.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/trade/ui_post.h"
#include "controls/core/list_owner.h"
#include "controls/list_view_ctrl.h"
#include "gui/qt_ui_poster.h"
#include "limits/limit_list_sources.h"
#include "mainframe/frame_commands.h"

struct ListColumnDef;
class QGroupBox;
class QVBoxLayout;
namespace QorControls {
class CQorButton;
}

namespace limits {

// The list with type-ahead: the typed text (kept while keys follow each
// other within the application's keyboard interval) goes to `find`, whose
// row, when not negative, becomes the current and selected one.
class CLimitListView final : public QorControls::CListViewCtrl {
    Q_OBJECT

  public:
    CLimitListView(QorControls::IListOwnerData* owner, QWidget* parent);
    std::function<int(const std::string& typed)> find;
    void keyboardSearch(const QString& search) override;

  private:
    std::string m_typed;
    QElapsedTimer m_since;
};

// The wait cursor from construction until End or destruction.
class BusyCursor {
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    void End();

  private:
    bool m_on = true;
};

// The longest cell text the list takes.
inline constexpr size_t kCellBuffer = 259;

}  // namespace limits

class CLimitListBase : public QDialog,
                       public QorControls::IListOwnerData,
                       public IAdditionalProperties {
    Q_OBJECT

  public:
    enum : int {
        IDC_LIST = 426,
        IDC_CHANGE = 7461,
        IDC_TRANSFER = 7463,
        IDC_DELETE = 7390,
        IDC_OLD_SELECTED = 7380,
        IDC_OLD_ALL = 7381,
        IDC_EXIT = 2,
        IDC_LIMIT_GROUP = 7393,
        IDC_OLD_GROUP = 6050
    };
    static constexpr uint32_t kWmUpdateQuery = 0x0A01;

    ~CLimitListBase() override;

    // The creation steps: columns, buttons, the first fill, the status text.
    bool OnInitDialog();
    // The dialog font on the list, the buttons and the group boxes.
    void GetAdditionalProperties() override;
    // The count set when it changed, the columns sized, the list repainted,
    // the money document's changed flag cleared.
    int OnUpdateQuery();

    // IListOwnerData: the count the last refresh set, and the cells.
    int ItemCount() const override { return m_rows; }
    std::string CellText(int row, int column) const override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    QorControls::CQorButton* Button(int id) const;
    // The focused row, 0 when none.
    int FocusedItem() const;
    // Exit and Escape: hidden, the keys typed meanwhile dropped.
    void reject() override;

    // The columns sized again once the dialog has its laid-out width: rows
    // that came before it was shown were sized to the unlaid list.
    void showEvent(QShowEvent* event) override;

  protected:
    CLimitListBase(int template_id, const char* class_name, ui_target target, QWidget* parent);

    // What the lists differ in.
    virtual const ListColumnDef* Columns() const = 0;
    virtual int ColumnCount() const = 0;
    virtual uint32_t StatusTextId() const = 0;
    // N: the entries before the total pair (the lock taken inside).
    virtual int Entries() const = 0;
    // The cell of a row, with nothing held; the row is below 2 x N + 2.
    virtual std::string RowText(int row, int column) const = 0;
    // The buttons of the dialog, in the order of the row below the list.
    virtual void CreateButtons(QVBoxLayout* layout) = 0;
    virtual void AfterInit() {}

    // The application's sources as they are now (cleared at exit).
    const LimitListSources& Sources() const { return AppLimitListSources(); }
    CMoneyDoc* Money() const;
    ILimitListSender& Sender();
    void ShowStatus(uint32_t id) const;
    void ShowStatusText(const std::string& text) const;
    // A handler's exception, to the protocol without a box.
    void Protocol(const char* text) const;
    // Restores the status text, makes `item` visible and focuses the list.
    void AfterModal(int item);
    // A transaction's outcome told as the lists tell it; `name` is the
    // sender's name in the protocol line.
    void ReportReply(const LimitReply& reply, const char* name, limits::BusyCursor& cursor) const;
    void ReportTransactionError(int32_t code, limits::BusyCursor& cursor) const;
    // Asks the restore-all question `text_id`; whether the answer was OK.
    bool AskRestoreAll(uint32_t text_id) const;
    QorControls::CQorButton* AddButton(int id, const char* builtin);
    QString DialogText(int control, const char* builtin) const;

    bool event(QEvent* e) override;
    void accept() override;

    const int m_template;
    const char* const m_class;
    // The target the refresh reaches the list under.
    const ui_target m_target;

  private:
    void CreateControls();

    // The poster the list registered with, while it exists.
    QPointer<CQtUiPoster> m_poster;
    std::unique_ptr<ILimitListSender> m_own_sender;
    limits::CLimitListView* m_list = nullptr;
    int m_rows = 0;
};
