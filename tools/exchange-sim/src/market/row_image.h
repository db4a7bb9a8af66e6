// RowImage: one row of a server table being made, in the table's structure
// layout, with its fields set by name. Values come as text in the form of
// the field's type (zvsys/convert.h: "12.50000" for a decimal, "2026/03/19
// 18:45:00.000" for a time), as integers, or as exact decimals; a time may
// also come whole (a date before 1900 that the text form refuses). A new
// row starts from zeros, a new version from the live row's image. The
// replication fields are the table's to write. A value that does not fit
// its field (a decimal only when it fits exactly), or a field the table
// lacks, fails the call and is kept as the first error; a row without a
// table (one the stream lacks) fails every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repl_server.h"
#include "repl_table.h"
#include "zvsys/bcd.h"
#include "zvsys/zv_time.h"

namespace exchsim {

class RowImage {
  public:
    // `where` names the table in errors ("stream.table").
    RowImage(const zvexch::ReplTable* table, std::string where);
    // A new version of a row: its fields start as `image` holds them.
    RowImage(const zvexch::ReplTable* table, std::string where, std::vector<uint8_t> image);

    bool Set(std::string_view field, std::string_view text);
    bool SetInt(std::string_view field, int64_t value);
    bool SetTime(std::string_view field, const ZvTIME& value);
    bool SetDecimal(std::string_view field, const ZvBCDII& value);

    // The first failure ("table.field: reason"), empty when none.
    const std::string& Error() const { return m_error; }
    const std::vector<uint8_t>& Image() const { return m_image; }
    // The row as a change of table `index` under `id`; TakeChange moves its
    // image into it.
    zvexch::RowChange Change(uint32_t index, int64_t id) const;
    zvexch::RowChange TakeChange(uint32_t index, int64_t id);

  private:
    // The field's shape, or null after noting the error.
    const zvexch::FieldShape* Find(std::string_view field);
    bool Fail(std::string_view field, const std::string& why);

    const zvexch::ReplTable* m_table;
    std::string m_where;
    std::vector<uint8_t> m_image;
    std::string m_error;
};

// Field text of a row image (zvsys/convert.h), "null" for a null field;
// texts as the row holds them (CP1251).
std::string FieldText(const zvexch::ReplTable& table, const zvexch::ReplRow& row, size_t field);
// The same for a log, a journal or a listing: texts in UTF-8.
std::string ShownFieldText(const zvexch::ReplTable& table, const zvexch::ReplRow& row,
                           size_t field);
// An integer field's value (0 for a field of another type), and a decimal
// field's value as a typed decimal (NaN for a field of another type).
int64_t FieldInt(const zvexch::ReplTable& table, const zvexch::ReplRow& row, size_t field);
ZvBCDII FieldDecimal(const zvexch::ReplTable& table, const zvexch::ReplRow& row, size_t field);

}  // namespace exchsim
