// CIniImpl: the library's own ini reader, one file. Every operation takes
// the reader's lock, which serialises its file access; enumerations copy
// what they need under the lock and call back after releasing it. No
// operation throws: allocation failures come back as COMMON:NO MEMORY or,
// for the value getters, as the default.
#pragma once

#include <memory>
#include <string>

#include "ini/ini_file.h"
#include "zvsys/ini.h"
#include "zvsys/lock.h"

namespace NS_ZvSysIni {

class CIniImpl final : public IZvIni {
  public:
    CIniImpl() = default;

    ZvErrCode Open(const char* path, uint32_t options) override;
    int IsOpened() override;
    ZvErrCode Close() override;
    int32_t GetInt(const char* section, const char* key, int32_t def) override;
    uint32_t GetStr(char* buffer, uint32_t size, const char* section, const char* key,
                    const char* def) override;
    ZvErrCode GetSection(char* buffer, uint32_t* size, const char* section) override;
    ZvErrCode WriteInt(const char* section, const char* key, int32_t value) override;
    ZvErrCode WriteStr(const char* section, const char* key, const char* text) override;
    ZvErrCode WriteSection(const char* section, const char* text) override;
    ZvErrCode EnumKeys(const char* section, ZvIniKeyCallback callback, void* user) override;
    ZvErrCode EnumSections(ZvIniSectionCallback callback, void* user) override;
    ZvErrCode GetFileName(char* buffer, uint32_t* size) override;

  private:
    ~CIniImpl() override = default;

    ZvErrCode Write(const char* section, const char* key, const char* text);

    CZvLock m_lock;
    unsigned char m_opened = 0;
    std::string m_path;               // the full path; kept after Close
    std::unique_ptr<IniFile> m_file;  // made by the first Open
};

// Copies `text` cut to size - 1 characters and terminated; returns the length
// copied. Size 0 writes nothing and returns the size needed (terminator
// included).
uint32_t CopyText(char* buffer, uint32_t size, std::string_view text);

// The value getters answer their default when memory runs out, as they
// answer it for a missing key. They also note it on the calling thread, so
// that a caller that must not take a default for the file's value (a log's
// settings) can tell: true once after such a failure, then false again.
bool TakeValueReadFailure();
void NoteValueReadFailure();

}  // namespace NS_ZvSysIni
