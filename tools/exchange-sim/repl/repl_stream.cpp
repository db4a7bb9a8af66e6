/*
 * Turns a scheme into a stream of seeded tables: the constructor first settles which scheme to
 * keep, then wraps its table schemes in ReplTable objects that hold the rows. The destructor gives
 * the scheme back.
 */
#include "repl_stream.h"

namespace zvexch {

ReplStream::ReplStream(std::string name, NS_ZvSysScheme::ZvDBScheme* scheme, int32_t life_number,
                       StreamData data)
    : m_name(std::move(name)), m_scheme(scheme), m_data(data) {
    if (life_number >= 0 && m_scheme) {
        NS_ZvSysScheme::ZvDBScheme* copy = nullptr;
        // If the copy fails, the original scheme stays in use with its own life number.
        if (ZvSchemeCopySchemeWithNewLifeNum(m_scheme, &copy, life_number) == 0) {
            ZvSchemeFreeScheme(m_scheme);
            m_scheme = copy;
        }
    }
    uint32_t count = 0;
    ZvSchemeGetTableCount(m_scheme, &count);
    for (uint32_t t = 0; t < count; ++t) {
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        if (ZvSchemeGetTableByIndex(m_scheme, t, &table) != 0) continue;
        m_tables.push_back(std::make_unique<ReplTable>(table));
        // ReplTable took a reference of its own, so this one goes back.
        ZvSchemeFreeTableScheme(table);
        m_tables.back()->Seed(m_data.rows, m_data.nulls);
        m_tables.back()->SetMaxTombstones(m_data.tombstones);
    }
}

int32_t ReplStream::TableIndex(const std::string& name) const {
    for (size_t i = 0; i < m_tables.size(); ++i)
        if (m_tables[i]->Name() == name) return static_cast<int32_t>(i);
    return -1;
}

ReplStream::~ReplStream() {
    ZvSchemeFreeScheme(m_scheme);
}

}  // namespace zvexch
