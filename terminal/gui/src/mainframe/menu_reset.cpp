// The main frame's menu shaped for the logged-in user, and its clock and
// user-name items.
#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <ctime>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings_io.h"
#include "controls/qor_tool_bar.h"
#include "main_frame.h"
#include "menu_shape.h"

namespace {

constexpr int kClockItem = 374, kNameItem = 363;
constexpr uint32_t kHiddenStyle = 0x80000;  // the button's hidden state
// The items of the menu icons, in the bitmap's order.
const std::vector<int> kIconCommands = {320, 319, 343, 307, 306, 335, 317,
                                        339, 347, 370, 303, 304, 302, 338};

QString Blanks() {
    return QString(15, QLatin1Char(' '));
}

}  // namespace

void CMainFrame::ResetMenu() {
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar) return;
    // 1. No brokerage firm: no account button (another terminal's rules
    // take the place of steps 1, 4 to 6, 8 and 9).
    if (m_ctx.variant)
        m_ctx.variant->ShapeMenu(*this, bar);
    else if (m_ctx.firm_count == 0 && m_tool_bar)
        HideToolButton(m_tool_bar->CommandToIndex(335));
    // 2. The clock item's prompt.
    m_clock_prompt = LoadResString(kClockItem);
    // 3. The clock item as the option has it.
    m_settings->OptionMenuTime = m_settings->OptionMenuTime ? 0 : 1;
    OnMenuTime();
    if (!m_ctx.variant) ShapeFuturesMenu(bar);
    // 7. The user's name as the option has it.
    m_settings->OptionMenuNameDiler = m_settings->OptionMenuNameDiler ? 0 : 1;
    OnMenuNameDiler();
    // 10. The icons: the 8-bit bitmap at 256 colours or fewer.
    const int depth = m_ctx.color_depth ? m_ctx.color_depth() : GetColorDepth();
    const bool few_colours = depth > 0 && depth <= 8;
    const auto png = LoadResBitmap(few_colours ? 130 : 132);
    QImage bitmap;
    if (!png.empty()) bitmap.loadFromData(png.data(), static_cast<int>(png.size()), "PNG");
    const std::vector<int>* icons = m_ctx.variant ? m_ctx.variant->MenuIconCommands() : nullptr;
    SetMenuIcons(bar, bitmap, few_colours ? QColor(0xC0, 0xC0, 0xC0) : QColor(0xFF, 0x00, 0xFF),
                 icons ? *icons : kIconCommands);
}

void CMainFrame::ShapeFuturesMenu(QMenuBar* bar) {
    const auto remove = [bar](std::initializer_list<int> ids) {
        for (int id : ids)
            if (FindMenuCommand(bar, id)) RemoveMenuCommand(bar, id);
    };
    const auto hide_button = [this](int index) { HideToolButton(index); };
    const size_t dealers = m_ctx.dealer_rows ? m_ctx.dealer_rows() : 0;
    const size_t rfs = m_ctx.rf_rows ? m_ctx.rf_rows() : 0;
    const auto several_firms = [&] { return dealers > 1 || rfs != 0; };
    // 4. The market maker's window.
    if ((m_ctx.user_rights & 1u) == 0) remove({332});
    // 5. The firms' limits need more than one firm.
    if (!several_firms()) remove({326});
    // 6. A client login; a firm without an exchange code.
    if (m_ctx.client_login)
        remove({328, 359, 358, 354, 350, 349, 377, 376, 313, 312});
    else if (m_ctx.user_exchange_code.empty())
        remove({350, 349, 377, 376});
    // 8. The firm's rights or the choice of firm.
    if (several_firms())
        remove({313});
    else if (dealers != 0)
        remove({312});
    // 9. A user without firms keeps nothing of trading.
    try {
        if (m_ctx.firm_count == 0) {
            remove({320, 319, 343, 307, 321, 318, 310, 309, 311, 308});
            RemoveFirstPopupSeparators(bar);
            remove({347, 346, 349, 376, 339, 378, 353, 388, 405, 313, 335,
                    322, 404, 330, 328, 359, 358, 342, 350, 377, 354});
            if (m_tool_bar) {
                for (int id : {320, 319, 343, 307, 335, 339})
                    hide_button(m_tool_bar->CommandToIndex(static_cast<uint32_t>(id)));
                for (int index : {1, 3, 5, 7, 11, 15}) hide_button(index);
            }
        } else if (m_ctx.firm_count == 1) {
            remove({322});
        }
    } catch (...) {
        ProtocolMessageBox("CMainFrame::ResetMenu(). SAVE_REMOVE_MENU(). CException");
    }
}

void CMainFrame::HideToolButton(int index) {
    if (m_tool_bar && index >= 0 && index < m_tool_bar->GetCount())
        m_tool_bar->SetButtonStyle(index, m_tool_bar->GetButtonStyle(index) | kHiddenStyle);
}

void CMainFrame::ReloadMenu() {
    m_clock_timer.stop();
    BuildMenu();
    ResetMenu();
    m_clock_timer.start();
}

void CMainFrame::OnMenuTime() {
    m_terminal_settings->OnMenuTime();
}

void CMainFrame::OnMenuNameDiler() {
    m_terminal_settings->OnMenuNameDiler();
}

void CMainFrame::ShowMenuTime(bool show) {
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar) return;
    if (show) {
        // Left of the user's name, and only beside it.
        QAction* name = nullptr;
        for (QAction* a : bar->actions())
            if (a->data().toInt() == kNameItem) name = a;
        if (!name) return;
        if (!m_clock_item) {
            m_clock_item = new QAction(Blanks(), this);
            m_clock_item->setData(kClockItem);
            m_clock_item->setEnabled(false);
        }
        m_clock_item->setStatusTip(QString::fromStdString(m_clock_prompt));
        if (!bar->actions().contains(m_clock_item)) bar->insertAction(name, m_clock_item);
        OnClockTick();
    } else if (m_clock_item) {
        bar->removeAction(m_clock_item);
    }
    bar->update();
}

void CMainFrame::ShowMenuNameDiler(bool show) {
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar) return;
    if (show) {
        if (!m_name_item) {
            m_name_item = new QAction(this);
            m_name_item->setData(kNameItem);
            m_name_item->setEnabled(false);
        }
        m_name_item->setText(Blanks() + QString::fromStdString(m_ctx.user_exchange_code) + " " +
                             QString::fromStdString(m_ctx.user_name));
        if (!bar->actions().contains(m_name_item)) bar->addAction(m_name_item);
    } else if (m_name_item) {
        bar->removeAction(m_name_item);
    }
    bar->update();
}
