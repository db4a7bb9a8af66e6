// The data files of the schemes: the readers' schemes (client_schemes.ini)
// with their row sizes, the exchange's streams (server_schemes.ini), and
// every opening (openers.ini) mapping onto the stream it opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include "catalog/stream_catalog.h"
#include "openings.h"
#include "repl_server.h"
#include "zvsys/ini.h"
#include "zvsys/record.h"
#include "zvsys/scheme_text.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace exchsimtest {
namespace {

const std::string kData = EXCHSIM_DATA;

// Owns the handle that a create call writes through &p, so the scheme is released on every way out
// of the scope, including the early return of a failed ASSERT. Don't copy one: both copies would
// hand the same pointer to the free call.
struct SchemePtr {
    NS_ZvSysScheme::ZvDBScheme* p = nullptr;
    ~SchemePtr() { ZvSchemeFreeScheme(p); }
};
struct TablePtr {
    NS_ZvSysScheme::ZvDBTableScheme* p = nullptr;
    ~TablePtr() { ZvSchemeFreeTableScheme(p); }
};

// `size` goes in as the capacity of the buffer. The return code is not checked; because the buffer
// starts zeroed, a call that writes nothing gives an empty name.
std::string TableName(NS_ZvSysScheme::ZvDBTableScheme* t) {
    char name[256] = {};
    uint32_t size = sizeof name;
    ZvSchemeGetTableName(t, name, &size);
    return name;
}

// Only the return code matters, 0 meaning the field was found; what is written to `info` is
// dropped.
bool HasField(NS_ZvSysScheme::ZvDBTableScheme* t, const std::string& field) {
    ZvFieldInfo info;
    return ZvSchemeGetFieldInfoByName(t, field.c_str(), &info) == 0;
}

// For each row the scheme is built from its section of client_schemes.ini, the table is looked up
// in it by name, and the size computed from the field list is compared with the number written
// here. Changing a field in the data file therefore means changing the number too.
TEST(ClientSchemes, EveryTableHasTheRowSizeTheReadersLayOut) {
    struct Case {
        const char* scheme;
        const char* table;
        uint64_t bytes;
    };
    // Scheme and table identify a row only together: orders_log is 156 bytes in FutOrdersLog but
    // 180 in FutTradeOrders, and `info` and `common` also occur under two schemes.
    const Case cases[] = {
        {"Info", "broker_params", 68},
        {"Info", "client_params", 80},
        {"FutInfo", "session", 144},
        {"FutInfo", "fut_vcb", 256},
        {"FutInfo", "fut_instruments", 356},
        {"FutInfo", "diler", 300},
        {"FutInfo", "investr", 240},
        {"FutInfo", "usd_online", 52},
        {"FutInfo", "trf_accounts", 580},
        {"FutInfo", "trf_accounts_map", 68},
        {"FutInfo", "fut_bond_registry", 180},
        {"FutInfo", "fut_bond_isin", 40},
        {"FutInfo", "fut_bond_nkd", 52},
        {"FutInfo", "fut_bond_nominal", 52},
        {"FutInfo", "RF", 36},
        {"FutInfo", "prohibition", 144},
        {"FutInfo", "trade_modes", 32},
        {"FutSessContents", "fut_sess_contents", 424},
        {"FutSessContents", "multileg_dict", 40},
        {"OptSessContents", "opt_sess_contents", 380},
        {"OptSessContents", "opt_vcb", 200},
        {"OptSessContents", "opt_exp_orders", 68},
        {"OptSessContents", "opt_exprule", 96},
        {"FutOrderBook", "orders", 156},
        {"FutOrderBook", "info", 52},
        {"FutOrdersLog", "orders_log", 156},
        {"FutTradeOrders", "orders_log", 180},
        {"FutTradeRepoOrders", "multileg_orders_log", 220},
        {"MM", "fut_MM_info", 136},
        {"MM", "opt_MM_info", 148},
        {"MM", "cs_mm_rule", 40},
        {"PART", "part", 324},
        {"FutCommon", "common", 232},
        {"VQNIndex", "vqn_index", 124},
        {"MoneyTransfers", "money_transfers", 556},
        {"Heartbeat", "heartbeat", 36},
        {"VM", "fut_vm", 64},
        {"VM", "opt_vm", 64},
        {"Aggr", "orders_aggr", 52},
        {"Deals", "deal", 92},
        {"FutUserDeal", "user_deal", 248},
        {"FutTradeRepoDeals", "multileg_deal", 252},
        {"POS", "position", 72},
        {"OptOrderBook", "orders", 156},
        {"OptOrderBook", "info", 52},
        {"OptOrdersLog", "orders_log", 156},
        {"OptTradeOrders", "orders_log", 180},
        {"OptCommon", "common", 212},
        {"OptUserDeal", "user_deal", 240},
        {"Volatility", "volat", 68},
        {"SysMessages", "sys_messages", 4320},
    };
    std::set<std::string> schemes;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + "." + c.table);
        SchemePtr scheme;
        ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&scheme.p, (kData + "/client_schemes.ini").c_str(),
                                               c.scheme),
                  0u);
        // Declared after the scheme, so it is destroyed first: the table handle is released before
        // the scheme it came from.
        TablePtr table;
        ASSERT_EQ(ZvSchemeGetTableByName(scheme.p, c.table, &table.p), 0u);
        uint64_t size = 0;
        ASSERT_EQ(ZvRecordGetStructSize(table.p, &size), 0u);
        EXPECT_EQ(size, c.bytes);
        schemes.insert(c.scheme);
    }
    // Counts the distinct schemes in the case list above, not the sections of the data file. A
    // scheme whose last row is deleted here lowers the count and fails; a scheme newly added to
    // the file has to be added to the list by hand.
    EXPECT_EQ(schemes.size(), 27u);
}

// The catalog gives the set of served streams. Each opening must name one of them, its client
// scheme must be a sub-scheme of that stream's server scheme, and each field its filters mention
// must exist in the server's table. The two sets filled on the way prove coverage at the end.
TEST(Openings, EachReadsAStreamTheExchangeServesWithASchemeThatMapsOntoIt) {
    exchsim::StreamCatalog catalog;
    std::string error;
    ASSERT_TRUE(catalog.Load(kData + "/server_schemes.ini", &error)) << error;
    // This exact count goes with the last check of the test: only names found in the catalog reach
    // `streams`, so 22 distinct ones there mean that no stream is left out.
    ASSERT_EQ(catalog.Names().size(), 22u);
    const std::vector<Opening> openings = ReadOpenings(kData + "/openers.ini");
    ASSERT_GE(openings.size(), 40u);
    std::set<std::string> schemes, streams;
    // Captures the name in a filter's field reference: from "(field rec price)" it takes "price".
    // A reference written with other spacing would not match and would go unchecked.
    static const std::regex field(R"(\(field rec (\w+)\))");
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(o.type == "0x100" || o.type == "0x101" || o.type == "0x102") << o.type;
        // The result of find is compared with the end() of a separate call, so this relies on
        // Names() returning a reference to one and the same container each time.
        const auto at = std::find(catalog.Names().begin(), catalog.Names().end(), o.stream);
        ASSERT_NE(at, catalog.Names().end()) << o.stream;
        SchemePtr server, client;
        ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&server.p, (kData + "/server_schemes.ini").c_str(),
                                               o.stream.c_str()),
                  0u);
        ASSERT_EQ(ZvSchemeCreateSchemeFromIni2(&client.p, (kData + "/client_schemes.ini").c_str(),
                                               o.scheme.c_str()),
                  0u);
        std::string reason;
        // The server's scheme comes first and the client's second; the relation is not symmetric.
        // `reason` is filled by the call and printed when the check fails.
        EXPECT_TRUE(zvexch::IsSubScheme(server.p, client.p, &reason)) << reason;
        // A filter reads fields of the server's row of its table.
        for (const auto& [index, text] : o.filters) {
            // The filter's index counts tables in the client's scheme, so it can't be used on the
            // server's. The table's name carries the lookup over from one to the other.
            TablePtr wanted, served;
            ASSERT_EQ(ZvSchemeGetTableByIndex(client.p, index, &wanted.p), 0u) << index;
            ASSERT_EQ(ZvSchemeGetTableByName(server.p, TableName(wanted.p).c_str(), &served.p), 0u);
            for (auto it = std::sregex_iterator(text.begin(), text.end(), field);
                 it != std::sregex_iterator(); ++it)
                EXPECT_TRUE(HasField(served.p, (*it)[1])) << TableName(wanted.p) << "." << (*it)[1];
        }
        schemes.insert(o.scheme);
        streams.insert(o.stream);
    }
    EXPECT_EQ(schemes.size(), 27u);  // every scheme is some reader's
    EXPECT_EQ(streams.size(), 22u);  // every stream is read
}

// Each case must fail to load, with a message holding both the path and the particular cause, so
// that one failure can't pass for another.
TEST(StreamCatalog, AFileItCannotUseIsNamed) {
    zvtest::ScratchDir dir;
    struct Case {
        const char* text;  // null: no file
        const char* says;
    };
    // The last two texts keep the causes apart: one lists A twice but gives its field the type i4,
    // the other lists A once and gives the type q9.
    const Case cases[] = {
        {nullptr, "cannot be read"},
        {"[streams]\n", "lists no stream"},
        {"[streams]\nstream=A\nstream=A\n[dbscheme:A]\ntable=t\n[table:A:t]\nfield=x,i4\n",
         "lists A twice"},
        {"[streams]\nstream=A\n[dbscheme:A]\ntable=t\n[table:A:t]\nfield=x,q9\n",
         "the scheme of A cannot be built"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string path = dir.Path("server_schemes.ini");
        // All cases share one path, and the null case needs it to be absent. On the first pass
        // there is nothing to remove, which is why the result is ignored.
        std::remove(path.c_str());
        if (c.text) zvtest::WriteFile(path, c.text);
        exchsim::StreamCatalog catalog;
        std::string error;
        EXPECT_FALSE(catalog.Load(path, &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace exchsimtest
