/*
 * Splits the client's filter bytes into blocks, makes a program of each and keeps it under its
 * table number. Load replaces the whole set or, on failure, leaves it empty. Passes then runs the
 * table's program on one row in a fresh environment, so nothing carries over between rows.
 */
#include "row_filter.h"

#include <cstring>

#include "zvsys/record.h"

namespace zvexch {

namespace {

constexpr uint32_t kDefineAreaRefused = 16;

uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Kinds other than these numeric ones count as false.
bool IsTrue(const ZvVMVariant& v) {
    switch (v.kind) {
        case ZV_VM_INT32:
        case ZV_VM_UINT32:
            return v.u32 != 0;
        case ZV_VM_INT64:
        case ZV_VM_UINT64:
            return v.u64 != 0;
        case ZV_VM_DOUBLE:
            return v.dbl != 0;
        default:
            return false;
    }
}

}  // namespace

RowFilters::~RowFilters() {
    Clear();
}

void RowFilters::Clear() {
    for (auto& [t, p] : m_programs) ZvVMFree(p);
    m_programs.clear();
}

uint32_t RowFilters::Load(const std::vector<uint8_t>& bytes) {
    Clear();
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) {
            Clear();
            return zverr::MSG_BAD_PARSE_BLOCK;
        }
        const uint32_t table = Read32(bytes.data() + at);
        const uint32_t size = Read32(bytes.data() + at + 4);
        at += 8;
        // The size is compared with what is left, so a huge value cannot wrap around. The minimum
        // of 16 keeps the header read below inside the block.
        if (size > bytes.size() - at || size < 16) {
            Clear();
            return zverr::MSG_BAD_PARSE_BLOCK;
        }
        const uint8_t* block = bytes.data() + at;
        at += size;
        // The header: "!BC", code offset, define offset, total size.
        if (Read32(block + 8) != 0) {
            Clear();
            return kDefineAreaRefused;
        }
        ZvVMProgram* program = nullptr;
        if (ZvErrCode rc = ZvVMCreateFromBlock(&program, block, size)) {
            Clear();
            return rc;
        }
        // A later block for the same table replaces the earlier one, whose program is freed first.
        ZvVMFree(m_programs[table]);
        m_programs[table] = program;
    }
    return 0;
}

bool RowFilters::Passes(uint32_t table, const ReplTable& t, const ReplRow& row) {
    const auto it = m_programs.find(table);
    // Tombstones skip the filter, so a deletion reaches the client whatever the filter says.
    if (it == m_programs.end() || row.deleted) return true;
    ZvDBRecord* record = nullptr;
    NS_ZvVM::ZvVMEnvironment* env = nullptr;
    ZvVMVariant* top = nullptr;
    bool pass = false;
    // The steps stop at the first failure and pass stays false, so a row whose filter cannot be
    // run is held back.
    if (ZvRecordCreateInMemory(&record, t.Scheme()) == 0 &&
        ZvRecordCopyFromStruct(record, row.image.data(), row.image.size()) == 0 &&
        ZvVMCreateEnvironment(&env) == 0 && ZvVMEnvironmentSetVarREC(env, "rec", record) == 0 &&
        ZvVMExecute(it->second, env, &top) == 0) {
        ZvVMVariant* res = nullptr;
        if (ZvVMEnvironmentGetVar(env, "res", &res) == 0 && res != nullptr) {
            pass = IsTrue(*res);
            ZvVMVariantFree(res);
        }
    }
    ZvVMVariantFree(top);
    ZvVMFreeEnvironment(env);
    if (record) ZvRecordFree(record);
    return pass;
}

}  // namespace zvexch
