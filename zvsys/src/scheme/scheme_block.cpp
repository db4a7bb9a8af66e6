// The scheme block: its writer over the compose buffer and its reader over
// the parse state. The reader takes blocks from outside: every count is
// checked against the bytes left (each entry takes at least its fixed part)
// before anything is made for it, and every text is bounded by the block.
#include "zvsys/scheme_block.h"

#include <cstring>
#include <string>
#include <string_view>

#include "scheme/scheme_log.h"
#include "scheme/scheme_objects.h"
#include "zvsys/compose.h"
#include "zvsys/export_guard.h"

using NS_ZvSys::Guarded;

using namespace NS_ZvSysScheme;

namespace {

// The version written. The reader also takes version 4, whose items carry no custom count.
constexpr int kVersion = 5;
constexpr ZvErrCode kBadBlock = zverr::MSG_BAD_PARSE_BLOCK;

// ---- writing

ZvErrCode WriteItem(CZvComposeBuffer* b, const ZvDBTableScheme& item, uint32_t options) {
    // The option writes views as tables too, so the kind of a view is lost in such a block.
    const uint32_t kind = options & ZV_SCHEME_BLOCK_ALL_TABLES ? ZV_SCHEME_ITEM_TABLE : item.Kind();
    uint32_t indexes = item.IndexCount();
    // One item with fewer than two indexes fails the whole block; of three or more, the first two
    // are written.
    if (options & ZV_SCHEME_BLOCK_TWO_INDEXES) {
        if (indexes < 2) return zverr::DB_WRONG_ITEM_TYPE;
        indexes = 2;
    }
    // Without the option the count is still written, as 0, because a version 5 reader expects that
    // word in each item header.
    const auto customs =
        options & ZV_SCHEME_BLOCK_CUSTOM ? static_cast<uint32_t>(item.Custom().size()) : 0u;
    // The counts go ahead of the entries, in the order ReadItem takes them: kind, name, fields,
    // indexes, customs. A change here needs the same change there and in the minimum sizes below.
    if (ZvErrCode rc = ZvMsgCompose(b, "i1ci4i4i4", kind, item.Name().c_str(), item.FieldCount(),
                                    indexes, customs))
        return rc;
    for (uint32_t i = 0; i < item.FieldCount(); ++i) {
        const ZvDBField* f = item.Field(i);
        if (ZvErrCode rc = ZvMsgCompose(b, "ccu4u4", f->Name().c_str(), f->TypeText().c_str(),
                                        f->Size(), f->Precision()))
            return rc;
    }
    // The table name of an index is not written; ReadIndex takes it from the item the index is
    // read into.
    for (uint32_t i = 0; i < indexes; ++i) {
        const ZvDBIndex* index = item.Index(i);
        const auto& fields = index->Fields();
        if (ZvErrCode rc = ZvMsgCompose(b, "ci1i4", index->Name().c_str(), index->Unique(),
                                        static_cast<uint32_t>(fields.size())))
            return rc;
        for (const ZvIndexFieldInfo& field : fields)
            if (ZvErrCode rc = ZvMsgCompose(b, "ci1", field.name, field.order)) return rc;
    }
    if (customs != 0)
        for (const auto& [key, value] : item.Custom())
            if (ZvErrCode rc = ZvMsgCompose(b, "cc", key.c_str(), value.c_str())) return rc;
    return zverr::COMMON_OK;
}

// Appends the header and then the items to b. A failure leaves the part already written in b, so a
// caller must drop the buffer then.
ZvErrCode WriteBlock(const ZvDBScheme& scheme, uint32_t options, CZvComposeBuffer* b) {
    const auto& items = scheme.Items();
    if (ZvErrCode rc = ZvMsgCompose(b, "i1cu4u4", kVersion, scheme.Name().c_str(),
                                    static_cast<uint32_t>(items.size()), scheme.LifeNum()))
        return rc;
    for (const auto& item : items)
        if (ZvErrCode rc = WriteItem(b, *item, options)) return rc;
    return zverr::COMMON_OK;
}

// ---- reading

// The fixed part of each entry: what a count of them needs at least.
constexpr uint64_t kMinItemV4 = 1 + 4 + 4 + 4;
// Kind byte, length word of the name and two counts make 13 bytes; the custom count of version 5
// makes it 17.
constexpr uint64_t kMinItemV5 = kMinItemV4 + 4;
// Two text length words, size and precision: 16 bytes. A text counts with its length word alone,
// since it may be null.
constexpr uint64_t kMinField = 4 + 4 + 4 + 4;
constexpr uint64_t kMinIndex = 4 + 1 + 4;
constexpr uint64_t kMinIndexField = 4 + 1;
constexpr uint64_t kMinCustom = 4 + 4;

// A text item: null, or the characters before its first zero.
struct Text {
    // Kept apart from an empty value: a null name is refused or passed on as null, while an empty
    // one goes on as a text.
    bool null = true;
    std::string value;
};

// Reads one block front to back. The nested readers share m_state, whose position moves with each
// item parsed, so they must be called in exactly the order WriteBlock and WriteItem write. Read
// sets m_version before the others consult it.
class BlockReader {
  public:
    BlockReader(const void* data, uint64_t size) : m_state(data, size) {}

    ZvErrCode Read(CZvRcPtr<ZvDBScheme>* out);

  private:
    ZvErrCode ReadText(Text* text);
    template <class T>
    ZvErrCode ReadNumber(const char* format, T* value) {
        return ZvMsgParseCopy(&m_state, format, value);
    }
    // A count from the block that the bytes left cannot hold is malformed.
    ZvErrCode CheckCount(int64_t count, uint64_t entry_size) const {
        // Dividing the bytes left avoids the overflow that multiplying a large count could give.
        // With 100 bytes left and 16 a field, 6 fields pass and 7 are refused. Passing only means
        // that the count is possible; the entries are still checked as they are read.
        const uint64_t left = m_state.size - m_state.position;
        return count < 0 || static_cast<uint64_t>(count) > left / entry_size ? kBadBlock : 0;
    }

    ZvErrCode ReadItem(CZvRcPtr<ZvDBTableScheme>* out);
    ZvErrCode ReadFields(ZvDBTableScheme& item, int32_t count);
    ZvErrCode ReadIndexes(ZvDBTableScheme& item, int32_t count);
    ZvErrCode ReadIndex(const ZvDBTableScheme& item, CZvRcPtr<ZvDBIndex>* out);
    ZvErrCode ReadCustoms(ZvDBTableScheme& item, int32_t count);

    CZvParseState m_state;
    // Decides whether custom counts are read and whether an entry refused by AddField or AddIndex
    // fails the block.
    int8_t m_version = 0;
};

ZvErrCode BlockReader::ReadText(Text* text) {
    // Taken before parsing, because the length is worked out from how far the position moves: a
    // move of 8 bytes is the 4-byte length word and 4 bytes of text.
    const uint64_t start = m_state.position;
    const char* at = nullptr;
    if (ZvErrCode rc = ZvMsgParseGetPointer(&m_state, "c", &at)) return rc;
    text->null = at == nullptr;
    text->value.clear();
    // The parser has checked the length against the block and the final zero.
    const uint64_t length = m_state.position - start - 4;
    // strnlen stops at the first zero but not beyond the item, so characters after an embedded
    // zero are dropped. The value is a copy and does not depend on the block's memory.
    if (at != nullptr && length > 0) text->value.assign(at, strnlen(at, length));
    return zverr::COMMON_OK;
}

// A name read from the block: null and over-long names are refused.
ZvErrCode CheckName(const Text& name, size_t max) {
    if (name.null) return zverr::COMMON_WRONG_ARGUMENTS;
    // A name of exactly max characters passes.
    return name.value.size() > max ? zverr::COMMON_BUFFER_TOO_SMALL : zverr::COMMON_OK;
}

// Builds the scheme in a local pointer and hands it to out at the end, so an error on the way
// releases what was built and leaves out alone.
ZvErrCode BlockReader::Read(CZvRcPtr<ZvDBScheme>* out) {
    Text name;
    uint32_t count = 0, life = 0;
    ZvErrCode rc = ReadNumber("i1", &m_version);
    // Each step runs only if those before it succeeded, so the first error is the one returned.
    if (!rc) rc = ReadText(&name);
    if (!rc) rc = ZvMsgParseCopy(&m_state, "u4u4", &count, &life);
    if (rc) return rc;
    // Judged after the whole header is read: a block cut short in its header gives the parser's
    // error, whatever its version.
    if (m_version != 4 && m_version != 5) {
        LogErrorWithCode(zverr::DB_WRONG_DB_SCHEME, "Wrong db scheme version %i", m_version);
        return zverr::DB_WRONG_DB_SCHEME;
    }
    if ((rc = CheckName(name, kMaxName))) return rc;
    CZvRcPtr<ZvDBScheme> scheme(new ZvDBScheme(name.value.c_str()));
    scheme->SetLifeNum(static_cast<int32_t>(life));
    // The smallest item depends on the version: 40 bytes left can hold 3 items of version 4 but 2
    // of version 5.
    if ((rc = CheckCount(count, m_version == 4 ? kMinItemV4 : kMinItemV5))) return rc;
    for (uint32_t i = 0; i < count; ++i) {
        CZvRcPtr<ZvDBTableScheme> item;
        if ((rc = ReadItem(&item))) return rc;
        // An item refused here or by AddItem fails the whole block, in version 5 as well.
        if ((rc = item->CheckNotEmpty())) return rc;
        if ((rc = scheme->AddItem(item.get()))) return rc;
    }
    *out = std::move(scheme);
    return zverr::COMMON_OK;
}

// Reads the item header with its counts first, then the three lists in block order. The counts are
// checked by the list readers, right before their entries are read.
ZvErrCode BlockReader::ReadItem(CZvRcPtr<ZvDBTableScheme>* out) {
    int8_t kind = 0;
    Text name;
    int32_t fields = 0, indexes = 0, customs = 0;
    ZvErrCode rc = ReadNumber("i1", &kind);
    if (!rc) rc = ReadText(&name);
    if (!rc) rc = ZvMsgParseCopy(&m_state, "i4i4", &fields, &indexes);
    // Version 4 has no such word; reading it there would take the first bytes of the field list.
    if (!rc && m_version == 5) rc = ReadNumber("i4", &customs);
    if (rc) return rc;
    if (kind != ZV_SCHEME_ITEM_TABLE && kind != ZV_SCHEME_ITEM_VIEW)
        return zverr::DB_WRONG_ITEM_TYPE;
    if ((rc = CheckName(name, kMaxName))) return rc;
    CZvRcPtr<ZvDBTableScheme> item(new ZvDBTableScheme(static_cast<uint32_t>(kind)));
    item->SetName(name.value.c_str());

    // The lists have no markers between them, so each must be read to its end before the next can
    // start.
    if ((rc = ReadFields(*item, fields))) {
        LogErrorWithCode(rc, "Cannot parse table scheme fields; table name %s", name.value.c_str());
        return rc;
    }
    if ((rc = ReadIndexes(*item, indexes))) {
        LogErrorWithCode(rc, "Cannot load table scheme indexes; tbl-name \"%s\"",
                         name.value.c_str());
        return rc;
    }
    if (m_version == 5 && (rc = ReadCustoms(*item, customs))) {
        LogErrorWithCode(rc, "Cannot load table scheme custom fields; tbl-name \"%s\"",
                         name.value.c_str());
        return rc;
    }
    *out = std::move(item);
    return zverr::COMMON_OK;
}

// Reads count fields into the item. A field that AddField refuses has been read in full by then,
// so version 5 can go on with the next one; the item then holds fewer fields than count.
ZvErrCode BlockReader::ReadFields(ZvDBTableScheme& item, int32_t count) {
    if (ZvErrCode rc = CheckCount(count, kMinField)) return rc;
    for (int32_t i = 0; i < count; ++i) {
        Text name, type;
        uint32_t size = 0, precision = 0;
        ZvErrCode rc = ReadText(&name);
        if (!rc) rc = ReadText(&type);
        if (!rc) rc = ZvMsgParseCopy(&m_state, "u4u4", &size, &precision);
        if (rc) return rc;
        CZvRcPtr<ZvDBField> field;
        // A null text is handed on as a null pointer, not as an empty string, so that Create can
        // tell them apart.
        if ((rc = ZvDBField::Create(item.Name().c_str(), name.null ? nullptr : name.value.c_str(),
                                    type.null ? nullptr : type.value.c_str(), size,
                                    static_cast<int32_t>(precision), &field))) {
            LogErrorWithCode(rc, "Error in db field block;tbl-name \"%s\",field name \"%s\"",
                             item.Name().c_str(), name.value.c_str());
            // Whatever code Create gave, the caller gets this one; the original goes to the log.
            return zverr::DB_WRONG_DB_SCHEME;
        }
        // Version 5 skips a duplicated field (logged by AddField).
        if ((rc = item.AddField(field.get())) && m_version == 4) return rc;
    }
    return zverr::COMMON_OK;
}

ZvErrCode BlockReader::ReadIndexes(ZvDBTableScheme& item, int32_t count) {
    if (ZvErrCode rc = CheckCount(count, kMinIndex)) return rc;
    for (int32_t i = 0; i < count; ++i) {
        CZvRcPtr<ZvDBIndex> index;
        // An index that cannot be read fails the block in both versions, because the position
        // would no longer stand at the start of the next index.
        if (ZvErrCode rc = ReadIndex(item, &index)) return rc;
        // Version 5 skips a duplicated index (logged by AddIndex).
        if (ZvErrCode rc = item.AddIndex(index.get()); rc && m_version == 4) return rc;
    }
    return zverr::COMMON_OK;
}

// Reads one index with its fields. The item supplies the table name and is not changed; adding the
// index to it is left to ReadIndexes.
ZvErrCode BlockReader::ReadIndex(const ZvDBTableScheme& item, CZvRcPtr<ZvDBIndex>* out) {
    Text name;
    int8_t unique = 0;
    int32_t count = 0;
    ZvErrCode rc = ReadText(&name);
    if (!rc) rc = ZvMsgParseCopy(&m_state, "i1i4", &unique, &count);
    if (rc) return rc;
    if ((rc = CheckName(name, kMaxName))) return rc;
    CZvRcPtr<ZvDBIndex> index(new ZvDBIndex);
    index->SetName(name.value);
    index->SetUnique(static_cast<uint8_t>(unique));
    // Counted after the name and the unique flag are consumed, so the bytes left are those the
    // index fields can use: 12 bytes allow 2 fields of at least 5.
    if ((rc = CheckCount(count, kMinIndexField))) return rc;
    for (int32_t i = 0; i < count; ++i) {
        Text field;
        uint8_t order = 0;
        if ((rc = ReadText(&field)) || (rc = ReadNumber("i1", &order))) return rc;
        if ((rc = CheckName(field, kMaxName))) return rc;
        // The byte is held unsigned, so a stored -1 arrives as 255 and is refused along with 2 and
        // above.
        if (order > 1) {
            LogErrorWithCode(zverr::DB_WRONG_DB_SCHEME,
                             "Wrong sort order value in schema block;index \"%s\"",
                             name.value.c_str());
            return zverr::DB_WRONG_DB_SCHEME;
        }
        if ((rc = index->AddField(field.value, order))) return rc;
    }
    // Needed for comparing: SameIndex treats indexes with different table names as different.
    index->SetTableName(item.Name());
    *out = std::move(index);
    return zverr::COMMON_OK;
}

ZvErrCode BlockReader::ReadCustoms(ZvDBTableScheme& item, int32_t count) {
    if (ZvErrCode rc = CheckCount(count, kMinCustom)) return rc;
    for (int32_t i = 0; i < count; ++i) {
        Text key, value;
        if (ZvErrCode rc = ReadText(&key); rc || (rc = ReadText(&value))) return rc;
        // Null is refused for both, but an empty key or value passes.
        if (key.null || value.null) return zverr::COMMON_WRONG_ARGUMENTS;
        item.AddCustom(key.value, value.value);
    }
    return zverr::COMMON_OK;
}

}  // namespace

ZV_API ZvErrCode ZvSchemeSaveSchemeToBlock(ZvDBScheme* scheme, void* buffer, uint64_t* size) {
    // With no options the items keep their kinds, all indexes are written and custom entries are
    // left out.
    return ZvSchemeSaveSchemeToBlock2(scheme, buffer, size, 0);
}

// Composes the block in memory first, then sets *size to its length, also when the buffer is null
// or too small. A caller can thus ask with a null buffer, allocate *size bytes and call again. If
// composing fails, *size keeps its old value.
ZV_API ZvErrCode ZvSchemeSaveSchemeToBlock2(ZvDBScheme* scheme, void* buffer, uint64_t* size,
                                            uint32_t options) {
    if (scheme == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        CZvComposeBuffer block;
        if (ZvErrCode rc = WriteBlock(*scheme, options, &block)) return rc;
        // The buffer's capacity must be saved before *size is overwritten with the block length.
        const uint64_t given = *size;
        *size = block.length;
        if (buffer == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
        if (given < block.length) return zverr::COMMON_BUFFER_TOO_SMALL;
        if (block.length) std::memcpy(buffer, block.data, block.length);
        return zverr::COMMON_OK;
    });
}

// Clears *out before anything can fail, so after an error it is null. On success the caller takes
// over the reference that detach gives up.
ZV_API ZvErrCode ZvSchemeCreateSchemeFromBlock(const void* block, uint64_t size, ZvDBScheme** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = nullptr;
    if (block == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        CZvRcPtr<ZvDBScheme> scheme;
        if (ZvErrCode rc = BlockReader(block, size).Read(&scheme)) return rc;
        *out = scheme.detach();
        return zverr::COMMON_OK;
    });
}

// Copies the scheme by writing it to a block and reading it back. The copy has the first two
// indexes of each item and no custom entries, since that option is not passed. An item with fewer
// than two indexes fails the call, and *out is then left as it was.
ZV_API ZvErrCode ZvSchemeCreateReplScheme(ZvDBScheme* scheme, ZvDBScheme** out) {
    if (scheme == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        CZvComposeBuffer block;
        if (ZvErrCode rc = WriteBlock(*scheme, ZV_SCHEME_BLOCK_TWO_INDEXES, &block)) return rc;
        CZvRcPtr<ZvDBScheme> copy;
        // The reader works on the compose buffer's own memory, so block must outlive this call.
        if (ZvErrCode rc = BlockReader(block.data, block.length).Read(&copy)) return rc;
        *out = copy.detach();
        return zverr::COMMON_OK;
    });
}
