// Outside texts and values of any bytes, into buffers of any size: every
// call answers with one of its codes and writes nothing past the size it was
// given (the helpers' guard bytes; run under AddressSanitizer as well).
#include <random>
#include <set>

#include "convert_test_util.h"

namespace {

using convert_test::FromStr;
using convert_test::ToStr;

constexpr const char* kTypes[] = {"a", "b", "c", "d", "f", "i", "u", "s", "t", "w", "z", "q"};

TEST(ConvertHostile, RandomTextsAndValues) {
    std::mt19937 rng(20140506);
    const std::string alphabet = "0123456789abcdefABCDEF+-.,:/ \t\nnulNUL'\"\x01\xFF\xD0\x96";
    const std::set<ZvErrCode> codes = {0,
                                       zverr::COMMON_WRONG_ARGUMENTS,
                                       zverr::COMMON_BUFFER_TOO_SMALL,
                                       zverr::COMMON_REAL_SIZE_RETURNED,
                                       zverr::COMMON_BAD_STRING,
                                       zverr::COMMON_OVERFLOW,
                                       zverr::DB_INVALID_TYPE,
                                       zverr::DB_WRONG_ZvTIME_DATA_FORMAT};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        for (size_t k = rng() % 40; k > 0; --k) text += alphabet[rng() % alphabet.size()];
        std::vector<unsigned char> value(rng() % 40);
        for (auto& b : value) b = static_cast<unsigned char>(rng());
        const char* type = kTypes[rng() % std::size(kTypes)];
        const uint32_t n =
            rng() % 3 == 0 ? rng() % 70 : std::vector<uint32_t>{1, 2, 4, 8}[rng() % 4];
        const int32_t m = static_cast<int32_t>(rng() % 9) - 4;
        const int64_t size = static_cast<int64_t>(rng() % 50) - 1;
        const uint32_t flags = rng() % 2;
        SCOPED_TRACE(std::string(type) + " n=" + std::to_string(n) + " text=" + text);
        const auto read = FromStr(type, n, m, text.c_str(), size, flags);
        EXPECT_TRUE(codes.count(read.rc)) << read.rc;
        const auto written = ToStr(type, n, m, value, size, flags);
        EXPECT_TRUE(codes.count(written.rc)) << written.rc;
    }
}

}  // namespace
