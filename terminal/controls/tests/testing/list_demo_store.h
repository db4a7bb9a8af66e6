// Test and demonstration equipment: a store of rows as the terminal's data
// stores keep them - one record per row behind a shared reference, a
// re-entrant lock, a writer thread appending and replacing records - and the
// owner through which a report list reads it (controls/core/list_owner.h):
// one reference taken under the lock, the text formatted after it. The
// tests, the benchmark and the gallery share it. Qt-free.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/core/list_owner.h"

namespace QorControls::testing {

struct DemoRecord {
    int64_t id = 0;
    int64_t price = 0;  // hundredths
    int64_t quantity = 0;
    int64_t version = 0;
};

class DemoStore {
  public:
    // Rows added at the end.
    void Append(int rows) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (int i = 0; i < rows; ++i) {
            const int64_t id = static_cast<int64_t>(m_rows.size());
            m_rows.push_back(std::make_shared<const DemoRecord>(
                DemoRecord{id, 10000 + id * 7 % 5000, 1 + id % 97, 0}));
        }
    }
    // Row `row` replaced by the record's next version (a new price and
    // quantity); nothing for a row the store lacks.
    void Change(int row) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
        const DemoRecord& old = *m_rows[static_cast<size_t>(row)];
        const int64_t v = old.version + 1;
        m_rows[static_cast<size_t>(row)] = std::make_shared<const DemoRecord>(
            DemoRecord{old.id, 10000 + (old.id * 7 + v * 13) % 5000, 1 + (old.id + v) % 97, v});
    }
    int Count() const {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return static_cast<int>(m_rows.size());
    }
    // A reference to the row's record (null for a row the store lacks);
    // `hold_ns`, when given, gets how long the lock was held.
    std::shared_ptr<const DemoRecord> At(int row, int64_t* hold_ns = nullptr) const {
        std::unique_lock<std::recursive_mutex> lock(m_lock);
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<const DemoRecord> record;
        if (row >= 0 && row < static_cast<int>(m_rows.size()))
            record = m_rows[static_cast<size_t>(row)];
        if (hold_ns)
            *hold_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
        return record;
    }

  private:
    mutable std::recursive_mutex m_lock;
    std::vector<std::shared_ptr<const DemoRecord>> m_rows;
};

// The text of one of the 15 columns of a record.
inline std::string FormatDemoCell(const DemoRecord& r, int column) {
    char text[64];
    const int64_t p = r.price;
    switch (column) {
        case 0:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(r.id));
            break;
        case 1:
            std::snprintf(text, sizeof text, "RTS-%lld.%02d", static_cast<long long>(r.id % 12),
                          static_cast<int>(r.id % 28 + 1));
            break;
        case 2:
            std::snprintf(text, sizeof text, "%s", r.id % 2 ? "Buy" : "Sell");
            break;
        case 3:
            std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(p / 100),
                          static_cast<long long>(p % 100));
            break;
        case 4:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(r.quantity));
            break;
        case 5:
            std::snprintf(text, sizeof text, "%lld.%02lld",
                          static_cast<long long>(p * r.quantity / 100),
                          static_cast<long long>(p * r.quantity % 100));
            break;
        case 6:
            std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld",
                          static_cast<long long>(10 + r.id / 3600 % 9),
                          static_cast<long long>(r.id / 60 % 60),
                          static_cast<long long>((r.id + r.version) % 60));
            break;
        case 7:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(r.version));
            break;
        default:
            std::snprintf(text, sizeof text, "F%d-%lld", column,
                          static_cast<long long>((r.id * (column + 1) + r.version) % 100000));
    }
    return text;
}

class DemoOwner : public IListOwnerData {
  public:
    static constexpr int kColumns = 15;

    explicit DemoOwner(const DemoStore& store) : m_store(store) {}

    // Every lock hold of CellText appended to `sink` (null: not recorded).
    void RecordHolds(std::vector<int64_t>* sink) { m_holds = sink; }

    int ItemCount() const override { return m_store.Count(); }
    std::string CellText(int row, int column) const override {
        int64_t hold = 0;
        const std::shared_ptr<const DemoRecord> record = m_store.At(row, m_holds ? &hold : nullptr);
        if (m_holds) m_holds->push_back(hold);
        if (!record || column < 0 || column >= kColumns) return {};
        return FormatDemoCell(*record, column);  // after the lock
    }

  private:
    const DemoStore& m_store;
    std::vector<int64_t>* m_holds = nullptr;
};

}  // namespace QorControls::testing
