// The row reader's cache gives the bytes of the field-by-field copy, for
// rows whose texts carry bytes past their terminator or have none, whose
// padding holds anything and whose null fields hold anything; and refuses
// the rows the field copy refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ext/errors.h"
#include "ext/row_reader.h"
#include "ext/schemes.h"
#include "ext/schemes/fut_sess_contents.h"
#include "testing/row_maker.h"

namespace exttest {
namespace {

using Table = ext::schemes::fut_sess_contents::fut_sess_contents;

struct SchemeRef {
    NS_ZvSysScheme::ZvDBScheme* p = nullptr;
    ~SchemeRef() { ZvSchemeFreeScheme(p); }
};

TEST(RowReaderCache, GivesTheFieldCopysBytesForAnyRow) {
    SchemeRef scheme;
    ASSERT_EQ(CreateFutSessContentsScheme(&scheme.p), 0u);
    RowMaker<Table> maker(CreateFutSessContentsScheme);
    void* data = nullptr;
    char* nulls = nullptr;
    ASSERT_EQ(ZvRecordGetBuffers(maker.Record(), &data, &nulls), 0u);
    uint64_t fields = 0;
    ASSERT_EQ(ZvRecordGetFieldsCount(maker.Record(), &fields), 0u);

    ext::row_reader_cache cache;
    std::mt19937 random(78);
    int64_t copy_next = 0, cache_next = 0;
    for (int round = 0; round < 200; ++round) {
        auto* bytes = static_cast<unsigned char*>(data);
        for (uint64_t i = 0; i < Table::kRowSize; ++i)
            bytes[i] = static_cast<unsigned char>(random() % 4 == 0 ? 0 : random());
        for (uint64_t f = 3; f < fields; ++f) nulls[f] = random() % 4 == 0;
        // Some rows come again with a revision already seen.
        maker.Repl(round, round % 5 == 4 ? round - 2 : round);

        alignas(8) unsigned char want[Table::kRowSize], got[Table::kRowSize];
        const ext::row_read expected = ext::ReadRow(maker.Record(), maker.TableScheme(), want,
                                                    sizeof want, copy_next, ext::row_failure::drop);
        const ext::row_read read = cache.Read(maker.Record(), scheme.p, maker.TableScheme(),
                                              Table::kIndex, got, sizeof got, cache_next,
                                              ext::row_failure::drop);
        ASSERT_EQ(read, expected) << round;
        ASSERT_EQ(cache_next, copy_next) << round;
        ASSERT_EQ(std::memcmp(got, want, sizeof want), 0) << round;
    }
}

TEST(RowReaderCache, RefusesWhatTheFieldCopyRefuses) {
    SchemeRef scheme;
    ASSERT_EQ(CreateFutSessContentsScheme(&scheme.p), 0u);
    RowMaker<Table> maker(CreateFutSessContentsScheme);
    maker.Repl(1, 1);
    ext::row_reader_cache cache;
    int64_t next = 0;
    alignas(8) unsigned char row[Table::kRowSize];
    // A whole row first, so that the next ones meet a cache that is ready.
    ASSERT_EQ(cache.Read(maker.Record(), scheme.p, maker.TableScheme(), Table::kIndex, row,
                         sizeof row, next, ext::row_failure::drop),
              ext::row_read::accepted);

    // A row with fields never set.
    ZvDBRecord* partial = nullptr;
    ASSERT_EQ(ZvRecordCreateInMemory(&partial, maker.TableScheme()), 0u);
    const int64_t id = 2;
    ASSERT_EQ(ZvRecordSetField(partial, "replID", &id, sizeof id), 0u);
    EXPECT_EQ(cache.Read(partial, scheme.p, maker.TableScheme(), Table::kIndex, row, sizeof row,
                         next, ext::row_failure::drop),
              ext::row_read::failed);
    EXPECT_THROW(cache.Read(partial, scheme.p, maker.TableScheme(), Table::kIndex, row,
                            sizeof row, next, ext::row_failure::raise),
                 ext::zv_error);
    ZvRecordFree(partial);

    // A row of another table: the field copy stops at a field it cannot fit.
    RowMaker<ext::schemes::fut_sess_contents::multileg_dict> legs(CreateFutSessContentsScheme);
    alignas(8) unsigned char legs_want[Table::kRowSize];
    int64_t copy_next = 0, cache_next = 0;
    const ext::row_read expected = ext::ReadRow(legs.Record(), maker.TableScheme(), legs_want,
                                                sizeof legs_want, copy_next,
                                                ext::row_failure::drop);
    EXPECT_EQ(cache.Read(legs.Record(), scheme.p, maker.TableScheme(), Table::kIndex, row,
                         sizeof row, cache_next, ext::row_failure::drop),
              expected);
    if (expected != ext::row_read::failed) EXPECT_EQ(std::memcmp(row, legs_want, sizeof row), 0);
}

}  // namespace
}  // namespace exttest
