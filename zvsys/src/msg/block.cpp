// Message blocks: the writers (into a fixed buffer, a compose buffer or a
// size count) and the checked readers.
#include <algorithm>
#include <cstring>

#include "msg/compose_internal.h"
#include "msg/msg_object.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"

using namespace NS_ZvSysMsg;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;
constexpr ZvErrCode kBadBlock = zverr::MSG_BAD_PARSE_BLOCK;
// Length word of a null item, which stays distinct from an empty one (word 0 and no bytes). A real
// item of this length would read back as null, which is why the length checks below stop at
// 0xFFFFFFFE.
constexpr uint32_t kNull = 0xFFFFFFFFu;
// The signature already carries its own length word, 5, ahead of four letters and a NUL. PutHead
// can therefore write it raw, and ReadSignatureAndVersion takes it back as an ordinary text item.
constexpr unsigned char kSignature[9] = {5, 0, 0, 0, 'Z', 'O', 'R', 'K', 0};
constexpr int32_t kVersion = 1;

// ---- writing ---------------------------------------------------------------

// The three destinations of the writer. Put writes one item (an optional
// length word and its bytes) whole or not at all.
struct FixedSink {
    unsigned char* out;
    uint64_t room;
    uint64_t pos = 0;
    ZvErrCode Put(const void* word, const void* bytes, uint64_t n) {
        const uint64_t total = n + (word ? 4 : 0);
        // pos never passes room, so the subtraction cannot wrap. With room 10 and pos 8, only 2
        // bytes are left and even a lone length word is refused.
        if (room - pos < total) return zverr::COMMON_BUFFER_TOO_SMALL;
        if (word) std::memcpy(out + pos, word, 4), pos += 4;
        if (n) std::memcpy(out + pos, bytes, n), pos += n;
        return 0;
    }
};

struct ComposeSink {
    CZvComposeBuffer* b;
    ZvErrCode Put(const void* word, const void* bytes, uint64_t n) {
        const uint64_t total = n + (word ? 4 : 0);
        // Room for the whole item is reserved before data is used, because growing the buffer may
        // move it to another address.
        if (ZvErrCode rc = ComposeReserve(b, total)) return rc;
        if (word) std::memcpy(b->data + b->length, word, 4), b->length += 4;
        if (n) std::memcpy(b->data + b->length, bytes, n), b->length += n;
        return 0;
    }
};

// Runs the same writer code as the other sinks but only adds up the sizes, so a computed size
// follows any change of the format. Its Put cannot fail.
struct CountSink {
    uint64_t size = 0;
    ZvErrCode Put(const void* word, const void*, uint64_t n) {
        size += n + (word ? 4 : 0);
        return 0;
    }
};

template <class Sink>
ZvErrCode PutRaw(Sink& s, const void* bytes, uint64_t n) {
    return s.Put(nullptr, bytes, n);
}

// A bytes item of `size` bytes (its low 32 bits go into the length word).
template <class Sink>
ZvErrCode PutItem(Sink& s, const void* data, uint64_t size) {
    // The null marker stands alone: a size given along with a null pointer is ignored.
    if (!data) return s.Put(&kNull, nullptr, 0);
    const uint32_t word = static_cast<uint32_t>(size);
    return s.Put(&word, data, word);
}

template <class Sink>
ZvErrCode PutText(Sink& s, const char* text) {
    // The stored length counts the NUL, as Cursor::Text demands: "ab" goes out as the word 3 and
    // three bytes, an empty text as the word 1 and one zero byte.
    return PutItem(s, text, text ? std::strlen(text) + 1 : 0);
}

// The head takes 33 bytes: signature 9, version 4, type 4 and two ids of 8. Past the signature
// there are no length words, so ReadView has to take the same widths in the same order.
template <class Sink>
ZvErrCode PutHead(Sink& s, const void* type, const void* send_id, const void* reply_id) {
    if (ZvErrCode rc = PutRaw(s, kSignature, sizeof kSignature)) return rc;
    if (ZvErrCode rc = PutRaw(s, &kVersion, 4)) return rc;
    if (ZvErrCode rc = PutRaw(s, type, 4)) return rc;
    if (ZvErrCode rc = PutRaw(s, send_id, 8)) return rc;
    return PutRaw(s, reply_id, 8);
}

// Closes the user list with a null name and a null value. Both are needed because the readers take
// a name and its value before they look at whether the name is null.
template <class Sink>
ZvErrCode PutEnd(Sink& s) {
    const uint32_t end[2] = {kNull, kNull};
    return PutRaw(s, end, 8);
}

// The order of the items is the format; ReadView and WriteFields must agree with it. With null
// texts, a null body and no user fields the result is 33 + 4 * 4 + 8 = 57 bytes. The first failure
// stops the writing, but items already put stay in the sink.
template <class Sink>
ZvErrCode WriteMessage(Sink& s, const ZvMsg* m) {
    ZvErrCode rc = PutHead(s, &m->type, &m->send_id, &m->reply_id);
    if (!rc) rc = PutText(s, m->from);
    if (!rc) rc = PutText(s, m->to);
    if (!rc) rc = PutItem(s, m->body, m->body_size);
    if (!rc) rc = PutText(s, m->category);
    for (uint16_t i = 0; !rc && i < m->user_count; ++i) {
        rc = PutText(s, m->user[i].name);
        if (!rc) rc = PutItem(s, m->user[i].value, m->user[i].size);
    }
    return rc ? rc : PutEnd(s);
}

// Descriptors sorted into the seven standard slots and the user list.
struct SortedFields {
    const ZvMsgFieldDesc* slot[7] = {};
    const ZvMsgFieldDesc* fields;
    uint64_t count;

    // Keeps pointers into the caller's array, which must outlive this object. WriteFields walks
    // the same array again for the user fields.
    SortedFields(const ZvMsgFieldDesc* f, uint64_t n) : fields(f), count(n) {
        for (uint64_t i = 0; i < n; ++i) {
            const int std = StandardOf(f[i]);
            if (std >= 0) slot[std] = &f[i];  // a slot given twice keeps the later one
        }
    }
    // The key serves two purposes: with its low 32 bits below 7 it is a slot number, otherwise it
    // is the address of a name. That name may still belong to a standard field, so an id and a
    // name can compete for the same slot.
    static bool IsId(const ZvMsgFieldDesc& d) { return (d.key & 0xFFFFFFFFu) < 7; }
    static const char* NameOf(const ZvMsgFieldDesc& d) {
        return reinterpret_cast<const char*>(static_cast<uintptr_t>(d.key));
    }
    static int StandardOf(const ZvMsgFieldDesc& d) {
        return IsId(d) ? static_cast<int>(d.key & 0xFFFFFFFFu) : StandardFieldOf(NameOf(d));
    }
};

// An integer standard field: its width of bytes at the descriptor's data,
// zero-extended when the descriptor gives fewer (never read past them).
void FixedValue(const ZvMsgFieldDesc* d, void* out, uint64_t width) {
    // Clearing first makes a missing descriptor or null data come out as 0. On a little-endian
    // machine a 2-byte 0x0102 for the 4-byte type becomes 0x00000102.
    std::memset(out, 0, width);
    if (d && d->data) std::memcpy(out, d->data, std::min(width, d->size));
}

template <class Sink>
ZvErrCode WriteFields(Sink& s, const SortedFields& f) {
    uint32_t type;
    uint64_t send_id, reply_id;
    FixedValue(f.slot[kType], &type, 4);
    FixedValue(f.slot[kSendId], &send_id, 8);
    FixedValue(f.slot[kReplyId], &reply_id, 8);
    ZvErrCode rc = PutHead(s, &type, &send_id, &reply_id);
    // Relies on the slot numbers running from kFrom to kCategory in the order WriteMessage uses:
    // from, to, body, category. The descriptor's size is written as given, so for a text it has to
    // count the NUL: "ab" needs 3, and with 2 Cursor::Text would refuse the block.
    for (int k = kFrom; !rc && k <= kCategory; ++k) {
        const ZvMsgFieldDesc* d = f.slot[k];
        rc = PutItem(s, d ? d->data : nullptr, d ? d->size : 0);
    }
    for (uint64_t i = 0; !rc && i < f.count; ++i) {
        const ZvMsgFieldDesc& d = f.fields[i];
        // Also drops the earlier of two descriptors for one standard slot; it does not turn into a
        // user field.
        if (SortedFields::StandardOf(d) >= 0) continue;
        rc = PutText(s, SortedFields::NameOf(d));
        if (!rc) rc = PutItem(s, d.data, d.size);
    }
    return rc ? rc : PutEnd(s);
}

// ---- reading ---------------------------------------------------------------

// A bounded cursor over a block: nothing is read past `length`.
struct Cursor {
    const unsigned char* p;
    uint64_t length;
    uint64_t pos = 0;

    uint64_t Left() const { return length - pos; }
    bool AtEnd() const { return pos >= length; }

    ZvErrCode Fixed(void* out, uint64_t n, const unsigned char** at = nullptr) {
        // Comparing with Left() avoids a sum that could wrap. Each advance of pos follows such a
        // check, so pos stays at or below length and Left() stays valid.
        if (Left() < n) return kBadBlock;
        if (at) *at = p + pos;
        if (out) std::memcpy(out, p + pos, n);
        pos += n;
        return 0;
    }
    // A bytes item; null gives a null pointer and size 0.
    ZvErrCode Bytes(const unsigned char** data, uint64_t* size) {
        uint32_t n;
        if (ZvErrCode rc = Fixed(&n, 4)) return rc;
        *data = nullptr;
        *size = 0;
        if (n == kNull) return 0;
        // The stored length is not believed until it is compared with what remains: a word of 11
        // with 10 bytes left is refused.
        if (Left() < n) return kBadBlock;
        *data = p + pos;
        *size = n;
        pos += n;
        return 0;
    }
    // A text item: at least one byte, ending in NUL; or null.
    ZvErrCode Text(const char** text) {
        const unsigned char* data;
        uint64_t size;
        if (ZvErrCode rc = Bytes(&data, &size)) return rc;
        if (!data) {
            *text = nullptr;
            return 0;
        }
        // The test for 0 has to come first, since data[size - 1] would otherwise index far outside
        // the item. The final NUL is what lets later code run strlen and strcmp on these texts
        // without leaving the block.
        if (size == 0 || data[size - 1] != 0) return kBadBlock;
        *text = reinterpret_cast<const char*>(data);
        return 0;
    }
};

// Holds pointers into the parsed block, not copies. The _at members give the addresses of the
// fixed-width values so that FindInBlock can return them in place; they may be unaligned, as the
// type sits at offset 13 after the signature this code writes.
struct StdView {
    uint32_t type = 0;
    uint64_t send_id = 0, reply_id = 0;
    const unsigned char *type_at = nullptr, *send_id_at = nullptr, *reply_id_at = nullptr;
    const char *from = nullptr, *to = nullptr, *category = nullptr;
    const unsigned char* body = nullptr;
    uint64_t body_size = 0;
};

ZvErrCode ReadSignatureAndVersion(Cursor& c) {
    const char* signature;  // any NUL-terminated text: its content is not compared
    if (ZvErrCode rc = c.Text(&signature)) return rc;
    int32_t version;
    if (ZvErrCode rc = c.Fixed(&version, 4)) return rc;
    return version == kVersion ? 0 : zverr::MSG_BAD_MESSAGE_SIGNATURE;
}

// On success the cursor stands at the first user field name, where FindInBlock and BuildFromBlock
// carry on.
ZvErrCode ReadView(Cursor& c, StdView* v) {
    ZvErrCode rc = ReadSignatureAndVersion(c);
    if (!rc) rc = c.Fixed(&v->type, 4, &v->type_at);
    if (!rc) rc = c.Fixed(&v->send_id, 8, &v->send_id_at);
    if (!rc) rc = c.Fixed(&v->reply_id, 8, &v->reply_id_at);
    if (!rc) rc = c.Text(&v->from);
    if (!rc) rc = c.Text(&v->to);
    if (!rc) rc = c.Bytes(&v->body, &v->body_size);
    if (!rc) rc = c.Text(&v->category);
    return rc;
}

// Standard fields are tried first. One stored as null counts as absent, so the search moves on to
// the user list and normally ends in MSG_FIELD_NOT_FOUND. The pointer handed back lies inside the
// caller's block and is valid only as long as that block.
ZvErrCode FindInBlock(const void* block, uint64_t length, const char* name, const void** data,
                      uint64_t* size) {
    Cursor c{static_cast<const unsigned char*>(block), length};
    StdView v;
    if (ZvErrCode rc = ReadView(c, &v)) return rc;
    const void* std_value = nullptr;
    uint64_t std_size = 0;
    switch (StandardFieldOf(name)) {
        case kType:
            std_value = v.type_at, std_size = 4;
            break;
        case kSendId:
            std_value = v.send_id_at, std_size = 8;
            break;
        case kReplyId:
            std_value = v.reply_id_at, std_size = 8;
            break;
        case kFrom:
            std_value = v.from;
            break;
        case kTo:
            std_value = v.to;
            break;
        case kCategory:
            std_value = v.category;
            break;
        case kBody:
            std_value = v.body, std_size = v.body_size;
            break;
        case kNotStandard:
            break;
    }
    if (std_value) {
        // The text cases leave std_size at 0, so their size is worked out here with the NUL
        // counted: "ab" gives 3.
        if (std_value == v.from || std_value == v.to || std_value == v.category)
            std_size = std::strlen(static_cast<const char*>(std_value)) + 1;
        *data = std_value;
        *size = std_size;
        return 0;
    }
    // Takes name and value in pairs and returns the first match, so of two user fields with one
    // name the earlier is found. The list ends at a null name or at the end of the block, whereas
    // BuildFromBlock insists on the closing pair.
    while (!c.AtEnd()) {
        const char* field;
        if (ZvErrCode rc = c.Text(&field)) return rc;
        const unsigned char* value;
        uint64_t value_size;
        if (ZvErrCode rc = c.Bytes(&value, &value_size)) return rc;
        if (!field) break;
        if (std::strcmp(field, name) == 0) {
            *data = value;
            *size = value_size;
            return 0;
        }
    }
    return zverr::MSG_FIELD_NOT_FOUND;
}

// Adds a user field that points into the message's own copy of the block.
ZvErrCode AddUserField(ZvMsg* m, const char* name, const unsigned char* value, uint64_t size) {
    // Room is secured before anything changes, so a failure leaves the count as it was. The index
    // is updated last, when user_count already includes the new field.
    if (ZvErrCode rc = ReserveUserField(m)) return rc;
    m->user[m->user_count++] =
        ZvMsgUserField{const_cast<char*>(name), const_cast<unsigned char*>(value), size};
    IndexNewUserField(m);
    return 0;
}

// Copies the block into the new message and parses that copy, so the pointers set below live as
// long as the message and the caller may drop its block. length must fit in 32 bits; both callers
// check this first.
ZvErrCode BuildFromBlock(const void* block, uint64_t length, ZvMsg** out, uint64_t* consumed) {
    ZvMsg* m =
        CreateMessage(static_cast<uint32_t>(std::max<uint64_t>(length, kDefaultInlineCapacity)),
                      block, static_cast<uint32_t>(length));
    if (!m) return zverr::COMMON_NO_MEMORY;
    Cursor c{m->InlineArea(), length};
    StdView v;
    ZvErrCode rc = ReadView(c, &v);
    if (!rc) {
        m->type = v.type;
        m->send_id = v.send_id;
        m->reply_id = v.reply_id;
        m->from = const_cast<char*>(v.from);
        m->to = const_cast<char*>(v.to);
        m->category = const_cast<char*>(v.category);
        m->body = const_cast<unsigned char*>(v.body);
        m->body_size = v.body_size;
    }
    // Reads pairs until the null name. By then its null value has been taken too, so c.pos stands
    // just past the closing pair and tells the caller where the next data begins.
    while (!rc) {
        const char* name;
        const unsigned char* value;
        uint64_t size;
        rc = c.Text(&name);
        if (!rc) rc = c.Bytes(&value, &size);
        if (rc || !name) break;
        rc = AddUserField(m, name, value, size);
    }
    // The message is still private here, so a failure frees it and leaves *out and *consumed
    // untouched.
    if (rc) {
        ZvMsgFreeMessage(m);
        return rc;
    }
    *consumed = c.pos;
    *out = m;
    return 0;
}

}  // namespace

ZV_API ZvErrCode ZvMsgGetMessageBlockSize(ZvMsg* msg, uint64_t* size) {
    if (!msg || !size) return kBadArgs;
    CountSink s;
    // The result can be ignored because CountSink never reports an error.
    WriteMessage(s, msg);
    *size = s.size;
    return 0;
}

ZV_API ZvErrCode ZvMsgSaveMessageToBlock(ZvMsg* msg, void* buffer, uint64_t buffer_size) {
    if (!msg) return kBadArgs;
    if (buffer_size > 0xFFFFFFFEu) return zverr::COMMON_BUFFER_TOO_LARGE;
    if (!buffer) return kBadArgs;
    FixedSink s{static_cast<unsigned char*>(buffer), buffer_size};
    // When the buffer is too small, the items that did fit have already been written to it.
    return WriteMessage(s, msg);
}

ZV_API ZvErrCode ZvMsgSaveMessageToComposer(CZvComposeBuffer* buffer, ZvMsg* msg) {
    if (!buffer || !msg) return kBadArgs;
    ComposeSink s{buffer};
    return WriteMessage(s, msg);
}

ZV_API ZvErrCode ZvMsgSaveMessageToComposerWithLength(CZvComposeBuffer* buffer, ZvMsg* msg) {
    if (!buffer || !msg) return kBadArgs;
    // Kept as an offset, not a pointer, because writing the message may reallocate the buffer. It
    // is also the length to go back to on failure; capacity gained meanwhile is kept.
    const uint64_t start = buffer->length;
    ComposeSink s{buffer};
    const uint32_t placeholder = 0;
    ZvErrCode rc = PutRaw(s, &placeholder, 4);
    if (!rc) rc = WriteMessage(s, msg);
    if (rc) {
        buffer->length = start;
        return rc;
    }
    // The 4 bytes of the placeholder are not part of the block: start 100 and a final length of
    // 161 give 57.
    const uint64_t block = buffer->length - start - 4;
    if (block >= kNull) {
        buffer->length = start;
        return zverr::COMMON_BUFFER_TOO_LARGE;
    }
    const uint32_t word = static_cast<uint32_t>(block);
    std::memcpy(buffer->data + start, &word, 4);
    return 0;
}

// Copies by writing src to a temporary block and building a message from it, so the copy shares no
// memory with src and carries exactly what the block format holds.
ZV_API ZvErrCode ZvMsgCopyMessage(ZvMsg** out, ZvMsg* src) {
    if (!src || !out) return kBadArgs;
    uint64_t size = 0;
    ZvMsgGetMessageBlockSize(src, &size);
    if (size >= kNull) return zverr::COMMON_BUFFER_TOO_LARGE;
    void* temp = std::malloc(size);
    if (!temp) return zverr::COMMON_NO_MEMORY;
    uint64_t consumed = 0;
    ZvErrCode rc = ZvMsgSaveMessageToBlock(src, temp, size);
    if (!rc) rc = BuildFromBlock(temp, size, out, &consumed);
    std::free(temp);
    return rc;
}

ZV_API ZvErrCode ZvMsgFieldGetMessageBlockSize(const ZvMsgFieldDesc* fields, uint64_t count,
                                               uint64_t* size) {
    if (!fields || count == 0 || !size) return kBadArgs;
    CountSink s;
    WriteFields(s, SortedFields(fields, count));
    *size = s.size;
    return 0;
}

ZV_API ZvErrCode ZvMsgFieldSaveMessageToBlock(const ZvMsgFieldDesc* fields, uint64_t count,
                                              void* buffer, uint64_t buffer_size) {
    if (!fields || count == 0 || !buffer) return kBadArgs;
    FixedSink s{static_cast<unsigned char*>(buffer), buffer_size};
    return WriteFields(s, SortedFields(fields, count));
}

ZV_API ZvErrCode ZvMsgCreateMessageFromBlock(const void* block, uint64_t length, ZvMsg** out,
                                             uint64_t* consumed) {
    if (!block || !out || !consumed) return kBadArgs;
    *consumed = 0;
    // BuildFromBlock narrows the length to 32 bits, so larger values must stop here. consumed has
    // been zeroed by then and stays 0 on any later failure.
    if (length >= kNull) return zverr::COMMON_BUFFER_TOO_LARGE;
    return BuildFromBlock(block, length, out, consumed);
}

ZV_API ZvErrCode ZvMsgGetStandartFieldsFromBlock(const void* block, uint64_t length, uint32_t* type,
                                                 uint64_t* send_id, uint64_t* reply_id,
                                                 const char** from, const char** to,
                                                 const char** category, const void** body,
                                                 uint64_t* body_size) {
    if (!block) return kBadArgs;
    Cursor c{static_cast<const unsigned char*>(block), length};
    StdView v;
    // No output is written unless the standard part parses completely. The texts and the body then
    // point into the caller's block.
    if (ZvErrCode rc = ReadView(c, &v)) return rc;
    if (type) *type = v.type;
    if (send_id) *send_id = v.send_id;
    if (reply_id) *reply_id = v.reply_id;
    if (from) *from = v.from;
    if (to) *to = v.to;
    if (category) *category = v.category;
    // The body is given only when both pointers are present, since its bytes are unusable without
    // their size.
    if (body && body_size) *body = v.body, *body_size = v.body_size;
    return 0;
}

ZV_API ZvErrCode ZvMsgGetBinaryFieldFromBlock(const void* block, uint64_t length, const char* name,
                                              const void** data, uint64_t* size) {
    if (!block || !name || !data || !size) return kBadArgs;
    if (length > 0xFFFFFFFEu) return zverr::COMMON_BUFFER_TOO_LARGE;
    return FindInBlock(block, length, name, data, size);
}

ZV_API ZvErrCode ZvMsgCopyFieldFromBlock(const void* block, uint64_t length, const char* name,
                                         void* dest, uint64_t* size) {
    if (!block || !name || !dest || !size) return kBadArgs;
    if (length > 0xFFFFFFFEu) return zverr::COMMON_BUFFER_TOO_LARGE;
    const void* data;
    uint64_t found;
    if (ZvErrCode rc = FindInBlock(block, length, name, &data, &found)) return rc;
    // size carries the room in and the field's size out, even when the copy is refused: room 4 and
    // a 10-byte field give 10 and COMMON_BUFFER_TOO_SMALL with dest untouched, so the caller can
    // retry with enough room.
    const uint64_t room = *size;
    *size = found;
    if (found > room) return zverr::COMMON_BUFFER_TOO_SMALL;
    // A null field has size 0 and a null data pointer, which must not reach memcpy.
    if (found) std::memcpy(dest, data, found);
    return 0;
}

// Generates one typed getter per integer type. The room is sizeof(TYPE), so an 8-byte field does
// not fit a 4-byte type and gives COMMON_BUFFER_TOO_SMALL.
#define ZV_MSG_BLOCK_TYPED_FIELD(SUFFIX, TYPE)                                           \
    ZV_API ZvErrCode ZvMsgCopyFieldFromBlock##SUFFIX(const void* block, uint64_t length, \
                                                     const char* name, TYPE* dest) {     \
        uint64_t size = sizeof(TYPE);                                                    \
        return ZvMsgCopyFieldFromBlock(block, length, name, dest, &size);                \
    }
ZV_MSG_FOR_EACH_INT(ZV_MSG_BLOCK_TYPED_FIELD)
#undef ZV_MSG_BLOCK_TYPED_FIELD

ZV_API ZvErrCode ZvMsgSetStandartFieldToBlock(void* block, uint64_t length, const char* name,
                                              const void* value, uint64_t value_size) {
    if (!name) return kBadArgs;
    if (std::strcmp(name, "Zv_SendId") != 0) return zverr::COMMON_NOT_SUPPORTED;
    if (value_size != 8 || !value) return kBadArgs;
    // A null block becomes an empty cursor, so the first read reports kBadBlock.
    Cursor c{static_cast<const unsigned char*>(block), block ? length : 0};
    if (ZvErrCode rc = ReadSignatureAndVersion(c)) return rc;
    if (c.Left() < 4 + 8) return kBadBlock;
    // The cursor stands at the type, whose 4 bytes are skipped. With the signature this code
    // writes, pos is 13 and the id occupies bytes 17 to 24. It is patched in place, so no other
    // item moves.
    std::memcpy(static_cast<unsigned char*>(block) + c.pos + 4, value, 8);
    return 0;
}

// Replaces the message in *msg, which must already exist, with one read at the parser's position.
ZV_API ZvErrCode ZvMsgCreateMessageFromParser(CZvParseState* state, ZvMsg** msg) {
    if (!state || !msg || !*msg || !state->data) return kBadArgs;
    if (state->position > state->size) return kBadBlock;
    const uint64_t left = state->size - state->position;
    ZvMsg* built = nullptr;
    uint64_t consumed = 0;
    // The rest of the parser's data may exceed what one block may have, so the length is capped at
    // the largest value ZvMsgCreateMessageFromBlock accepts.
    if (ZvErrCode rc =
            ZvMsgCreateMessageFromBlock(state->data + state->position,
                                        std::min<uint64_t>(left, 0xFFFFFFFEu), &built, &consumed))
        return rc;
    // The old message is freed only after the new one is complete, so a failure leaves both *msg
    // and the parser's position unchanged.
    ZvMsgFreeMessage(*msg);
    *msg = built;
    state->position += consumed;
    return 0;
}
