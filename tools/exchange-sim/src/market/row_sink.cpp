#include "market/row_sink.h"

namespace exchsim {

int32_t RowSink::Index(const std::string& stream, const std::string& table) {
    const zvexch::ReplStream* s = m_server.Stream(stream);
    const int32_t index = s ? s->TableIndex(table) : -1;
    if (index < 0 && m_error.empty()) m_error = "no table " + stream + "." + table;
    return index;
}

RowImage& RowSink::Make(const std::string& stream, const std::string& table, int64_t id,
                        const std::vector<uint8_t>* image) {
    const int32_t index = Index(stream, table);
    Entry p;
    p.stream = stream;
    p.id = id;
    const std::string where = stream + "." + table;
    if (index < 0) {
        p.row = std::make_unique<RowImage>(nullptr, where);
    } else {
        p.table = static_cast<uint32_t>(index);
        const zvexch::ReplTable* t = m_server.Stream(stream)->Tables()[p.table].get();
        p.row = image ? std::make_unique<RowImage>(t, where, *image)
                      : std::make_unique<RowImage>(t, where);
    }
    m_pending.push_back(std::move(p));
    return *m_pending.back().row;
}

RowImage& RowSink::Add(const std::string& stream, const std::string& table, int64_t* id) {
    const int64_t next = ++m_last_id[stream + "." + table];
    if (id) *id = next;
    return Make(stream, table, next, nullptr);
}

RowImage& RowSink::Update(const std::string& stream, const std::string& table, int64_t id) {
    return Make(stream, table, id, nullptr);
}

RowImage& RowSink::Edit(const std::string& stream, const std::string& table, int64_t id) {
    const zvexch::ReplTable* t = m_server.Table(stream, table);
    const zvexch::ReplRow* row = t ? t->Find(id) : nullptr;
    if (row == nullptr || row->deleted) {
        if (m_error.empty())
            m_error = "no live row " + std::to_string(id) + " in " + stream + "." + table;
        m_pending.push_back({stream, 0, id, false, std::make_unique<RowImage>(nullptr, "")});
        return *m_pending.back().row;
    }
    return Make(stream, table, id, &row->image);
}

void RowSink::Remove(const std::string& stream, const std::string& table, int64_t id) {
    const int32_t index = Index(stream, table);
    Entry p;
    p.stream = stream;
    p.table = index < 0 ? 0 : static_cast<uint32_t>(index);
    p.id = id;
    p.remove = true;
    m_pending.push_back(std::move(p));
}

bool RowSink::Apply(std::string* error) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<zvexch::RowChange>> sets;
    for (const Entry& p : m_pending) {
        if (m_error.empty() && p.row && !p.row->Error().empty()) m_error = p.row->Error();
        if (!sets.count(p.stream)) order.push_back(p.stream);
        if (p.remove) {
            zvexch::RowChange c;
            c.table = p.table;
            c.id = p.id;
            c.remove = true;
            sets[p.stream].push_back(std::move(c));
        } else {
            sets[p.stream].push_back(p.row->Change(p.table, p.id));
        }
    }
    m_pending.clear();
    for (const std::string& stream : order)
        if (m_error.empty() && !m_server.Apply(stream, sets[stream]))
            m_error = "the rows of " + stream + " were refused";
    if (m_error.empty()) return true;
    *error = m_error;
    m_error.clear();
    return false;
}

void RowSink::Discard() {
    m_pending.clear();
    m_error.clear();
}

size_t RowSink::Pending(const std::string& stream, const std::string& table) const {
    const zvexch::ReplStream* s = m_server.Stream(stream);
    const int32_t index = s ? s->TableIndex(table) : -1;
    size_t n = 0;
    for (const auto& p : m_pending)
        if (p.stream == stream && static_cast<int32_t>(p.table) == index) ++n;
    return n;
}

}  // namespace exchsim
