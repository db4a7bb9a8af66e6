// Row blocks from arbitrary bytes into records of a scheme with every type
// letter: the parse must refuse what is malformed and never read outside
// the input. The bytes are copied to a buffer of exactly their size, so
// AddressSanitizer sees any read past the block.
#include <cstdint>
#include <cstring>
#include <memory>

#include "zvdb/zvdb.h"
#include "zvsys/compose.h"
#include "zvsys/scheme_text.h"

namespace {

NS_ZvSysScheme::ZvDBTableScheme* EveryType() {
    static const ZvSchemeImageKey scheme_keys[] = {{"table", "t"}, {nullptr, nullptr}};
    static const ZvSchemeImageKey table_keys[] = {
        {"field", "fa,a"},     {"field", "fi1,i1"}, {"field", "fi2,i2"}, {"field", "fi4,i4"},
        {"field", "fi8,i8"},   {"field", "fu1,u1"}, {"field", "fu2,u2"}, {"field", "fu4,u4"},
        {"field", "fu8,u8"},   {"field", "ff,f"},   {"field", "fc,c16"}, {"field", "fw,w8"},
        {"field", "fb,b8"},    {"field", "fz,z8"},  {"field", "ft,t"},   {"field", "fd,d10.2"},
        {"field", "fs,s10.2"}, {nullptr, nullptr}};
    static const ZvSchemeImageSection sections[] = {
        {"dbscheme:f", scheme_keys}, {"table:f:t", table_keys}, {nullptr, nullptr}};
    static const ZvSchemeImageSection* image = sections;
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    if (ZvSchemeCreateSchemeFromStruct(&scheme, &image, "f") == 0)
        ZvSchemeGetTableByIndex(scheme, 0, &table);
    ZvSchemeFreeScheme(scheme);
    return table;
}

ZvErrCode NewRecord(ZvDBRecord** record, void* table) {
    return ZvRecordCreateInMemory(record, static_cast<NS_ZvSysScheme::ZvDBTableScheme*>(table));
}

ZvErrCode Done(ZvDBRecord* record, void*) {
    uint64_t size = 0;
    return ZvRecordCopyToStruct(record, nullptr, &size) == zverr::COMMON_WRONG_ARGUMENTS ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NS_ZvSysScheme::ZvDBTableScheme* table = EveryType();
    if (table == nullptr) __builtin_trap();
    std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
    if (size) std::memcpy(block.get(), data, size);
    alignas(CZvParseState) unsigned char state_bytes[sizeof(CZvParseState)];
    auto& state = *reinterpret_cast<CZvParseState*>(state_bytes);
    ZvMsgInitParse(&state, block.get(), size);
    ZvDBParseToCallback(NewRecord, Done, table, &state, table);
    return 0;
}
