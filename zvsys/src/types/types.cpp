/*
 * Answers size and alignment queries by passing them to the compile-time rules in type_letters.h.
 * An alignment of 0 from those rules means no such type and becomes DB_INVALID_TYPE.
 */
#include "zvsys/types.h"

#include "types/type_letters.h"

using NS_ZvSys::StorageOf;

// The worked cases of the layout rules, held at compile time.
static_assert(StorageOf('d', 10, 2).size == 7 && StorageOf('d', 11, 2).size == 8);
// 2 + 10/2 + 1 = 8, the odd scale adding the last byte; 0x100 has a low byte of 0, hence size 0.
static_assert(StorageOf('d', 10, 3).size == 8 && StorageOf('s', 0x100, 0).size == 0);
// (0 + 7) and (4 + 7) rounded down to multiples of 4.
static_assert(StorageOf('z', 0, 0).size == 4 && StorageOf('z', 4, 0).size == 8);
static_assert(StorageOf('z', 5, 0).size == 12 && StorageOf('w', 10, 0).size == 22);
static_assert(StorageOf('i', 8, 0).align == 4 && StorageOf('f', 0, 0).align == 4);
static_assert(StorageOf('D', 0, 0).align == 0 && StorageOf('\xE4', 0, 0).align == 0);

ZV_API ZvErrCode ZvSysTypeGetSizeAndAlign(char letter, uint32_t n, uint32_t m, uint64_t* size,
                                          uint64_t* align) {
    if (size == nullptr || align == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const NS_ZvSys::TypeStorage s = StorageOf(letter, n, m);
    if (s.align == 0) {
        // A bad integer width still reports its size; the alignment stays untouched.
        if (letter == 'i' || letter == 'u') *size = n;
        return zverr::DB_INVALID_TYPE;
    }
    *size = s.size;
    *align = s.align;
    return zverr::COMMON_OK;
}

ZV_API ZvErrCode ZvSysTypeGetAlign(char letter, uint64_t n, uint64_t* align) {
    if (align == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const uint64_t a = NS_ZvSys::AlignOf(letter, n);
    if (a == 0) return zverr::DB_INVALID_TYPE;
    *align = a;
    return zverr::COMMON_OK;
}
