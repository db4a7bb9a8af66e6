/*
 * Keeps the process's modules and their statistics and answers text queries about them. Owners
 * register a module, announce pointers to their data or functors under it, and later revoke, purge
 * or unregister them; RunQuery parses a query, selects modules through ForSelected and prints each
 * matching statistic's current value through AppendValue. The registry lock m_lock guards the
 * module lists and tables, and a lockable statistic has a lock of its own that the owner shares
 * with the printing code. A query takes the registry lock first and the statistic's lock second,
 * so an owner holding a statistic's lock must not call an operation that needs the registry lock.
 */
#include "mqstat/stat_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "mqstat/stat_log.h"
#include "zvsys/export_guard.h"
#include "zvsys/zv_time.h"

namespace NS_Stat {

namespace {

constexpr size_t kMaxStatisticName = 255;

// Runs an operation for a caller that must not see an exception.
using NS_ZvSys::Guarded;

bool HasQuote(const char* name) {
    return std::strchr(name, '"') != nullptr;
}

// The data size of a type; the caller's size for BYTES and TEXT. False for
// a type the user-data form may not announce.
bool DataSizeOf(uint32_t type, uint64_t caller_size, uint32_t& size) {
    // Indexed by type number, so the order must follow the type constants: types 0 to 9 take their
    // size from here and higher ones go to the switch. For these types the caller's size is
    // ignored.
    static constexpr uint32_t kSizes[] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 2};
    if (type < std::size(kSizes)) {
        size = kSizes[type];
        return true;
    }
    switch (type) {
        case zvmqstat::BYTES:
        case zvmqstat::TEXT:
            // The cast loses nothing, because Announce has already refused sizes of 0xFFFFFFFF and
            // above.
            size = static_cast<uint32_t>(caller_size);
            return true;
        case zvmqstat::TEXT_PTR:
            size = 8;
            return true;
        case zvmqstat::TIME:
            size = 10;
            return true;
        default:
            return false;  // FUNCTOR and ACTION need a functor; others do not exist
    }
}

// holds_functor is set only after AddRef, so Release is called just for a reference that was
// really taken.
void DestroyStatistic(ZvMQStatStatistic* s, bool release_functor) {
    if (s->holds_functor && release_functor) s->functor->Release();
    delete s;
}

// A value the owner may be storing meanwhile: one relaxed atomic load when
// it is aligned (an owner's std::atomic<T> of the same size shares it
// without a data race), else a copy.
template <class T>
T Read(const void* data) {
    if (reinterpret_cast<uintptr_t>(data) % alignof(T) == 0)
        return __atomic_load_n(static_cast<const T*>(data), __ATOMIC_RELAXED);
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

// A time value as two loads, its first 8 bytes and its last 2, when it is
// 8-aligned: the form an owner stores it in as two atomics.
ZvTIME ReadTime(const void* data) {
    ZvTIME t;
    if (reinterpret_cast<uintptr_t>(data) % 8 != 0) {
        std::memcpy(&t, data, sizeof t);
        return t;
    }
    const uint64_t low = Read<uint64_t>(data);
    const uint16_t high = Read<uint16_t>(static_cast<const char*>(data) + 8);
    // The halves are put together bytewise, 8 + 2 = 10 bytes, the size DataSizeOf gives for TIME.
    std::memcpy(&t, &low, 8);
    std::memcpy(reinterpret_cast<char*>(&t) + 8, &high, 2);
    return t;
}

// Pads to at least two digits: 7 becomes "07", while 123 stays "123".
void AppendTwoDigits(unsigned v, std::string& out) {
    if (v < 10) out += '0';
    out += std::to_string(v);
}

// "%.7t": year/month/day hour:minute:second.milliseconds.
void AppendTime(const ZvTIME& t, std::string& out) {
    // Only year 0 is padded; other years are written as they are.
    out += t.year == 0 ? std::string("0000") : std::to_string(t.year);
    out += '/';
    AppendTwoDigits(t.month, out);
    out += '/';
    AppendTwoDigits(t.day, out);
    out += ' ';
    AppendTwoDigits(t.hour, out);
    out += ':';
    AppendTwoDigits(t.minute, out);
    out += ':';
    AppendTwoDigits(t.second, out);
    out += '.';
    // Together with AppendTwoDigits this gives three digits: 7 becomes "0" and "07", so "007"; 45
    // becomes "045"; 123 gets no zero.
    if (t.millisecond < 100) out += '0';
    AppendTwoDigits(t.millisecond, out);
}

// Calls the functor and appends its text, or "NULL" when it returns none. The text belongs to the
// functor and goes back through its FreeText.
void AppendFunctorText(IStatFunctor* functor, bool by_name, std::string& out) {
    char* text = functor->Call(by_name);
    if (!text) {
        out += "NULL";
        return;
    }
    // A destructor does the freeing so that the text is returned even when appending it runs out
    // of memory.
    struct Free {
        IStatFunctor* f;
        char* t;
        ~Free() { f->FreeText(t); }
    } free_text{functor, text};
    out += text;
}

void AppendModuleFields(const ZvMQStatModule& m, std::string& out) {
    // The formatted text is 2 + 2 + 16 + 2 = 22 characters and a terminator, which fits in 24
    // bytes.
    char owner[24];
    std::snprintf(owner, sizeof owner, "; 0x%016llX; ",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m.owner)));
    out += m.name;
    out += owner;
    out += std::to_string(m.number);
}

// The column order must match what AppendModuleFields and ListStatistics write.
constexpr char kModulesHeader[] = "<ModuleName>; <pModule>; <ModuleIndex>\n";
constexpr char kStatsHeader[] =
    "<ModuleName>; <pModule>; <ModuleIndex>; <StatName>; <StatIdx>; <StatType>; <StatVal>\n";

}  // namespace

// Appends the statistic's current value to out. The value is built in a string of its own, so
// running out of memory while reading it returns false and leaves out unchanged. by_name says that
// the query named this statistic; without it an ACTION is not run.
bool AppendValue(ZvMQStatStatistic& s, bool by_name, std::string& out) {
    std::string v;
    try {
        // Locked only for lockable statistics, and released on leaving the try block, an exception
        // included. The functor of a lockable statistic therefore runs with that lock held.
        std::unique_lock<CZvLock> guard(s.lock, std::defer_lock);
        if (s.lockable) guard.lock();
        const void* d = s.data;
        switch (s.type) {
            case zvmqstat::NONE:
                break;
            case zvmqstat::CHAR:
            case zvmqstat::BYTE:
                v += Read<char>(d);
                break;
            case zvmqstat::UINT16:
            case zvmqstat::WORD:
                v = std::to_string(Read<uint16_t>(d));
                break;
            case zvmqstat::INT16:
                v = std::to_string(Read<int16_t>(d));
                break;
            case zvmqstat::UINT32:
                v = std::to_string(Read<uint32_t>(d));
                break;
            case zvmqstat::INT32:
                v = std::to_string(Read<int32_t>(d));
                break;
            case zvmqstat::UINT64:
                v = std::to_string(Read<uint64_t>(d));
                break;
            case zvmqstat::INT64:
                v = std::to_string(Read<int64_t>(d));
                break;
            case zvmqstat::BYTES: {
                v.reserve(static_cast<size_t>(s.size) * 3 + 1);
                const auto* p = static_cast<const unsigned char*>(d);
                // Control characters become dots, so a line feed in the data cannot break a result
                // row; bytes from 0x20 up are copied unchanged.
                for (uint32_t i = 0; i < s.size; ++i) v += p[i] < 0x20 ? '.' : char(p[i]);
                break;
            }
            case zvmqstat::TEXT:  // never past the caller's size, terminated or not
                v.assign(static_cast<const char*>(d), strnlen(static_cast<const char*>(d), s.size));
                break;
            case zvmqstat::TEXT_PTR: {
                const char* text = Read<const char*>(d);
                v = text ? text : "(NULL)";
                break;
            }
            case zvmqstat::TIME:
                AppendTime(ReadTime(d), v);
                break;
            case zvmqstat::FUNCTOR:
                AppendFunctorText(s.functor, by_name, v);
                break;
            case zvmqstat::ACTION:
                // An action has effects, so a listing shows a placeholder and only a query for its
                // name calls it. RunQuery has checked the sender's permission before it gets here.
                if (by_name)
                    AppendFunctorText(s.functor, true, v);
                else
                    v = "***";
                break;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    out += v;
    return true;
}

// Frees what is still registered without releasing functors, so destroying the registry makes no
// calls into their owners' code.
CMQStat::~CMQStat() {
    for (auto& [name, list] : m_modules)
        for (ZvMQStatModule* m : list) {
            Purge(m, /*release_functors=*/false);
            delete m;
        }
}

// Finds the next free number after the last one given out, so a freed number is not reused at
// once. Needs the registry lock, as it walks m_live.
uint32_t CMQStat::NewModuleNumber() const {
    uint32_t n = m_last_number;
    for (;;) {
        // Skips 0, which selects every module in a query: after 4294967295 the increment wraps to
        // 0 and the search goes on with 1.
        if (++n == 0) continue;
        bool used = false;
        for (ZvMQStatModule* m : m_live) used = used || m->number == n;
        if (!used) return n;
    }
}

// The pair of name and owner must be unique; different owners may share a name, as several
// "BinaryModule" entries do. *module is written only on success.
ZvErrCode CMQStat::RegisterModule(const void* owner, const char* name, ZvMQStatModule** module) {
    if (!owner || !module || !name || !*name) return zverr::COMMON_WRONG_ARGUMENTS;
    if (HasQuote(name)) return zverr::MQSTAT_INVALID_NAME;
    return Guarded([&]() -> ZvErrCode {
        CZvLockGuard guard(m_lock);
        auto it = m_modules.find(name);
        if (it != m_modules.end())
            for (ZvMQStatModule* m : it->second)
                if (m->owner == owner) return zverr::MQSTAT_ALREADY_REGISTERED;

        auto made = std::make_unique<ZvMQStatModule>();
        made->owner = owner;
        made->name = name;
        made->number = NewModuleNumber();
        // Each step either completes or leaves everything as it was.
        m_live.insert(made.get());
        // If the map or list cannot grow, the pointer must leave m_live again, because made frees
        // the module when the exception passes on.
        try {
            if (it == m_modules.end())
                m_modules.emplace(name, std::vector<ZvMQStatModule*>{made.get()});
            else
                it->second.push_back(made.get());
        } catch (...) {
            m_live.erase(made.get());
            throw;
        }
        // Advanced only after the module is in both containers, so a failed registration uses up
        // no number.
        m_last_number = made->number;
        *module = made.release();
        return zverr::COMMON_OK;
    });
}

// Ends the life of the module and its statistics; their handles are invalid afterwards.
ZvErrCode CMQStat::UnregisterModule(ZvMQStatModule* module) {
    if (!module) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvLockGuard guard(m_lock);
    if (!IsRegistered(module)) return zverr::MQSTAT_NOT_REGISTERED;
    Purge(module, /*release_functors=*/true);
    // The name is needed to find the list, so the module is deleted last. An emptied list is
    // removed along with its name.
    auto it = m_modules.find(module->name);
    auto& list = it->second;
    list.erase(std::find(list.begin(), list.end(), module));
    if (list.empty()) m_modules.erase(it);
    m_live.erase(module);
    delete module;
    return zverr::COMMON_OK;
}

// Common part of both announce forms; functor is null for user data. What can throw comes before
// the reference is taken and the slot filled, so a failure leaves at most an empty slot in the
// table.
ZvErrCode CMQStat::Announce(ZvMQStatModule* module, const char* name, uint32_t type,
                            const void* data, uint64_t size, IStatFunctor* functor, bool lockable,
                            ZvMQStatStatistic** statistic) {
    if (HasQuote(name)) return zverr::MQSTAT_INVALID_NAME;
    if (size >= 0xFFFFFFFFu) return zverr::COMMON_BUFFER_TOO_LARGE;
    return Guarded([&]() -> ZvErrCode {
        CZvLockGuard guard(m_lock);
        if (!IsRegistered(module)) return zverr::MQSTAT_NOT_REGISTERED;
        // Names are cut to 255 characters before the comparison, so two longer names that differ
        // only after that point count as the same.
        const std::string_view kept(name, strnlen(name, kMaxStatisticName));
        for (const ZvMQStatStatistic* s : module->table)
            if (s && s->name == kept) return zverr::MQSTAT_ALREADY_ANNOUNCED;
        uint32_t data_size = 0;
        if (functor)
            data_size = 8;
        else if (!DataSizeOf(type, size, data_size))
            return zverr::MQSTAT_NOT_REGISTERED;

        auto made = std::make_unique<ZvMQStatStatistic>();
        made->data = data;
        made->functor = functor;
        made->type = type;
        made->size = data_size;
        made->name = kept;
        made->lockable = lockable;
        // A slot emptied by a revocation is reused before the table grows: with slots A, empty, C
        // the new statistic gets index 1. The other statistics keep their indexes.
        auto slot = std::find(module->table.begin(), module->table.end(), nullptr);
        if (slot == module->table.end()) {
            module->table.push_back(nullptr);
            slot = module->table.end() - 1;
        }
        made->index = static_cast<uint32_t>(slot - module->table.begin());
        if (functor) {
            // This reference is given back by DestroyStatistic when the statistic is revoked or
            // purged, or its module unregistered.
            functor->AddRef();
            made->holds_functor = true;
        }
        *slot = made.release();
        if (statistic) *statistic = *slot;
        return zverr::COMMON_OK;
    });
}

ZvErrCode CMQStat::AnnounceStatisticForUserData(ZvMQStatModule* module, const char* name,
                                                uint32_t type, const void* data, uint64_t size,
                                                int32_t lockable, ZvMQStatStatistic** statistic) {
    if (!module || !name || !*name || !data) return zverr::COMMON_WRONG_ARGUMENTS;
    // Only the value 1 makes a statistic lockable; other nonzero values do not.
    return Announce(module, name, type, data, size, nullptr, lockable == 1, statistic);
}

ZvErrCode CMQStat::AnnounceFunctor(ZvMQStatModule* module, const char* name, IStatFunctor* functor,
                                   int32_t lockable, int32_t hidden,
                                   ZvMQStatStatistic** statistic) {
    if (!module || !name || !*name || !functor) return zverr::COMMON_WRONG_ARGUMENTS;
    // A hidden functor becomes an ACTION, which listings show as "***" and which runs only when it
    // is named by a sender allowed to run actions.
    const uint32_t type = hidden == 1 ? zvmqstat::ACTION : zvmqstat::FUNCTOR;
    return Announce(module, name, type, functor, 8, functor, lockable == 1, statistic);
}

// The handle is the statistic itself: the module's table is not read here,
// since that would need the registry lock, which an owner holding a
// statistic's lock must not wait for.
ZvErrCode CMQStat::LockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) {
    if (!module || !statistic) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!statistic->lockable) return zverr::MQSTAT_LAME_STATISTIC;
    statistic->lock.Lock();
    return zverr::COMMON_OK;
}

ZvErrCode CMQStat::UnlockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) {
    if (!module || !statistic) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!statistic->lockable) return zverr::MQSTAT_LAME_STATISTIC;
    statistic->lock.Unlock();
    return zverr::COMMON_OK;
}

// The handle is looked for in the module's table, never read: after a
// revocation it points at freed memory.
ZvErrCode CMQStat::RevokeStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) {
    // A null handle has to be refused here: the search below would otherwise match an empty slot.
    if (!module || !statistic) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvLockGuard guard(m_lock);
    if (!IsRegistered(module)) return zverr::MQSTAT_NOT_REGISTERED;
    auto slot = std::find(module->table.begin(), module->table.end(), statistic);
    if (slot == module->table.end()) return zverr::MQSTAT_NOT_ANNOUNCED;
    *slot = nullptr;
    DestroyStatistic(statistic, /*release_functor=*/true);
    return zverr::COMMON_OK;
}

// Drops the statistics but keeps the module registered, so its handle and number stay valid for
// new announcements.
ZvErrCode CMQStat::PurgeStatistics(ZvMQStatModule* module) {
    if (!module) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvLockGuard guard(m_lock);
    if (!IsRegistered(module)) return zverr::MQSTAT_NOT_REGISTERED;
    Purge(module, /*release_functors=*/true);
    return zverr::COMMON_OK;
}

// Empties the slots without shrinking the table; later announcements fill them again from index 0.
// The callers that share the registry with other threads hold its lock.
void CMQStat::Purge(ZvMQStatModule* module, bool release_functors) {
    for (ZvMQStatStatistic*& s : module->table) {
        if (s) DestroyStatistic(s, release_functors);
        s = nullptr;
    }
}

// Holds one handler at a time; a second is refused until the first is removed.
bool CMQStat::InstallRouterHandler(OnRouterStartedHandler* handler) {
    CZvLockGuard guard(m_lock);
    if (m_router_handler) return false;
    m_router_handler = handler;
    return true;
}

void CMQStat::RemoveRouterHandler(OnRouterStartedHandler* handler) {
    CZvLockGuard guard(m_lock);
    // Compared first, so a caller whose installation was refused cannot remove another's handler.
    if (m_router_handler == handler) m_router_handler = nullptr;
}

ZvErrCode CMQStat::OnRouterStarted(IRouter* router) {
    CZvLockGuard guard(m_lock);
    if (!m_router_handler) {
        Log(NS_ZvSys::kLogError, kLogCategory, 0,
            "Functiom CMQStat::OnRouterStarted is fictitious and incorrect used");
        return zverr::COMMON_EXITCODE_FATAL;
    }
    // Called under the registry lock, so a removal from another thread waits until the handler has
    // returned.
    m_router_handler->OnRouterStarted(router);
    return zverr::COMMON_OK;
}

// Writes the "BinaryModule" statistics to the log, one entry per result line, by running an
// ordinary query without permission for actions.
void CMQStat::LogBinaryModules() {
    try {
        std::string text;
        RunQuery("GET stats BinaryModule", false, text, 0);
        std::string_view rest = text;
        while (!rest.empty()) {
            // A last line without a line feed ends at the end of the text. At most 2048 bytes of a
            // line are logged, but the whole line is skipped.
            const size_t end = std::min(rest.find('\n'), rest.size());
            const std::string line(rest.substr(0, std::min<size_t>(end, 2048)));
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (!line.empty()) NS_ZvSys::LogLine(NS_ZvSys::kLogInfo, "", "%s", line.c_str());
        }
    } catch (...) {
        // Out of memory: the list is not written.
    }
}

// Calls fn for each module the query selects until fn returns false. The caller holds the registry
// lock, since the lists are walked in place. A name or number that matches nothing just makes no
// calls, so such a query is answered with the header alone.
template <class Fn>
void CMQStat::ForSelected(const Query& q, Fn&& fn) {
    switch (q.modules) {
        case Query::Select::kAll:
            for (auto& [name, list] : m_modules)
                for (ZvMQStatModule* m : list)
                    if (!fn(*m)) return;
            return;
        case Query::Select::kName: {
            auto it = m_modules.find(q.module_name);
            if (it == m_modules.end()) return;
            for (ZvMQStatModule* m : it->second)
                if (!fn(*m)) return;
            return;
        }
        case Query::Select::kNumber:
            for (auto& [name, list] : m_modules)
                for (ZvMQStatModule* m : list)
                    if (m->number == q.number) {
                        // Numbers of live modules are unique, so the search ends here whatever fn
                        // returns.
                        fn(*m);
                        return;
                    }
            return;
    }
}

// Writes one row per statistic, or just the one with the given name. Empty slots are passed over,
// so the printed indexes may have gaps.
bool CMQStat::ListStatistics(const ZvMQStatModule& module, const std::string* statistic_name,
                             std::string& out) {
    for (ZvMQStatStatistic* s : module.table) {
        if (!s || (statistic_name && s->name != *statistic_name)) continue;
        AppendModuleFields(module, out);
        out += "; ";
        out += s->name;
        out += "; ";
        out += std::to_string(s->index);
        out += "; ";
        out += std::to_string(s->type);
        out += "; ";
        // Asking for a statistic by name is what allows AppendValue to run an action.
        const bool printed = AppendValue(*s, statistic_name != nullptr, out);
        out += '\n';
        // The row is already closed with an empty value, so the output stays well formed; the rest
        // of this module is left out.
        if (!printed) return false;
    }
    return true;
}

// Appends the answer to out, after whatever it already holds. Functors are called with the
// registry lock held, so they delay other registry calls for as long as they run.
ZvErrCode CMQStat::RunQuery(std::string_view text, bool actions_allowed, std::string& out,
                            int64_t request_id) {
    return Guarded([&]() -> ZvErrCode {
        Query q;
        const ParseResult parsed = ParseQuery(text, q);
        if (parsed != ParseResult::kOk) {
            // When the keywords were read, the matching header still comes before the error text.
            if (parsed == ParseResult::kBadAfterKeywords)
                out += q.stats ? kStatsHeader : kModulesHeader;
            out += "Invalid query... \n";
            Log(NS_ZvSys::kLogError, kLogCategory, zverr::MQSTAT_INVALID_QUERY,
                "Query parsed with errors; id %lld", static_cast<long long>(request_id));
            return zverr::MQSTAT_INVALID_QUERY;
        }

        // Held from the permission check to the last row, so no announcement can slip an action in
        // between the two.
        CZvLockGuard guard(m_lock);
        if (!q.stats) {
            out += kModulesHeader;
            ForSelected(q, [&](const ZvMQStatModule& m) {
                AppendModuleFields(m, out);
                out += '\n';
                return true;
            });
            return zverr::COMMON_OK;
        }

        const std::string* one = q.one_statistic ? &q.statistic_name : nullptr;
        // A first pass looks for an action among the selected statistics before anything is
        // printed. One match refuses the whole query: with GET STATS * "Reset", a single module
        // whose Reset is an action is enough, even if others have a plain value of that name.
        // Nothing has been added to out or called by then.
        if (one && !actions_allowed) {
            const ZvMQStatModule* refused = nullptr;
            ForSelected(q, [&](const ZvMQStatModule& m) {
                for (const ZvMQStatStatistic* s : m.table)
                    if (s && s->type == zvmqstat::ACTION && s->name == *one) refused = &m;
                return refused == nullptr;
            });
            if (refused) {
                Log(NS_ZvSys::kLogError, kLogCategory, kActionRefused,
                    "Statistic '%s' of module '%s' is an action; the sender may not run it; id "
                    "%lld",
                    one->c_str(), refused->name.c_str(), static_cast<long long>(request_id));
                return kActionRefused;
            }
        }
        out += kStatsHeader;
        ForSelected(q, [&](const ZvMQStatModule& m) {
            // The result is not used: after a module whose listing broke off, the next ones are
            // still tried and the query reports success.
            ListStatistics(m, one, out);
            return true;
        });
        return zverr::COMMON_OK;
    });
}

}  // namespace NS_Stat
