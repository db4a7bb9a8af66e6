// RowFilters: the filters a client sent with its set-scheme request, loaded
// as programs of the expression machine, one per desired table. A row
// passes its table's filter when the program, run with the row as "rec",
// leaves "res" non-zero; a table without a filter passes every row.
//
// One thread at a time (the server's lock).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "repl_table.h"
#include "zvsysext/vm.h"

namespace zvexch {

class RowFilters {
  public:
    RowFilters() = default;
    RowFilters(const RowFilters&) = delete;
    RowFilters& operator=(const RowFilters&) = delete;
    ~RowFilters();

    // The set-scheme result for the bytes of "Zv_Repl_Filter" ("u4b" a
    // filter): 0; 16 for a block carrying a define area (loading it would
    // bind libraries); otherwise the machine's code. On failure no filter
    // is held.
    uint32_t Load(const std::vector<uint8_t>& bytes);
    bool Passes(uint32_t table, const ReplTable& t, const ReplRow& row);

  private:
    void Clear();
    std::map<uint32_t, ZvVMProgram*> m_programs;
};

}  // namespace zvexch
