// Rows of the terminals' tables made by the record library, for tests: a
// row buffer of a table with an in-memory record of the table laid over it,
// each field set through the record by its name. The record serves as the
// row a stream's handler is given; the buffer is the row a converter reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "ext/row.h"
#include "zvsys/bcd.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace exttest {

using SchemeBuilder = ZvErrCode (*)(NS_ZvSysScheme::ZvDBScheme** scheme);

// The bytes of a decimal of the field's type holding `value`.
inline std::string DecimalBytes(const ext::decimal_field& field, double value) {
    ZvBCDII decimal{};
    decimal.type[0] = static_cast<uint8_t>(field.scale);
    decimal.type[1] = static_cast<uint8_t>(field.precision);
    const uint32_t status = ZvBCDIIGetFromDouble(&decimal, value);
    EXPECT_EQ(status & ~(ZV_BCD_ZERO | ZV_BCD_NEGATIVE), 0u) << field.name << " " << value;
    return std::string(reinterpret_cast<const char*>(&decimal), field.size());
}

// The type text of a field as a scheme writes it ("i4", "c25", "d16.5", "t").
inline std::string TypeText(const ext::int_field<int8_t>&) {
    return "i1";
}
inline std::string TypeText(const ext::int_field<int16_t>&) {
    return "i2";
}
inline std::string TypeText(const ext::int_field<int32_t>&) {
    return "i4";
}
inline std::string TypeText(const ext::int_field<int64_t>&) {
    return "i8";
}
inline std::string TypeText(const ext::text_field& f) {
    return "c" + std::to_string(f.chars);
}
inline std::string TypeText(const ext::decimal_field& f) {
    return "d" + std::to_string(f.precision) + "." + std::to_string(f.scale);
}
inline std::string TypeText(const ext::time_field&) {
    return "t";
}

// The ini sections of a table named `name` with the fields of Table, for a
// scheme named `scheme`.
template <class Table>
std::string TableIni(const std::string& scheme, const std::string& name) {
    std::string text = "[table:" + scheme + ":" + name + "]\n";
    std::apply(
        [&](const auto&... f) {
            ((text += "field=" + std::string(f.name) + "," + TypeText(f) + "\n"), ...);
        },
        Table::kFields);
    return text + "index=" + name + "_ID_U,UNIQUE,replID\n";
}

template <class Table>
class RowMaker {
  public:
    // A row of table Table::kIndex of the scheme `build` makes, every field
    // zero. Fails the test when the scheme or the record cannot be made.
    explicit RowMaker(SchemeBuilder build) {
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        EXPECT_EQ(build(&scheme), 0u);
        EXPECT_EQ(ZvSchemeGetTableByIndex(scheme, Table::kIndex, &m_table), 0u);
        ZvSchemeFreeScheme(scheme);
        uint64_t size = Table::kRowSize;
        EXPECT_EQ(ZvRecordCreateInMemoryEx(&m_record, m_table, nullptr, &size, m_row.data()), 0u);
    }
    ~RowMaker() {
        ZvRecordFree(m_record);
        ZvSchemeFreeTableScheme(m_table);
    }
    RowMaker(const RowMaker&) = delete;
    RowMaker& operator=(const RowMaker&) = delete;

    template <class T, class V>
    RowMaker& Set(ext::int_field<T> field, V value) {
        const T v = static_cast<T>(value);
        return Put(field.name, &v, sizeof v);
    }
    RowMaker& Set(ext::text_field field, std::string_view text) {
        const std::string copy(text);
        return Put(field.name, copy.c_str(), copy.size() + 1);
    }
    RowMaker& Set(ext::decimal_field field, double value) {
        const std::string bytes = DecimalBytes(field, value);
        return Put(field.name, bytes.data(), bytes.size());
    }
    RowMaker& Set(ext::time_field field, const ZvTIME& value) {
        return Put(field.name, &value, sizeof value);
    }
    // The three replication fields.
    RowMaker& Repl(int64_t id, int64_t revision, int64_t action = 0) {
        return Set(Table::replID, id).Set(Table::replRev, revision).Set(Table::replAct, action);
    }

    const ext::row_buffer<Table>& Row() const { return m_row; }
    const unsigned char* data() const { return m_row.data(); }
    ZvDBRecord* Record() const { return m_record; }
    NS_ZvSysScheme::ZvDBTableScheme* TableScheme() const { return m_table; }

  private:
    RowMaker& Put(const char* name, const void* data, uint64_t size) {
        EXPECT_EQ(ZvRecordSetField(m_record, name, data, size), 0u) << name;
        return *this;
    }

    NS_ZvSysScheme::ZvDBTableScheme* m_table = nullptr;
    ZvDBRecord* m_record = nullptr;
    ext::row_buffer<Table> m_row;
};

}  // namespace exttest
