#include "market/row_sink.h"

namespace exchsim {

RowImage& RowSink::Make(const std::string& stream, const std::string& table, int64_t id) {
    const zvexch::ReplStream* s = m_server.Stream(stream);
    const int32_t index = s ? s->TableIndex(table) : -1;
    Pending p;
    p.stream = stream;
    p.id = id;
    if (index < 0) {
        if (m_error.empty()) m_error = "no table " + stream + "." + table;
        p.row = std::make_unique<RowImage>(nullptr, stream + "." + table);
    } else {
        p.table = static_cast<uint32_t>(index);
        p.row = std::make_unique<RowImage>(s->Tables()[p.table].get(), stream + "." + table);
    }
    m_pending.push_back(std::move(p));
    return *m_pending.back().row;
}

RowImage& RowSink::Add(const std::string& stream, const std::string& table) {
    return Make(stream, table, ++m_last_id[stream + "." + table]);
}

RowImage& RowSink::Update(const std::string& stream, const std::string& table, int64_t id) {
    return Make(stream, table, id);
}

bool RowSink::Apply(std::string* error) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<zvexch::RowChange>> sets;
    for (const Pending& p : m_pending) {
        if (m_error.empty() && !p.row->Error().empty()) m_error = p.row->Error();
        if (!sets.count(p.stream)) order.push_back(p.stream);
        sets[p.stream].push_back(p.row->Change(p.table, p.id));
    }
    m_pending.clear();
    for (const std::string& stream : order)
        if (m_error.empty() && !m_server.Apply(stream, sets[stream]))
            m_error = "the rows of " + stream + " were refused";
    if (m_error.empty()) return true;
    *error = m_error;
    return false;
}

}  // namespace exchsim
