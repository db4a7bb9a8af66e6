// Access control list blocks and ini values from arbitrary bytes: every
// reader must refuse what is malformed and never touch memory outside the
// input. The first byte chooses the reader; the rest is the input.
#include <cstdint>
#include <string_view>
#include <vector>

#include "acl/acl_internal.h"
#include "zvsys/composer.h"
#include "zvsysext/acl.h"

namespace {

IZvSysParser* ParserOver(const std::vector<uint8_t>& bytes) {
    IZvSysParser* parser = nullptr;
    if (ZvSysCreateBinaryParser(&parser) != 0) return nullptr;
    if (ZvSysInitParser(parser, bytes.data(), bytes.size()) != 0) {
        ZvSysFreeParser(parser);
        return nullptr;
    }
    return parser;
}

void CompiledBlock(const std::vector<uint8_t>& bytes) {
    IZvSysParser* parser = ParserOver(bytes);
    if (!parser) return;
    NS_ZvACL::ZvACL* acl = nullptr;
    if (ZvACLCreateFromBlock(&acl, parser) == 0) {
        // What was read writes and reads back.
        NS_ZvACL::ZvACL* copy = nullptr;
        const ZvErrCode rc = ZvACLCopyACL(&copy, acl);
        if (rc != 0 && rc != zverr::COMMON_BUFFER_TOO_SMALL) __builtin_trap();
        ZvACLFree(copy);
        uint32_t granted;
        ZvACLCheckRight(acl, "u", "R", &granted);
        ZvACLFree(acl);
    }
    ZvSysFreeParser(parser);
}

void EditableBlock(const std::vector<uint8_t>& bytes) {
    IZvSysParser* parser = ParserOver(bytes);
    if (!parser) return;
    ZvACLAdm* adm = nullptr;
    if (ZvACLAdmCreateFromBlock(&adm, parser) == 0) {
        NS_ZvACL::ZvACL* acl = nullptr;
        if (ZvACLCreateFromAdm(adm, &acl) != 0) __builtin_trap();
        ZvACLFree(acl);
        IZvSysComposer* composer = nullptr;
        if (ZvSysCreateBinaryComposer(&composer) == 0) {
            if (ZvACLAdmSaveToBlock(adm, composer) != 0) __builtin_trap();
            ZvSysFreeComposer(composer);
        }
        ZvACLAdmFree(adm);
    }
    ZvSysFreeParser(parser);
}

void IniValue(const std::vector<uint8_t>& bytes) {
    const std::string_view value(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t total = 0;
    NS_ZvACL::SplitUserNames(value, [&](std::string_view name) {
        if (name.empty() || name.size() > NS_ZvACL::kMaxIniUserName) __builtin_trap();
        total += name.size();
        return ZvErrCode{0};
    });
    if (total > value.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The input in a buffer of its own, so a read past it is caught.
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 3) {
        case 0:
            CompiledBlock(bytes);
            break;
        case 1:
            EditableBlock(bytes);
            break;
        default:
            IniValue(bytes);
            break;
    }
    return 0;
}
