// The options orders-log document without an exchange: its cache tables on
// the options day (old days, the reopened file, a node name with "_" and
// "/"), a login without own-trading rights, its own-orders store's names
// and node filter, its layouts, and the export (progress, the second
// request, the 1970 fields, a python3 csv reader, the temporary file).
#include "vireza/opt_orders_log_doc.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/ownorders/own_order_stores.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "ext/schemes/opt_trade_orders.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using orderslog::OrdersLogRecord;
using Row = ext::schemes::opt_trade_orders::orders_log;

template <class T>
void Put(OrdersLogRecord& r, uint32_t offset, T value) {
    std::memcpy(r.data() + offset, &value, sizeof value);
}

// A record of `revision`; its moment and date_exp of 1970 unless `dated`.
OrdersLogRecord Record(int64_t revision, bool dated = true) {
    OrdersLogRecord r{};
    Put<int64_t>(r, 0, revision * 10);
    Put<int64_t>(r, 8, revision);
    Put<int64_t>(r, Row::id_ord.offset, 1000 + revision);
    Put<int8_t>(r, Row::action.offset, static_cast<int8_t>(revision % 3));
    Put<int8_t>(r, Row::dir.offset, static_cast<int8_t>(1 + revision % 2));
    Put<int32_t>(r, Row::isin_id.offset, 5);
    std::memcpy(r.data() + Row::client_code.offset, "AB12345", 7);
    const unsigned char moment[10] = {0xEA, 0x07, 12, 16, 10, 5, 7, 0, 0, 0};
    const unsigned char epoch[10] = {0xB2, 0x07, 1, 1, 0, 0, 0, 0, 0, 0};
    std::memcpy(r.data() + Row::moment.offset, dated ? moment : epoch, sizeof moment);
    std::memcpy(r.data() + Row::date_exp.offset, dated ? moment : epoch, sizeof moment);
    return r;
}

std::string Bytes(const OrdersLogRecord& r) {
    return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StandInFormat : public orderslog::IExportFormat {
  public:
    std::string InstrumentName(int32_t isin) override { return "Si" + std::to_string(isin); }
    std::string OrderPriceFormat(int32_t) override { return "%.2f"; }
    double ContractValue(int32_t, double, double) override { return 0; }
    std::string FirmCode() override { return "AB01"; }
    int ProfitDigits() override { return 2; }
    std::string SellWord() override { return "Прод"; }
    std::string ActionWord(int action) override {
        static const char* words[] = {"Уничтожена", "Добавлена", "Сведена"};
        return words[action];
    }
};

class Pump : public IMessagePump {
  public:
    void PumpMessageOrSleep() override {
        if (step) step();
    }
    std::function<void()> step;
};

class OptOrdersLogDocTest : public ::testing::Test {
  protected:
    std::unique_ptr<COptOrdersLogDoc> Make(const std::string& node = "N1") {
        app.node_name = node;
        app.fut_sess_id = 5000;  // never the options document's day
        app.terminal = ext::terminal_kind::options;
        app.layout_document = &layout;
        app.pump = &pump;
        CFutOrdersLogDoc::Settings s;
        s.app = &app;
        s.cache_folder = folder;
        s.show_error = [this](const std::string& text) { shown.push_back(text); };
        return std::make_unique<COptOrdersLogDoc>(s, 7101);
    }
    void Touch(const std::string& name, const std::string& bytes = {}) {
        fs::create_directories(folder);
        std::ofstream(folder + name, std::ios::binary) << bytes;
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    zvtest::ScratchDir scratch;
    std::string folder = scratch.Path("log/orders") + "/";
    CTradeAppSettings app;
    tinyxml2::XMLDocument layout;
    Pump pump;
    std::vector<std::string> shown;
};

// Day 7101: 7099 goes, 7100 stays, of two files of the day the smaller
// first revision is reopened; the futures terminal's files and other nodes
// are not the options document's. No own-trading rights: no connection,
// no store, no stream, but the layouts and the cache are there.
TEST_F(OptOrdersLogDocTest, StartKeepsTheOptionsDayAndThePreviousOne) {
    Touch("opt_N1_7099_2_(40).dat", Bytes(Record(40)));
    Touch("opt_N1_7100_2_(50).dat", Bytes(Record(50)));
    Touch("opt_N1_7101_2_(7).dat", Bytes(Record(7)) + Bytes(Record(9)));
    Touch("opt_N1_7101_2_(3).dat", Bytes(Record(3)) + Bytes(Record(4)));
    Touch("opt_N2_7000_2_(1).dat");
    Touch("fut_N1_7000_2_(1).dat");
    Touch("opt_old.log");
    ASSERT_EQ(layout.Parse(R"(<Workplace><Grids>
  <OptOrdersLogColumns key="OptOrdersViewKey#0"><OptOrdersViewKey>
    <Column pos="8" order="0" visible="0" width="0"/></OptOrdersViewKey></OptOrdersLogColumns>
  <OptOrdersLogColumns key="OptOrdersLogViewKey#1"><OptOrdersLogViewKey/></OptOrdersLogColumns>
  <FutOrdersLogColumns key="FutOrdersLogViewKey#0"><FutOrdersLogViewKey/></FutOrdersLogColumns>
</Grids></Workplace>)"),
              tinyxml2::XML_SUCCESS);
    auto doc = Make();
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"fut_N1_7000_2_(1).dat", "opt_N1_7100_2_(50).dat",
                                        "opt_N1_7101_2_(3).dat", "opt_N2_7000_2_(1).dat"}));
    EXPECT_EQ(doc->Cache().FirstRevision(), 3);
    EXPECT_EQ(doc->Cache().LastRevision(), 4);
    EXPECT_EQ(doc->Cache().GetCacheRecordCount(), 2u);
    EXPECT_EQ(doc->Connection(), nullptr);
    EXPECT_EQ(doc->Stores(), nullptr);
    doc->StartOrdersLogStream();
    EXPECT_FALSE(doc->OrdersLogStream());
    ASSERT_NE(doc->ViewColumns("OptOrdersViewKey#0"), nullptr);
    EXPECT_EQ(doc->ViewColumns("OptOrdersViewKey#0")->count, 9);
    EXPECT_EQ(doc->ViewColumns("OptOrdersLogViewKey#1")->count, 15);
    EXPECT_EQ(doc->ViewColumns("FutOrdersLogViewKey#0"), nullptr);

    // Saved under the options element.
    tinyxml2::XMLDocument saved;
    tinyxml2::XMLElement* grids = saved.NewElement("Grids");
    saved.InsertEndChild(grids);
    doc->SaveColumns(grids);
    int elements = 0;
    for (auto* e = grids->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        EXPECT_STREQ(e->Name(), "OptOrdersLogColumns");
        ++elements;
    }
    EXPECT_EQ(elements, 2);
}

// The day is read from the right of the name: a node "a_b/../c" keeps its
// day's file, which stays inside the folder.
TEST_F(OptOrdersLogDocTest, ANodeWithUnderscoresAndSlashesKeepsItsFiles) {
    auto doc = Make("a_b/../c");
    EXPECT_EQ(doc->Cache().FileName(5), folder + "opt_a_b_.._c_7101_2_(5).dat");
    Touch("opt_a_b_.._c_7101_2_(5).dat", Bytes(Record(5)) + Bytes(Record(6)));
    Touch("opt_a_b_.._c_7100_2_(2).dat");
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(Files(), (std::vector<std::string>{"opt_a_b_.._c_7100_2_(2).dat",
                                                 "opt_a_b_.._c_7101_2_(5).dat"}));
    EXPECT_EQ(doc->Cache().LastRevision(), 6);
    doc->Cache().OnOrdersLogRecord(Record(7));
    EXPECT_EQ(doc->Cache().GetCacheRecordCount(), 3u);
    EXPECT_FALSE(fs::exists(scratch.Path("log/c_7101_2_(5).dat")));
}

// The options own-orders store: its display name, its node filter (empty
// with OptionAllCode on), no multi-leg store.
TEST_F(OptOrdersLogDocTest, OwnOrdersStoreOfTheOptionsStreams) {
    for (const char* node : {"N1", ""}) {
        auto stores = MakeOptOwnOrderStores({});
        stores->Create(nullptr, 7101, node);
        ASSERT_NE(stores->Stores(), nullptr);
        ASSERT_TRUE(stores->Stores()->OrderBook());
        EXPECT_EQ(std::string(stores->Stores()->OrderBook()->GetName().c_str()), "opt_orders_log");
        EXPECT_EQ(stores->Stores()->GetOrderBookReader()->GetNodeFilter(), node);
        EXPECT_FALSE(stores->Stores()->MultilegOrders());
        EXPECT_FALSE(stores->IsSwitched());
        stores->RequestClose();
    }
}

// An export of 1,000 records: the figure runs from 0 to 100 while it runs,
// a second request returns at once, the 1970 fields are empty, python3's
// csv reads 15 fields a line; a target that cannot be replaced is left as
// it was, with no temporary file beside it.
TEST_F(OptOrdersLogDocTest, ExportOfAThousandRecords) {
    auto doc = Make();
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(doc->GetProgress(), 0);  // nothing cached, no stream
    for (int64_t rev = 1; rev <= 1000; ++rev) doc->Cache().OnOrdersLogRecord(Record(rev, rev != 2));
    EXPECT_EQ(doc->GetProgress(), 0);  // no own-orders store read to its online revision
    StandInFormat format;
    const std::string out = scratch.Path("export.tsv");
    std::ofstream(out) << "old";
    std::vector<int> progress;
    pump.step = [&] {
        progress.push_back(doc->GetProgress());
        doc->Cache().ExportToFile(scratch.Path("second.tsv"), format, 0);
    };
    doc->Cache().ExportToFile(out, format, 0);
    pump.step = nullptr;
    EXPECT_EQ(progress, (std::vector<int>{0, 35, 70, 100}));
    EXPECT_FALSE(fs::exists(scratch.Path("second.tsv")));
    EXPECT_TRUE(shown.empty());
    const std::string text = ReadBytes(out);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000);
    // Record 2: fields 8 and 14 empty; record 1 has both.
    const size_t second = text.find('\n') + 1;
    const std::string line2 = text.substr(second, text.find('\n', second) - second);
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
        const size_t tab = line2.find('\t', at);
        fields.push_back(line2.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    ASSERT_EQ(fields.size(), 15u);
    EXPECT_EQ(fields[7], "");
    EXPECT_EQ(fields[13], "");
    EXPECT_EQ(fields[8], "1002");
    EXPECT_NE(text.find("\t10:05:07\t1001\t"), std::string::npos);
    EXPECT_NE(text.find("\t2026/12/16\t"), std::string::npos);

    std::string counts;
    ASSERT_EQ(zvtest::RunProgram({ZV_PYTHON3, "-c",
                                  "import csv,sys\n"
                                  "rows=list(csv.reader(open(sys.argv[1],newline='',"
                                  "encoding='cp1251'),dialect='excel-tab'))\n"
                                  "print(len(rows),sorted(set(len(r) for r in rows)))",
                                  out},
                                 &counts),
              0);
    EXPECT_EQ(counts, "1000 [15]\n");

    // A folder where the target should be: 8072 shown, the folder as it
    // was, no temporary file.
    const std::string blocked = scratch.Path("blocked.tsv");
    fs::create_directories(blocked + "/inside");
    doc->Cache().ExportToFile(blocked, format, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(LoadResString(8072) + " :\n", 0), 0u) << shown[0];
    EXPECT_TRUE(fs::is_directory(blocked + "/inside"));
    EXPECT_FALSE(fs::exists(blocked + ".part"));
}

}  // namespace
