// The custom table schemes: every table of every builder at its index, with
// its fields and the row buffer size its header gives; the layout of every
// row checked against the type rules by an independent script; the options
// builders under a name of their own; index texts as the library reads them;
// every field offset of the scheme headers against the library's layout.
#include "zvsys/scheme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ext/schemes.h"
#include "testing/row_maker.h"
#include "zvsys/record.h"
#include "zvsys/scheme_text.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace ext::schemes;
using NS_ZvSysScheme::ZvDBIndex;
using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;

// Each of these small holders owns one library handle and frees it when its scope ends. That
// matters here because a failed ASSERT returns from the middle of a test, past any free written by
// hand at its end. Two copies of a holder would both free the same pointer, so keep them as locals
// and never copy them.
struct SchemeRef {
    ZvDBScheme* p = nullptr;
    ~SchemeRef() { ZvSchemeFreeScheme(p); }
};
// Owns a table handle got from a scheme. The tests declare it after its SchemeRef, and locals are
// destroyed in reverse order, so the table handle is freed before the scheme it came from. Keep
// that order in new tests.
struct TableRef {
    ZvDBTableScheme* p = nullptr;
    ~TableRef() { ZvSchemeFreeTableScheme(p); }
};
// Owns an index handle. It is declared last of the three, so it goes first: index, then table,
// then scheme.
struct IndexRef {
    ZvDBIndex* p = nullptr;
    ~IndexRef() { ZvSchemeFreeIndex(p); }
};

using Builder = ZvErrCode (*)(ZvDBScheme**);

// Every builder by its scheme's name; the options builders with a null name.
const std::map<std::string, Builder>& Builders() {
    // Built once, on the first call, and shared by the tests after that. The options builders take
    // a name as well as the output pointer, so captureless lambdas, which convert to plain
    // function pointers, bring them to the Builder signature. The keys do double duty: they are
    // the names the built schemes must report and the names looked up in the exchange's scheme
    // file.
    static const std::map<std::string, Builder> builders = {
        {"Info", CreateInfoScheme},
        {"FutInfo", CreateFutInfoScheme},
        {"FutSessContents", CreateFutSessContentsScheme},
        {"OptSessContents", CreateOptSessContentsScheme},
        {"FutOrderBook", CreateFutOrderBookScheme},
        {"FutOrdersLog", CreateFutOrdersLogScheme},
        {"FutTradeOrders", CreateFutTradeOrdersScheme},
        {"FutTradeRepoOrders", CreateFutTradeRepoOrdersScheme},
        {"MM", CreateMMScheme},
        {"PART", CreatePartScheme},
        {"FutCommon", CreateFutCommonScheme},
        {"VQNIndex", CreateVQNIndexScheme},
        {"MoneyTransfers", CreateMoneyTransfersScheme},
        {"Heartbeat", CreateHeartbeatScheme},
        {"VM", CreateVMScheme},
        {"Aggr", CreateAggrScheme},
        {"Deals", CreateDealsScheme},
        {"FutUserDeal", CreateFutUserDealScheme},
        {"FutTradeRepoDeals", CreateFutTradeRepoDealsScheme},
        {"POS", CreatePosScheme},
        {"OptOrderBook", [](ZvDBScheme** s) { return CreateOptOrderBookScheme(nullptr, s); }},
        {"OptOrdersLog", [](ZvDBScheme** s) { return CreateOptOrdersLogScheme(nullptr, s); }},
        {"OptTradeOrders", [](ZvDBScheme** s) { return CreateOptTradeOrdersScheme(nullptr, s); }},
        {"OptCommon", [](ZvDBScheme** s) { return CreateOptCommonScheme(nullptr, s); }},
        {"OptUserDeal", [](ZvDBScheme** s) { return CreateOptUserDealScheme(nullptr, s); }},
    };
    // The map is const, so callers look names up with at(), which throws on a name that is not
    // here instead of adding an empty builder.
    return builders;
}

// One expected table. The index and the row size come from the scheme header while the field count
// is written out by hand, so the library's answer is held against two separate sources.
// Heartbeat's count of 4, for example, is the three replication fields and one field of its own.
struct TableCase {
    const char* scheme;
    const char* table;
    uint32_t index;
    uint32_t row_size;
    uint32_t fields;  // with replID, replRev and replAct
};

// The tables of every scheme in table order: the header's index and row
// buffer size, and the number of fields.
const TableCase kTables[] = {
    {"Info", "broker_params", info::broker_params::kIndex, info::broker_params::kRowSize, 7},
    {"Info", "client_params", info::client_params::kIndex, info::client_params::kRowSize, 8},
    {"FutInfo", "session", fut_info::session::kIndex, fut_info::session::kRowSize, 19},
    {"FutInfo", "fut_vcb", fut_info::fut_vcb::kIndex, fut_info::fut_vcb::kRowSize, 19},
    {"FutInfo", "fut_instruments", fut_info::fut_instruments::kIndex,
     fut_info::fut_instruments::kRowSize, 31},
    {"FutInfo", "diler", fut_info::diler::kIndex, fut_info::diler::kRowSize, 9},
    {"FutInfo", "investr", fut_info::investr::kIndex, fut_info::investr::kRowSize, 6},
    {"FutInfo", "usd_online", fut_info::usd_online::kIndex, fut_info::usd_online::kRowSize, 6},
    {"FutInfo", "trf_accounts", fut_info::trf_accounts::kIndex, fut_info::trf_accounts::kRowSize,
     11},
    {"FutInfo", "trf_accounts_map", fut_info::trf_accounts_map::kIndex,
     fut_info::trf_accounts_map::kRowSize, 5},
    {"FutInfo", "fut_bond_registry", fut_info::fut_bond_registry::kIndex,
     fut_info::fut_bond_registry::kRowSize, 11},
    {"FutInfo", "fut_bond_isin", fut_info::fut_bond_isin::kIndex, fut_info::fut_bond_isin::kRowSize,
     6},
    {"FutInfo", "fut_bond_nkd", fut_info::fut_bond_nkd::kIndex, fut_info::fut_bond_nkd::kRowSize,
     7},
    {"FutInfo", "fut_bond_nominal", fut_info::fut_bond_nominal::kIndex,
     fut_info::fut_bond_nominal::kRowSize, 6},
    {"FutInfo", "RF", fut_info::RF::kIndex, fut_info::RF::kRowSize, 6},
    {"FutInfo", "prohibition", fut_info::prohibition::kIndex, fut_info::prohibition::kRowSize, 13},
    {"FutInfo", "trade_modes", fut_info::trade_modes::kIndex, fut_info::trade_modes::kRowSize, 5},
    {"FutSessContents", "fut_sess_contents", fut_sess_contents::fut_sess_contents::kIndex,
     fut_sess_contents::fut_sess_contents::kRowSize, 42},
    {"FutSessContents", "multileg_dict", fut_sess_contents::multileg_dict::kIndex,
     fut_sess_contents::multileg_dict::kRowSize, 7},
    {"OptSessContents", "opt_sess_contents", opt_sess_contents::opt_sess_contents::kIndex,
     opt_sess_contents::opt_sess_contents::kRowSize, 33},
    {"OptSessContents", "opt_vcb", opt_sess_contents::opt_vcb::kIndex,
     opt_sess_contents::opt_vcb::kRowSize, 19},
    {"OptSessContents", "opt_exp_orders", opt_sess_contents::opt_exp_orders::kIndex,
     opt_sess_contents::opt_exp_orders::kRowSize, 10},
    {"OptSessContents", "opt_exprule", opt_sess_contents::opt_exprule::kIndex,
     opt_sess_contents::opt_exprule::kRowSize, 11},
    {"FutOrderBook", "orders", fut_order_book::orders::kIndex, fut_order_book::orders::kRowSize,
     19},
    {"FutOrderBook", "info", fut_order_book::info::kIndex, fut_order_book::info::kRowSize, 6},
    {"FutOrdersLog", "orders_log", fut_orders_log::orders_log::kIndex,
     fut_orders_log::orders_log::kRowSize, 19},
    {"FutTradeOrders", "orders_log", fut_trade_orders::orders_log::kIndex,
     fut_trade_orders::orders_log::kRowSize, 21},
    {"FutTradeRepoOrders", "multileg_orders_log",
     fut_trade_repo_orders::multileg_orders_log::kIndex,
     fut_trade_repo_orders::multileg_orders_log::kRowSize, 26},
    {"MM", "fut_MM_info", mm::fut_MM_info::kIndex, mm::fut_MM_info::kRowSize, 20},
    {"MM", "opt_MM_info", mm::opt_MM_info::kIndex, mm::opt_MM_info::kRowSize, 21},
    {"MM", "cs_mm_rule", mm::cs_mm_rule::kIndex, mm::cs_mm_rule::kRowSize, 6},
    {"PART", "part", part::part::kIndex, part::part::kRowSize, 29},
    {"FutCommon", "common", fut_common::common::kIndex, fut_common::common::kRowSize, 27},
    {"VQNIndex", "vqn_index", vqn_index::vqn_index::kIndex, vqn_index::vqn_index::kRowSize, 11},
    {"MoneyTransfers", "money_transfers", money_transfers::money_transfers::kIndex,
     money_transfers::money_transfers::kRowSize, 17},
    {"Heartbeat", "heartbeat", heartbeat::heartbeat::kIndex, heartbeat::heartbeat::kRowSize, 4},
    {"VM", "fut_vm", vm::fut_vm::kIndex, vm::fut_vm::kRowSize, 8},
    {"VM", "opt_vm", vm::opt_vm::kIndex, vm::opt_vm::kRowSize, 8},
    {"Aggr", "orders_aggr", aggr::orders_aggr::kIndex, aggr::orders_aggr::kRowSize, 7},
    {"Deals", "deal", deals::deal::kIndex, deals::deal::kRowSize, 13},
    {"FutUserDeal", "user_deal", fut_user_deal::user_deal::kIndex,
     fut_user_deal::user_deal::kRowSize, 25},
    {"FutTradeRepoDeals", "multileg_deal", fut_trade_repo_deals::multileg_deal::kIndex,
     fut_trade_repo_deals::multileg_deal::kRowSize, 27},
    {"POS", "position", pos::position::kIndex, pos::position::kRowSize, 11},
    {"OptOrderBook", "orders", opt_order_book::orders::kIndex, opt_order_book::orders::kRowSize,
     19},
    {"OptOrderBook", "info", opt_order_book::info::kIndex, opt_order_book::info::kRowSize, 6},
    {"OptOrdersLog", "orders_log", opt_orders_log::orders_log::kIndex,
     opt_orders_log::orders_log::kRowSize, 19},
    {"OptTradeOrders", "orders_log", opt_trade_orders::orders_log::kIndex,
     opt_trade_orders::orders_log::kRowSize, 21},
    {"OptCommon", "common", opt_common::common::kIndex, opt_common::common::kRowSize, 26},
    {"OptUserDeal", "user_deal", opt_user_deal::user_deal::kIndex,
     opt_user_deal::user_deal::kRowSize, 24},
};

// The return code is not looked at. The buffer starts zeroed, so a call that writes nothing gives
// an empty string, which then fails the comparison with the expected name.
std::string NameOf(ZvDBTableScheme* table) {
    char name[256] = {};
    uint32_t size = sizeof name;
    ZvSchemeGetTableName(table, name, &size);
    return name;
}

// Same pattern as NameOf: a call that writes nothing shows up as an empty name in the caller's
// comparison.
std::string SchemeName(ZvDBScheme* scheme) {
    char name[256] = {};
    uint32_t size = sizeof name;
    ZvSchemeGetSchemeName(scheme, name, &size);
    return name;
}

TEST(Schemes, EveryTableAtItsIndexWithItsFieldsAndRowBuffer) {
    // Counts the rows of kTables for each scheme, 3 for MM and 15 for FutInfo. The loop over the
    // builders then uses these counts as the expected number of tables.
    std::map<std::string, uint32_t> tables_of;
    for (const TableCase& c : kTables) ++tables_of[c.scheme];
    // Catches a scheme that has rows in kTables but no builder in the map, which the loop below,
    // going over builders alone, would not visit.
    EXPECT_EQ(tables_of.size(), Builders().size());
    for (const auto& [name, build] : Builders()) {
        SCOPED_TRACE(name);
        SchemeRef scheme;
        ASSERT_EQ(build(&scheme.p), 0u);
        EXPECT_EQ(SchemeName(scheme.p), name);
        uint32_t count = 0;
        ASSERT_EQ(ZvSchemeGetTableCount(scheme.p, &count), 0u);
        // A table the builder makes but kTables lacks shows here as a count that is too high. For
        // a builder with no rows at all, operator[] gives 0, so the comparison fails instead of
        // passing unseen.
        EXPECT_EQ(count, tables_of[name]);
        // Starts at -1 because the call's result is not checked: if nothing is written, the
        // comparison with 0 fails.
        int32_t life = -1;
        ZvSchemeGetLifeNum(scheme.p, &life);
        EXPECT_EQ(life, 0);
    }
    // The second pass takes the tables one by one and builds the scheme afresh for each, so no
    // case depends on handles left by another.
    for (const TableCase& c : kTables) {
        SCOPED_TRACE(std::string(c.scheme) + "." + c.table);
        SchemeRef scheme;
        ASSERT_EQ(Builders().at(c.scheme)(&scheme.p), 0u);
        TableRef table;
        // The table is fetched by the header's index and then asked for its name, so two indexes
        // swapped in a header are found even when both are in range.
        ASSERT_EQ(ZvSchemeGetTableByIndex(scheme.p, c.index, &table.p), 0u);
        EXPECT_EQ(NameOf(table.p), c.table);
        uint32_t fields = 0;
        ASSERT_EQ(ZvSchemeGetFieldCount(table.p, &fields), 0u);
        EXPECT_EQ(fields, c.fields);
        const char* const replication[] = {"replID", "replRev", "replAct"};
        // The replication fields must be the first three, in this order. The second bound keeps
        // the loop inside the table when the field count, only an EXPECT above, was wrong.
        for (uint32_t f = 0; f < 3 && f < fields; ++f) {
            ZvFieldInfo info{};
            ASSERT_EQ(ZvSchemeGetFieldInfoByIndex(table.p, f, &info), 0u);
            EXPECT_STREQ(info.name, replication[f]);
            EXPECT_STREQ(info.type, "i8");
        }
        // The size the library works out for a row must equal the header's kRowSize exactly, since
        // code such as the row reader's tests declares its row buffers with that constant.
        uint64_t size = 0;
        ASSERT_EQ(ZvRecordGetStructSize(table.p, &size), 0u);
        EXPECT_EQ(size, c.row_size);
    }
}

// The record library's row layout of every table against the layout the
// script makes from the field types by the rules alone.
TEST(Schemes, RowLayoutsFollowTheTypeRules) {
    // The interpreter's path is set by the build. GTEST_SKIP returns from the test, so without
    // Python nothing below runs and the test is reported as skipped, not passed.
    const std::string python = ZV_PYTHON3;
    if (python.empty()) GTEST_SKIP() << "python3 is not installed (scripts/setup installs it)";
    std::ostringstream dump;
    // Keyed by scheme and table together, because table names repeat between schemes: orders_log
    // is in FutOrdersLog, FutTradeOrders and both of their options counterparts. The vector has
    // the same order as a line of the script's output, so the two can be compared whole.
    std::map<std::string, std::vector<uint64_t>> library;  // size, then offsets
    for (const TableCase& c : kTables) {
        SchemeRef scheme;
        ASSERT_EQ(Builders().at(c.scheme)(&scheme.p), 0u);
        TableRef table;
        ASSERT_EQ(ZvSchemeGetTableByIndex(scheme.p, c.index, &table.p), 0u);
        const std::string key = std::string(c.scheme) + "." + c.table;
        // The script's input is plain text: a line such as "table Info.broker_params", then one
        // line for each field in table order, such as "field replID i8". It gets names and types
        // only, never the library's sizes or offsets, so its answer stays independent.
        dump << "table " << key << "\n";
        uint32_t fields = 0;
        ZvSchemeGetFieldCount(table.p, &fields);
        for (uint32_t f = 0; f < fields; ++f) {
            ZvFieldInfo info{};
            ASSERT_EQ(ZvSchemeGetFieldInfoByIndex(table.p, f, &info), 0u);
            dump << "field " << info.name << " " << info.type << "\n";
        }
        uint64_t size = 0;
        ASSERT_EQ(ZvRecordGetStructSize(table.p, &size), 0u);
        std::vector<unsigned char> row(size);
        std::vector<void*> addresses(fields);
        ZvDBRecord* record = nullptr;
        // The record is laid over the test's own row buffer, and the library writes the address of
        // each field into the array, which therefore needs one slot for each field. The record is
        // made for these addresses alone; no value is ever set in it.
        ASSERT_EQ(ZvRecordCreateInMemoryEx(&record, table.p, addresses.data(), &size, row.data()),
                  0u)
            << key;
        // The record can go before the addresses are used: they point into the row vector, which
        // the test owns and which lives to the end of this pass.
        ZvRecordFree(record);
        std::vector<uint64_t>& figures = library[key];
        figures.push_back(size);
        // An address less the start of the row is the field's offset in bytes.
        for (void* a : addresses) figures.push_back(static_cast<unsigned char*>(a) - row.data());
    }
    zvtest::ScratchDir dir;
    const std::string input = dir.Path("tables.txt");
    zvtest::WriteFile(input, dump.str());
    std::string output;
    // The script's output doubles as the failure message, so what it printed is seen when it exits
    // with anything but 0.
    ASSERT_EQ(zvtest::RunProgram({python, ZV_ROW_LAYOUT, input}, &output), 0) << output;
    std::istringstream lines(output);
    size_t compared = 0;
    // Each line is a key, then the row size, then the offsets. A line "k 24 0 8 16" is read as
    // table k with size 24 and fields at 0, 8 and 16.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        std::vector<uint64_t> figures;
        // Reading stops at the end of the line or at the first token that is not a number.
        for (uint64_t v; in >> v;) figures.push_back(v);
        // Checked before the lookup below, since operator[] would add an empty entry for an
        // unknown key and so change the size compared at the end. A blank line fails here too, as
        // its key is empty.
        ASSERT_EQ(library.count(key), 1u) << line;
        EXPECT_EQ(figures, library[key]) << key;
        ++compared;
    }
    // The loop sees only the tables the script printed. This count finds the ones it left out, and
    // an empty output as well.
    EXPECT_EQ(compared, library.size());
}

// The fields a scheme header names for a table against the library's
// table: every field in order, with its name, type, size and offset.
template <class Table>
void CheckFields(const char* scheme_name) {
    // The ASSERTs below return from this function alone, so the test that calls it goes on with
    // its next table. The trace says which table a failure belongs to.
    SCOPED_TRACE(std::string(scheme_name) + " table " + std::to_string(Table::kIndex));
    SchemeRef scheme;
    ASSERT_EQ(Builders().at(scheme_name)(&scheme.p), 0u);
    TableRef table;
    ASSERT_EQ(ZvSchemeGetTableByIndex(scheme.p, Table::kIndex, &table.p), 0u);
    uint32_t count = 0;
    ASSERT_EQ(ZvSchemeGetFieldCount(table.p, &count), 0u);
    // This has to be an ASSERT: the walk below takes one address for each header field, and with
    // more header fields than library fields it would read past the end of the address array.
    ASSERT_EQ(count, std::tuple_size_v<decltype(Table::kFields)>);
    // The buffer has the header's size, not the library's, so the record is created in just the
    // space that users of the header would give it.
    std::vector<unsigned char> row(Table::kRowSize);
    std::vector<void*> addresses(count);
    uint64_t size = row.size();
    ZvDBRecord* record = nullptr;
    ASSERT_EQ(ZvRecordCreateInMemoryEx(&record, table.p, addresses.data(), &size, row.data()), 0u);
    ZvRecordFree(record);
    // Shared by all steps of the fold below. A fold over the comma operator runs strictly left to
    // right, so the counter keeps step with the order of the fields in kFields.
    uint32_t i = 0;
    // The fields sit in a tuple, as their descriptors may differ in type, so a plain loop cannot
    // go over them. std::apply unpacks them and the fold runs the inner lambda once for each. The
    // lambda is needed because ASSERT is a statement with a return in it and cannot stand in a
    // fold expression.
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    ZvFieldInfo info{};
                    ASSERT_EQ(ZvSchemeGetFieldInfoByIndex(table.p, i, &info), 0u);
                    EXPECT_STREQ(field.name, info.name);
                    // The type text is made from the header's descriptor and compared with the
                    // library's text, so a field with the right offset but the wrong type is still
                    // found.
                    EXPECT_EQ(exttest::TypeText(field), info.type) << field.name;
                    const auto offset = static_cast<unsigned char*>(addresses[i]) - row.data();
                    EXPECT_EQ(field.offset, offset) << field.name;
                    // The space a field may take ends where the next field starts or, for the last
                    // field, at the end of the row.
                    const uint64_t end =
                        i + 1 < count ? static_cast<unsigned char*>(addresses[i + 1]) - row.data()
                                      : Table::kRowSize;
                    // At most, not equal, because there may be padding before the next field. A
                    // one-byte field at 24 followed by a field at 32 ends at 25 and passes; a
                    // ten-byte field there would end at 34 and fail.
                    EXPECT_LE(field.offset + field.size(), end) << field.name;
                    ++i;
                }(),
                ...);
        },
        Table::kFields);
}

// The field offsets every handler, converter and store reads rows through.
TEST(Schemes, FieldOffsetsAreTheLibrarysLayout) {
    // One line for each row of kTables. The table is a template argument and so cannot come from
    // that array: a new table needs its line here by hand, with the name under which Builders()
    // has its scheme.
    CheckFields<info::broker_params>("Info");
    CheckFields<info::client_params>("Info");
    CheckFields<fut_info::session>("FutInfo");
    CheckFields<fut_info::fut_vcb>("FutInfo");
    CheckFields<fut_info::fut_instruments>("FutInfo");
    CheckFields<fut_info::diler>("FutInfo");
    CheckFields<fut_info::investr>("FutInfo");
    CheckFields<fut_info::usd_online>("FutInfo");
    CheckFields<fut_info::trf_accounts>("FutInfo");
    CheckFields<fut_info::trf_accounts_map>("FutInfo");
    CheckFields<fut_info::fut_bond_registry>("FutInfo");
    CheckFields<fut_info::fut_bond_isin>("FutInfo");
    CheckFields<fut_info::fut_bond_nkd>("FutInfo");
    CheckFields<fut_info::fut_bond_nominal>("FutInfo");
    CheckFields<fut_info::RF>("FutInfo");
    CheckFields<fut_info::prohibition>("FutInfo");
    CheckFields<fut_info::trade_modes>("FutInfo");
    CheckFields<fut_sess_contents::fut_sess_contents>("FutSessContents");
    CheckFields<fut_sess_contents::multileg_dict>("FutSessContents");
    CheckFields<opt_sess_contents::opt_sess_contents>("OptSessContents");
    CheckFields<opt_sess_contents::opt_vcb>("OptSessContents");
    CheckFields<opt_sess_contents::opt_exp_orders>("OptSessContents");
    CheckFields<opt_sess_contents::opt_exprule>("OptSessContents");
    CheckFields<fut_order_book::orders>("FutOrderBook");
    CheckFields<fut_order_book::info>("FutOrderBook");
    CheckFields<fut_orders_log::orders_log>("FutOrdersLog");
    CheckFields<fut_trade_orders::orders_log>("FutTradeOrders");
    CheckFields<fut_trade_repo_orders::multileg_orders_log>("FutTradeRepoOrders");
    CheckFields<mm::fut_MM_info>("MM");
    CheckFields<mm::opt_MM_info>("MM");
    CheckFields<mm::cs_mm_rule>("MM");
    CheckFields<part::part>("PART");
    CheckFields<fut_common::common>("FutCommon");
    CheckFields<vqn_index::vqn_index>("VQNIndex");
    CheckFields<money_transfers::money_transfers>("MoneyTransfers");
    CheckFields<heartbeat::heartbeat>("Heartbeat");
    CheckFields<vm::fut_vm>("VM");
    CheckFields<vm::opt_vm>("VM");
    CheckFields<aggr::orders_aggr>("Aggr");
    CheckFields<deals::deal>("Deals");
    CheckFields<fut_user_deal::user_deal>("FutUserDeal");
    CheckFields<fut_trade_repo_deals::multileg_deal>("FutTradeRepoDeals");
    CheckFields<pos::position>("POS");
    // The options schemes come from the same map, so they are built with a null name and checked
    // under their default names.
    CheckFields<opt_order_book::orders>("OptOrderBook");
    CheckFields<opt_order_book::info>("OptOrderBook");
    CheckFields<opt_orders_log::orders_log>("OptOrdersLog");
    CheckFields<opt_trade_orders::orders_log>("OptTradeOrders");
    CheckFields<opt_common::common>("OptCommon");
    CheckFields<opt_user_deal::user_deal>("OptUserDeal");
}

// Every scheme equals the one of its name that the stand-in exchange's data
// gives as the terminals' schemes (names, tables, fields, indexes).
TEST(Schemes, EqualTheStandInExchangesClientSchemes) {
    for (const auto& [name, build] : Builders()) {
        SCOPED_TRACE(name);
        SchemeRef ours, theirs;
        ASSERT_EQ(build(&ours.p), 0u);
        // The other side is read from the exchange's scheme file under the builder's own name, so
        // a scheme missing from that file fails here and not in the comparison.
        ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&theirs.p, ZV_CLIENT_SCHEMES, name.c_str()), 0u);
        // The comparison gives 1 for equal schemes and 0 for different ones, so the expected value
        // is written out rather than tested as an error code.
        EXPECT_EQ(ZvSchemeEqualSchemesEx(ours.p, theirs.p,
                                         ZV_SCHEME_EQ_NO_LIFE_NUMBER | ZV_SCHEME_EQ_INDEXES_CUSTOM),
                  1);
    }
}

// An options builder under a name builds the same tables under that name.
TEST(Schemes, OptionsBuildersTakeAName) {
    // The builders are listed again here because the test needs their two-argument form, which the
    // lambdas in Builders() hide by always passing null.
    const struct {
        const char* default_name;
        ZvErrCode (*build)(const char*, ZvDBScheme**);
    } builders[] = {
        {opt_order_book::kDefaultName, CreateOptOrderBookScheme},
        {opt_orders_log::kDefaultName, CreateOptOrdersLogScheme},
        {opt_trade_orders::kDefaultName, CreateOptTradeOrdersScheme},
        {opt_common::kDefaultName, CreateOptCommonScheme},
        {opt_user_deal::kDefaultName, CreateOptUserDealScheme},
    };
    for (const auto& b : builders) {
        SCOPED_TRACE(b.default_name);
        SchemeRef unnamed, named;
        ASSERT_EQ(b.build(nullptr, &unnamed.p), 0u);
        ASSERT_EQ(b.build("OptSecondBoard", &named.p), 0u);
        // A null name must give the header's kDefaultName, and a given name must replace it.
        EXPECT_EQ(SchemeName(unnamed.p), b.default_name);
        EXPECT_EQ(SchemeName(named.p), "OptSecondBoard");
        EXPECT_EQ(ZvSchemeEqualSchemesEx(unnamed.p, named.p,
                                         ZV_SCHEME_EQ_NO_NAME | ZV_SCHEME_EQ_INDEXES_CUSTOM),
                  1);
        // The same two schemes must differ once their names count. Without this, the check above
        // would also pass with a comparison that answers 1 to everything.
        EXPECT_EQ(ZvSchemeEqualSchemesEx(unnamed.p, named.p, ZV_SCHEME_EQ_INDEXES), 0);
    }
    // The order tables of both terminals are the same.
    SchemeRef fut, opt;
    // The two builders' schemes have different names, so only their contents are compared, this
    // time with the stricter-looking pair of checks left to the flags.
    ASSERT_EQ(CreateFutTradeOrdersScheme(&fut.p), 0u);
    ASSERT_EQ(CreateOptTradeOrdersScheme(nullptr, &opt.p), 0u);
    EXPECT_EQ(ZvSchemeEqualSchemesEx(fut.p, opt.p, ZV_SCHEME_EQ_NO_NAME | ZV_SCHEME_EQ_INDEXES), 1);
}

// Index texts: "unique" in lower case is unique; a second token other than
// UNIQUE starts the field list of a non-unique index.
TEST(Schemes, IndexTextsAsTheLibraryReadsThem) {
    // Each case names a table, the position of one of its indexes, whether that index is unique,
    // and its fields in order. The first and last expect a unique index, the two between them a
    // non-unique one.
    const struct {
        Builder build;
        uint32_t table;
        uint32_t position;
        int32_t unique;
        std::vector<std::string> fields;
    } cases[] = {
        {CreateFutOrderBookScheme, fut_order_book::info::kIndex, 2, 1, {"infoID", "replAct"}},
        {CreateVMScheme,
         vm::opt_vm::kIndex,
         2,
         0,
         {"isin_id", "sess_id", "client_code", "replAct"}},
        {CreatePosScheme, pos::position::kIndex, 2, 0, {"replAct"}},
        {CreateFutInfoScheme, fut_info::prohibition::kIndex, 0, 1, {"replID"}},
    };
    for (const auto& c : cases) {
        SchemeRef scheme;
        ASSERT_EQ(c.build(&scheme.p), 0u);
        TableRef table;
        ASSERT_EQ(ZvSchemeGetTableByIndex(scheme.p, c.table, &table.p), 0u);
        SCOPED_TRACE(NameOf(table.p));
        IndexRef index;
        ASSERT_EQ(ZvSchemeGetIndexByIndex(table.p, c.position, &index.p), 0u);
        int32_t unique = -1;
        ASSERT_EQ(ZvSchemeGetIndexInfo(index.p, &unique), 0u);
        // Only zero against nonzero is compared, so the test does not depend on which nonzero
        // value the library uses for a unique index.
        EXPECT_EQ(unique != 0, c.unique != 0);
        uint32_t count = 0;
        ASSERT_EQ(ZvSchemeGetIndexFieldCount(index.p, &count), 0u);
        std::vector<std::string> fields;
        for (uint32_t f = 0; f < count; ++f) {
            ZvIndexFieldInfo info{};
            ASSERT_EQ(ZvSchemeGetIndexFieldInfo(index.p, f, &info), 0u);
            // Makes a string of its own from the name, so the list does not point into the info
            // structure, which is gone after each pass.
            fields.emplace_back(info.name);
        }
        // Comparing the whole vectors checks number, names and order at once: replAct before
        // infoID would fail the first case. A word of the index text wrongly taken for a field
        // would show up here as an extra entry.
        EXPECT_EQ(fields, c.fields);
    }
}

}  // namespace
