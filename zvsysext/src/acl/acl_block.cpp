// Lists as blocks. A compiled list: version, signature ":-/", a compressed
// flag, then the body (rights table, users with right numbers) compressed
// with snappy's raw format; older versions and the uncompressed form carry
// users with their right names. An editable list: its tables and each
// holder's entries by number, uncompressed.
//
// Every reader takes its data as hostile: names at most 128 bytes, sizes of
// the header bounded before anything is allocated, counts checked against
// the bytes left where these are known, numbers checked against their
// tables. A failed read hands nothing out.
#include <snappy.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "acl/acl_compiled.h"
#include "acl/acl_internal.h"
#include "acl/acl_model.h"
#include "zvsys/compose.h"
#include "zvsys/export_guard.h"
#include "zvsys/trace.h"
#include "zvsysext/acl.h"

using NS_ZvACL::CHolder;
using NS_ZvACL::CRight;
using NS_ZvACL::CRole;
using NS_ZvACL::CUser;
using NS_ZvACL::UserRights;
using NS_ZvACL::ZvACL;
using NS_ZvSys::Guarded;

namespace {

// Turns both kinds of list into bytes and back. Saving a compiled list composes its body apart,
// compresses it and then adds header and stream to the caller's composer; loading bounds the
// header's sizes, decompresses, picks a layout by version and fills a UserRights map for
// ZvACL::Build. An editable list is written straight to the caller's composer, its rights and
// roles numbered first because the entries refer to them by number. The layout readers are
// templates, so CReader and CBodyReader must keep the same method names. Errors travel up as
// return codes, and the exports set their out-pointer last.
constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;
constexpr ZvErrCode kBadBlock = zverr::ACL_BAD_BLOCK;
constexpr ZvErrCode kCutShort = zverr::MSG_BAD_PARSE_BLOCK;
constexpr uint32_t kVersion = 3;
constexpr char kSignature[] = ":-/";
// Stands for a parser whose remaining size is not known; CheckCount then lets every count pass,
// and a false one ends when the parser runs out of data.
constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();

// The smallest encoded entries: a name is a length word and its zero.
constexpr uint64_t kMinName = 5;

// Reads fields from a parser; knows how many bytes are left when the parser
// reads a buffer of known size (a decompressed body).
class CReader {
  public:
    CReader(IZvSysParser* parser, uint64_t size) : m_parser(parser), m_size(size) {}

    ZvErrCode U4(uint32_t* v) { return ZvSysParse(m_parser, "u4", v); }
    ZvErrCode U2(uint16_t* v) { return ZvSysParse(m_parser, "u2", v); }
    ZvErrCode U1(uint8_t* v) { return ZvSysParse(m_parser, "u1", v); }
    ZvErrCode Name(std::string* name) {
        char buffer[NS_ZvACL::kMaxName + 1] = {};  // a length of 0 copies nothing
        // The 128 in the format must not exceed kMaxName: the parser is limited by the one, the
        // buffer sized by the other.
        if (ZvErrCode rc = ZvSysParse(m_parser, "c128", buffer)) return rc;
        name->assign(buffer);
        return 0;
    }
    // A count of entries of at least `each` bytes must fit what is left.
    ZvErrCode CheckCount(uint64_t count, uint64_t each) {
        if (m_size == kUnknown) return 0;
        uint64_t at = 0;
        if (ZvErrCode rc = ZvSysGetIndex(m_parser, &at)) return rc;
        return at <= m_size && count <= (m_size - at) / each ? ZvErrCode{0} : kCutShort;
    }

  private:
    IZvSysParser* m_parser;
    uint64_t m_size;
};

// Reads a decompressed body, which is this process's own memory, with the
// binary parser's rules for the same letters, without a call per field.
class CBodyReader {
  public:
    // Keeps pointers into the caller's bytes, which must outlive the reader and stay unchanged.
    CBodyReader(const unsigned char* data, uint64_t size) : m_at(data), m_end(data + size) {}

    ZvErrCode U4(uint32_t* v) { return Fixed(v, 4); }
    ZvErrCode U2(uint16_t* v) { return Fixed(v, 2); }
    // The length word counts the terminating zero: "ab" is stored as 3, 'a', 'b', 0. Length 3
    // passes the limits, the byte at index 2 is the zero, two characters are assigned and the
    // position moves on by 3.
    ZvErrCode Name(std::string* name) {
        uint32_t length;
        if (ZvErrCode rc = U4(&length)) return rc;
        if (length == 0xFFFFFFFFu) return zverr::COMMON_WRONG_ARGUMENTS;  // a null text
        // Compared with the bytes left before the last byte is looked at, since that access relies
        // on it.
        if (length > NS_ZvACL::kMaxName + 1 || length > Left()) return kCutShort;
        if (length > 0 && m_at[length - 1] != 0) return kCutShort;
        // The name ends at its first zero, even if the length covers more; the position still
        // skips the full length. With length 0 nothing is found and the name is empty.
        const void* zero = std::memchr(m_at, 0, length);
        name->assign(reinterpret_cast<const char*>(m_at),
                     zero ? static_cast<const unsigned char*>(zero) - m_at : 0);
        m_at += length;
        return 0;
    }
    // Dividing the bytes left avoids the overflow that multiplying the count could bring. With 20
    // bytes left and entries of 5, a count of 4 passes and 5 does not.
    ZvErrCode CheckCount(uint64_t count, uint64_t each) {
        return count <= Left() / each ? ZvErrCode{0} : kCutShort;
    }

  private:
    uint64_t Left() const { return static_cast<uint64_t>(m_end - m_at); }
    // Moves the position only after a full read. The copy goes through memcpy because a field may
    // start at any address, names having any length.
    ZvErrCode Fixed(void* v, uint64_t n) {
        if (Left() < n) return kCutShort;
        std::memcpy(v, m_at, n);
        m_at += n;
        return 0;
    }

    const unsigned char* m_at;
    const unsigned char* m_end;
};

// Users with their right names.
template <class Reader>
ZvErrCode ReadLayoutA(Reader& in, UserRights* users) {
    uint32_t count;
    if (ZvErrCode rc = in.U4(&count)) return rc;
    // A user needs a name and a u4 count of rights, hence the 4 added to the name's size.
    if (ZvErrCode rc = in.CheckCount(count, kMinName + 4)) return rc;
    std::string name, right;
    for (uint32_t u = 0; u < count; ++u) {
        if (ZvErrCode rc = in.Name(&name)) return rc;
        auto [it, added] = users->try_emplace(name);
        // A user listed twice makes the block bad; the entries are not merged.
        if (!added) return kBadBlock;
        uint32_t rights;
        if (ZvErrCode rc = in.U4(&rights)) return rc;
        if (ZvErrCode rc = in.CheckCount(rights, kMinName)) return rc;
        for (uint32_t r = 0; r < rights; ++r) {
            if (ZvErrCode rc = in.Name(&right)) return rc;
            if (!it->second.insert(right).second) return kBadBlock;
        }
    }
    return 0;
}

// The rights table, then users with numbers into it: below 0x8000 in one
// u2, larger ones in two (the low 15 bits with bit 15 set, then the rest).
template <class Reader>
ZvErrCode ReadLayoutB(Reader& in, UserRights* users) {
    uint32_t count;
    if (ZvErrCode rc = in.U4(&count)) return rc;
    // Must precede the table below, which is allocated for the full count at once.
    if (ZvErrCode rc = in.CheckCount(count, kMinName)) return rc;
    std::vector<std::string> table(count);
    for (auto& name : table)
        if (ZvErrCode rc = in.Name(&name)) return rc;
    // A user's numbers are marked with the user's ordinal: a repeat shows.
    std::vector<uint32_t> seen(count, 0);
    if (ZvErrCode rc = in.U4(&count)) return rc;
    if (ZvErrCode rc = in.CheckCount(count, kMinName + 2)) return rc;
    std::string name;
    // Counts from 1 because 0 in `seen` means that no user has had this right yet.
    for (uint32_t u = 1; u <= count; ++u) {
        if (ZvErrCode rc = in.Name(&name)) return rc;
        auto [it, added] = users->try_emplace(name);
        if (!added) return kBadBlock;
        uint16_t rights;
        if (ZvErrCode rc = in.U2(&rights)) return rc;
        // Two bytes is the least a number takes; the larger ones need four and are caught by U2 if
        // the data ends.
        if (ZvErrCode rc = in.CheckCount(rights, 2)) return rc;
        for (uint32_t r = 0; r < rights; ++r) {
            uint16_t first;
            if (ZvErrCode rc = in.U2(&first)) return rc;
            uint32_t index = first;
            // Bit 15 announces a second word. For 40000 the words are 0x9C40 and 1: the low 15
            // bits give 0x1C40 (7232), the second word adds 32768. The largest pair still fits in
            // 31 bits.
            if (first & 0x8000) {
                uint16_t second;
                if (ZvErrCode rc = in.U2(&second)) return rc;
                index = (first & 0x7FFFu) | (uint32_t{second} << 15);
            }
            // The range test has to stand first, as it guards the access to `seen`.
            if (index >= table.size() || seen[index] == u) return kBadBlock;
            seen[index] = u;
            it->second.insert(table[index]);
        }
    }
    return 0;  // bytes after the last user are ignored
}

// The body of a compressed block, checked before its buffer is made.
ZvErrCode Decompress(const std::vector<char>& compressed, uint32_t body_size, std::string* body) {
    size_t length = 0;
    if (!snappy::IsValidCompressedBuffer(compressed.data(), compressed.size()) ||
        !snappy::GetUncompressedLength(compressed.data(), compressed.size(), &length) ||
        length > body_size)
        return zverr::ACL_COMPRESS;
    // RawUncompress writes the full uncompressed length and does not check the target, so the
    // string must have that size beforehand.
    body->resize(length);
    if (!snappy::RawUncompress(compressed.data(), compressed.size(), body->data()))
        return zverr::ACL_COMPRESS;
    return 0;
}

// Without compression the users follow the header in layout A, whatever the version. With it,
// version 3 holds layout B, version 2 holds layout A, and version 1 is refused once its stream has
// been read. The map is complete only when 0 comes back.
ZvErrCode ReadCompiled(IZvSysParser* parser, UserRights* users) {
    CReader in(parser, kUnknown);
    uint32_t version;
    if (ZvErrCode rc = in.U4(&version)) return rc;
    if (version < 1 || version > kVersion) return zverr::ACL_VERSION_MISMATCH;
    char signature[4] = {};
    if (ZvErrCode rc = ZvSysParse(parser, "c3", signature)) return rc;
    // Four bytes are compared, so the terminating zero has to match as well.
    if (std::memcmp(signature, kSignature, 4) != 0) return zverr::ACL_BAD_SIGNATURE;
    uint32_t compressed_flag;
    if (ZvErrCode rc = in.U4(&compressed_flag)) return rc;
    if (compressed_flag != 1) return ReadLayoutA(in, users);

    uint32_t body_size, compressed_size;
    if (ZvErrCode rc = in.U4(&body_size)) return rc;
    if (ZvErrCode rc = in.U4(&compressed_size)) return rc;
    ZV_TRACE_OFF(ZvLogInfoEx, NS_ZvACL::kLogCategory,
                 "ACL blob:compressed sz %P;decompressed sz %P;ver %u", uint64_t{compressed_size},
                 uint64_t{body_size}, version);
    // Both sizes come from the block, and the buffers made below depend on them, so they are
    // bounded first.
    if (body_size > NS_ZvACL::kMaxBlockBody || compressed_size > NS_ZvACL::kMaxBlockBody)
        return kBadBlock;
    // No stream is empty; and without a maximum the parser would not copy.
    if (compressed_size == 0) return zverr::ACL_COMPRESS;
    std::vector<char> compressed(compressed_size);
    char format[16];
    // The maximum in the format is the size of the buffer: a size of 5000 gives "b5000". Ten
    // digits at most, the letter and the zero fit in 16 characters.
    std::snprintf(format, sizeof format, "b%u", compressed_size);
    uint64_t length = 0;
    ZvErrCode rc = ZvSysParse(parser, format, compressed.data(), &length);
    if (rc == kBadArgs) return zverr::ACL_COMPRESS;  // longer than the header said
    if (rc != 0) return rc;
    // Cut to the number of bytes that the parser delivered, which may be less than the header
    // announced; the rest would be zeros after the stream.
    compressed.resize(length);
    // Version 1 bodies need a codec that this build does not have.
    if (version == 1) return zverr::ACL_COMPRESS;
    std::string body;
    if ((rc = Decompress(compressed, body_size, &body)) != 0) return rc;
    compressed = {};

    // A stream can be valid and yet unpack to nothing, but even a list without users has a count
    // to read.
    if (body.empty()) return kCutShort;
    CBodyReader body_in(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    return version == kVersion ? ReadLayoutB(body_in, users) : ReadLayoutA(body_in, users);
}

// Lets a unique_ptr free the composer on each way out, including an exception while compressing.
struct ComposerFree {
    void operator()(IZvSysComposer* c) const { ZvSysFreeComposer(c); }
};

// Uses the limit that ReadCompiled sets for body_size. WriteLayoutB asks after the rights table
// and after each user, so a body that grows too large is stopped early and not at the end.
ZvErrCode CheckBodySize(IZvSysComposer* body) {
    uint64_t size = 0;
    if (ZvErrCode rc = ZvSysComposeGetSize(body, &size)) return rc;
    return size > NS_ZvACL::kMaxBlockBody ? zverr::COMMON_BUFFER_TOO_LARGE : ZvErrCode{0};
}

// Layout B of a compiled list into a composer of its own.
ZvErrCode WriteLayoutB(const ZvACL& acl, IZvSysComposer* out) {
    const auto& rights = acl.Rights();
    const auto& users = acl.Users();
    // All limits are tested before the first field is composed. Longer names would be refused on
    // reading, and a user's number of rights has to fit the u2 written before them.
    for (const auto& name : rights)
        if (name.size() > NS_ZvACL::kMaxName) return zverr::COMMON_BUFFER_TOO_LARGE;
    for (const auto& user : users) {
        if (user.name.size() > NS_ZvACL::kMaxName) return zverr::COMMON_BUFFER_TOO_LARGE;
        if (user.rights.size() > 0xFFFF) return zverr::COMMON_BUFFER_TOO_SMALL;
    }
    if (ZvErrCode rc = ZvSysCompose(out, "u4", static_cast<int>(rights.size()))) return rc;
    for (const auto& name : rights)
        if (ZvErrCode rc = ZvSysCompose(out, "c", name.c_str())) return rc;
    if (ZvErrCode rc = CheckBodySize(out)) return rc;
    if (ZvErrCode rc = ZvSysCompose(out, "u4", static_cast<int>(users.size()))) return rc;
    for (const auto& user : users) {
        if (ZvErrCode rc =
                ZvSysCompose(out, "cu2", user.name.c_str(), static_cast<int>(user.rights.size())))
            return rc;
        // 32767 still fits in one word. 70000 takes two: its low 15 bits are 0x1170, written as
        // 0x9170 with bit 15 set, and 70000 >> 15 gives 2 for the second.
        for (uint32_t index : user.rights) {
            const ZvErrCode rc =
                index < 0x8000
                    ? ZvSysCompose(out, "u2", static_cast<int>(index))
                    : ZvSysCompose(out, "u2u2", static_cast<int>((index & 0x7FFF) | 0x8000),
                                   static_cast<int>(index >> 15));
            if (rc != 0) return rc;
        }
        if (ZvErrCode rc = CheckBodySize(out)) return rc;
    }
    return 0;
}

// Entries of a holder: rights by number with their flags, then roles.
ZvErrCode WriteEntries(const CHolder& holder, IZvSysComposer* out) {
    if (ZvErrCode rc = ZvSysCompose(out, "u4", static_cast<int>(holder.rights.size()))) return rc;
    for (const auto& [right, granted] : holder.rights)
        if (ZvErrCode rc =
                ZvSysCompose(out, "u4u1", static_cast<int>(right->index), granted ? 1 : 0))
            return rc;
    if (ZvErrCode rc = ZvSysCompose(out, "u4", static_cast<int>(holder.roles.size()))) return rc;
    for (const auto& [role, unused] : holder.roles)
        if (ZvErrCode rc = ZvSysCompose(out, "u4", static_cast<int>(role->index))) return rc;
    return 0;
}

ZvErrCode ReadEntries(CReader& in, CHolder* holder, const std::vector<CRight*>& rights,
                      const std::vector<CRole*>& roles) {
    uint32_t count;
    if (ZvErrCode rc = in.U4(&count)) return rc;
    // The count needs no bound here: nothing is reserved for it, and entries are added only as
    // they are read, so a false count ends with a parser error.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index;
        uint8_t flag;
        if (ZvErrCode rc = in.U4(&index)) return rc;
        if (ZvErrCode rc = in.U1(&flag)) return rc;
        // The range is tested before the number is used; a right listed twice is refused, even
        // with the same flag.
        if (index >= rights.size() || holder->rights.Contains(rights[index])) return kBadBlock;
        // Any flag other than 0 means granted.
        holder->rights.Set(rights[index], flag != 0);
    }
    if (ZvErrCode rc = in.U4(&count)) return rc;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index;
        if (ZvErrCode rc = in.U4(&index)) return rc;
        // A role may name one that stands later in the table, since ReadAdm creates all roles
        // before it reads entries.
        if (index >= roles.size() || holder->roles.Contains(roles[index])) return kBadBlock;
        holder->roles.Add(roles[index]);
    }
    return 0;
}

// A table of names, each made into an object of the map; a repeat is bad.
template <class T>
ZvErrCode ReadTable(CReader& in, NS_ZvACL::CStrRcPtrMap<T>* map, std::vector<T*>* table) {
    uint32_t count;
    if (ZvErrCode rc = in.U4(&count)) return rc;
    std::string name;
    for (uint32_t i = 0; i < count; ++i) {
        if (ZvErrCode rc = in.Name(&name)) return rc;
        CZvRcPtr<T> object(new T(name));
        if (!map->Insert(name, object.get())) return kBadBlock;
        table->push_back(object.get());
    }
    return 0;
}

ZvErrCode ReadAdm(IZvSysParser* parser, ZvACLAdm* adm) {
    CReader in(parser, kUnknown);
    std::vector<CRight*> rights;
    std::vector<CRole*> roles;
    if (ZvErrCode rc = ReadTable(in, &adm->rights, &rights)) return rc;
    if (ZvErrCode rc = ReadTable(in, &adm->roles, &roles)) return rc;
    // The number of role definitions is stored apart from the number of role names. Fewer
    // definitions leave the remaining roles without entries; more than there are roles make the
    // block bad.
    uint32_t definitions;
    if (ZvErrCode rc = in.U4(&definitions)) return rc;
    for (uint32_t k = 0; k < definitions; ++k) {
        if (k >= roles.size()) return kBadBlock;
        if (ZvErrCode rc = ReadEntries(in, roles[k], rights, roles)) return rc;
    }
    uint32_t count;
    if (ZvErrCode rc = in.U4(&count)) return rc;
    std::string name;
    for (uint32_t i = 0; i < count; ++i) {
        if (ZvErrCode rc = in.Name(&name)) return rc;
        CZvRcPtr<CUser> user(new CUser(name));
        // The user enters the map before its entries are read. If these fail, the caller throws
        // the whole list away, so no half-read user is seen.
        if (!adm->users.Insert(name, user.get())) return kBadBlock;
        if (ZvErrCode rc = ReadEntries(in, user.get(), rights, roles)) return rc;
    }
    return 0;
}

// The map's keys are the names that get written, so testing them covers what the reader will later
// limit.
template <class Map>
bool NamesFit(const Map& map) {
    for (const auto& entry : map)
        if (entry.first.size() > NS_ZvACL::kMaxName) return false;
    return true;
}

}  // namespace

// The body needs a composer of its own because the header, which goes first, states both sizes.
// The caller's composer is used in one call at the end, so an error before that adds nothing to
// it.
ZV_API ZvErrCode ZvACLSaveToBlock(ZvACL* acl, IZvSysComposer* composer) {
    if (!acl || !composer) return kBadArgs;
    return Guarded([&] {
        IZvSysComposer* raw = nullptr;
        if (ZvErrCode rc = ZvSysCreateBinaryComposer(&raw)) return rc;
        std::unique_ptr<IZvSysComposer, ComposerFree> body(raw);
        if (ZvErrCode rc = WriteLayoutB(*acl, raw)) return rc;
        void* data = nullptr;
        uint64_t size = 0;
        ZvSysComposeGetBuffer(raw, &data);
        ZvSysComposeGetSize(raw, &size);
        std::string compressed;
        snappy::Compress(static_cast<const char*>(data), size, &compressed);
        // The 1 is the compressed flag. The stream goes with a 64-bit count, since `b` takes a
        // pointer and a uint64_t.
        return ZvSysCompose(composer, "u4c3u4u4u4b", kVersion, kSignature, 1,
                            static_cast<int>(size), static_cast<int>(compressed.size()),
                            compressed.data(), uint64_t{compressed.size()});
    });
}

ZV_API ZvErrCode ZvACLCreateFromBlock(ZvACL** acl, IZvSysParser* parser) {
    if (!acl || !parser) return kBadArgs;
    return Guarded([&] {
        UserRights users;
        // The caller's pointer is left alone when reading fails; the partial map ends with this
        // scope.
        if (ZvErrCode rc = ReadCompiled(parser, &users)) return rc;
        *acl = ZvACL::Build(users).detach();
        return ZvErrCode{0};
    });
}

ZV_API ZvErrCode ZvACLAdmSaveToBlock(ZvACLAdm* adm, IZvSysComposer* composer) {
    if (!adm || !composer) return kBadArgs;
    // Tested before the first field, so a name that is too long leaves the composer as it was. A
    // later error can leave part of the list in it.
    if (!NamesFit(adm->rights) || !NamesFit(adm->roles) || !NamesFit(adm->users))
        return zverr::COMMON_BUFFER_TOO_LARGE;
    return Guarded([&] {
        uint32_t index = 0;
        if (ZvErrCode rc = ZvSysCompose(composer, "u4", static_cast<int>(adm->rights.size())))
            return rc;
        for (const auto& [name, right] : adm->rights) {
            // Saving writes to the list's own objects: each right gets its place in the map's
            // order as its number, and WriteEntries reads it below. Each save numbers afresh, so
            // numbers from an earlier one do not matter.
            right->index = index++;
            if (ZvErrCode rc = ZvSysCompose(composer, "c", name.c_str())) return rc;
        }
        index = 0;
        if (ZvErrCode rc = ZvSysCompose(composer, "u4", static_cast<int>(adm->roles.size())))
            return rc;
        for (const auto& [name, role] : adm->roles) {
            role->index = index++;
            if (ZvErrCode rc = ZvSysCompose(composer, "c", name.c_str())) return rc;
        }
        // The role count is written a second time, now as the number of definitions that ReadAdm
        // expects. They follow in the order of the names, which ties each definition to its role.
        if (ZvErrCode rc = ZvSysCompose(composer, "u4", static_cast<int>(adm->roles.size())))
            return rc;
        for (const auto& [name, role] : adm->roles)
            if (ZvErrCode rc = WriteEntries(*role, composer)) return rc;
        if (ZvErrCode rc = ZvSysCompose(composer, "u4", static_cast<int>(adm->users.size())))
            return rc;
        for (const auto& [name, user] : adm->users) {
            if (ZvErrCode rc = ZvSysCompose(composer, "c", name.c_str())) return rc;
            if (ZvErrCode rc = WriteEntries(*user, composer)) return rc;
        }
        return ZvErrCode{0};
    });
}

ZV_API ZvErrCode ZvACLAdmCreateFromBlock(ZvACLAdm** adm, IZvSysParser* parser) {
    if (!adm || !parser) return kBadArgs;
    return Guarded([&] {
        // Owned here until everything has been read; an early return destroys the partial list,
        // and release hands a complete one to the caller for ZvACLAdmFree.
        auto list = std::make_unique<ZvACLAdm>();
        if (ZvErrCode rc = ReadAdm(parser, list.get())) return rc;
        *adm = list.release();
        return ZvErrCode{0};
    });
}
