/*
 * Builds the contract dialog in code and fills it by a chain of steps, each feeding the next: the
 * base futures choose the list of contracts, the contract chooses the terms and the deliverable
 * bonds, and the bond chooses the conversion factor. A user's choice in a combo enters the chain
 * at its own step and runs it to the end. Labels and edits are kept in maps by control id, so
 * filling code names fields by number. The only thing the dialog changes outside itself is the
 * contract's base bond, in OnUnderlyingAssetChanged.
 */
#include "contract_dlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "base/base_bond_table.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "gui/ansi_text.h"
#include "gui/busy_wait.h"
#include "gui/combo_fillers.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"

namespace {

namespace t = futinfo::t;
using QorControls::CQorButton;
using QorControls::CQorComboBox;
using QorControls::CQorEdit;

// Returned by reference so that SetContractSources can replace the contents; empty sources until
// then.
ContractSources& AppSources() {
    static ContractSources sources;
    return sources;
}

// Id 0 asks for the dialog's title, as the constructor does.
QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CContract::IDD, control));
}

// A string of the table; none for id 0.
std::string StringOf(uint32_t id) {
    return id == 0 ? std::string() : LoadResString(id);
}

// Where each field stands: its label and control, two to a row.
struct Field {
    int label;
    int control;
};
// 592, 614 and 616 stand in this block on screen but are filled from the contract, so
// kContractEdits lists them too. Only 590, 591 and 611 belong to the base futures.
constexpr Field kBaseFields[] = {
    {1321, 590}, {1322, 591}, {1323, 611}, {1324, 592}, {615, 614}, {617, 616},
};
constexpr Field kContractFields[] = {
    {1329, 598}, {613, 612},  {1331, 600}, {1336, 605}, {1337, 606}, {1340, 607},
    {1341, 608}, {1338, 609}, {1339, 610}, {1332, 601}, {1333, 602}, {1334, 603},
    {1335, 604}, {1344, 618}, {1345, 619}, {1346, 710}, {1347, 711},
};
// The fields a contract fills (all but the base futures' own).
constexpr int kContractEdits[] = {592, 614, 616, 598, 612, 600, 605, 606, 607, 608,
                                  609, 610, 601, 602, 603, 604, 618, 619, 710, 711};

}  // namespace

// A dialog copies the sources when it is made, so a call here reaches only dialogs made
// afterwards.
void SetContractSources(ContractSources sources) {
    AppSources() = std::move(sources);
}

CContract::CContract(int32_t isin_id, QWidget* parent) : CContract(isin_id, AppSources(), parent) {}

CContract::CContract(int32_t isin_id, ContractSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources)), m_isin_id(isin_id) {
    setObjectName(QStringLiteral("CContract"));
    setWindowTitle(DialogText(0));
    // The map entry is what Label finds later; a label made without it could not be enabled or
    // renamed by id.
    const auto label = [&](int id) {
        auto* l = new QorControls::CQorStatic(DialogText(id), this);
        l->setObjectName(QString::number(id));
        m_labels[id] = l;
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
    m_vcb = combo(kVcbCombo);
    m_isin = combo(kIsinCombo);
    m_bond = combo(kBondCombo);
    m_scalped = new CQorButton(2, DialogText(kScalpedCheck), this);  // a check box
    m_scalped->setObjectName(QString::number(kScalpedCheck));
    auto* exit = new CQorButton(0, DialogText(kExit), this);
    exit->setObjectName(QString::number(kExit));
    connect(exit, &QAbstractButton::clicked, this, &CContract::reject);

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(label(1320), row, 0);
    grid->addWidget(m_vcb, row++, 1, 1, 3);
    // Puts the fields in columns 0-1 and 2-3 and moves down after every second one. An odd count
    // leaves the last field alone in its row: the 17 contract fields fill eight rows and half of a
    // ninth, and the final step moves past it so that whatever follows starts on a fresh row.
    const auto add_pairs = [&](const auto& fields) {
        int column = 0;
        for (const Field& f : fields) {
            grid->addWidget(label(f.label), row, column);
            grid->addWidget(edit(f.control), row, column + 1);
            column = column == 0 ? 2 : 0;
            if (column == 0) ++row;
        }
        if (column != 0) ++row;
    };
    add_pairs(kBaseFields);
    grid->addWidget(m_scalped, row++, 1, 1, 3);
    grid->addWidget(label(1328), row, 0);
    grid->addWidget(m_isin, row++, 1);
    grid->addWidget(label(1342), row, 0);
    grid->addWidget(m_bond, row++, 1, 1, 3);
    add_pairs(kContractFields);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // The activated signal comes only from the user's choice, not from setCurrentIndex or a
    // refill, so filling a combo in code does not start these handlers; the code calls them itself
    // where it needs them.
    connect(m_vcb, &QComboBox::activated, this, [this] { OnBaseFuturesChanged(); });
    connect(m_isin, &QComboBox::activated, this, [this] { OnContractChanged(); });
    connect(m_bond, &QComboBox::activated, this, [this] { OnUnderlyingAssetChanged(); });
    // Comes last because it fills the widgets and looks them up in the maps built above.
    OnInitDialog();
}

// Turns the instrument id into the code of its base futures, selects that in the first combo and
// runs the chain from there. Without an instrument store the code stays empty and the instrument
// counts as unknown.
void CContract::OnInitDialog() {
    WaitCursor cursor;
    std::string code;
    if (m_sources.instruments) {
        const auto instrument = m_sources.instruments->GetInstrument(m_isin_id);
        code = instrument->code_vcb;
        // An id the store does not know is recognised by a record whose isin_id is 0.
        m_unknown_instrument = instrument->isin_id == 0;
    } else {
        m_unknown_instrument = true;
    }
    // The combo must be filled before OnBaseFuturesChanged, which reads its current entry.
    FillVcbCombo(m_vcb, m_sources.fut_info, 0, code);
    GetAdditionalProperties();
    OnBaseFuturesChanged();
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(IDD));
}

void CContract::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        // A failure to apply the font is reported and the dialog goes on opening.
        ProtocolMessageBox("CContract::GetAdditionalProperties(). Exception");
    }
}

// Null for an id that has no edit. SetField accepts that, but the places that use the result
// directly rely on their ids being in the field tables above.
CQorEdit* CContract::Edit(int id) const {
    const auto it = m_edits.find(id);
    return it != m_edits.end() ? it->second : nullptr;
}

QLabel* CContract::Label(int id) const {
    const auto it = m_labels.find(id);
    return it != m_labels.end() ? it->second : nullptr;
}

void CContract::SetField(int id, const std::string& text) {
    if (CQorEdit* e = Edit(id)) e->setText(FromAnsi(text));
}

void CContract::EnableLabel(int id, bool on) {
    if (QLabel* l = Label(id)) l->setEnabled(on);
}

// Reads the chosen base futures, shows their own fields, refills the contract combo and passes on
// to OnContractChanged.
void CContract::OnBaseFuturesChanged() {
    const int index = std::max(m_vcb->currentIndex(), 0);
    const QString entry = m_vcb->itemText(index);
    // The code is the text before the first space, so an entry "AB Some name" gives "AB". With no
    // space indexOf returns -1, and left(-1) keeps the whole entry.
    const std::string code = entry.left(entry.indexOf(QLatin1Char(' '))).toStdString();
    contract_spec::BaseFutures base;
    if (!m_sources.fut_info ||
        !contract_spec::FindBaseFutures(*m_sources.fut_info, code, index, base)) {
        // No base futures at all: nothing to choose and nothing to show.
        m_code.clear();
        for (const int id : {590, 591, 611}) SetField(id, {});
        m_scalped->SetCheck(0);
        m_currency_rate = false;
        for (QComboBox* c : {static_cast<QComboBox*>(m_vcb), static_cast<QComboBox*>(m_isin),
                             static_cast<QComboBox*>(m_bond)}) {
            c->clear();
            c->setEnabled(false);
        }
        ClearContractFields();
        m_isin_id = 0;
        return;
    }
    m_code = base.code;
    SetField(590, StringOf(base.settlement));
    SetField(591, base.unit);
    SetField(611, StringOf(base.trade_form));
    m_scalped->SetCheck(base.fee_scalped ? 1 : 0);
    // Set before OnContractChanged runs, which uses it for the contract's texts and for enabling
    // labels 1346 and 1347.
    m_currency_rate = base.currency_rate;
    // m_isin_id picks the contract on the first pass only. It is zeroed at the end, so a later
    // change of base futures no longer asks for the instrument the dialog was opened with.
    FillIsinCombo(m_isin, m_sources.instruments, 0, m_isin_id, {}, m_code);
    // The instrument the dialog was opened for is unknown: no contract of
    // the list stands for it.
    if (m_unknown_instrument) m_isin->setCurrentIndex(-1);
    m_unknown_instrument = false;
    OnContractChanged();
    m_isin_id = 0;
}

// Resets the contract id and the bonds along with the texts, so nothing of the previous contract
// remains behind the empty fields.
void CContract::ClearContractFields() {
    for (const int id : kContractEdits) SetField(id, {});
    m_contract_id = 0;
    m_bonds.clear();
}

void CContract::OnContractChanged() {
    // Only the first 25 characters of the entry serve as the code for the look-up; anything after
    // them is display text here.
    const std::string code = m_isin->currentText().left(25).toStdString();
    // Without a store a blank record takes the contract's place, so the fields below are filled by
    // the same path and the record can be used without a null test.
    const auto contract =
        m_sources.instruments
            ? m_sources.instruments->FindInstrumentByCode(code)
            : ext::ref_ptr<FutSessContentsRecord>(new FutSessContentsRecord(nullptr));
    // FillBondCombo and ShowConversionFactor look up by this id, so it is set before they run.
    m_contract_id = contract->isin_id;
    const contract_spec::ContractTexts t =
        contract_spec::MakeContractTexts(*contract, m_currency_rate);
    SetField(592, t.exch_pay);
    SetField(616, t.basic_indicator);
    EnableLabel(617, t.basic_indicator_enabled);
    Edit(616)->setEnabled(t.basic_indicator_enabled);
    SetField(614, StringOf(t.contract_type));
    SetField(598, t.name);
    SetField(600, t.volume);
    SetField(605, t.tick);
    SetField(606, t.tick_value);
    // The captions of the two tick fields depend on the contract too, so they are rewritten each
    // time.
    Label(1336)->setText(FromAnsi(StringOf(t.tick_label)));
    Label(1337)->setText(FromAnsi(StringOf(t.tick_value_label)));
    SetField(607, t.lower_limit);
    SetField(608, t.upper_limit);
    SetField(609, t.sell_margin);
    SetField(610, t.buy_margin);
    SetField(601, t.first_day);
    SetField(602, t.last_day);
    SetField(603, t.last_quote);
    SetField(604, t.settlement_day);
    // The two groups of labels are opposites: a two-part contract disables 1332 and 1335 and
    // enables 1344 and 1345, and any other contract does the reverse.
    EnableLabel(1332, !t.two_part);
    EnableLabel(1335, !t.two_part);
    SetField(618, t.first_part_settlement);
    SetField(619, t.second_part_settlement);
    EnableLabel(1344, t.two_part);
    EnableLabel(1345, t.two_part);
    SetField(710, t.interclr_tick_value);
    SetField(711, t.clr_tick_value);
    EnableLabel(1346, m_currency_rate);
    EnableLabel(1347, m_currency_rate);
    FillBondCombo();
}

// Lists the deliverable bonds of m_contract_id and selects the base bond. With none, the combo and
// its label are disabled, and ShowConversionFactor still runs to empty the factor field.
void CContract::FillBondCombo() {
    m_bond->clear();
    m_bonds.clear();
    if (m_sources.fut_info) GetDeliverableBonds(*m_sources.fut_info, m_contract_id, m_bonds);
    const bool any = !m_bonds.empty();
    EnableLabel(1342, any);
    m_bond->setEnabled(any);
    if (any) {
        const QFontMetrics metrics(m_bond->font());
        // Two passes are needed: the first finds the widest short name, and only then can the
        // second pad each one so that the full names line up in a column.
        std::vector<std::pair<QString, QString>> names;  // small_name, name
        int widest = 0;
        for (const BondRow& bond : m_bonds) {
            names.emplace_back(
                FromAnsi(ext::ReadField(bond->data(), t::fut_bond_registry::small_name)),
                FromAnsi(ext::ReadField(bond->data(), t::fut_bond_registry::name)));
            // The measured text includes a space, so even the widest short name leaves a gap
            // before the full name.
            widest =
                std::max(widest, metrics.horizontalAdvance(names.back().first + QLatin1Char(' ')));
        }
        int32_t base_bond = 0;
        const bool has_base =
            m_sources.base_bonds && m_sources.base_bonds->GetBond(m_contract_id, base_bond);
        // The first bond is selected when there is no base bond or it is not in the list; if the
        // base bond is the third entry, chosen becomes 2.
        int chosen = 0;
        for (size_t i = 0; i < m_bonds.size(); ++i) {
            const int32_t bond_id =
                ext::ReadField(m_bonds[i]->data(), t::fut_bond_registry::bond_id);
            m_bond->addItem(PadToWidth(names[i].first, widest, metrics, 26) + names[i].second,
                            bond_id);
            if (has_base && bond_id == base_bond) chosen = static_cast<int>(i);
        }
        m_bond->setCurrentIndex(chosen);
    }
    ShowConversionFactor();
    update();
}

// Starts from an empty field and fills it only when the selected bond is found in m_bonds and is
// deliverable. In every other case the field and its label end up disabled.
void CContract::ShowConversionFactor() {
    CQorEdit* factor = Edit(612);
    factor->clear();
    bool shown = false;
    if (m_bond->currentIndex() >= 0 && m_sources.fut_info) {
        const int32_t bond_id = m_bond->currentData().toInt();
        for (const BondRow& bond : m_bonds) {
            if (ext::ReadField(bond->data(), t::fut_bond_registry::bond_id) != bond_id) continue;
            if (IsDeliverableBond(*bond)) {
                factor->setText(QString::fromStdString(ConversionFactorText(
                    GetBondConversionFactor(*m_sources.fut_info, m_contract_id, bond_id))));
                shown = true;
            }
            // The search ends at the first bond with the selected id, whether or not it was
            // deliverable.
            break;
        }
    }
    factor->setEnabled(shown);
    EnableLabel(613, shown);
}

// Shows the factor of the bond the user picked, then makes that bond the contract's base bond. The
// second part applies only to a contract that already has a base bond, and only when the choice
// differs from it; otherwise no window is refreshed.
void CContract::OnUnderlyingAssetChanged() {
    if (m_bond->currentIndex() < 0 || m_isin->currentIndex() < 0) return;
    ShowConversionFactor();
    Edit(612)->update();
    int32_t base_bond = 0;
    if (!m_sources.base_bonds || !m_sources.base_bonds->GetBond(m_contract_id, base_bond)) return;
    const int32_t chosen = m_bond->currentData().toInt();
    if (chosen == base_bond) return;
    if (m_sources.fut_info) {
        // The lock is held for this block only and is released before refresh_all runs.
        ext::scoped_lock lock(m_sources.fut_info->GetLock());
        const auto& bonds = m_sources.fut_info->BondMap();
        // The bond is looked up again by id, because m_bonds was gathered earlier, when the combo
        // was filled. It becomes the base bond only if it is still there and deliverable.
        const auto bond = bonds.find(chosen);
        if (bond != bonds.end() && IsDeliverableBond(*bond->second))
            m_sources.base_bonds->SetBond(m_contract_id, chosen);
    }
    if (m_sources.refresh_all) m_sources.refresh_all();
}

// The Exit button is connected here and QDialog sends Escape here, so both ways of closing drop
// the keys.
void CContract::reject() {
    QDialog::reject();
    DropKeysAfterDialog();
}

// The caller assigns through the returned reference; while the function is empty, CContract is
// used.
std::function<void(int32_t isin_id, QWidget* parent)>& VariantContractCard() {
    static std::function<void(int32_t, QWidget*)> card;
    return card;
}

void ShowContractSpecification(int32_t isin_id, QWidget* parent) {
    if (const auto& card = VariantContractCard()) {
        card(isin_id, parent);
        return;
    }
    CContract dialog(isin_id, parent);
    // The dialog can live on the stack because DoModal does not return until it is closed.
    dialog.DoModal();
}
