// The options current report's positions list.
#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/format_helpers.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/vm_store.h"
#include "ext/scoped_lock.h"
#include "vireza/opt_report.h"

namespace vireza {

namespace {

constexpr int32_t kLeft = 0, kRight = 1, kCentre = 2;

// The positions captions the options terminal words its own way have their
// own ids (8148..8155); the futures table keeps 8103..8114 for its view.
ListColumnDef g_opt_position_columns[] = {
    {nullptr, kLeft, 8100, 1, nullptr, 0},   {nullptr, kRight, 8101, 1, nullptr, 0},
    {nullptr, kCentre, 8102, 1, nullptr, 0}, {nullptr, kRight, 8148, 1, nullptr, 0},
    {nullptr, kRight, 8149, 1, nullptr, 0},  {nullptr, kRight, 8150, 1, nullptr, 0},
    {nullptr, kRight, 8106, 1, nullptr, 0},  {nullptr, kRight, 8151, 1, nullptr, 0},
    {nullptr, kRight, 8152, 1, nullptr, 0},  {nullptr, kRight, 8153, 1, nullptr, 0},
    {nullptr, kRight, 8154, 1, nullptr, 0},  {nullptr, kRight, 8111, 1, nullptr, 0},
    {nullptr, kRight, 8155, 1, nullptr, 0},  {nullptr, kRight, 8115, 1, nullptr, 0},
    {nullptr, kRight, 8116, 1, nullptr, 0},  {nullptr, 0, 0, 0, nullptr, 0},
};

// Formats a time in seconds as a local day, such as 02/01/70 for 86400 in UTC. Zero means no date
// and gives an empty text, as does a time that localtime_r cannot convert.
std::string DayText(int64_t moment) {
    if (moment == 0) return {};
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    char text[16];
    // strftime returns the length written without the terminator, and that becomes the length of
    // the string.
    return std::string(text, std::strftime(text, sizeof text, "%d/%m/%y", &tm));
}

}  // namespace

// A null stream leaves its function unset, and OwnCell then shows zero amounts. The lambdas hold
// bare pointers, so both streams must outlive the stores.
OptPositionStores MakeOptPositionStores(CZvOptSessContentsDataStream* options,
                                        CZvVMDataStream* vm) {
    OptPositionStores s;
    if (vm != nullptr) {
        s.option_vm = [vm](const std::string& firm, int32_t isin_id, const std::string& client) {
            ext::scoped_lock lock(vm->GetLock());
            // An empty client asks for the firm's total, which sits in its own map with one level
            // less; sum rows take this path.
            if (client.empty()) {
                const auto f = vm->OptionsTotals().find(firm);
                if (f == vm->OptionsTotals().end()) return 0.0;
                const auto i = f->second.find(isin_id);
                return i == f->second.end() ? 0.0 : i->second.vm;
            }
            const auto f = vm->OptionsByClient().find(firm);
            if (f == vm->OptionsByClient().end()) return 0.0;
            const auto i = f->second.find(isin_id);
            if (i == f->second.end()) return 0.0;
            const auto c = i->second.find(client);
            // A miss at any level gives 0, and using find keeps the lookup from adding empty
            // entries to the stream's maps.
            return c == i->second.end() || !c->second ? 0.0 : c->second->vm;
        };
    }
    if (options != nullptr) {
        s.exp_orders = [options](const std::string& firm, int32_t isin_id,
                                 const std::string& client) {
            namespace t = optstore::t;
            OptPositionStores::ExpAmounts out;
            ext::scoped_lock lock(options->GetLock());
            const auto& orders = options->ExpirationOrders();
            const auto f = orders.find(firm);
            if (f == orders.end()) return out;
            // The client code is the outer key and the instrument the inner one, so a firm's
            // figure has to be added up over its codes. If A has amount 3 with 1 applied and B has
            // 2 with 2, an empty client gives 5 and 3, while client A gives 3 and 1.
            for (const auto& [code, by_isin] : f->second) {
                if (!client.empty() && code != client) continue;
                const auto i = by_isin.find(isin_id);
                if (i == by_isin.end() || !i->second) continue;
                out.amount += ext::ReadField(i->second->data(), t::opt_exp_orders::amount);
                out.applied += ext::ReadField(i->second->data(), t::opt_exp_orders::amount_apply);
            }
            return out;
        };
    }
    return s;
}

// Null means there is no book. Rows dereferences the book without a check, so it may be called
// only when there is one.
CZvLock* COptReportPositionList::PositionsLock() const {
    return m_book ? &m_book->PositionsLock() : nullptr;
}

// The result points into the book's maps, so the positions lock has to stay held while it is read;
// null means nothing is filed for that firm or client. A null client asks for the firm's rows,
// where grouping picks the map; with a client, grouping is not looked at.
const COptReportPositionList::rows* COptReportPositionList::Rows(const std::string& firm,
                                                                 int32_t grouping,
                                                                 const std::string* client) const {
    if (client == nullptr) {
        const auto& map = grouping == 1 ? m_book->ByFirm() : m_book->Sums();
        const auto f = map.find(firm);
        return f == map.end() ? nullptr : &f->second;
    }
    const auto f = m_book->ByClient().find(firm);
    if (f == m_book->ByClient().end()) return nullptr;
    const auto c = f->second.find(*client);
    return c == f->second.end() ? nullptr : &c->second;
}

std::string COptReportPositionList::OwnCell(const OptPositionRecord& p, int column) const {
    // A sum row has no client: its margin and orders are the firm's.
    const std::string& client = p.client;
    switch (column) {
        case 0:
        case 1: {
            const option_ref o = m_options.option ? m_options.option(p.isin_id) : option_ref();
            // Without the option only the name and the day are blank; the client, margin and order
            // columns need just the id and still show.
            if (!o) return {};
            if (column == 1) return DayText(o->d_pg);
            return m_options.short_isin_names ? o->isin : o->short_isin;
        }
        case 2:
            return client;
        case 12:
            return FormatFixed(
                m_stores.option_vm ? m_stores.option_vm(m_options.firm_code, p.isin_id, client) : 0,
                2);
        case 13:
        case 14: {
            // One call returns both sums: column 13 shows the amount and column 14 the applied
            // part.
            const OptPositionStores::ExpAmounts e =
                m_stores.exp_orders ? m_stores.exp_orders(m_options.firm_code, p.isin_id, client)
                                    : OptPositionStores::ExpAmounts{};
            return currentreport::IntText(column == 13 ? e.amount : e.applied);
        }
        default:
            return {};
    }
}

ListColumnDef* COptReportPositionList::Columns() const {
    return g_opt_position_columns;
}

}  // namespace vireza
