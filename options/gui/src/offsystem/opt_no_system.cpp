#include "offsystem/opt_no_system.h"

#include <cinttypes>
#include <exception>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/order_sort.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/protocol.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "controls/list_view_ctrl.h"
#include "entry/opt_input_claim_dlg.h"
#include "ext/user_props.h"
#include "gui/deal_views.h"
#include "gui/qt_ui_poster.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/investor_dlg.h"
#include "vireza/opt_order_entry.h"
#include "vireza/opt_report.h"

namespace vireza {
namespace {

namespace qc = QorControls;

OptNoSystemContext g_context;

// Headings 62892-62903 (2892 on in the manual) with tips 4040-4051.
ListColumnDef g_order_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 62892, 1, nullptr, 4040},
    {nullptr, qc::LVCFMT_RIGHT, 62893, 1, nullptr, 4041},
    {nullptr, qc::LVCFMT_RIGHT, 62894, 1, nullptr, 4042},
    {nullptr, qc::LVCFMT_CENTER, 62895, 1, nullptr, 4043},
    {nullptr, qc::LVCFMT_CENTER, 62896, 1, nullptr, 4044},
    {nullptr, qc::LVCFMT_LEFT, 62897, 1, nullptr, 4045},
    {nullptr, qc::LVCFMT_LEFT, 62898, 1, nullptr, 4046},
    {nullptr, qc::LVCFMT_RIGHT, 62899, 1, nullptr, 4047},
    {nullptr, qc::LVCFMT_LEFT, 62900, 1, nullptr, 4048},
    {nullptr, qc::LVCFMT_CENTER, 62903, 1, nullptr, 4051},
    {nullptr, 0, 0, 0, nullptr, 0},
};

ListColumnDef g_deal_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 2860, 1, nullptr, 4060},
    {nullptr, qc::LVCFMT_RIGHT, 2861, 1, nullptr, 4061},
    {nullptr, qc::LVCFMT_RIGHT, 2862, 1, nullptr, 4062},
    {nullptr, qc::LVCFMT_CENTER, 2863, 1, nullptr, 4063},
    {nullptr, qc::LVCFMT_CENTER, 2864, 1, nullptr, 4064},
    {nullptr, qc::LVCFMT_LEFT, 2865, 1, nullptr, 4065},
    {nullptr, qc::LVCFMT_LEFT, 2866, 1, nullptr, 4066},
    {nullptr, qc::LVCFMT_CENTER, 2867, 1, nullptr, 4067},
    {nullptr, qc::LVCFMT_RIGHT, 2868, 1, nullptr, 4068},
    {nullptr, qc::LVCFMT_RIGHT, 2869, 1, nullptr, 4069},
    {nullptr, qc::LVCFMT_LEFT, 2870, 1, nullptr, 4070},
    {nullptr, qc::LVCFMT_LEFT, 2871, 1, nullptr, 4071},
    {nullptr, qc::LVCFMT_CENTER, 2876, 1, nullptr, 4076},
    {nullptr, 0, 0, 0, nullptr, 0},
};

auto BookReader() {
    const CNoSystemContext& context = GetNoSystemContext();
    return context.order_book ? context.order_book()
                              : ext::CZvDSLockReader<CZvFutOrderBookDataStream>({});
}

optstore::record_ref Series(int32_t isin_id) {
    if (g_context.options == nullptr) return {};
    return g_context.options->GetRecord(isin_id);
}

std::string SeriesName(const OptSessContentsRecord& series) {
    return g_bFullIsin.load() ? series.isin : series.short_isin;
}

// The series' premium format, divided into triads as the dialogs show
// their prices.
std::string PriceText(int32_t isin_id, double price) {
    const optstore::record_ref series = Series(isin_id);
    if (!series) return {};
    std::string text = series->FormatPrice(price);
    DivideOnTriads(text);
    return text;
}

std::string UsdText(int32_t isin_id, double price) {
    const optstore::record_ref series = Series(isin_id);
    if (!series) return MoneyText(0);
    return MoneyText(OptUsdValue(*series, price, g_context.usd_rate ? g_context.usd_rate() : 0));
}

std::string Trim(std::string text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

template <class List, class Map, class Key>
const List* Find(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

const CTradeDoc::deal_list* DealList(const CTradeDoc& doc, bool all, const std::string& code) {
    const std::string firm = g_szFirmCode.Get();
    if (all) return Find<CTradeDoc::deal_list>(doc.NonSystemDealsByFirm(), firm);
    const auto* clients = Find<CTradeDoc::code_map>(doc.NonSystemDealsByClient(), firm);
    return clients ? Find<CTradeDoc::deal_list>(*clients, code) : nullptr;
}

}  // namespace

void SetOptNoSystemContext(const OptNoSystemContext& context) {
    g_context = context;
}

void RegisterOptNoSystemDialogs() {
    RegisterFrameWindow(frame_cmd::kNoSystemOrders, [](QWidget* parent) -> QDialog* {
        auto* dialog = new COptNoSystemOrder(parent);
        dialog->OnInitDialog();
        dialog->show();
        return dialog;
    });
    RegisterFrameWindow(frame_cmd::kNoSystemDeals, [](QWidget* parent) -> QDialog* {
        auto* dialog = new COptNoSystemDeal(parent);
        if (!dialog->OnInitDialog()) {
            delete dialog;
            return nullptr;
        }
        dialog->show();
        return dialog;
    });
}

// --- the orders -----------------------------------------------------------

COptNoSystemOrder::COptNoSystemOrder(QWidget* parent) : CNoSystemOrderBase(IDD, parent) {}

const ListColumnDef* COptNoSystemOrder::Columns() const {
    return g_order_columns;
}

std::optional<NegotiatedOrderValues> COptNoSystemOrder::GetOrderAt(int row) const {
    auto reader = BookReader();
    if (!reader || row < 0) return std::nullopt;
    const auto& list = reader->GetFirmOtcOrders();
    if (static_cast<size_t>(row) >= list.size()) return std::nullopt;
    const auto& r = *list[static_cast<size_t>(row)];
    using T = std::remove_cvref_t<decltype(r)>::table;
    NegotiatedOrderValues v;
    v.id_ord = r.id_ord();
    v.isin_id = r.isin_id();
    v.dir = r.dir();
    v.amount = r.amount();
    v.status = r.status();
    v.price = r.price;
    v.firm = std::string(r.firm_code());
    v.client = std::string(r.client_key());
    v.comment = ext::ReadField(r.row, T::comment);
    v.login_from = ext::ReadField(r.row, T::login_from);
    v.broker_to_vqn = ext::ReadField(r.row, T::broker_to_vqn);
    v.broker_from_vqn = ext::ReadField(r.row, T::broker_from_vqn);
    const ZvTIME exp = ext::ReadField(r.row, T::date_exp);
    v.exp_year = exp.year, v.exp_month = exp.month, v.exp_day = exp.day;
    return v;
}

int COptNoSystemOrder::StoreCount() const {
    auto reader = BookReader();
    return reader ? static_cast<int>(std::min<size_t>(reader->GetFirmOtcOrders().size(), INT32_MAX))
                  : 0;
}

void COptNoSystemOrder::SetStoreComparator(int choice) {
    if (auto reader = BookReader())
        reader->SetOtcOrderListSort(OrderSortForCombo(OrderList::kNegotiated, choice));
}

std::string COptNoSystemOrder::OrderText(const NegotiatedOrderValues& order, int column) const {
    switch (column) {
        case 0: {
            const optstore::record_ref series = Series(order.isin_id);
            return series ? SeriesName(*series) : std::string();
        }
        case 1:
            return PriceText(order.isin_id, order.price);
        case 2:
            return NoSystemPrintf("%d", order.amount);
        case 3:
            return CodeText(order);
        case 4:
            return DirText(order);
        case 5:
            return order.broker_to_vqn;
        case 6:
            return FromText(order);
        case 7:
            return UsdText(order.isin_id, order.price);
        case 8:
            return order.comment;
        case 9:
            return ExpiryText(order);
        default:
            return {};
    }
}

std::string COptNoSystemOrder::InstrumentTitle(int32_t isin_id) const {
    const optstore::record_ref series = Series(isin_id);
    return series ? series->name : std::string();
}

void COptNoSystemOrder::InsertUpdateOrder(int mode) {
    try {
        // 1.
        int32_t direction = 1;
        OptOrderMemory& memory = OrderMemory();
        memory.order_type = 0;
        int32_t target = -1;
        const int row = SelectedRow();
        if (row < 0) {
            // 2.
            if (mode == 0) {
                ShowError(IDS_NO_SELECTED);
                return;
            }
            memory.premium = NoPremium();
            memory.firm_code = g_strUserCode;
        } else {
            // 3-4.
            const std::optional<NegotiatedOrderValues> order = GetOrderAt(row);
            if (!order) return;
            const bool own = order->firm == g_szFirmCode.Get();
            // 5: another firm's order is never changed.
            if (mode == 0 && !own) {
                ShowError(IDS_NOT_OWN_EDIT);
                return;
            }
            target = order->isin_id;
            memory.premium = order->price;
            memory.quantity = order->amount;
            direction = order->dir;
            memory.order_type = 1;
            memory.client_code = Trim(own ? order->client : CInvestorDlg::GetDefaultInvestorCode());
            memory.firm_code = Trim(own ? order->broker_to_vqn : order->broker_from_vqn);
            memory.comment = Trim(order->comment);
            memory.expiry = order->exp_year >= 1971
                                ? NoSystemPrintf("%.4d%.2d%.2d", order->exp_year, order->exp_month,
                                                 order->exp_day)
                                : std::string();
            if (mode == 1 && !own) direction = order->dir == 1 ? 2 : 1;
        }
        // 6: the instrument current while the window is made.
        memory.is_new = mode;
        const int32_t saved = g_nCurrentIsinId;
        if (target >= 0) g_nCurrentIsinId = target;
        memory.current_isin_id = g_nCurrentIsinId;
        try {
            if (g_context.open_order_entry)
                g_context.open_order_entry(direction, mode, this);
            else
                (new CInputClaimDlg(direction, mode, this, 1, -1))->show();
        } catch (...) {
            g_nCurrentIsinId = saved;
            throw;
        }
        g_nCurrentIsinId = saved;
    } catch (...) {
        ProtocolMessageBox(0, "CNoSystemOrder::InsertUpdateOrder(). Exception", 0);
    }
}

// --- the deals ------------------------------------------------------------

COptNoSystemDeal::COptNoSystemDeal(QWidget* parent) : CNoSystemDealBase(IDD, parent) {}

COptNoSystemDeal::~COptNoSystemDeal() {
    if (CQtUiPoster* poster = DealViewsContext().poster)
        poster->Unregister(ui_target::no_system_deal_dialog, this);
}

const ListColumnDef* COptNoSystemDeal::Columns() const {
    return g_deal_columns;
}

void COptNoSystemDeal::SetSortMode(CTradeDoc& doc, int32_t mode) {
    CZvLockGuard lock(doc.GetDealsLock());
    doc.SetDealSortMode(mode);
}

size_t COptNoSystemDeal::Count(CTradeDoc& doc) const {
    CZvLockGuard lock(doc.GetDealsLock());
    const auto* list = DealList(doc, IsAllCodesSelected(), GetCodeFilter());
    return list ? list->size() : 0;
}

void COptNoSystemDeal::ClearChanged(CTradeDoc& doc) {
    doc.ClearNonSystemDealsChanged();
}

std::string COptNoSystemDeal::RowText(CTradeDoc& doc, int row, int column) const {
    ext::ref_ptr<DealRecord> held;
    {
        CZvLockGuard lock(doc.GetDealsLock());
        const auto* list = DealList(doc, IsAllCodesSelected(), GetCodeFilter());
        if (!list || static_cast<size_t>(row) >= list->size()) return {};
        held = (*list)[static_cast<size_t>(row)];
    }
    if (!held) return {};
    const DealRecord& deal = *held;
    const std::string firm = Firm();
    switch (column) {
        case 0: {
            const optstore::record_ref series = Series(deal.isin_id);
            return series ? SeriesName(*series) : std::string();
        }
        case 1:
            return PriceText(deal.isin_id, deal.price);
        case 2:
            return NoSystemPrintf("%d", deal.amount);
        case 3:
            return deal.seller_firm == firm ? deal.seller_client : std::string();
        case 4:
            return deal.buyer_firm == firm ? deal.buyer_client : std::string();
        case 5:
            return deal.seller_login;
        case 6:
            return deal.buyer_login;
        case 7:
            return deal.moment != 0 ? DealTimeText(deal.moment) : std::string();
        case 8:
            return UsdText(deal.isin_id, deal.price);
        case 9:
            return NoSystemPrintf("%" PRId64, deal.id_deal);
        case 10:
            return deal.seller_firm == firm ? deal.seller_comment : std::string();
        case 11:
            return deal.buyer_firm == firm ? deal.buyer_comment : std::string();
        case 12:
            return deal.kind;
        default:
            return {};
    }
}

}  // namespace vireza
