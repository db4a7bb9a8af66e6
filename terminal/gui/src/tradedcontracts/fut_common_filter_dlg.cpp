/*
 * Runs a dialog that picks the instruments of a filter, singly or by whole groups, along with a
 * show-new flag. The list holds the caller's rows and then the remaining instruments, and m_groups
 * keeps a bit mask for each row at the same index. Toggling a row recomputes the group boxes,
 * while clicking a group box sets its rows. The caller's rows and flag are written only by
 * accepting or clearing, so cancelling leaves them as they were.
 */
#include "fut_common_filter_dlg.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <set>

#include "base/instrument_codes.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/qor_button.h"
#include "controls/qor_chooser_list_ctrl.h"
#include "ext/scoped_lock.h"
#include "gui/window_helpers.h"

namespace qc = QorControls;

namespace {

QString DialogText(int idd, uint32_t control) {
    return QString::fromStdString(LoadResDialogText(static_cast<uint32_t>(idd), control));
}

// The box of a kind of instrument: multileg, money, standard, else futures.
int KindBox(uint32_t signs) {
    // The first match wins, so signs of 0x104 give multileg although the 0x04 bit is set too.
    if (signs & 0x100) return CFutCommonFilterDlg::kMultileg;
    if (signs & 0x800) return CFutCommonFilterDlg::kMoney;
    if (signs & 0x04) return CFutCommonFilterDlg::kStandard;
    return CFutCommonFilterDlg::kFutures;
}

constexpr CFutCommonFilterDlg::Form kFuturesForm{
    CFutCommonFilterDlg::IDD,
    "CFutCommonFilterDlg",
    {CFutCommonFilterDlg::kFutures, CFutCommonFilterDlg::kStandard, CFutCommonFilterDlg::kMultileg,
     CFutCommonFilterDlg::kMoney}};

// The ids are copied under the stream's lock, which is released on return. A null stream gives an
// empty list.
std::vector<int32_t> AllInstruments(ext::CZvFutSessContentsDataStream* instruments) {
    std::vector<int32_t> ids;
    if (!instruments) return ids;
    ext::scoped_lock lock(instruments->GetLock());
    for (const auto& instrument : instruments->GetInstruments()) ids.push_back(instrument->isin_id);
    return ids;
}

}  // namespace

CFutCommonFilterDlg::CFutCommonFilterDlg(std::vector<futcommon::FilterRow>* rows, bool* show_new,
                                         ext::CZvFutSessContentsDataStream* instruments,
                                         QWidget* parent)
    : CFutCommonFilterDlg(kFuturesForm, rows, show_new,
                          instruments ? Describe([instruments](int32_t isin_id) {
                              const auto instrument = instruments->GetInstrument(isin_id);
                              std::string code;
                              GetIsinForDisplay(*instrument, code);
                              // Bit n stands for group box n + 1, so the control ids must run on
                              // from kFutures in the order of kFuturesForm: an id of kFutures + 2
                              // gives mask 4, which is box 3.
                              return Entry{code, 1u << (KindBox(instrument->signs) - kFutures)};
                          })
                                      : Describe(),
                          AllInstruments(instruments), parent) {}

CFutCommonFilterDlg::CFutCommonFilterDlg(const Form& form, std::vector<futcommon::FilterRow>* rows,
                                         bool* show_new, const Describe& describe,
                                         const std::vector<int32_t>& all, QWidget* parent)
    : QDialog(parent),
      m_form(form),
      m_rows(rows),
      m_show_new(show_new && *show_new),
      m_result(show_new) {
    setObjectName(QString::fromLatin1(form.name));
    setWindowTitle(DialogText(form.idd, 0));
    setMinimumSize(kMinWidth, kMinHeight);
    const auto button = [&](int kind, int id) {
        auto* b = new qc::CQorButton(kind, DialogText(form.idd, id), this);
        b->setObjectName(QString::number(id));
        b->resize(b->sizeHint());
        return b;
    };
    m_boxes[0] = button(3, kShowNew);  // automatic check box
    // Box 0 is the show-new box; boxes 1 to 4 take their ids from form.boxes[0] to [3].
    for (int box = 1; box < 5; ++box) m_boxes[box] = button(5, form.boxes[box - 1]);  // 3-state
    m_clear = button(0, kClear);
    m_ok = button(0, 1);
    m_cancel = button(0, 2);
    m_list = new qc::CQorChooserListCtrl(this);
    m_list->setObjectName(QString::number(kList));
    m_list->setGeometry(0, 0, 10, 10);

    // The filter's rows first, then the store's other entries.
    std::set<int32_t> listed;
    // The list and m_groups must grow together, since GroupsOf() looks a mask up by row index.
    const auto add = [&](int32_t isin_id, bool checked) {
        const Entry entry = describe(isin_id);
        m_list->AddItem(isin_id, QString::fromStdString(entry.text), checked ? 1 : 0);
        m_groups.push_back(entry.groups);
        listed.insert(isin_id);
    };
    if (describe) {
        if (m_rows)
            for (const futcommon::FilterRow& row : *m_rows) add(row.isin_id, row.visible);
        // With no filter rows, everything starts checked; otherwise instruments the filter doesn't
        // name start unchecked. For rows 5 (visible) and 7 (hidden) and a store of 5, 7 and 9,
        // only 5 is checked; with no rows all three are.
        const bool none = !m_rows || m_rows->empty();
        for (const int32_t id : all)
            if (!listed.count(id)) add(id, none);
    }

    connect(m_list, &qc::CQorChooserListCtrl::checkToggled, this, [this] { SetGroupChecks(); });
    for (int box = 1; box < 5; ++box)
        connect(m_boxes[box], &QAbstractButton::clicked, this,
                [this, box] { OnGroupClicked(box); });
    connect(m_boxes[0], &QAbstractButton::clicked, this, [this] {
        m_show_new = m_boxes[0]->GetCheck() != 0;
        update();
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { OnClear(); });
    connect(m_ok, &QAbstractButton::clicked, this, &CFutCommonFilterDlg::accept);
    connect(m_cancel, &QAbstractButton::clicked, this, &CFutCommonFilterDlg::reject);

    SetGroupChecks();
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox(std::string(form.name) + "::OnInitDialog(). Exception");
    }
    resize(kMinWidth, kMinHeight);
    LayoutControls();
}

// A row outside the masks belongs to no group.
uint32_t CFutCommonFilterDlg::GroupsOf(int row) const {
    return row >= 0 && static_cast<size_t>(row) < m_groups.size() ? m_groups[row] : 0;
}

void CFutCommonFilterDlg::SetGroupChecks() {
    m_boxes[0]->SetCheck(m_show_new ? 1 : 0);
    bool checked[5] = {}, cleared[5] = {};
    for (int row = 0; row < m_list->GetCount(); ++row) {
        int kind = 0, id = 0, value = 0;
        if (!m_list->GetItem(row, &kind, &id, &value)) continue;
        const uint32_t groups = GroupsOf(row);
        for (int box = 1; box < 5; ++box)
            if (groups & (1u << (box - 1))) (value ? checked : cleared)[box] = true;
    }
    // No checked row gives 0, which also covers a group without rows; checked rows alone give 1,
    // and a mixture gives 2, the partial state.
    for (int box = 1; box < 5; ++box)
        m_boxes[box]->SetCheck(!checked[box] ? 0 : cleared[box] ? 2 : 1);
}

void CFutCommonFilterDlg::OnGroupClicked(int box) {
    // An empty box checks its whole group; a full or partial one (1 or 2) clears it.
    const int value = m_boxes[box]->GetCheck() == 0 ? 1 : 0;
    for (int row = 0; row < m_list->GetCount(); ++row)
        if (GroupsOf(row) & (1u << (box - 1))) m_list->SetItemValue(row, value);
    m_boxes[box]->SetCheck(value);
    m_list->List()->viewport()->update();
    update();
}

// Calls the base accept directly, because this class's own accept() would fill the emptied rows
// again from the list. Empty rows make the next dialog start with everything checked.
void CFutCommonFilterDlg::OnClear() {
    if (m_rows) m_rows->clear();
    if (m_result) *m_result = m_show_new;
    QDialog::accept();
}

void CFutCommonFilterDlg::accept() {
    if (m_rows) {
        m_rows->clear();
        for (int row = 0; row < m_list->GetCount(); ++row) {
            int kind = 0, id = 0, value = 0;
            // Unchecked rows are stored too, with visible false, so the filter keeps naming them.
            if (m_list->GetItem(row, &kind, &id, &value)) m_rows->push_back({id, value != 0});
        }
    }
    if (m_result) *m_result = m_boxes[0]->GetCheck() != 0;
    QDialog::accept();
}

void CFutCommonFilterDlg::LayoutControls() {
    // A resize event may come before the controls exist. The list is created last, so once it is
    // set the others are too.
    if (!m_list || !m_ok || !m_boxes[1]) return;
    const QRect client = rect().adjusted(8, 8, -8, -8);
    // QRect::right() is the last pixel inside, hence the + 1: a dialog 408 wide gives R = 400.
    const int R = client.right() + 1, B = client.bottom() + 1;
    const int w = m_ok->width(), h = m_ok->height();
    const int cw = m_boxes[1]->width(), ch = m_boxes[1]->height();
    setUpdatesEnabled(false);
    m_cancel->setGeometry(R - w, B - h, w, h);
    m_ok->setGeometry(R - 2 * w - 8, B - h, w, h);
    m_clear->setGeometry(R - 3 * w - 16, B - h, w, h);
    // Stacked upwards from the bottom edge with gaps of 8. With B = 400, h = 24 and ch = 20, boxes
    // 3 and 4 start at 348, boxes 1 and 2 at 320 and the show-new box at 292, so the list ends at
    // 284.
    m_boxes[4]->setGeometry(R - cw, B - ch - h - 8, cw, ch);
    m_boxes[3]->setGeometry(R - 2 * cw - 8, B - ch - h - 8, cw, ch);
    m_boxes[2]->setGeometry(R - cw, B - 2 * ch - 16 - h, cw, ch);
    m_boxes[1]->setGeometry(R - 2 * cw - 8, B - 2 * ch - 16 - h, cw, ch);
    const int show_new_top = B - 3 * ch - h - 24;
    m_boxes[0]->setGeometry(R - 2 * cw - 8, show_new_top, 2 * cw, ch);
    m_list->setGeometry(client.left(), client.top(), R - client.left(),
                        std::max(show_new_top - 8 - client.top(), 0));
    setUpdatesEnabled(true);
    update();
}

void CFutCommonFilterDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    LayoutControls();
}

void CFutCommonFilterDlg::keyPressEvent(QKeyEvent* e) {
    // Plain Enter presses OK. The keypad modifier is masked out so that the numeric pad's Enter
    // counts as well; with Shift or Ctrl held the key goes to QDialog.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        m_ok->click();
        return;
    }
    QDialog::keyPressEvent(e);
}
