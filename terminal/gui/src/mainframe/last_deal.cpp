/*
 * Shows the newest deal that passes two filters, client and asset, as one line in a strip on the
 * frame's top band. Create builds the combos, restores the client choice and applies both filters.
 * A change of asset runs through OnSelchangeCodeVcb into OnSelchangeClient, and a change of client
 * starts at the latter; both end in NewDeal, which fetches the deal from the trade document and
 * writes the line. The filters live in that document, so they must be set before the deal is asked
 * for. Functions in the context can replace the built-in filling, filtering and formatting.
 */
#include "last_deal.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QToolBar>
#include <algorithm>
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

// Text in the asset combo counts only up to this many characters, for the stored setting as well
// as for the filter.
constexpr int kVcbTextLimit = 25;
// The room around and between the strip's parts.
constexpr int kMargin = 2;

// A combo box of the strip: `kComboChars` wide.
void ShapeCombo(QComboBox* combo) {
    // The width follows a set number of characters and not the items, so refilling a combo does
    // not move the rest of the strip.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(CLastDeal::kComboChars);
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Its list as wide as its widest item.
void FitListToItems(QComboBox* combo) {
    int widest = 0;
    const QFontMetrics metrics(combo->font());
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    // Four average characters are added to the widest text. An empty list still gets that much.
    combo->view()->setMinimumWidth(widest + 4 * metrics.averageCharWidth());
}

// Whether an underlying asset of that code is in the reference data.
bool IsAsset(CZvFutInfoDataStream* store, const std::string& code) {
    if (!store || code.empty()) return false;
    namespace t = ext::schemes::fut_info;
    // Held for the whole scan, because the rows are read in place in the store.
    ext::scoped_lock lock(store->GetLock());
    for (const auto& row : store->Contracts())
        if (ext::ReadField(row->data(), t::fut_vcb::code_vcb) == code) return true;
    return false;
}

}  // namespace

// --- The deal-codes source ------------------------------------------------------

void CDealCodesSource::SetClients(std::vector<Client> clients) {
    // The list starts with one or two fixed items, so a list position is not a client number:
    // three clients make five items, but one client makes two, as the second fixed item needs more
    // than one client.
    m_items.clear();
    m_items.push_back(LoadResString(1433));
    if (clients.size() > 1) m_items.push_back(LoadResString(1432));
    // The code must come first, since OnSelchangeClient cuts its filter from the start of this
    // text.
    for (const Client& c : clients) m_items.push_back(c.code + " " + c.name);
}

std::string CDealCodesSource::GetText(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    return m_items[static_cast<size_t>(index)];
}

// --- The strip --------------------------------------------------------------------

CLastDeal::CLastDeal(CMainFrame* frame, CLastDealContext context)
    : QFrame(frame), m_frame(frame), m_ctx(std::move(context)) {
    setObjectName(QStringLiteral("CLastDeal"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

CLastDeal::~CLastDeal() = default;

// Returns false after an exception, which has by then gone to the protocol. Child widgets made
// before it stay with the strip.
bool CLastDeal::Create() {
    try {
        // 1. The combos: the client filter bound to the deal codes, the
        // asset filter beside it, then the deal line.
        m_client = new QorControls::CQorComboBoxDataBind(this);
        m_client->setObjectName(QStringLiteral("combo_%1").arg(m_ctx.client_combo_id));
        m_client->setProperty("controlId", m_ctx.client_combo_id);
        m_client->SetSource(m_ctx.deal_codes);
        m_vcb = new QorControls::CQorComboBox(this);
        m_vcb->setObjectName(QStringLiteral("combo_%1").arg(m_ctx.filter_combo_id));
        m_vcb->setProperty("controlId", m_ctx.filter_combo_id);
        m_vcb->setEditable(true);
        m_line = new QLabel(this);
        m_line->setObjectName(QStringLiteral("line"));
        m_line->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        m_line->setTextFormat(Qt::PlainText);
        m_line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kMargin, 0, kMargin, 0);
        row->setSpacing(kMargin * 2);
        for (QComboBox* combo : {static_cast<QComboBox*>(m_client), static_cast<QComboBox*>(m_vcb)}) {
            ShapeCombo(combo);
            combo->installEventFilter(this);
            row->addWidget(combo);
        }
        row->addWidget(m_line, 1);

        // 2. The client filter remembered for the firm, else the first item.
        const std::string firm = m_frame ? m_frame->Context().firm_code : std::string();
        const std::string remembered =
            m_ctx.load_selection ? m_ctx.load_selection(kSelectionKey, firm) : std::string();
        const int found = remembered.empty() ? -1 : m_client->FindExact(0, remembered.c_str());
        // A remembered client that is no longer listed falls back to the first item, as does
        // having none remembered.
        m_client->SelectSourceItem(found >= 0 ? found : 0);

        // 3. The assets with the first item chosen; the filters applied.
        FillFilter();
        FitListToItems(m_client);
        FitListToItems(m_vcb);
        // Connected after the first selection, so the handlers do not run while the strip is half
        // set up.
        connect(m_client, &QorControls::CQorComboBoxDataBind::SelChange, this,
                [this](int) { OnSelchangeClient(); });
        connect(m_vcb, &QComboBox::activated, this, [this](int) { OnSelchangeCodeVcb(); });
        // This one call applies both filters, as it goes on to OnSelchangeClient, and fills the
        // line if there is a deal.
        OnSelchangeCodeVcb();

        // 4. Its place: the frame's top band, after what the band carries.
        if (m_frame && m_frame->TopBar())
            m_band = m_frame->TopBar()->addWidget(this);
        show();
        // Must follow adding the strip to the band, because the shift is measured from where the
        // band put it.
        PlaceFromSaved();

        // 5. The prompt in the frame's first status pane.
        ShowPrompt();
        return true;
    } catch (...) {
        ProtocolMessageBox("CLastDeal::OnInitDialog(). Exception");
        return false;
    }
}

void CLastDeal::OnSelchangeClient() {
    try {
        const std::string text = m_client ? m_client->GetSelectedText() : std::string();
        const std::string firm = m_frame ? m_frame->Context().firm_code : std::string();
        // Stored per firm. This also runs after a change of asset, which then stores the same
        // client again.
        if (m_ctx.save_selection) m_ctx.save_selection(kSelectionKey, firm, text);
        std::string filter;
        // The two fixed items are known by their text, so these must be the same strings
        // SetClients used. The first gives an empty filter and the second "%%%". A client item
        // gives its first three characters: "ABC12 Name" becomes "ABC".
        if (text == LoadResString(1433))
            filter.clear();
        else if (text == LoadResString(1432))
            filter = "%%%";
        else
            filter = text.substr(0, 3);
        // Blanked first, so that a deal of the former filter does not stay when there is no trade
        // document.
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
        // The code is what stands before the first blank: "ABC Name" gives "ABC", and text without
        // a blank gives none. It matters only when the context has no filter function, which would
        // get the whole text instead.
        const std::string code = blank == std::string::npos ? std::string() : text.substr(0, blank);
        const std::string filter = m_ctx.filter_code               ? m_ctx.filter_code(text)
                                   : IsAsset(m_ctx.fut_info, code) ? code
                                                                   : std::string();
        if (m_ctx.trade_doc) m_ctx.trade_doc->SetLastDealFilterVCBCode(filter);
        // The asset filter is already in the document here; this adds the client filter and then
        // shows the deal that fits both.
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
        // The newest deal is shown: the document's flag is cleared.
        m_ctx.trade_doc->ClearLastDealChanged();
        // A formatter from the context makes the whole line, so the instrument lookup and the time
        // below are skipped.
        if (m_ctx.line) {
            SetLine(m_ctx.line(*deal));
            Announce();
            return;
        }
        std::string name, price;
        // Without the instrument, name and price stay empty but the line is still shown with its
        // other fields.
        if (m_ctx.instruments) {
            if (const auto instrument = m_ctx.instruments->GetInstrument(deal->isin_id)) {
                name = g_bFullIsin.load() ? instrument->isin : instrument->short_isin;
                price = instrument->FormatPrice(deal->price, deal->kind == "N");
            }
        }
        // These stay at -1 when the time cannot be converted, which prints as "-1:-1:-1".
        int hour = -1, minute = -1, second = -1;
        const std::time_t moment = static_cast<std::time_t>(deal->moment);
        std::tm local{};
        if (localtime_r(&moment, &local)) {
            hour = local.tm_hour;
            minute = local.tm_min;
            second = local.tm_sec;
        }
        char line[512];
        // Longer text is cut at 511 characters and still ends with a zero.
        std::snprintf(line, sizeof line, "%s, %s, %d, %s, %s, %02d:%02d:%02d, %s", name.c_str(),
                      price.c_str(), deal->amount, deal->buyer_client.c_str(),
                      deal->seller_client.c_str(), hour, minute, second, deal->kind.c_str());
        SetLine(line);
        Announce();
    } catch (...) {
        ProtocolMessageBox("CLastDeal::NewDeal(). Exception");
    }
}

void CLastDeal::Announce() {
    // Marks the top-level window that holds the strip; Qt does nothing when that window is already
    // active.
    QApplication::alert(window());
    if (m_frame)
        PlayEventSound(m_frame->Settings().OptionBeepNewDeal,
                       m_frame->Settings().PathToSoundNewDeal);
}

void CLastDeal::FillFilter() {
    if (!m_vcb) return;
    if (m_ctx.fill_filter)
        m_ctx.fill_filter(m_vcb);
    else
        FillVcbCombo(m_vcb, m_ctx.fut_info, combo_flags::kFirstItem, std::string());
    // Setting the index in code does not emit `activated`, so whoever calls FillFilter must run
    // OnSelchangeCodeVcb afterwards, as Create and RefillFilter do.
    m_vcb->setCurrentIndex(m_vcb->count() > 0 ? 0 : -1);
}

void CLastDeal::PlaceFromSaved() {
    if (!m_ctx.place || !m_frame || !layout()) return;
    // Preset values for the read. Only the first, the left edge, is used below.
    int32_t saved[4] = {342, 23, 640, 79};
    m_frame->TerminalSettings().ReadSizePosLastDeal(saved);
    const QScreen* screen = m_frame->screen();
    const QRect work = screen ? screen->availableGeometry() : QRect();
    const int left = m_ctx.place(saved[0], work);
    if (left == saved[0]) return;
    // The band has placed the strip: a leading space brings its combos to
    // the left edge chosen.
    if (m_frame->TopBar() && m_frame->TopBar()->layout()) m_frame->TopBar()->layout()->activate();
    // A strip that the band put at 420 and that should start at 500 gets a lead of 80, so a left
    // margin of 82. It can only move right: a smaller wanted edge gives 0.
    const int lead = std::max(0, left - mapToGlobal(QPoint(0, 0)).x());
    layout()->setContentsMargins(kMargin + lead, 0, kMargin, 0);
    updateGeometry();
    if (m_frame->TopBar() && m_frame->TopBar()->layout()) m_frame->TopBar()->layout()->activate();
    layout()->activate();
}

void CLastDeal::RefillFilter() {
    FillFilter();
    OnSelchangeCodeVcb();
}

std::string CLastDeal::Line() const {
    return m_line ? ToAnsi(m_line->text()) : std::string();
}

void CLastDeal::SetLine(const std::string& line) {
    if (!m_line) return;
    m_line->setText(FromAnsi(line));
    // The whole line shows: the band gives the strip at least this.
    m_line->setMinimumWidth(m_line->sizeHint().width());
    updateGeometry();
}

void CLastDeal::ShowPrompt() {
    if (m_frame) m_frame->SetStatusText(LoadResString(233));
}

void CLastDeal::reject() {
    // The frame switches the option off and destroys the strip.
    try {
        if (m_frame && !m_closing) {
            // Set before the call, so closing again while the frame is switching the strip off
            // does nothing. The strip may be gone afterwards, so nothing after the call may use
            // its members.
            m_closing = true;
            m_frame->OnLastDeal();
        }
    } catch (...) {
        ProtocolMessageBox("CLastDeal::OnClose(). Exception");
    }
}

void CLastDeal::keyPressEvent(QKeyEvent* e) {
    // Enter is ignored; Escape switches the strip off.
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Returning without the base class leaves the event accepted, so Enter does not travel on to
    // the parent window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    QFrame::keyPressEvent(e);
}

bool CLastDeal::eventFilter(QObject* watched, QEvent* e) {
    // A combo taking the focus shows the strip's prompt.
    if (e->type() == QEvent::FocusIn) ShowPrompt();
    // The event is only watched: the base class returns false and the combo still gets its focus.
    return QFrame::eventFilter(watched, e);
}
