/*
 * Shows one options contract and one of its series on a read-only card, driven by two combos. The
 * constructor builds and connects the widgets, then fills the contract list and runs the contract
 * handler. That handler writes the contract's fields, refills the series list and runs the series
 * handler, so control goes from contract to series to field texts. The edits sit in a map by
 * control id; the same id names the widget and selects its label text. Rows of the store are read
 * under its lock, which is released before a look-up by id or code begins.
 */
#include "opt_contract_dlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "gui/ansi_text.h"
#include "gui/busy_wait.h"
#include "gui/combo_fillers.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "vireza/opt_contract_texts.h"
#include "vireza/opt_order_entry.h"

namespace vireza {

namespace {

namespace os = ext::schemes::opt_sess_contents;
using QorControls::CQorButton;
using QorControls::CQorComboBox;
using QorControls::CQorEdit;

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CContract::IDD, control));
}

// Id 0 means that there is nothing to show, so the resources are not asked and the field becomes
// empty.
std::string StringOf(uint32_t id) {
    return id == 0 ? std::string() : LoadResString(id);
}

// The fields, two to a row; each label's text is the dialog text of its
// field's id.
constexpr int kContractFields[] = {CContract::kExecType, CContract::kUnit, CContract::kTradeForm};
// The order here is the order on the card, left to right and then down: 20 fields fill ten rows.
// An id gets its edit by being listed here or in kContractFields; SetField passes over an id that
// has none, without a message.
constexpr int kSeriesFields[] = {CContract::kName,          CContract::kExchPay,
                                 CContract::kSettlement,    CContract::kOptionType,
                                 CContract::kOptionStyle,   CContract::kStrike,
                                 CContract::kCentralStrike, CContract::kUnderlyingQuote,
                                 CContract::kVolume,        CContract::kLastDay,
                                 CContract::kExecBegin,     CContract::kExecEnd,
                                 CContract::kLastQuote,     CContract::kStep,
                                 CContract::kStepPrice,     CContract::kSyntheticMargin,
                                 CContract::kBaseMargin,    CContract::kBuyMargin,
                                 CContract::kLowerLimit,    CContract::kUpperLimit};

// Without an application object both pointers stay null. The card still opens then, with empty
// lists and the texts of an empty record.
OptContractSources AppSources() {
    OptContractSources sources;
    if (CTradeApp* app = CTradeApp::Instance()) {
        sources.options = app->OptSessContents();
        sources.instruments = app->Settings().instruments;
    }
    return sources;
}

}  // namespace

CContract::CContract(int32_t isin_id, QWidget* parent) : CContract(isin_id, AppSources(), parent) {}

CContract::CContract(int32_t isin_id, OptContractSources sources, QWidget* parent)
    : QDialog(parent), m_sources(sources), m_isin_id(isin_id) {
    setObjectName(QStringLiteral("COptContract"));
    setWindowTitle(DialogText(0));
    // The label's text comes from the resources by the id of the field it belongs to, so one id
    // serves both widgets. The "label" prefix keeps the two object names apart.
    const auto label = [&](int id) {
        auto* l = new QorControls::CQorStatic(DialogText(id), this);
        l->setObjectName(QStringLiteral("label%1").arg(id));
        return l;
    };
    const auto edit = [&](int id) {
        auto* e = new CQorEdit(this);
        e->setObjectName(QString::number(id));
        e->setReadOnly(true);
        m_edits[id] = e;
        return e;
    };
    const auto combo = [&](int id) {
        auto* c = new CQorComboBox(this);
        c->setObjectName(QString::number(id));
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        return c;
    };
    m_contract = combo(kContractCombo);
    m_series = combo(kSeriesCombo);
    m_scalped = new CQorButton(2, DialogText(kScalpedCheck), this);  // a check box
    m_scalped->setObjectName(QString::number(kScalpedCheck));
    // It only shows the contract's flag.
    m_scalped->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_scalped->setFocusPolicy(Qt::NoFocus);
    auto* exit = new CQorButton(0, DialogText(kExit), this);
    exit->setObjectName(QString::number(kExit));
    connect(exit, &QAbstractButton::clicked, this, &CContract::reject);

    auto* grid = new QGridLayout;
    int row = 0;
    // Puts a label and its edit in columns 0 and 1, the next pair in 2 and 3, then begins a new
    // row. An odd count leaves a half-filled row, which the last step closes: the three contract
    // fields take two rows, and the check box after them starts on a third.
    const auto add_pairs = [&](const auto& fields) {
        int column = 0;
        for (const int id : fields) {
            grid->addWidget(label(id), row, column);
            grid->addWidget(edit(id), row, column + 1);
            column = column == 0 ? 2 : 0;
            if (column == 0) ++row;
        }
        if (column != 0) ++row;
    };
    grid->addWidget(label(kContractCombo), row, 0);
    grid->addWidget(m_contract, row++, 1, 1, 3);
    add_pairs(kContractFields);
    grid->addWidget(m_scalped, row++, 1, 1, 3);
    grid->addWidget(label(kSeriesCombo), row, 0);
    grid->addWidget(m_series, row++, 1);
    add_pairs(kSeriesFields);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // `activated` comes from the user's choice and not from setCurrentIndex, so filling the lists
    // in code does not run the handlers. That is why OnInitDialog and OnContractChanged call the
    // next handler themselves.
    connect(m_contract, &QComboBox::activated, this, [this] { OnContractChanged(); });
    connect(m_series, &QComboBox::activated, this, [this] { OnSeriesChanged(); });
    OnInitDialog();
}

// Finds the contract code of the option given by id, lists the contracts with that code selected,
// and starts the chain of handlers. m_isin_id must still hold the id at that point, because
// FillSeriesCombo uses it to select the series.
void CContract::OnInitDialog() {
    WaitCursor cursor;
    std::string selected;
    std::vector<std::pair<QString, QString>> contracts;  // code, name
    if (CZvOptSessContentsDataStream* store = m_sources.options) {
        selected = store->GetRecord(m_isin_id)->code_vcb;
        ext::scoped_lock lock(store->GetLock());
        // The texts are copied out, so the combo is measured and filled after the lock has been
        // released.
        for (const auto& row : store->Contracts())
            contracts.emplace_back(FromAnsi(ext::ReadField(row->data(), os::opt_vcb::code_vcb)),
                                   FromAnsi(ext::ReadField(row->data(), os::opt_vcb::name)));
    }
    // The widest code has to be known before the first item is added, since each code is padded to
    // that width in front of its name.
    const QFontMetrics metrics(m_contract->font());
    int widest = 0;
    for (const auto& contract : contracts)
        widest = std::max(widest, metrics.horizontalAdvance(contract.first));
    int index = -1;
    for (const auto& [code, name] : contracts) {
        m_contract->addItem(PadToWidth(code, widest, metrics, 0) + QLatin1Char(' ') + name, code);
        if (code.toStdString() == selected) index = m_contract->count() - 1;
    }
    m_contract->setCurrentIndex(index >= 0 ? index : (m_contract->count() > 0 ? 0 : -1));
    // An exception while the font is applied is reported and goes no further; the card is filled
    // and opened all the same.
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CContract::GetAdditionalProperties(). Exception");
    }
    OnContractChanged();
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(IDD));
}

void CContract::SetField(int id, const std::string& text) {
    if (const auto it = m_edits.find(id); it != m_edits.end()) it->second->setText(FromAnsi(text));
}

QString CContract::FieldText(int id) const {
    const auto it = m_edits.find(id);
    return it != m_edits.end() ? it->second->text() : QString();
}

bool CContract::FeeScalped() const {
    return m_scalped->GetCheck() != 0;
}

// Takes the contract from the list, shows its fields and refills the series combo. An empty
// contract list is no special case: index 0 has an empty text, and the fields come from a null
// row.
void CContract::OnContractChanged() {
    const int index = std::max(m_contract->currentIndex(), 0);
    // An item is the code, its padding, a space and the name, so the code is what stands before
    // the first space: "AB   Name" gives "AB".
    const QString entry = m_contract->itemText(index);
    const std::string code = entry.left(entry.indexOf(QLatin1Char(' '))).toStdString();
    OptContractTexts texts;
    if (CZvOptSessContentsDataStream* store = m_sources.options) {
        ext::scoped_lock lock(store->GetLock());
        const auto& rows = store->Contracts();
        // The fall-back by index works because OnInitDialog adds one item per row in the order of
        // Contracts() and skips none. A new filter or sort there would have to change this too.
        const void* found = nullptr;
        for (const auto& row : rows)
            if (ext::ReadField(row->data(), os::opt_vcb::code_vcb) == code) {
                found = row->data();
                break;
            }
        // Not found by its code: the row at the list's index.
        if (!found && index < static_cast<int>(rows.size()))
            found = rows[static_cast<size_t>(index)]->data();
        texts = MakeOptContractTexts(found);
    }
    m_code = texts.code;
    SetField(kExecType, StringOf(texts.exec_type));
    SetField(kUnit, texts.unit);
    SetField(kTradeForm, StringOf(texts.trade_form));
    m_scalped->SetCheck(texts.fee_scalped ? 1 : 0);
    FillSeriesCombo(m_code);
    // Cleared after FillSeriesCombo has used it. If it were kept, going back to the first contract
    // would select the original series again instead of the first in the list.
    m_isin_id = 0;
    OnSeriesChanged();
}

// Lists the options of one contract by code, with the isin_id as each item's data. The option with
// m_isin_id is selected if it is among them, else the first one; without options the combo has no
// selection.
void CContract::FillSeriesCombo(const std::string& contract) {
    m_series->clear();
    std::vector<std::pair<std::string, int32_t>> shown;  // code, isin_id
    if (CZvOptSessContentsDataStream* store = m_sources.options) {
        // Read once, so that all items show the same form of the code even if the flag changes
        // during the loop.
        const bool full = g_bFullIsin.load();
        ext::scoped_lock lock(store->GetLock());
        for (const auto& r : store->Options())
            if (r->code_vcb == contract)
                shown.emplace_back(full ? r->isin : r->short_isin, r->isin_id);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [code, id] : shown) m_series->addItem(FromAnsi(code), id);
    const int at = m_series->findData(m_isin_id);
    m_series->setCurrentIndex(at >= 0 ? at : (m_series->count() > 0 ? 0 : -1));
}

// Finds the series by the combo's text, cut to 25 characters, and not by the id in the item's
// data. The look-up therefore has to understand the full and the short code, as either may be
// shown.
void CContract::OnSeriesChanged() {
    const std::string code = m_series->currentText().left(25).toStdString();
    optstore::record_ref series = m_sources.options
                                      ? FindInstrumentByCode(*m_sources.options, code)
                                      : optstore::record_ref(new OptSessContentsRecord(nullptr));
    // The central strike asks the store, which takes its own lock.
    const OptSeriesTexts t = MakeOptSeriesTexts(*series, series->GetSeriesStrike());
    SetField(kName, t.name);
    SetField(kExchPay, t.exch_pay);
    SetField(kSettlement, StringOf(t.settlement));
    SetField(kOptionType, StringOf(t.option_type));
    SetField(kOptionStyle, StringOf(t.option_style));
    SetField(kStrike, t.strike);
    SetField(kCentralStrike, t.central);
    std::string quote;
    if (m_sources.instruments) {
        // The option's fut_isin_id leads to its underlying, and the quote is written in the
        // underlying's own price format. Without an instrument source the field is cleared, so no
        // quote of the series shown before remains.
        const auto underlying = m_sources.instruments->GetInstrument(series->fut_isin_id);
        quote = underlying->FormatPrice(underlying->old_kotir, false);
    }
    SetField(kUnderlyingQuote, quote);
    SetField(kVolume, t.volume);
    SetField(kLastDay, t.last_day);
    SetField(kExecBegin, t.exec_begin);
    SetField(kExecEnd, t.exec_end);
    SetField(kLastQuote, t.last_quote);
    SetField(kStep, t.step);
    SetField(kStepPrice, t.step_price);
    SetField(kSyntheticMargin, t.synthetic_margin);
    SetField(kBaseMargin, t.base_margin);
    SetField(kBuyMargin, t.buy_margin);
    SetField(kLowerLimit, t.lower_limit);
    SetField(kUpperLimit, t.upper_limit);
}

// Escape and the exit button both end here. The base class closes the dialog first, and only then
// are the keys dropped, so that they do not reach the window below.
void CContract::reject() {
    QDialog::reject();
    DropKeysAfterDialog();
}

void ShowOptContractSpecification(int32_t isin_id, QWidget* parent) {
    CContract dialog(isin_id, parent);
    dialog.DoModal();
}

}  // namespace vireza
