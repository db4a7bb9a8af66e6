// Nested transactions, SQL hints and execution thresholds for drivers.
#include "zvdb/prv.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>
#include "zvsys/export_guard.h"

// Gives a driver three helpers: transactions that can nest over a database that sees one, numbered
// hint texts, and two numeric limits. The transaction functions keep no state; the driver passes
// its depth, starting at 0, and its rolled-back flag by pointer to each call, and SQL is sent just
// at the outermost begin, the outermost commit and the first rollback. Hints and thresholds live
// in handles that are created, loaded from an ini, read, and freed by the driver.
class ZvDBHints {
  public:
    std::vector<std::string> texts{std::string()};
};

class ZvDBThresholds {
  public:
    // Both values are 0 until PrvLoadThresholdsFromIni has run.
    uint64_t values[2] = {0, 0};
};

namespace {

constexpr const char kBegin[] = "BEGIN TRANSACTION";
constexpr const char kCommit[] = "COMMIT TRANSACTION";
constexpr const char kRollback[] = "ROLLBACK TRANSACTION";

}  // namespace

// Begin, begin, rollback, commit takes the depth through 1, 2, 1, 0: the rollback sends its SQL at
// once, and the commit sends nothing and returns DB_COMMIT_AFTER_ROLLBACK.
ZV_CPP_API ZvErrCode PrvBeginTransaction(ZvDBConnection* connection, uint32_t* depth,
                                         bool* rolled_back) {
    if (connection == nullptr || depth == nullptr || rolled_back == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (*depth > 0) {
        // The database transaction is already gone, so a new inner level would run outside one. It
        // is refused until the outer levels have been closed.
        if (*rolled_back) return zverr::DB_NESTED_TRANSACTION_AFTER_ROLLBACK;
        ++*depth;
        return 0;
    }
    *rolled_back = false;
    const ZvErrCode code = NS_ZvSys::Guarded([&] { return connection->Execute(kBegin); });
    // A failed BEGIN leaves the depth at 0, so no commit or rollback is owed for it.
    if (code == 0) *depth = 1;
    return code;
}

ZV_CPP_API ZvErrCode PrvCommit(ZvDBConnection* connection, uint32_t* depth, bool* rolled_back) {
    if (connection == nullptr || depth == nullptr || rolled_back == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (*depth == 0) return zverr::DB_COMMIT_WITHOUT_TRANSACTION;
    // The level is closed even when the answer is DB_COMMIT_AFTER_ROLLBACK, so the caller must not
    // roll that level back again.
    --*depth;
    if (*rolled_back) return zverr::DB_COMMIT_AFTER_ROLLBACK;
    if (*depth > 0) return 0;
    const ZvErrCode code = NS_ZvSys::Guarded([&] { return connection->Execute(kCommit); });
    // The depth goes from 0 back to 1, so the caller can retry the commit or roll back.
    if (code != 0) ++*depth;  // the transaction stays open
    return code;
}

ZV_CPP_API ZvErrCode PrvRollback(ZvDBConnection* connection, uint32_t* depth,
                                 bool* rolled_back) {
    if (connection == nullptr || depth == nullptr || rolled_back == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (*depth == 0) return zverr::DB_ROLLBACK_WITHOUT_TRANSACTION;
    --*depth;
    // An inner rollback has already ended the transaction; the outer ones just count down.
    if (*rolled_back) return 0;
    *rolled_back = true;
    return NS_ZvSys::Guarded([&] { return connection->Execute(kRollback); });
}

ZV_CPP_API ZvErrCode PrvCreateHintsHandle(ZvDBHints** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    auto* hints = new (std::nothrow) ZvDBHints;
    if (hints == nullptr) return zverr::COMMON_NO_MEMORY;
    *out = hints;
    return 0;
}

ZV_CPP_API ZvErrCode PrvFreeHintsHandle(ZvDBHints* hints) {
    if (hints == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    delete hints;
    return 0;
}

ZV_CPP_API ZvErrCode PrvLoadHintsFromIni(ZvDBHints* hints, ZvIniHandle ini) {
    if (hints == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] {
        // Entry 0 is an empty text, so HINT1 to HINT4 land at the indexes 1 to 4. The new list is
        // built aside and swapped in at the end, so an exception on the way leaves the old hints
        // whole.
        std::vector<std::string> texts{std::string()};
        for (int n = 1; n <= 4; ++n) {
            char text[256] = {};
            const std::string key = "HINT" + std::to_string(n);
            ZvIniCustGetStr(ini, text, sizeof text, "zvdb:hints", key.c_str(), "");
            texts.emplace_back(text);
        }
        hints->texts.swap(texts);
        return ZvErrCode{0};
    });
}

ZV_CPP_API ZvErrCode PrvGetHint(ZvDBHints* hints, uint32_t number, char* buffer, uint64_t* size) {
    if (hints == nullptr || buffer == nullptr || size == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    static const std::string kEmpty;
    // An unknown number reads as an empty text and not as an error, unlike in PrvSetHint.
    const std::string& text = number < hints->texts.size() ? hints->texts[number] : kEmpty;
    const uint64_t room = *size;
    *size = text.size() + 1;
    // The needed size is already in *size here. For "abc" and room for 3 the caller gets 4 back
    // and can retry with a larger buffer.
    if (room < *size) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

ZV_CPP_API ZvErrCode PrvSetHint(ZvDBHints* hints, uint32_t number, const char* text) {
    if (hints == nullptr || text == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // The list is not extended. A new handle has just entry 0, so numbers 1 to 4 are accepted
    // after PrvLoadHintsFromIni has run.
    if (number >= hints->texts.size()) return zverr::DB_NO_SUCH_ITEM;
    return NS_ZvSys::Guarded([&] {
        hints->texts[number] = text;
        return ZvErrCode{0};
    });
}

ZV_CPP_API ZvErrCode PrvCreateThresholdsHandle(ZvDBThresholds** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    auto* thresholds = new (std::nothrow) ZvDBThresholds;
    if (thresholds == nullptr) return zverr::COMMON_NO_MEMORY;
    *out = thresholds;
    return 0;
}

ZV_CPP_API ZvErrCode PrvFreeThresholdsHandle(ZvDBThresholds* thresholds) {
    if (thresholds == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    delete thresholds;
    return 0;
}

ZV_CPP_API ZvErrCode PrvLoadThresholdsFromIni(ZvDBThresholds* thresholds, ZvIniHandle ini) {
    if (thresholds == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // The position in this list is the number that PrvGetThresholdValue takes: 0 for the total, 1
    // for the per-record value.
    const char* const keys[] = {"exec_total_threshold", "exec_per_record_threshold"};
    for (int i = 0; i < 2; ++i) {
        const int32_t value = ZvIniCustGetInt(ini, "zvdb:options", keys[i], 0);
        // Widened with its sign first, so an ini value of -1 becomes the largest 64-bit number.
        thresholds->values[i] = static_cast<uint64_t>(static_cast<int64_t>(value));
    }
    return 0;
}

ZV_CPP_API ZvErrCode PrvGetThresholdValue(ZvDBThresholds* thresholds, uint32_t number,
                                          uint64_t* value) {
    if (thresholds == nullptr || value == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (number >= 2) return zverr::DB_NO_SUCH_ITEM;
    *value = thresholds->values[number];
    return 0;
}
