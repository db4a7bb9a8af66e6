#include "base/stores/store_rows.h"

#include "ext/log.h"
#include "zvsys/scheme.h"
#include "zvsys/trace.h"

namespace stores {

table_schemes::~table_schemes() {
    Forget();
}

void table_schemes::Forget() {
    for (NS_ZvSysScheme::ZvDBTableScheme* t : m_tables) ZvSchemeFreeTableScheme(t);
    m_tables.clear();
    ZvSchemeFreeScheme(m_scheme);
    m_scheme = nullptr;
}

NS_ZvSysScheme::ZvDBTableScheme* table_schemes::Get(NS_ZvSysScheme::ZvDBScheme* scheme,
                                                    uint64_t index) {
    if (scheme != m_scheme) {
        Forget();
        if (scheme != nullptr && ZvDBMakeNewPtrScheme(scheme, &m_scheme) != 0) m_scheme = nullptr;
    }
    if (scheme != nullptr && scheme == m_scheme && index < m_tables.size() &&
        m_tables[index] != nullptr)
        return m_tables[index];
    if (m_uncached.Get(scheme, index) != 0) return nullptr;
    if (scheme == nullptr || scheme != m_scheme) return m_uncached.get();
    if (index >= m_tables.size()) m_tables.resize(index + 1, nullptr);
    if (ZvDBMakeNewPtrTableScheme(m_uncached.get(), &m_tables[index]) != 0) {
        m_tables[index] = nullptr;
        return m_uncached.get();
    }
    return m_tables[index];
}

std::string SessionFilter(int32_t sess_id) {
    return "(if(=(field rec sess_id) " + std::to_string(sess_id) + ")(set res 1)(set res 0))";
}

void LogUnexpectedIndex(uint64_t index) {
    ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "Recieved unexpected table index : '%d'",
             static_cast<int>(index));
}

}  // namespace stores
