// COptionsDialog: the modal dialog (resource 214) in which the trader
// changes the terminal's settings: a property window (child 123) with a
// tree of nine pages, and OK, Cancel and Apply (435) at the bottom right.
// The dialog owns no setting: it makes the pages (each loads the current
// settings), fills them when it is first shown, and on Apply has every
// page take its values over, in a fixed order; the Confirmations and
// Orders pages are in the tree and applied only for a user with brokerage
// firms, though they are made and filled always. Cancel applies nothing
// (the View page's deal counts are in force once committed).
//
// The options terminal's form (the context's form) is 444 dialog units
// wide and its Apply button is command 397; its pages are the options
// forms of the same pages.
//
// The Tables page comes from a maker registered by its page id
// (RegisterOptionsPage); without one it is an empty page under its title.
//
// LocalizeControlCaptions reloads the property controls' own texts (the
// colour names and captions, "Да" and "Нет") from the current resource
// module; the main frame calls it once the language is chosen.
// GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "options_page.h"

namespace QorControls {
class CQorPropertyWnd;
class CQorButton;
}  // namespace QorControls

// The pages' ids in the property window.
namespace options_page {
inline constexpr int32_t kView = 1, kInstrumentWindow = 2, kSound = 3, kWarnings = 4,
                         kEnterExit = 5, kTables = 6, kConfirmations = 7, kOrderEntry = 8,
                         kGeneral = 10;
}

using OptionsPageMaker = std::function<COptionsPage*(const COptionsContext& context)>;
// The maker of page 6, the Tables page (an empty maker removes it).
void RegisterOptionsPage(int32_t page_id, OptionsPageMaker maker);

void LocalizeControlCaptions();

class COptionsDialog : public QDialog {
  public:
    static constexpr int kDialogId = 214;
    static constexpr int kPropertyWndId = 123;
    static constexpr int kApplyId = 435;
    static constexpr int kOptionsApplyId = 397;
    static constexpr int kMargin = 5;
    static constexpr int kButtonGap = 3;

    explicit COptionsDialog(const COptionsContext& context, QWidget* parent = nullptr);
    ~COptionsDialog() override;

    // The request of a list view: shown at once when the window exists,
    // otherwise when it is first shown.
    int SelectTablesItem(int item);
    int ExpandTablesGroup(int group);
    int CollapseTablesGroups();
    int CollapseCategory(int page, int category);
    int ExpandAllOnPage(int page);

    // Made when first shown (or called by the caller): the property window,
    // the layout, the pages filled, the requested item shown. Runs once.
    void InitDialog();
    void RecalcLayout();
    void OnApply();
    void accept() override;  // OnApply, then closed with OK
    void reject() override;  // closed, nothing applied

    QorControls::CQorPropertyWnd* PropertyWnd() const { return m_wnd; }
    QAbstractButton* OkButton() const;
    QAbstractButton* CancelButton() const;
    QAbstractButton* ApplyButton() const;
    // A page by id, in the tree or not (null for an unknown id).
    COptionsPage* Page(int32_t page_id) const;

    // Called with the page id at every fill (false) and apply (true) step.
    std::function<void(int32_t page_id, bool apply)> on_page_step;

  protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void AddPages();

    COptionsContext m_ctx;
    QorControls::CQorPropertyWnd* m_wnd;
    // Made in this order, destroyed in the reverse.
    std::unique_ptr<COptionsPage> m_confirmations, m_order_entry, m_view, m_instrument_window,
        m_sound, m_warnings, m_general, m_enter_exit, m_tables;
    std::array<QorControls::CQorButton*, 3> m_buttons{};  // OK, Cancel, Apply
    int32_t m_page_id = -1;
    int32_t m_item_id = 0;
    bool m_inited = false;
    QRect m_wnd_rect;
};
