// The structure composer and parser: composer and parser objects over a
// plain structure laid out as the structure image of a table scheme, one
// format token a member. Values enter and leave the members through an
// in-memory record laid over the structure, so they are placed exactly as
// the record's set-field and get-field place them. One thread at a time per
// object; AddRef and Release are atomic.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "msg/format_token.h"
#include "zvsys/composer.h"
#include "zvsys/rc.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace NS_ZvStructParser {

// What both objects hold: the scheme, the record over the structure, the
// members' addresses and the field the next token fills or reads.
class CStructFields {
  public:
    struct Field {
        char letter;
        uint32_t size;      // the field's n
        int32_t precision;  // the field's m
        uint64_t storage;   // bytes of its member
    };

    CStructFields() = default;
    CStructFields(const CStructFields&) = delete;
    CStructFields& operator=(const CStructFields&) = delete;
    ~CStructFields();

    // Takes a reference to the scheme and reads its fields; a scheme
    // without fields gives DB:EMPTY_SCHEME. May throw std::bad_alloc.
    ZvErrCode Open(NS_ZvSysScheme::ZvDBTableScheme* table);
    // Lays a new record over data (or storage of its own when null) in
    // place of the previous one; *size is the structure size.
    ZvErrCode MakeRecord(void* data, uint64_t size);
    void DropRecord();

    bool HasRecord() const { return m_record != nullptr; }
    // The offset of the current field's member, or the structure size after
    // the last field.
    uint64_t Position() const;
    // The first field whose member lies at offset; false for none.
    bool FieldAt(uint64_t offset, uint32_t* field) const;

    // Checks the token against the current field: more tokens than fields
    // and a letter other than the field's (b and z stand for each other)
    // give COMMON:WRONG_ARGUMENTS.
    ZvErrCode Match(const NS_ZvSysMsg::FormatToken& token) const;

    // Walks the format from the current field: each token is matched, then
    // handed to `one` with the arguments; stops at the end or at the first
    // code other than 0, which it returns.
    ZvErrCode ForEachToken(const char* format, va_list args,
                           ZvErrCode (*one)(void* self, const NS_ZvSysMsg::FormatToken& token,
                                            va_list* ap),
                           void* self);

    ZvDBRecord* m_record = nullptr;
    std::vector<Field> m_fields;
    std::vector<unsigned char*> m_members;
    uint64_t m_size = 0;
    uint32_t m_current = 0;

  private:
    NS_ZvSysScheme::ZvDBTableScheme* m_table = nullptr;
};

class CStructComposer final : public IZvSysComposer {
  public:
    static ZvErrCode Create(NS_ZvSysScheme::ZvDBTableScheme* table, IZvSysComposer** out) noexcept;

    ZvErrCode SetOption(int32_t) override { return zverr::COMMON_WRONG_ARGUMENTS; }
    ZvErrCode Compose(const char* format, va_list args) override;
    ZvErrCode ComposeAtIndex(uint64_t offset, const char* format, va_list args) override;
    ZvErrCode GetBuffer(void** data) override;
    ZvErrCode GetSize(uint64_t* size) override;
    ZvErrCode Reset() override;

  private:
    CStructComposer() = default;
    ZvErrCode ComposeOne(const NS_ZvSysMsg::FormatToken& token, va_list* ap);

    CStructFields m_s;
};

class CStructParser final : public IZvSysParser {
  public:
    static ZvErrCode Create(NS_ZvSysScheme::ZvDBTableScheme* table, IZvSysParser** out) noexcept;

    ZvErrCode SetOption(int32_t) override { return zverr::COMMON_WRONG_ARGUMENTS; }
    ZvErrCode Init(const void* data, uint64_t size) override;
    ZvErrCode Reset() override;
    ZvErrCode Parse(const char* format, va_list args) override;
    ZvErrCode GetIndex(uint64_t* position) override;

  private:
    CStructParser() = default;
    ZvErrCode ParseOne(const NS_ZvSysMsg::FormatToken& token, va_list* ap);
    // A counted-block field read whole through a copy; its length word must
    // not exceed the field's n.
    ZvErrCode ReadBlock(unsigned char* copy, uint32_t* count);

    CStructFields m_s;
};

}  // namespace NS_ZvStructParser
