// Any bytes as the day's orders-log cache file: it is reopened (a partial
// record cut away), counted, read by ranges and exported without a fault;
// the reopened file holds whole records only and its last record's revision
// is the one the cache resumes from. A file of a few whole records is also
// reopened at every length it can be cut to.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/orderslog/orders_cache.h"

namespace {

namespace fs = std::filesystem;
using orderslog::kRecordSize;

class Format final : public orderslog::IExportFormat {
  public:
    std::string InstrumentName(int32_t isin) override { return "I" + std::to_string(isin); }
    std::string OrderPriceFormat(int32_t isin) override {
        return "%." + std::to_string((isin & 0xFF) % 7) + "f";
    }
    double ContractValue(int32_t, double price, double rate) override { return price / rate; }
    std::string FirmCode() override { return "AB01"; }
    int ProfitDigits() override { return 3; }
    std::string SellWord() override { return "Sell"; }
    std::string ActionWord(int action) override { return "A" + std::to_string(action); }
};

const std::string& Folder() {
    static const std::string folder = [] {
        std::string t = (fs::temp_directory_path() / "orders_cache_fuzz.XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        static const std::string keep = t;
        std::atexit([] { fs::remove_all(keep); });
        return t;
    }();
    return folder;
}

// Writes `bytes` as the day's file and reopens it: the records it holds.
uint64_t Reopen(const uint8_t* data, size_t size, bool use) {
    const std::string folder = Folder() + "/log/orders/";
    fs::remove_all(Folder() + "/log");
    fs::create_directories(folder);
    orderslog::COrdersCache::Config config;
    config.folder = folder;
    config.node = "N1";
    config.session = 7001;
    // Both terminals' caches: the options one is the same file of its own
    // name.
    config.prefix = size % 2 == 0 ? "fut" : "opt";
    orderslog::COrdersCache cache(config, {});
    const std::string path = cache.FileName(1);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                               static_cast<std::streamsize>(size));
    cache.InitOrdersCache();
    const uint64_t whole = size / kRecordSize;
    const uint64_t count = cache.GetCacheRecordCount();
    if (count != whole) std::abort();
    if (whole > 0) {
        int64_t last;
        std::memcpy(&last, data + (whole - 1) * kRecordSize + 8, sizeof last);
        if (cache.LastRevision() != last || fs::file_size(path) != whole * kRecordSize)
            std::abort();
    } else if (cache.FirstRevision() != 0 || fs::exists(path)) {
        std::abort();
    }
    if (!use) return count;
    std::map<int64_t, orderslog::OrdersLogRecord> map;
    for (uint64_t i = 0; i <= count; i += 3)
        cache.ReadCacheRange(static_cast<int64_t>(i), static_cast<int64_t>(i + 3), map);
    if (count > 0) {
        map.clear();
        cache.ReadCacheRange(0, 0, map);
        if (std::memcmp(map[0].data(), data, kRecordSize) != 0) std::abort();
    }
    Format format;
    cache.ExportToFile(Folder() + "/export.txt", format, 0);
    cache.ExportToFile(Folder() + "/export.txt", format, 65.5);
    // The export is renamed into place once complete.
    if (!fs::exists(Folder() + "/export.txt") || fs::exists(Folder() + "/export.txt.part"))
        std::abort();
    cache.OnOrdersLogRecord(map.empty() ? orderslog::OrdersLogRecord{} : map[0]);
    if (cache.GetCacheRecordCount() != (count == 0 ? 1 : count + 1)) std::abort();
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * kRecordSize) return 0;
    Reopen(data, size, true);
    if (size > 0 && size % kRecordSize == 0 && size <= 4 * kRecordSize)
        for (size_t cut = 0; cut < size; ++cut) Reopen(data, cut, false);
    return 0;
}
