/*
 * Moves values between named fields and the raw bytes of a row. Writing goes through Find, which
 * resolves the name or notes an error; the setter then converts or checks the value and copies it
 * in at the field's offset, so a refused value leaves the image as it was. The free functions at
 * the end do the reverse on a stored row and take a field index instead, which the caller must
 * keep within the table's fields.
 */
#include "market/row_image.h"

#include <cstring>

#include "plat/text.h"
#include "zvsys/convert.h"
#include "zvsys/types.h"

namespace exchsim {

namespace {

uint64_t StorageSize(const zvexch::FieldShape& s) {
    uint64_t size = 0, align = 0;
    ZvSysTypeGetSizeAndAlign(s.letter, s.n, static_cast<uint32_t>(s.m), &size, &align);
    return size;
}

std::string TypeText(const zvexch::FieldShape& s) {
    return std::string(1, s.letter);
}

}  // namespace

RowImage::RowImage(const zvexch::ReplTable* table, std::string where)
    : m_table(table), m_where(std::move(where)), m_image(table ? table->StructSize() : 0, 0) {
    if (m_table == nullptr) return;
    // A decimal left unset is a zero of its type, not bytes without a type.
    for (size_t f = 3; f < m_table->Fields().size(); ++f) {
        // Columns 0 to 2 are left out of the loop because Find refuses them, and asking for one
        // would mark a fresh row as failed.
        const zvexch::FieldShape& s = m_table->Fields()[f];
        if (s.letter == 'd' || s.letter == 's') Set(m_table->FieldName(f), "0");
    }
}

RowImage::RowImage(const zvexch::ReplTable* table, std::string where, std::vector<uint8_t> image)
    : m_table(table), m_where(std::move(where)), m_image(std::move(image)) {
    if (m_table && m_image.size() != m_table->StructSize()) {
        // Setters write at the table's offsets without a bounds check, so the image must have the
        // full size even in a row that has already failed.
        m_image.assign(m_table->StructSize(), 0);
        Fail("row", "an image of another size");
    }
}

bool RowImage::Fail(std::string_view field, const std::string& why) {
    if (m_error.empty()) m_error = m_where + "." + std::string(field) + ": " + why;
    return false;
}

const zvexch::FieldShape* RowImage::Find(std::string_view field) {
    if (m_table == nullptr) {
        Fail(field, "no such table");
        return nullptr;
    }
    // The replication fields (0 to 2) are the table's.
    const size_t f = m_table->FieldIndex(field);
    if (f >= 3 && f < m_table->Fields().size()) return &m_table->Fields()[f];
    Fail(field, "no such field");
    return nullptr;
}

bool RowImage::Set(std::string_view field, std::string_view text) {
    const zvexch::FieldShape* s = Find(field);
    if (s == nullptr) return false;
    const std::string value(text);
    // Converting into a separate buffer keeps a half-converted value out of the image.
    std::vector<uint8_t> buffer(StorageSize(*s), 0);
    uint64_t size = buffer.size();
    int32_t is_null = 0;
    const ZvErrCode rc = ZvStrToZvType(buffer.data(), &size, &is_null, TypeText(*s).c_str(), s->n,
                                       s->m, value.c_str(), 0);
    if (rc != 0 || is_null) return Fail(field, "'" + value + "' does not fit");
    std::memcpy(m_image.data() + s->offset, buffer.data(), buffer.size());
    return true;
}

bool RowImage::SetInt(std::string_view field, int64_t value) {
    const zvexch::FieldShape* s = Find(field);
    if (s == nullptr) return false;
    if (s->letter != 'i') return Set(field, std::to_string(value));
    const int bits = static_cast<int>(s->n) * 8;
    // A 2-byte field has 16 bits and takes -32768 to 32767. At 64 bits every int64_t fits, and
    // shifting by 63 for the upper bound would overflow, so the test is skipped.
    if (bits < 64 && (value < -(int64_t{1} << (bits - 1)) || value >= (int64_t{1} << (bits - 1))))
        return Fail(field, std::to_string(value) + " does not fit");
    std::memcpy(m_image.data() + s->offset, &value, s->n);  // little-endian: the low bytes
    return true;
}

bool RowImage::SetTime(std::string_view field, const ZvTIME& value) {
    const zvexch::FieldShape* s = Find(field);
    if (s == nullptr) return false;
    if (s->letter != 't') return Fail(field, "not a time");
    std::memcpy(m_image.data() + s->offset, &value, sizeof value);
    return true;
}

bool RowImage::SetDecimal(std::string_view field, const ZvBCDII& value) {
    const zvexch::FieldShape* s = Find(field);
    if (s == nullptr) return false;
    if (s->letter != 'd') return Fail(field, "not a decimal");
    ZvBCDII typed;
    ZvBCDIIInit(&typed, ZV_BCD_TYPE(s->n, s->m));
    const uint32_t status = ZvBCDIICopy(&typed, &value);
    // Zero and negative are ordinary results; another status bit means the value did not go in
    // unchanged, as with 0.125 and a field of two decimals.
    if (status & ~(ZV_BCD_ZERO | ZV_BCD_NEGATIVE)) return Fail(field, "the value does not fit");
    std::memcpy(m_image.data() + s->offset, &typed, StorageSize(*s));
    return true;
}

zvexch::RowChange RowImage::Change(uint32_t index, int64_t id) const {
    zvexch::RowChange c;
    c.table = index;
    c.id = id;
    c.image = m_image;
    return c;
}

// Leaves this row without its image, so no setter may be called on it afterwards: they would write
// at offsets into nothing.
zvexch::RowChange RowImage::TakeChange(uint32_t index, int64_t id) {
    zvexch::RowChange c;
    c.table = index;
    c.id = id;
    c.image = std::move(m_image);
    return c;
}

std::string FieldText(const zvexch::ReplTable& table, const zvexch::ReplRow& row, size_t field) {
    // The flags may be fewer than the fields; a field past their end counts as not null.
    if (field < row.nulls.size() && row.nulls[field]) return "null";
    const zvexch::FieldShape& s = table.Fields()[field];
    char text[8192];
    uint64_t size = sizeof text;
    if (ZvTypeToStr(text, &size, TypeText(s).c_str(), s.n, s.m, row.image.data() + s.offset,
                    StorageSize(s), 0) != 0)
        return "?";
    return text;
}

std::string ShownFieldText(const zvexch::ReplTable& table, const zvexch::ReplRow& row,
                           size_t field) {
    const std::string text = FieldText(table, row, field);
    const bool is_null = field < row.nulls.size() && row.nulls[field];
    return table.Fields()[field].letter == 'c' && !is_null ? plat::Cp1251ToUtf8(text) : text;
}

int64_t FieldInt(const zvexch::ReplTable& table, const zvexch::ReplRow& row, size_t field) {
    const zvexch::FieldShape& s = table.Fields()[field];
    if (s.letter != 'i' || (s.n != 1 && s.n != 2 && s.n != 4 && s.n != 8)) return 0;
    int64_t v = 0;
    std::memcpy(&v, row.image.data() + s.offset, s.n);  // little-endian: the low bytes
    const int shift = 64 - static_cast<int>(s.n) * 8;
    // Moves the field's top bit up to bit 63 and back to spread the sign: a 2-byte FFFE is read as
    // 65534, and a shift of 48 each way makes it -2. The left shift is done unsigned so that it
    // cannot overflow.
    return shift == 0 ? v : static_cast<int64_t>(static_cast<uint64_t>(v) << shift) >> shift;
}

ZvBCDII FieldDecimal(const zvexch::ReplTable& table, const zvexch::ReplRow& row, size_t field) {
    ZvBCDII v;
    ZvBCDIIInit(&v, ZV_BCD_TYPE(1, 0));
    const zvexch::FieldShape& s = table.Fields()[field];
    if (s.letter == 'd') std::memcpy(&v, row.image.data() + s.offset, StorageSize(s));
    return v;
}

}  // namespace exchsim
