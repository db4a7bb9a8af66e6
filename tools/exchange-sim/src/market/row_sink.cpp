/*
 * Collects changes to table rows in m_pending and hands them to the server in Apply, grouped by
 * stream. Add, Update and Edit queue an entry and return its RowImage for the caller to fill;
 * Remove queues an entry without one. Mistakes do not stop the caller: the first is kept, here or
 * in the row, and Apply reports it. The returned references end with their entry, at Apply,
 * Discard or Drop.
 */
#include "market/row_sink.h"

namespace exchsim {

int32_t RowSink::Index(const std::string& stream, const std::string& table) {
    const zvexch::ReplStream* s = m_server.Stream(stream);
    const int32_t index = s ? s->TableIndex(table) : -1;
    if (index < 0 && m_error.empty()) m_error = "no table " + stream + "." + table;
    return index;
}

RowImage& RowSink::Make(const std::string& stream, const std::string& table, int64_t id,
                        const std::vector<uint8_t>* image, char op) {
    const int32_t index = Index(stream, table);
    Entry p;
    p.stream = stream;
    p.id = id;
    p.op = op;
    const std::string where = stream + "." + table;
    if (index < 0) {
        p.row = std::make_unique<RowImage>(nullptr, where);
    } else {
        p.table = static_cast<uint32_t>(index);
        const zvexch::ReplTable* t = m_server.Stream(stream)->Tables()[p.table].get();
        // Building a blank sets its decimals through a text conversion, so it is done once per
        // table and copied from then on.
        if (image == nullptr) {
            auto blank = m_blank.find(t);
            if (blank == m_blank.end())
                blank = m_blank.emplace(t, RowImage(t, where).Image()).first;
            image = &blank->second;
        }
        p.row = std::make_unique<RowImage>(t, where, *image);
    }
    m_pending.push_back(std::move(p));
    return *m_pending.back().row;
}

RowImage& RowSink::Add(const std::string& stream, const std::string& table, int64_t* id) {
    // The number is spent even if the row is later discarded, so ids can have gaps but are not
    // handed out twice.
    const int64_t next = ++m_last_id[stream + "." + table];
    if (id) *id = next;
    return Make(stream, table, next, nullptr, '+');
}

RowImage& RowSink::Update(const std::string& stream, const std::string& table, int64_t id) {
    return Make(stream, table, id, nullptr, '~');
}

RowImage& RowSink::Edit(const std::string& stream, const std::string& table, int64_t id) {
    // Reads the server's table, not m_pending: a second Edit of the same row before Apply starts
    // from the live fields again and does not see the first one's changes.
    const zvexch::ReplTable* t = m_server.Table(stream, table);
    const zvexch::ReplRow* row = t ? t->Find(id) : nullptr;
    if (row == nullptr || row->deleted) {
        if (m_error.empty())
            m_error = "no live row " + std::to_string(id) + " in " + stream + "." + table;
        m_pending.push_back({stream, 0, id, '~', std::make_unique<RowImage>(nullptr, "")});
        return *m_pending.back().row;
    }
    return Make(stream, table, id, &row->image, '~');
}

void RowSink::Remove(const std::string& stream, const std::string& table, int64_t id) {
    const int32_t index = Index(stream, table);
    Entry p;
    p.stream = stream;
    // Index 0 stands in for a missing table but never reaches the server, as the error noted by
    // Index makes Apply stop first.
    p.table = index < 0 ? 0 : static_cast<uint32_t>(index);
    p.id = id;
    p.op = '-';
    m_pending.push_back(std::move(p));
}

bool RowSink::Apply(std::string* error) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<zvexch::RowChange>> sets;
    for (const Entry& p : m_pending) {
        if (m_error.empty() && p.row && !p.row->Error().empty()) m_error = p.row->Error();
        // The map sorts by name, so the order of first use is kept apart.
        if (!sets.count(p.stream)) order.push_back(p.stream);
        if (p.op == '-') {
            zvexch::RowChange c;
            c.table = p.table;
            c.id = p.id;
            c.remove = true;
            sets[p.stream].push_back(std::move(c));
        } else {
            // The observer reads the images after; without one they move.
            sets[p.stream].push_back(m_observer ? p.row->Change(p.table, p.id)
                                                : p.row->TakeChange(p.table, p.id));
        }
    }
    for (const std::string& stream : order) {
        // A mistake found above keeps every stream back. A refusal by the server stops the streams
        // after it, while those before it stay applied.
        if (!m_error.empty()) break;
        if (!m_server.Apply(stream, sets[stream]))
            m_error = "the rows of " + stream + " were refused";
        else if (m_observer)
            Tell(stream);
    }
    m_pending.clear();
    if (m_error.empty()) return true;
    *error = m_error;
    m_error.clear();
    return false;
}

void RowSink::Tell(const std::string& stream) {
    const zvexch::ReplStream* s = m_server.Stream(stream);
    // Each change took its table's next revision, in order: count back
    // from the heads the set left.
    std::map<uint32_t, int64_t> revision;
    // With a head of 10 after three changes, the count is -3 and the base 7, so the changes are
    // told as 8, 9 and 10.
    for (const Entry& p : m_pending)
        if (p.stream == stream) --revision[p.table];
    for (auto& [table, rev] : revision) rev += s->Tables()[table]->Head();
    for (const Entry& p : m_pending) {
        if (p.stream != stream) continue;
        const zvexch::ReplTable& t = *s->Tables()[p.table];
        m_observer(stream, t, p.op, p.id, ++revision[p.table], p.op == '-' ? nullptr : p.row.get());
    }
}

void RowSink::Discard() {
    m_pending.clear();
    m_error.clear();
}

bool RowSink::Drop(const std::string& stream, const std::string& table) {
    const int32_t index = Index(stream, table);
    if (index < 0) return false;
    std::erase_if(m_pending, [&](const Entry& p) {
        return p.stream == stream && static_cast<int32_t>(p.table) == index;
    });
    return true;
}

size_t RowSink::Pending(const std::string& stream, const std::string& table) const {
    const zvexch::ReplStream* s = m_server.Stream(stream);
    // Looks the table up without Index, which would note an error and so fail the next Apply for a
    // mere question.
    const int32_t index = s ? s->TableIndex(table) : -1;
    size_t n = 0;
    for (const auto& p : m_pending)
        if (p.stream == stream && static_cast<int32_t>(p.table) == index) ++n;
    return n;
}

}  // namespace exchsim
