// CBinaryState: what a stream needs to resume where it stopped: the scheme
// it used, the next expected revision of every table, two marks and the
// server's token. Serialised (version 2, little-endian, no padding):
//   u4 version | bu4 scheme block, flags | i8 per table | c token | u4 check
// where the check is MurmurHash2 (seed 0xE5C9CFAC) of every byte before it.
// Version 1 has no token. Owned by one stream and used under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/scheme_ptr.h"
#include "zvreplclient/storage.h"
#include "zvsys/compose.h"

namespace nm_ZvReplClient {

class CBinaryState {
  public:
    static constexpr uint32_t kServerSchemeUsed = 0x1;
    static constexpr uint32_t kInvalidDatabase = 0x2;

    void Empty();
    // Null bytes or size 0 empty the state. A load that fails (damaged data:
    // 21, data that ends early: MSG:BAD_PARSE_BLOCK, a bad scheme block)
    // leaves the state as it was.
    ZvErrCode Load(const void* bytes, uint64_t size);
    ZvErrCode Serialise(CZvComposeBuffer* out) const;
    ZvErrCode SetScheme(NS_ZvSysScheme::ZvDBScheme* scheme);
    void ResetRevisions();
    ZvErrCode UpdateRevisions(IReplClientStorage* storage);

    bool HoldsScheme() const { return static_cast<bool>(m_scheme); }
    NS_ZvSysScheme::ZvDBScheme* Scheme() const { return m_scheme.get(); }
    uint32_t Flags() const { return m_flags; }
    void SetServerSchemeUsed(bool yes) { SetFlag(kServerSchemeUsed, yes); }
    bool IsServerSchemeUsed() const { return (m_flags & kServerSchemeUsed) != 0; }
    void SetInvalidDatabase(bool yes) { SetFlag(kInvalidDatabase, yes); }
    bool IsInvalidDatabase() const { return (m_flags & kInvalidDatabase) != 0; }
    const std::vector<int64_t>& Revisions() const { return m_revisions; }
    std::vector<int64_t>& Revisions() { return m_revisions; }
    int32_t LifeNumber() const { return m_life_number; }
    const std::string& Token() const { return m_token; }
    void SetToken(std::string token) { m_token = std::move(token); }

  private:
    uint32_t TableCount() const;
    void SetFlag(uint32_t flag, bool yes) { m_flags = yes ? (m_flags | flag) : (m_flags & ~flag); }

    CSchemePtr m_scheme;
    uint32_t m_flags = 0;
    std::vector<int64_t> m_revisions;
    int32_t m_life_number = 0;
    std::string m_token;
};

}  // namespace nm_ZvReplClient
