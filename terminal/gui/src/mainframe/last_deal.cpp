#include "last_deal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <cstdio>
#include <ctime>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/settings_io.h"
#include "base/stores/fut_info_store.h"
#include "base/trade/trade_doc.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/row.h"
#include "ext/schemes/fut_info.h"
#include "ext/scoped_lock.h"
#include "gui/ansi_text.h"
#include "gui/combo_fillers.h"
#include "gui/window_helpers.h"
#include "main_frame.h"

namespace {

constexpr int kVcbTextLimit = 25;
// The height a corrected bottom gets below the top.
constexpr int kDefaultHeight = 75;
constexpr int kTopWhenBelow = 16;

// The dialog's base units in its font: the average width of the Latin
// letters and the line height.
QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    return {std::max(1, width), std::max(1, metrics.height())};
}

// Whether an underlying asset of that code is in the reference data.
bool IsAsset(CZvFutInfoDataStream* store, const std::string& code) {
    if (!store || code.empty()) return false;
    namespace t = ext::schemes::fut_info;
    ext::scoped_lock lock(store->GetLock());
    for (const auto& row : store->Contracts())
        if (ext::ReadField(row->data(), t::fut_vcb::code_vcb) == code) return true;
    return false;
}

}  // namespace

// --- The deal-codes source ------------------------------------------------------

void CDealCodesSource::SetClients(std::vector<Client> clients) {
    m_items.clear();
    m_items.push_back(LoadResString(1433));
    if (clients.size() > 1) m_items.push_back(LoadResString(1432));
    for (const Client& c : clients) m_items.push_back(c.code + " " + c.name);
}

std::string CDealCodesSource::GetText(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    return m_items[static_cast<size_t>(index)];
}

// --- The strip --------------------------------------------------------------------

CLastDeal::CLastDeal(CMainFrame* frame, CLastDealContext context)
    : QDialog(frame, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_frame(frame),
      m_ctx(std::move(context)) {
    setObjectName(QStringLiteral("CLastDeal"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);
    setSizeGripEnabled(false);
}

CLastDeal::~CLastDeal() = default;

bool CLastDeal::Create() {
    try {
        QFont font(QStringLiteral("MS Sans Serif"), 8);
        setFont(font);
        const QSize base = DialogBaseUnits(font);
        const int width = kWidthUnits * base.width() / 4;
        const int height = kHeightUnits * base.height() / 8;
        resize(width, height);

        // 1. The combos: the client filter bound to the deal codes, the
        // asset filter below it.
        m_client = new QorControls::CQorComboBoxDataBind(this);
        m_client->setObjectName(QStringLiteral("combo_%1").arg(kClientCombo));
        m_client->setProperty("controlId", kClientCombo);
        m_client->SetSource(m_ctx.deal_codes);
        m_vcb = new QorControls::CQorComboBox(this);
        m_vcb->setObjectName(QStringLiteral("combo_%1").arg(kVcbCombo));
        m_vcb->setProperty("controlId", kVcbCombo);
        m_vcb->setEditable(true);
        const int row = height / 2;
        m_client->setGeometry(0, 0, width, row);
        m_vcb->setGeometry(0, row, width, height - row);

        // 2. The client filter remembered for the firm, else the first item.
        const std::string firm = m_frame ? m_frame->Context().firm_code : std::string();
        const std::string remembered =
            m_ctx.load_selection ? m_ctx.load_selection(kSelectionKey, firm) : std::string();
        const int found = remembered.empty() ? -1 : m_client->FindExact(0, remembered.c_str());
        m_client->SelectSourceItem(found >= 0 ? found : 0);

        // 3. The assets with the first item chosen; the filters applied.
        FillVcbCombo(m_vcb, m_ctx.fut_info, combo_flags::kFirstItem, std::string());
        m_vcb->setCurrentIndex(0);
        connect(m_client, &QorControls::CQorComboBoxDataBind::SelChange, this,
                [this](int) { OnSelchangeClient(); });
        connect(m_vcb, &QComboBox::activated, this, [this](int) { OnSelchangeCodeVcb(); });
        OnSelchangeCodeVcb();

        // 4. The placement, inside the work area of the frame's monitor.
        int32_t rect[4] = {342, 23, 640, 79};
        if (m_frame) m_frame->TerminalSettings().ReadSizePosLastDeal(rect);
        UpdateMonitorWorkArea();
        const WorkAreaRect area = g_rcMonitorWorkArea;
        if (area.right > area.left && area.bottom > area.top)
            CorrectPlacement(rect, area.left, area.top, area.right, area.bottom);
        setGeometry(rect[0], rect[1], std::max(1, rect[2] - rect[0]),
                    std::max(1, rect[3] - rect[1]));
        show();

        // 5. The prompt in the frame's first status pane.
        ShowPrompt();
        return true;
    } catch (...) {
        ProtocolMessageBox("CLastDeal::OnInitDialog(). Exception");
        return false;
    }
}

void CLastDeal::CorrectPlacement(int32_t rect[4], int32_t area_left, int32_t /*area_top*/,
                                 int32_t area_right, int32_t area_bottom) {
    int32_t& left = rect[0];
    int32_t& top = rect[1];
    int32_t& right = rect[2];
    int32_t& bottom = rect[3];
    // A strip right of the area comes back at two thirds of its width.
    if (left > area_right) left = area_left + (area_right - area_left) * 2 / 3;
    if (top > area_bottom) top = kTopWhenBelow;
    if (right > area_right) right = area_right;
    if (bottom > area_bottom) bottom = top + kDefaultHeight;
}

void CLastDeal::OnSelchangeClient() {
    try {
        const std::string text = m_client ? m_client->GetSelectedText() : std::string();
        const std::string firm = m_frame ? m_frame->Context().firm_code : std::string();
        if (m_ctx.save_selection) m_ctx.save_selection(kSelectionKey, firm, text);
        std::string filter;
        if (text == LoadResString(1433))
            filter.clear();
        else if (text == LoadResString(1432))
            filter = "%%%";
        else
            filter = text.substr(0, 3);
        SetLine(" ");
        if (m_ctx.trade_doc) m_ctx.trade_doc->SetLastDealFilterInvestorCode(filter);
        NewDeal();
    } catch (...) {
        ProtocolMessageBox("CLastDeal::OnSelchangeClient(). Exception");
    }
}

void CLastDeal::OnSelchangeCodeVcb() {
    try {
        const std::string text =
            ToAnsi(m_vcb ? m_vcb->currentText().left(kVcbTextLimit) : QString());
        if (m_frame) m_frame->Settings().LastDealCodeVcb = text;
        const size_t blank = text.find(' ');
        const std::string code = blank == std::string::npos ? std::string() : text.substr(0, blank);
        const std::string filter = IsAsset(m_ctx.fut_info, code) ? code : std::string();
        if (m_ctx.trade_doc) m_ctx.trade_doc->SetLastDealFilterVCBCode(filter);
        OnSelchangeClient();
    } catch (...) {
        ProtocolMessageBox("CLastDeal::OnSelchangeCodeVcb(). Exception");
    }
}

void CLastDeal::NewDeal() {
    if (!m_ctx.trade_doc) return;
    try {
        const CTradeDoc::deal_ref deal = m_ctx.trade_doc->GetLastDeal();
        if (!deal) {
            SetLine("");
            return;
        }
        std::string name, price;
        if (m_ctx.instruments) {
            if (const auto instrument = m_ctx.instruments->GetInstrument(deal->isin_id)) {
                name = g_bFullIsin.load() ? instrument->isin : instrument->short_isin;
                price = instrument->FormatPrice(deal->price, deal->kind == "N");
            }
        }
        int hour = -1, minute = -1, second = -1;
        const std::time_t moment = static_cast<std::time_t>(deal->moment);
        std::tm local{};
        if (localtime_r(&moment, &local)) {
            hour = local.tm_hour;
            minute = local.tm_min;
            second = local.tm_sec;
        }
        char line[512];
        std::snprintf(line, sizeof line, "%s, %s, %d, %s, %s, %02d:%02d:%02d, %s", name.c_str(),
                      price.c_str(), deal->amount, deal->buyer_client.c_str(),
                      deal->seller_client.c_str(), hour, minute, second, deal->kind.c_str());
        SetLine(line);
        QApplication::alert(this);
        if (m_frame)
            PlayEventSound(m_frame->Settings().OptionBeepNewDeal,
                           m_frame->Settings().PathToSoundNewDeal);
    } catch (...) {
        ProtocolMessageBox("CLastDeal::NewDeal(). Exception");
    }
}

std::string CLastDeal::Line() const {
    return ToAnsi(windowTitle());
}

void CLastDeal::SetLine(const std::string& line) {
    setWindowTitle(FromAnsi(line));
}

void CLastDeal::ShowPrompt() {
    if (m_frame) m_frame->SetStatusText(LoadResString(233));
}

void CLastDeal::reject() {
    // The frame switches the option off and destroys the strip.
    if (m_frame && !m_closing) {
        m_closing = true;
        m_frame->OnLastDeal();
    }
}

void CLastDeal::closeEvent(QCloseEvent* e) {
    try {
        e->ignore();
        reject();
    } catch (...) {
        ProtocolMessageBox("CLastDeal::OnClose(). Exception");
    }
}

void CLastDeal::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    const int width = e->size().width();
    for (QComboBox* combo : {static_cast<QComboBox*>(m_client), static_cast<QComboBox*>(m_vcb)})
        if (combo) combo->setGeometry(combo->x(), combo->y(), width, combo->height());
}

void CLastDeal::focusInEvent(QFocusEvent* e) {
    QDialog::focusInEvent(e);
    ShowPrompt();
}

void CLastDeal::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) ShowPrompt();
}
