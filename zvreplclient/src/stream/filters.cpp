// The filter set of a stream: filter texts compiled by the expression
// machine, each kept as its table index and byte-code block, sent to the
// server with the set-scheme request.
#include <vector>

#include "stream/log.h"
#include "stream/stream.h"
#include "zvsysext/vm.h"

namespace nm_ZvReplClient {

namespace {

// Compiles filter texts and packs them, each with its table index, into one binary set that
// travels with the set-scheme request. SetFilters builds the whole set aside and stores it in
// m_filters only when each text has compiled. AddFilterField reads it later, while SendSetScheme
// puts its message together, so filters have to be given before the stream reaches SCHEME_SETTING.
struct ProgramOwner {
    ZvVMProgram* p = nullptr;
    ~ProgramOwner() {
        if (p) ZvVMFree(p);
    }
};

ZvErrCode ComposeFilter(IZvSysComposer* set, uint64_t table_index, const char* text) {
    ProgramOwner program;
    ZvErrCode rc = ZvVMCreateFromSource(&program.p, text);
    if (rc) return rc;
    uint32_t size = 0;
    // With no buffer this call only asks for the size, so COMMON_REAL_SIZE_RETURNED counts as
    // success here.
    rc = ZvVMSaveToBlock(program.p, nullptr, &size);
    if (rc != 0 && rc != zverr::COMMON_REAL_SIZE_RETURNED) return rc;
    std::vector<unsigned char> block(size);
    if ((rc = ZvVMSaveToBlock(program.p, block.data(), &size))) return rc;
    // Only the low 32 bits of the index travel.
    return ZvSysCompose(set, "u4b", static_cast<uint32_t>(table_index),
                        static_cast<const void*>(block.data()), static_cast<uint64_t>(size));
}

}  // namespace

ZvErrCode CStream::SetFilters(uint32_t count, const uint64_t* table_indexes,
                              const char* const* texts) {
    CStreamLock lock(*this);
    if (m_state >= ZvREPL_STATE_SCHEME_SETTING) return zverr::REPL_WRONG_STATE;
    // The old set goes first, so a failure below leaves the stream without filters. A count of 0
    // still stores a set, which differs from no set: AddFilterField then goes on to add the field.
    m_filters = CZvRcPtr<IZvSysComposer>();
    IZvSysComposer* raw = nullptr;
    if (ZvErrCode rc = ZvSysCreateBinaryComposer(&raw)) return rc;
    CZvRcPtr<IZvSysComposer> set(raw);
    for (uint32_t i = 0; i < count; ++i) {
        if (texts[i] == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
        if (ZvErrCode rc = ComposeFilter(set.get(), table_indexes[i], texts[i])) return rc;
    }
    m_filters = std::move(set);
    return 0;
}

ZvErrCode CStream::AddFilterField(ZvMsg* msg) {
    if (!m_filters) return 0;
    void* data = nullptr;
    uint64_t size = 0;
    ZvErrCode rc = ZvSysComposeGetSize(m_filters.get(), &size);
    if (rc == 0) rc = ZvSysComposeGetBuffer(m_filters.get(), &data);
    if (rc == 0) rc = ZvMsgSetField(msg, "Zv_Repl_Filter", data, size);
    if (rc) {
        REPL_ERROR_CODE(rc, "Couldn't set filter field;%s", m_tag);
        m_filters = CZvRcPtr<IZvSysComposer>();
    }
    return rc;
}

}  // namespace nm_ZvReplClient
