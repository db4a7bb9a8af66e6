/*
 * Keeps a stream's resume point in memory and converts it to and from a checked byte block. Load
 * parses into locals and assigns members only at the end, while Serialise writes the members out
 * and appends a hash. The revision list runs parallel to the scheme's tables, so SetScheme resizes
 * it and Serialise refuses a list of another length.
 */
#include "state/binary_state.h"

#include "state/murmur2.h"
#include "zvsys/scheme_block.h"

namespace nm_ZvReplClient {

namespace {

uint32_t TableCountOf(NS_ZvSysScheme::ZvDBScheme* scheme) {
    uint32_t count = 0;
    if (scheme) ZvSchemeGetTableCount(scheme, &count);
    return count;
}

}  // namespace

uint32_t CBinaryState::TableCount() const {
    return TableCountOf(m_scheme.get());
}

void CBinaryState::Empty() {
    m_scheme.Reset();
    m_flags = 0;
    m_life_number = 0;
    m_revisions.clear();
    m_token.clear();
}

ZvErrCode CBinaryState::Load(const void* bytes, uint64_t size) {
    if (bytes == nullptr || size == 0) {
        Empty();
        return 0;
    }
    CZvParseState ps(bytes, size);
    uint32_t version = 0;
    if (ZvErrCode rc = ZvMsgParseGetPointer(&ps, "u4", &version)) return rc;
    if (version != 1 && version != 2) return zverr::COMMON_NOT_OK;
    const void* block = nullptr;
    uint64_t block_size = 0;
    uint32_t flags = 0;
    if (ZvErrCode rc = ZvMsgParseGetPointer(&ps, "bu4", &block, &block_size, &flags)) return rc;
    CSchemePtr scheme;
    if (block == nullptr) return zverr::MSG_BAD_PARSE_BLOCK;
    if (ZvErrCode rc = ZvSchemeCreateSchemeFromBlock(block, block_size, scheme.Put())) return rc;
    std::vector<int64_t> revisions(TableCountOf(scheme.get()));
    for (int64_t& r : revisions)
        if (ZvErrCode rc = ZvMsgParseGetPointer(&ps, "i8", &r)) return rc;
    const char* token = nullptr;
    if (version == 2)
        if (ZvErrCode rc = ZvMsgParseGetPointer(&ps, "c", &token)) return rc;
    // Hashed before the stored check is parsed, because parsing moves ps.position past the check
    // itself.
    const uint32_t hash = MurmurHash2(bytes, ps.position, kStateHashSeed);
    uint32_t check = 0;
    if (ZvErrCode rc = ZvMsgParseGetPointer(&ps, "u4", &check)) return rc;
    if (check != hash) return zverr::COMMON_NOT_OK;
    int32_t life = 0;
    if (ZvErrCode rc = ZvSchemeGetLifeNum(scheme.get(), &life)) return rc;
    // The text is copied before any member changes, so a failed allocation here leaves the state
    // as it was.
    std::string token_text = token ? token : "";
    m_scheme = std::move(scheme);
    m_flags = flags;
    m_revisions = std::move(revisions);
    m_life_number = life;
    if (version == 2) m_token = std::move(token_text);
    return 0;
}

ZvErrCode CBinaryState::Serialise(CZvComposeBuffer* out) const {
    if (!m_scheme) return zverr::COMMON_NOT_INITIALIZED;
    if (m_revisions.size() != TableCount()) return zverr::COMMON_WRONG_ARGUMENTS;
    std::vector<unsigned char> block(2048);
    // Goes in as the capacity; when 2048 bytes are too few, the call's answer sets the size for
    // the second try.
    uint64_t block_size = block.size();
    ZvErrCode rc = ZvSchemeSaveSchemeToBlock2(m_scheme.get(), block.data(), &block_size, 0);
    if (rc == zverr::COMMON_BUFFER_TOO_SMALL) {
        block.resize(block_size);
        rc = ZvSchemeSaveSchemeToBlock2(m_scheme.get(), block.data(), &block_size, 0);
    }
    if (rc) return rc;
    if ((rc = ZvMsgCompose(out, "u4bu4", uint32_t{2}, static_cast<const void*>(block.data()),
                           block_size, m_flags)))
        return rc;
    for (int64_t r : m_revisions)
        if ((rc = ZvMsgCompose(out, "i8", r))) return rc;
    if ((rc = ZvMsgCompose(out, "c", m_token.c_str()))) return rc;
    // The hash covers everything in out, so the buffer must be empty on entry: Load hashes from
    // the version field onwards.
    const uint32_t hash = MurmurHash2(out->data, out->length, kStateHashSeed);
    return ZvMsgCompose(out, "u4", hash);
}

ZvErrCode CBinaryState::SetScheme(NS_ZvSysScheme::ZvDBScheme* scheme) {
    int32_t life = 0;
    if (scheme)
        if (ZvErrCode rc = ZvSchemeGetLifeNum(scheme, &life)) return rc;
    m_scheme = CSchemePtr::Share(scheme);
    m_life_number = life;
    // Leading revisions are kept and added tables start at 0: {5, 6, 7} becomes {5, 6, 7, 0, 0}
    // for five tables and {5, 6} for two. Call ResetRevisions when the old numbers do not apply to
    // the new tables.
    m_revisions.resize(TableCount(), 0);
    return 0;
}

void CBinaryState::ResetRevisions() {
    m_revisions.assign(TableCount(), 0);
}

ZvErrCode CBinaryState::UpdateRevisions(IReplClientStorage* storage) {
    if (!m_scheme) return zverr::COMMON_NOT_INITIALIZED;
    if (storage == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const int64_t* first = nullptr;
    const uint32_t count = storage->GetRevisions(&first);
    std::vector<int64_t> revisions(TableCount(), 0);
    // The storage's count may differ from the table count: extra revisions are dropped, and
    // missing ones or a null list leave 0.
    for (uint32_t i = 0; i < count && i < revisions.size() && first; ++i) revisions[i] = first[i];
    m_revisions = std::move(revisions);
    return 0;
}

}  // namespace nm_ZvReplClient
