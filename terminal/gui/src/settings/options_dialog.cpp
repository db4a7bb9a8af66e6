/*
 * Builds the settings dialog, fills its pages and writes them back. The constructor makes the
 * pages and adds them to the property window; the first show runs InitDialog, which creates that
 * window, lays it out and puts each page's members into its items. OK and Apply both go through
 * OnApply, which reads the items back into the members before the page applies them. The map of
 * page makers is shared by the process and read when a dialog is constructed, so a later
 * registration affects only later dialogs.
 */
#include "options_dialog.h"

#include <QResizeEvent>
#include <algorithm>
#include <map>
#include <vector>

#include "base/res_string.h"
#include "confirmations_page.h"
#include "controls/core/color_picker.h"
#include "controls/core/property_item.h"
#include "controls/ml_columns_dialog.h"
#include "controls/qor_button.h"
#include "controls/qor_property_wnd.h"
#include "instrument_window_page.h"
#include "options_pages.h"
#include "order_entry_page.h"

namespace qc = QorControls;

namespace {

// Made on first use, so a registration may run even during the static initialization of another
// source file.
std::map<int32_t, OptionsPageMaker>& Makers() {
    static std::map<int32_t, OptionsPageMaker> makers;
    return makers;
}

// An unregistered id, an empty maker and a maker that returns null all end in a plain
// COptionsPage, so the result is never null. The caller owns the page.
std::unique_ptr<COptionsPage> MakeRegistered(int32_t page_id, const COptionsContext& context) {
    const auto it = Makers().find(page_id);
    COptionsPage* page = it != Makers().end() && it->second ? it->second(context) : nullptr;
    return std::unique_ptr<COptionsPage>(page ? page : new COptionsPage(context));
}

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(COptionsDialog::kDialogId, control));
}

}  // namespace

void RegisterOptionsPage(int32_t page_id, OptionsPageMaker maker) {
    if (maker)
        Makers()[page_id] = std::move(maker);
    else
        Makers().erase(page_id);
}

void LocalizeControlCaptions() {
    qc::LoadColorPickerStrings(qc::kColorNameIds, qc::kColorCaptionIds);
    qc::LoadYesNoStrings(2560, 2561);
}

COptionsDialog::COptionsDialog(const COptionsContext& context, QWidget* parent)
    : QDialog(parent), m_ctx(context), m_wnd(new qc::CQorPropertyWnd(this)) {
    using namespace options_page;
    setObjectName(QStringLiteral("COptionsDialog"));
    setWindowTitle(DialogText(0));
    setSizeGripEnabled(true);
    const bool options = m_ctx.form == OptionsForm::options;
    resize(qc::CMLColumnsDialog::DialogUnitsToPixels(options ? 444 : 440, 360));
    m_wnd->setProperty("controlId", kPropertyWndId);
    // Hidden explicitly, so that showing the dialog does not show this child before InitDialog has
    // created its contents.
    m_wnd->hide();

    // Every page is made whatever the firm count, because InitDialog uses each one without a null
    // check.
    m_confirmations = std::make_unique<CConfirmationsPage>(m_ctx);
    m_order_entry = std::make_unique<COptionsOrderEntryPage>(m_ctx);
    m_view = std::make_unique<COptionsViewPage>(m_ctx);
    m_instrument_window = std::make_unique<CInstrumentWindowPage>(m_ctx);
    m_sound = std::make_unique<COptionsSoundPage>(m_ctx);
    m_warnings = std::make_unique<COptionsWarningsPage>(m_ctx);
    m_general = std::make_unique<COptionsGeneralPage>(m_ctx);
    m_enter_exit = std::make_unique<COptionsEnterExitPage>(m_ctx);
    m_tables = MakeRegistered(kTables, m_ctx);

    const QSize button = qc::CMLColumnsDialog::DialogUnitsToPixels(50, 14);
    // The Apply button's text is the same in both forms.
    const int texts[3] = {1, 2, kApplyId};
    const int ids[3] = {1, 2, options ? kOptionsApplyId : kApplyId};
    for (int i = 0; i < 3; ++i) {
        m_buttons[i] = new qc::CQorButton(0, DialogText(texts[i]), this);
        m_buttons[i]->setProperty("controlId", ids[i]);
        m_buttons[i]->resize(button);
    }
    m_buttons[0]->setFocus();
    connect(m_buttons[0], &QAbstractButton::clicked, this, &COptionsDialog::accept);
    connect(m_buttons[1], &QAbstractButton::clicked, this, &COptionsDialog::reject);
    connect(m_buttons[2], &QAbstractButton::clicked, this, [this] { OnApply(); });
    AddPages();
}

COptionsDialog::~COptionsDialog() {
    // The pages go before the window that shows them, in the reverse order
    // of their making.
    m_tables.reset();
    m_enter_exit.reset();
    m_general.reset();
    m_warnings.reset();
    m_sound.reset();
    m_instrument_window.reset();
    m_view.reset();
    m_order_entry.reset();
    m_confirmations.reset();
}

// The rows give the order in the tree, which differs from the order of the ids. With no firms the
// rows marked as firm pages are skipped, so seven of the nine are listed; Page() still returns the
// other two.
void COptionsDialog::AddPages() {
    using namespace options_page;
    const struct {
        int32_t id;
        uint32_t title;
        COptionsPage* page;
        bool firm;
    } rows[] = {{kView, 2240, m_view.get(), false},
                {kInstrumentWindow, 2241, m_instrument_window.get(), false},
                {kConfirmations, 2242, m_confirmations.get(), true},
                {kTables, 2243, m_tables.get(), false},
                {kSound, 2244, m_sound.get(), false},
                {kOrderEntry, 2245, m_order_entry.get(), true},
                {kGeneral, 7160, m_general.get(), false},
                {kWarnings, 2246, m_warnings.get(), false},
                {kEnterExit, 2247, m_enter_exit.get(), false}};
    for (const auto& row : rows) {
        if (row.firm && m_ctx.firm_count == 0) continue;
        m_wnd->AddPage(row.id, row.page, LoadResString(row.title));
    }
}

COptionsPage* COptionsDialog::Page(int32_t page_id) const {
    using namespace options_page;
    switch (page_id) {
        case kView:
            return m_view.get();
        case kInstrumentWindow:
            return m_instrument_window.get();
        case kSound:
            return m_sound.get();
        case kWarnings:
            return m_warnings.get();
        case kEnterExit:
            return m_enter_exit.get();
        case kTables:
            return m_tables.get();
        case kConfirmations:
            return m_confirmations.get();
        case kOrderEntry:
            return m_order_entry.get();
        case kGeneral:
            return m_general.get();
        default:
            return nullptr;
    }
}

QAbstractButton* COptionsDialog::OkButton() const {
    return m_buttons[0];
}
QAbstractButton* COptionsDialog::CancelButton() const {
    return m_buttons[1];
}
QAbstractButton* COptionsDialog::ApplyButton() const {
    return m_buttons[2];
}

// Before InitDialog the request is only stored and the answer is 1 whatever the item; a second
// request then replaces the first. Afterwards the answer tells whether the window selected the
// item.
int COptionsDialog::SelectTablesItem(int item) {
    m_page_id = options_page::kTables;
    m_item_id = item;
    if (m_inited) return m_wnd->SelectItem(m_page_id, m_item_id) ? 1 : 0;
    return 1;
}

int COptionsDialog::ExpandTablesGroup(int group) {
    return m_wnd->ExpandTablesCategory(group) ? 1 : 0;
}

int COptionsDialog::CollapseTablesGroups() {
    return m_wnd->CollapseTablesPage() ? 1 : 0;
}

int COptionsDialog::CollapseCategory(int page, int category) {
    return m_wnd->CollapseCategory(page, category) ? 1 : 0;
}

int COptionsDialog::ExpandAllOnPage(int page) {
    return m_wnd->ExpandAllOnPage(page) ? 1 : 0;
}

void COptionsDialog::InitDialog() {
    if (m_inited) return;
    // Set before the layout step, because RecalcLayout does nothing while the flag is false.
    m_inited = true;
    using namespace options_page;
    // A provisional rectangle; RecalcLayout replaces it below.
    m_wnd->setGeometry(10, 10, 340, 140);
    m_wnd->Create();
    m_wnd->setFocusPolicy(Qt::TabFocus);
    m_wnd->show();
    RecalcLayout();
    for (const int32_t id : {kView, kInstrumentWindow, kConfirmations, kSound, kOrderEntry,
                             kWarnings, kGeneral, kEnterExit, kTables}) {
        if (on_page_step) on_page_step(id, false);
        Page(id)->ExchangeValues(false);
    }
    // A page id of -1 means that no item was requested before the first show.
    if (m_page_id != -1) m_wnd->SelectItem(m_page_id, m_item_id);
}

// Puts the buttons in a row at the bottom right and gives the property window the space above
// them. The buttons share one size, so Apply's height serves for the whole row.
void COptionsDialog::RecalcLayout() {
    if (!m_inited) return;
    const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QSize button = m_buttons[2]->size();
    const QRect old = m_wnd->geometry();
    // The height is held at 0 when the dialog is too low for the buttons and the margin.
    const QRect wnd(inner.left(), inner.top(), inner.width(),
                    std::max(0, inner.height() - button.height() - kMargin));
    m_wnd->setGeometry(wnd);
    // The strips the window no longer covers are painted again.
    if (wnd.right() < old.right())
        update(QRect(wnd.right() + 1, old.top(), old.right() - wnd.right(), old.height()));
    if (wnd.bottom() < old.bottom())
        update(QRect(old.left(), wnd.bottom() + 1, old.width(), old.bottom() - wnd.bottom()));
    const int top = inner.bottom() + 1 - button.height();
    // QRect::right() is the last pixel inside, hence the +1. The row is laid from Apply leftwards:
    // with inner.right() at 394 and buttons 80 wide, Apply starts at 315, Cancel at 232 and OK at
    // 149, leaving gaps of 3.
    int right = inner.right() + 1;
    for (int i = 2; i >= 0; --i) {
        qc::CQorButton* b = m_buttons[i];
        b->move(right - b->width(), top);
        right -= b->width() + kButtonGap;
        b->update();
    }
}

// Confirmations and Orders are applied last, and only with firms. Each page finishes its exchange
// and its Apply before the next page starts, so a page sees the settings already changed by those
// before it.
void COptionsDialog::OnApply() {
    using namespace options_page;
    std::vector<int32_t> order{kView,    kInstrumentWindow, kSound, kWarnings,
                               kGeneral, kEnterExit,        kTables};
    if (m_ctx.firm_count != 0) {
        order.push_back(kConfirmations);
        order.push_back(kOrderEntry);
    }
    for (const int32_t id : order) {
        if (on_page_step) on_page_step(id, true);
        COptionsPage* page = Page(id);
        page->ExchangeValues(true);
        page->Apply();
    }
}

void COptionsDialog::accept() {
    OnApply();
    QDialog::accept();
}

void COptionsDialog::reject() {
    QDialog::reject();
}

// The pages are filled before the base class handles the event. A later show of the same dialog
// does not refill them, so edits made in the items stay.
void COptionsDialog::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

// A resize that comes before InitDialog changes nothing here; InitDialog does the layout itself.
void COptionsDialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    RecalcLayout();
}
