// The orders-log cache on files in a scratch folder: names and clean-up,
// reopening (a partial record cut), writing, a second writer locked out, the
// range reads, the load progress and the export; the file and the export
// line against an independent python3 reader and formatter.
#include "base/orderslog/orders_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ext/errors.h"
#include "ext/ref_ptr.h"
#include "ext/schemes/fut_trade_orders.h"
#include "ext/streams/trade_streams.h"
#include "plat/file.h"
#include "zvsys/bcd.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using orderslog::COrdersCache;
using orderslog::kRecordSize;
using orderslog::OrdersLogRecord;
using Row = ext::schemes::fut_trade_orders::orders_log;

// memcpy is used because a field's offset need not be aligned for its type. T decides how many
// bytes are written, so callers spell it out: Put<int8_t> with the literal 2 writes one byte,
// while a deduced int would write four and spill into the next field.
template <class T>
void Put(OrdersLogRecord& r, uint32_t offset, T value) {
    std::memcpy(r.data() + offset, &value, sizeof value);
}
// The reverse of Put: T has to be the field's stored type, since it sets both the number of bytes
// read and their meaning.
template <class T>
T Take(const OrdersLogRecord& r, uint32_t offset) {
    T value;
    std::memcpy(&value, r.data() + offset, sizeof value);
    return value;
}

// The record starts zeroed, so two calls with the same arguments give equal bytes and a test can
// compare a file with a freshly made record. The three numbers differ on purpose: Record(123)
// holds 1230 at offset 0, the revision 123 at offset 8 and 1123 as id_ord, so a mixed-up field
// shows.
OrdersLogRecord Record(int64_t revision, int8_t action = 1) {
    OrdersLogRecord r{};
    Put<int64_t>(r, 0, revision * 10);
    Put<int64_t>(r, 8, revision);
    Put<int64_t>(r, Row::id_ord.offset, 1000 + revision);
    Put<int8_t>(r, Row::action.offset, action);
    return r;
}

// A file that cannot be opened reads as an empty string, the same as an empty file; a test that
// must tell the two apart checks for existence as well.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Any earlier content is replaced. The temporary stream closes at the end of the statement, so the
// bytes are in the file before a cache opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string Bytes(const OrdersLogRecord& r) {
    return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

// What the cache reported through its hooks. The counters let a test check that something was
// reported once and not again.
struct Seen {
    std::vector<std::string> protocol, shown;
    int close_requests = 0;
    int pumps = 0;
};

// Each test lays out files in the scratch folder, makes a cache over them and compares files,
// counters and hook calls. The hooks hold a pointer to the fixture, so a cache must not outlive
// it; the tests keep theirs in a local variable.
class OrdersCacheTest : public ::testing::Test {
  protected:
    // Makes the cache without starting it: InitOrdersCache is a separate call, so a test can put
    // files in place before or after this one.
    std::unique_ptr<COrdersCache> Make(const std::string& node = "N1", int32_t day = 7001) {
        COrdersCache::Config c;
        c.folder = folder;
        c.node = node;
        c.session = day;
        COrdersCache::Hooks h;
        h.request_close = [this] { ++seen.close_requests; };
        h.protocol = [this](const std::string& t) { seen.protocol.push_back(t); };
        h.show_error = [this](const std::string& t) { seen.shown.push_back(t); };
        h.pump_events = [this] {
            // Counted before the callback runs, so a callback sees its own pump included. The test
            // for an empty function matters, as calling one throws.
            ++seen.pumps;
            if (on_pump) on_pump();
        };
        // The message text is built from its id, so a test can recognise message 8021 by the
        // prefix S8021 without the real string resources.
        h.load_string = [](uint32_t id) { return "S" + std::to_string(id); };
        return std::make_unique<COrdersCache>(c, h);
    }
    // Makes the folder first, as a test may call this before any cache has created it.
    void Touch(const std::string& name, const std::string& bytes = {}) {
        fs::create_directories(folder);
        WriteBytes(folder + name, bytes);
    }
    // Sorted because directory iteration has no fixed order. The folder must exist: the iterator
    // throws otherwise.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    zvtest::ScratchDir scratch;
    // Built from scratch, which therefore has to be declared before it. The closing slash is
    // needed because file names are appended to it directly.
    std::string folder = scratch.Path("log/orders") + "/";
    Seen seen;
    std::function<void()> on_pump;
};

// None of these calls needs a started cache. The expected patterns narrow from every log, through
// one node, to one session of that node.
TEST_F(OrdersCacheTest, NamesAndCleanedNodes) {
    auto cache = Make();
    EXPECT_EQ(cache->FileName(123), folder + "fut_N1_7001_2_(123).dat");
    EXPECT_EQ(cache->SessionPattern(), folder + "fut_N1_7001_2_(*).dat");
    EXPECT_EQ(cache->NodePattern(), folder + "fut_N1_*.dat");
    EXPECT_EQ(cache->OldLogPattern(), folder + "fut_*.log");
    // Cleaning works byte by byte: the last case is one letter of two UTF-8 bytes and gives two
    // underscores. Dots are kept inside a name, so ../x becomes .._x, but a name that is empty or
    // just . or .. becomes a single underscore.
    const std::pair<const char*, const char*> cases[] = {
        {"N1", "N1"},         {"../x", ".._x"},       {"..", "_"},       {".", "_"}, {"", "_"},
        {"a b/c*", "a_b_c_"}, {"n-1.x_Y", "n-1.x_Y"}, {"\xd0\x9f", "__"}};
    for (const auto& [node, clean] : cases)
        EXPECT_EQ(orderslog::CleanNodeName(node), clean) << node;
}

// The cache runs for session 7001 of node N1. Session 7000 stays, 6999 and 6000 go, as does the
// old .log file; the file of N2 stays although its session is just as old, because clean-up by
// session is limited to the cache's own node.
TEST_F(OrdersCacheTest, StartKeepsTheDayAndThePreviousDay) {
    Touch("fut_N1_7000_2_(50).dat");
    Touch("fut_N1_6999_2_(40).dat");
    Touch("fut_N1_6000_2_(40).dat");
    Touch("fut_N2_6999_2_(40).dat");
    Touch("fut_x.log");
    // Two files for the same session: only the one starting at revision 3 survives.
    Touch("fut_N1_7001_2_(7).dat", Bytes(Record(7)) + Bytes(Record(9)));
    Touch("fut_N1_7001_2_(3).dat", Bytes(Record(3)) + Bytes(Record(4)));
    auto cache = Make();
    cache->InitOrdersCache();
    EXPECT_EQ(Files(), (std::vector<std::string>{"fut_N1_7000_2_(50).dat", "fut_N1_7001_2_(3).dat",
                                                 "fut_N2_6999_2_(40).dat"}));
    // The figures come from the surviving file's records; the removed one would have given 7 and
    // 9.
    EXPECT_EQ(cache->FirstRevision(), 3);
    EXPECT_EQ(cache->LastRevision(), 4);
    EXPECT_EQ(cache->GetCacheRecordCount(), 2u);
}

TEST_F(OrdersCacheTest, FirstRecordMakesTheFileAndRecordsAppend) {
    auto cache = Make();
    cache->InitOrdersCache();  // no file: nothing opened
    EXPECT_EQ(cache->GetCacheRecordCount(), 0u);
    EXPECT_EQ(cache->FirstRevision(), 0);
    // The first record's revision goes into the file name and stays there: the file is still the
    // one named 123 after revision 130 is written.
    cache->OnOrdersLogRecord(Record(123));
    const OrdersLogRecord row = Record(124);  // as the stream's listener
    cache->OnOrdersLogRow(row.data());
    // Revisions may jump. The record count is 3, the number of records written, and not the 8 that
    // 123 to 130 would span.
    cache->OnOrdersLogRecord(Record(130));
    const std::string path = cache->FileName(123);
    // The file is the bare records end to end, with no header or separator, which is what lets a
    // position be turned into an offset by multiplying with the record size.
    EXPECT_EQ(ReadBytes(path), Bytes(Record(123)) + Bytes(Record(124)) + Bytes(Record(130)));
    EXPECT_EQ(cache->LastRevision(), 130);
    EXPECT_EQ(cache->GetCacheRecordCount(), 3u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. Both modes give access to the owner alone: 0600 for the
    // file, 0700 for the folder the cache created.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A record is 180 bytes, so the file has 3 * 180 + 17 = 557 bytes and is cut to 540 when opened.
TEST_F(OrdersCacheTest, PartialRecordIsCutOnReopen) {
    Touch("fut_N1_7001_2_(1).dat",
          Bytes(Record(1)) + Bytes(Record(2)) + Bytes(Record(3)) + std::string(17, 'x'));
    auto cache = Make();
    cache->InitOrdersCache();
    EXPECT_EQ(cache->LastRevision(), 3);
    ASSERT_EQ(seen.protocol.size(), 1u);
    EXPECT_NE(seen.protocol[0].find("557 bytes to 540"), std::string::npos) << seen.protocol[0];
    // The append shows why the cut is needed: record 4 must begin at 540. After the 17 stray bytes
    // it would begin at 557, and that record and those after it would be read out of step.
    cache->OnOrdersLogRecord(Record(4));
    const std::string bytes = ReadBytes(cache->FileName(1));
    ASSERT_EQ(bytes.size(), 720u);
    EXPECT_EQ(bytes.substr(540), Bytes(Record(4)));
}

// With 17 bytes there is no whole record to keep, so the file is removed instead of being cut to
// nothing. The next record then names a new file by its own revision, 8, and not by the old 1.
TEST_F(OrdersCacheTest, FileWithoutAWholeRecordStartsAgain) {
    Touch("fut_N1_7001_2_(1).dat", std::string(17, 'x'));
    auto cache = Make();
    cache->InitOrdersCache();
    EXPECT_EQ(cache->FirstRevision(), 0);
    EXPECT_TRUE(Files().empty());
    cache->OnOrdersLogRecord(Record(8));
    EXPECT_EQ(ReadBytes(cache->FileName(8)), Bytes(Record(8)));
}

TEST_F(OrdersCacheTest, SecondWriterIsLockedOut) {
    Touch("fut_N1_7001_2_(1).dat", Bytes(Record(1)) + std::string(5, 'x'));
    const std::string path = folder + "fut_N1_7001_2_(1).dat";
    // Two pipes keep the processes in step: a byte on ready says that the lock is held, and
    // closing release lets the child finish.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The lock is taken in a child process, as it would be by a second running program. The child
    // first closes the pipe ends it does not use; if it kept its copy of release[1], its read from
    // release would never see the end of the pipe and it would hang.
    auto holder = zvtest::ChildProcess::Fork([&] {
        ::close(release[1]);
        ::close(ready[0]);
        std::error_code ec;
        plat::OpenFlags f;
        f.read_write = true;
        // The descriptor lives until the lambda returns, so the lock is held for as long as the
        // child waits on release.
        plat::UniqueFd fd = plat::OpenFile(path, f, ec);
        if (!fd || !plat::LockFd(fd.get(), plat::LockKind::kExclusive, false, ec)) return 1;
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) return 2;
        (void)::read(release[0], &c, 1);  // until the test ends
        return 0;
    });
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    // Blocks until the child has the lock. The parent has closed its own copy of ready[1], so a
    // child that fails early makes this read return 0 and the test fails instead of waiting
    // forever.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    auto cache = Make();
    cache->InitOrdersCache();
    // Reading still works while another process holds the file: the whole record counts, the 5
    // bytes after it do not.
    EXPECT_EQ(cache->LastRevision(), 1);
    EXPECT_EQ(cache->GetCacheRecordCount(), 1u);
    // The first write fails and sets WriteFailed; the second adds no further report, so there is
    // one close request and one protocol entry for two records.
    cache->OnOrdersLogRecord(Record(2));
    cache->OnOrdersLogRecord(Record(3));
    EXPECT_TRUE(cache->WriteFailed());
    EXPECT_EQ(seen.close_requests, 1);
    ASSERT_EQ(seen.protocol.size(), 1u);  // no cut while another holds it, one 8021 entry
    EXPECT_EQ(seen.protocol[0].rfind("S8021 :\n", 0), 0u) << seen.protocol[0];
    EXPECT_EQ(cache->LastError(), seen.protocol[0]);
    // The file keeps its 185 bytes: nothing was appended and the partial record was not cut, since
    // it may belong to a write the other process has under way.
    EXPECT_EQ(ReadBytes(path).size(), kRecordSize + 5);

    ::close(release[1]);
    ::close(ready[0]);
    // Closing release above ended the child's read. Its exit code tells what happened there: 1 is
    // a failed open or lock, 2 a failed ready byte, 0 a normal end.
    EXPECT_EQ(holder.Wait(zvtest::kWaitScaled), 0);
}

// A folder under the file's name makes the create fail whatever rights the user has. Record 6
// would get a different, free name, yet it causes no second report: the failure is lasting, not
// per file.
TEST_F(OrdersCacheTest, WriteFailureOnCreateStopsTheCache) {
    fs::create_directories(folder);
    fs::create_directory(folder + "fut_N1_7001_2_(5).dat");  // a folder in the file's place
    auto cache = Make();
    cache->OnOrdersLogRecord(Record(5));
    cache->OnOrdersLogRecord(Record(6));
    EXPECT_TRUE(cache->WriteFailed());
    EXPECT_EQ(seen.close_requests, 1);
    EXPECT_EQ(seen.protocol.size(), 1u);
}

TEST_F(OrdersCacheTest, NodeNameStaysInsideTheFolder) {
    auto cache = Make("../x");
    cache->InitOrdersCache();
    cache->OnOrdersLogRecord(Record(1));
    // The slash became an underscore, so the whole node name is part of one file name in the
    // orders folder.
    EXPECT_EQ(Files(), std::vector<std::string>{"fut_.._x_7001_2_(1).dat"});
    EXPECT_EQ(fs::directory_iterator(scratch.Path("log")) != fs::directory_iterator(), true);
    EXPECT_FALSE(fs::exists(scratch.Path("log/x_7001_2_(1).dat")));
}

// The cache listens to the stream: its rows are appended, a new life number
// (the log again from its start) removes the day's file and the next row
// makes a new one; once it stops listening nothing reaches it.
TEST_F(OrdersCacheTest, ListensToTheStreamAndANewLifeStartsANewFile) {
    auto cache = Make();
    cache->InitOrdersCache();
    // No exchange takes part: the test plays the sender by calling the stream's Notify methods
    // itself.
    ext::ref_ptr<CZvOrdersLogFromStartDataStream> stream(
        new CZvOrdersLogFromStartDataStream(nullptr));
    cache->ListenTo(*stream);
    stream->NotifyRecord(Record(10).data());
    stream->NotifyRecord(Record(11).data());
    EXPECT_EQ(Files(), std::vector<std::string>{"fut_N1_7001_2_(10).dat"});
    // The counters must be reset along with the file, as the log now starts over: the next record
    // has revision 1, below the 11 seen before, and names the new file.
    stream->NotifyLifeNumChanged(2);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(cache->GetCacheRecordCount(), 0u);
    EXPECT_EQ(cache->FirstRevision(), 0);
    ASSERT_EQ(seen.protocol.size(), 1u);
    EXPECT_NE(seen.protocol[0].find("fut_N1_7001_2_(10).dat"), std::string::npos);
    stream->NotifyRecord(Record(1).data());
    stream->NotifyRecord(Record(2).data());
    EXPECT_EQ(Files(), std::vector<std::string>{"fut_N1_7001_2_(1).dat"});
    EXPECT_EQ(ReadBytes(cache->FileName(1)), Bytes(Record(1)) + Bytes(Record(2)));

    // Both kinds of notice are tried after this. A cache still attached would have dropped its
    // file at the life number change and shown 0 records instead of 2.
    cache->StopListening(*stream);
    stream->NotifyRecord(Record(3).data());
    stream->NotifyLifeNumChanged(3);
    EXPECT_EQ(cache->GetCacheRecordCount(), 2u);
    EXPECT_EQ(cache->LastRevision(), 2);
}

TEST_F(OrdersCacheTest, RangeReadsAndTheMapLimit) {
    auto cache = Make();
    cache->InitOrdersCache();
    for (int64_t rev = 1; rev <= 3; ++rev) cache->OnOrdersLogRecord(Record(rev));
    std::map<int64_t, OrdersLogRecord> map;
    // Both bounds are zero-based positions, not revisions, and both are included: 1 to 4 gives
    // four entries, and position 1 holds revision 2. Positions past the end are still put in the
    // map, as zeroed records.
    cache->ReadCacheRange(1, 4, map);  // 3 and 4 lie past the end
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[1], Record(2));
    EXPECT_EQ(map[2], Record(3));
    EXPECT_EQ(map[3], OrdersLogRecord{});
    EXPECT_EQ(map[4], OrdersLogRecord{});
    // The file's end is where the next record goes.
    cache->OnOrdersLogRecord(Record(4));
    // Reading past the end must not move the place of the next append: record 4 goes to 3 * 180 =
    // 540, leaving no gap.
    EXPECT_EQ(ReadBytes(cache->FileName(1)).substr(3 * kRecordSize), Bytes(Record(4)));

    map.clear();
    // The limit is checked before the read. With 201 entries the map is emptied and only the
    // requested one remains.
    for (int64_t i = 0; i < 201; ++i) map[1000 + i] = {};
    cache->ReadCacheRange(0, 0, map);  // above 200: emptied first
    EXPECT_EQ(map.size(), 1u);
    // 199 new entries and key 0 from the last read make exactly 200, which is not above the limit.
    // The read then adds one more, so a map may end up with 201.
    for (int64_t i = 0; i < 199; ++i) map[1000 + i] = {};
    cache->ReadCacheRange(1, 1, map);  // 200: kept
    EXPECT_EQ(map.size(), 201u);
}

TEST_F(OrdersCacheTest, LoadProgress) {
    // Without a file: the stream's 10 s online.
    auto cache = Make();
    cache->InitOrdersCache();
    struct NoFile {
        bool online;
        double elapsed;
        int expected;
    };
    // The limit is strict: exactly 10000 ms still gives 0, and a long time offline counts for
    // nothing.
    for (const NoFile& c :
         {NoFile{false, 20000, 0}, NoFile{true, 10000, 0}, NoFile{true, 10000.5, 100}}) {
        orderslog::ProgressInputs in;
        in.stream_online = c.online;
        in.stream_elapsed_ms = c.elapsed;
        EXPECT_EQ(cache->GetLoadProgress(in), c.expected) << c.online << " " << c.elapsed;
    }
    // A file of revisions 100 .. 150.
    cache->OnOrdersLogRecord(Record(100));
    cache->OnOrdersLogRecord(Record(150));
    struct WithFile {
        bool switched;
        int64_t next;
        int expected;
    };
    // A store revision inside or before the file would give a figure
    // outside 0..100: it is held there.
    for (const WithFile& c :
         {WithFile{false, 151, 0}, WithFile{true, 100, 100}, WithFile{true, 151, 100},
          WithFile{true, 126, 100}, WithFile{true, 200, 51}, WithFile{true, 50, 0}}) {
        orderslog::ProgressInputs in;
        in.store_switched = c.switched;
        in.store_next_revision = c.next;
        in.stream_online = true;
        // By the rule for no file this would give 100, so the expected 0 and 51 show that the
        // file's rule takes over once there are records.
        in.stream_elapsed_ms = 1e9;
        EXPECT_EQ(cache->GetLoadProgress(in), c.expected) << c.switched << " " << c.next;
    }
}

// The export's stand-in instrument data; the python formatter has the same.
class StandInFormat : public orderslog::IExportFormat {
  public:
    std::string InstrumentName(int32_t isin) override {
        return isin == 5 ? "Си-3.27" : "I" + std::to_string(isin);
    }
    // The number of decimals runs from 0 to 3 with the instrument, so 99 gets "%.3f" and several
    // widths are exercised.
    std::string OrderPriceFormat(int32_t isin) override {
        return "%." + std::to_string(isin % 4) + "f";
    }
    // Rounds to hundredths before dividing by the rate: price 100 at rate 65.5 gives 5000, then
    // about 76.34. A zero rate gives 0 and avoids the division. The python formatter must do the
    // same steps in the same order, or the last digits can differ.
    double ContractValue(int32_t isin, double price, double rate) override {
        if (isin == 77) return price * 0.9;
        if (rate != 0) return std::floor(price / 0.01 * 0.5 * 100 + 0.5) / 100 / rate;
        return 0;
    }
    std::string FirmCode() override { return "AB01"; }
    int ProfitDigits() override { return 2; }
    std::string SellWord() override { return "Прод"; }
    // The action is used as an index, so it must be 0, 1 or 2.
    std::string ActionWord(int action) override {
        static const char* words[] = {"Уничтожена", "Добавлена", "Сведена"};
        return words[action];
    }
};

TEST_F(OrdersCacheTest, ExportInChunks) {
    auto cache = Make();
    cache->InitOrdersCache();
    // 351 records are enough to need a second chunk, so progress and event pumping can be watched
    // between chunks.
    for (int64_t rev = 1; rev <= 351; ++rev) cache->OnOrdersLogRecord(Record(rev, 1));
    StandInFormat format;
    const std::string out = scratch.Path("export.txt");
    orderslog::ProgressInputs in;
    std::vector<int> progress;  // while it runs: from the export position
    on_pump = [&] { progress.push_back(cache->GetLoadProgress(in)); };
    cache->ExportToFile(out, format, 0);
    // Cleared because the callback refers to locals of this test, and so that the failing export
    // below adds nothing to progress.
    on_pump = nullptr;
    EXPECT_EQ(progress, (std::vector<int>{0, 100, 100}));
    EXPECT_TRUE(seen.shown.empty());
    const std::string text = ReadBytes(out);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 351);
    EXPECT_EQ(seen.pumps, 3);  // two chunks and the end
    // The line for revision 1: 1001 is its id_ord, and the escaped bytes are the word for action 1
    // in CP1251, although the formatter returned it in UTF-8. Lines end in \r\n, so counting \n
    // above counts records.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "I0\t0\t0\t0\t\t\t\xC4\xEE\xE1\xE0\xE2\xEB\xE5\xED\xE0\t\t1001\t\t\t\t0.00\t\t0\r\n");
    EXPECT_EQ(cache->GetLoadProgress(in), 0);  // not running: the file's rule

    // A folder that does not exist: 8022 shown.
    cache->ExportToFile(scratch.Path("none/export.txt"), format, 0);
    ASSERT_EQ(seen.shown.size(), 1u);
    EXPECT_EQ(seen.shown[0].rfind("S8022 :\n", 0), 0u);
}

TEST_F(OrdersCacheTest, ExportWithoutACacheWritesAnEmptyFile) {
    auto cache = Make();
    cache->InitOrdersCache();
    StandInFormat format;
    const std::string out = scratch.Path("export.txt");
    // Old content is put there first, so the test shows that an export with no records still
    // truncates the target.
    WriteBytes(out, "old");
    cache->ExportToFile(out, format, 65.5);
    EXPECT_TRUE(seen.shown.empty());
    // Needed besides the comparison below, because ReadBytes gives an empty string for a file that
    // is not there too.
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(ReadBytes(out), "");
}

// Checks the record layout and the export text against a separate implementation, so an error
// shared by the cache's own reader and writer does not go unnoticed.
class GoldenTest : public OrdersCacheTest {
  protected:
    std::string Python(const std::vector<std::string>& args) {
        std::vector<std::string> argv{ZV_PYTHON3, ZV_ORDERS_LOG_PY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string output;
        // EXPECT and not ASSERT, as ASSERT can only be used in a function returning void. A failed
        // run is recorded and the caller goes on with whatever was printed.
        EXPECT_EQ(zvtest::RunProgram(argv, &output), 0);
        return output;
    }
};

// Makes a decimal with five places: 99999.5 is printed as 99999.50000 by the python reader.
ZvBCDII Decimal(double x) {
    ZvBCDII v{};
    ZvBCDIIInit(&v, ZV_BCD_TYPE(16, 5));
    ZvBCDIIGetFromDouble(&v, x);
    return v;
}

// Nearly every field gets a value of its own, so a wrong offset or width shows up in the printed
// line. The file is named by the value at offset 8, 4242, and not by the 77 at offset 0.
TEST_F(GoldenTest, PythonReadsWhatTheCacheWrote) {
    OrdersLogRecord r{};
    Put<int64_t>(r, 0, 77);
    Put<int64_t>(r, 8, 4242);
    Put<int64_t>(r, 16, 1);
    Put<int64_t>(r, Row::id_ord.offset, 123456789012);
    std::memcpy(r.data() + Row::client_code.offset, "AB12345", 7);
    // The year is two bytes, low byte first: 0x07EA is 2026. Month, day, hour, minute and second
    // follow one byte each, and the milliseconds, 123, take the last two bytes, again low byte
    // first.
    const unsigned char moment[10] = {0xEA, 0x07, 12, 16, 10, 5, 7, 0, 123, 0};
    std::memcpy(r.data() + Row::moment.offset, moment, 10);
    Put<int32_t>(r, Row::status.offset, 4);
    Put<int8_t>(r, Row::action.offset, 2);
    Put<int32_t>(r, Row::isin_id.offset, 99);
    Put<int8_t>(r, Row::dir.offset, 2);
    ZvBCDII price = Decimal(-1234.56789);
    // The field's size bounds the copy, not the size of the decimal type, so the next field cannot
    // be overwritten.
    std::memcpy(r.data() + Row::price.offset, &price, Row::price.size());
    Put<int32_t>(r, Row::amount.offset, 5);
    Put<int32_t>(r, Row::amount_rest.offset, -6);
    std::memcpy(r.data() + Row::comment.offset, "\xCA\xEE\xEC", 3);  // CP1251
    Put<int32_t>(r, Row::ext_id.offset, 8);
    std::memcpy(r.data() + Row::login_from.offset, "login", 5);
    std::memcpy(r.data() + Row::broker_to.offset, "BT01", 4);
    std::memcpy(r.data() + Row::broker_to_vqn.offset, "VQ", 2);
    const unsigned char expiry[10] = {0xB3, 0x07, 1, 2, 0, 0, 0, 0, 0, 0};
    std::memcpy(r.data() + Row::date_exp.offset, expiry, 10);
    std::memcpy(r.data() + Row::broker_from_vqn.offset, "FR", 2);
    ZvBCDII deal = Decimal(99999.5);
    std::memcpy(r.data() + Row::deal_price.offset, &deal, Row::deal_price.size());

    auto cache = Make();
    cache->InitOrdersCache();
    cache->OnOrdersLogRecord(r);
    EXPECT_EQ(Python({"read", cache->FileName(4242)}),
              "77|4242|1|123456789012|AB12345|2026-12-16 10:05:07.123|4|2|99|2|-1234.56789|5|-6|"
              "Ком|8|login|BT01|VQ|1971-01-02 00:00:00.000|FR|99999.50000\n");
}

// The opposite direction: python writes the file, and the cache has to find it by name, count its
// records and read the fields.
TEST_F(GoldenTest, CacheReadsAndExportsWhatPythonWrote) {
    fs::create_directories(folder);
    const std::string path = folder + "fut_N1_7001_2_(101).dat";
    Python({"write", path});
    auto cache = Make();
    cache->InitOrdersCache();
    EXPECT_EQ(cache->GetCacheRecordCount(), 3u);
    EXPECT_EQ(cache->LastRevision(), 106);
    std::map<int64_t, OrdersLogRecord> map;
    cache->ReadCacheRange(0, 2, map);
    EXPECT_EQ(Take<int64_t>(map[0], Row::id_ord.offset), 5000000001);
    // Read as a C string, so this relies on a zero byte after the code in the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map[1].data() + Row::client_code.offset)),
              "ZZ00001");
    // Zeroed first, since the copy fills only as many bytes as the field has.
    ZvBCDII price{};
    std::memcpy(&price, map[0].data() + Row::price.offset, Row::price.size());
    double value = 0;
    ZvBCDII2Double(&value, &price);
    EXPECT_DOUBLE_EQ(value, 1234.56789);
    // Takes just the first two bytes of the time, the year.
    EXPECT_EQ(Take<uint16_t>(map[2], Row::moment.offset), 1971);
    EXPECT_EQ(Take<int32_t>(map[2], Row::amount_rest.offset), INT32_MIN);

    StandInFormat format;
    // Zero and non-zero rates take different branches in ContractValue; the same output file is
    // overwritten on each pass.
    for (double rate : {0.0, 65.5}) {
        const std::string out = scratch.Path("export.txt");
        cache->ExportToFile(out, format, rate);
        // to_string keeps six decimals, enough to pass both rates exactly. A rate with more digits
        // would reach python rounded and could give a different text.
        EXPECT_EQ(ReadBytes(out), Python({"export", path, std::to_string(rate)})) << rate;
    }
    EXPECT_TRUE(seen.shown.empty());
}

}  // namespace
