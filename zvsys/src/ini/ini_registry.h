// CIniRegistry: the process's ini registry. It holds the process ini (the
// reader that handle -1 names: the built-in reader, or a caller's reader
// installed by ZvIniOpenEx), the further readers, whose handles are their
// pointers, and the options given to every Open.
//
// Locks, outermost first: m_start (serialises the process ini's opens and
// closes), the start count's own mutex, m_lock (the process-ini pointer, the
// options and the set). No reader is called while m_lock is held, except
// the built-in reader's never-blocking IsOpened.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "ini/ini_impl.h"
#include "zvsys/ini.h"
#include "zvsys/lock.h"
#include "zvsys/start_count.h"

namespace NS_ZvSysIni {

class CIniRegistry {
  public:
    CIniRegistry();
    // Closes and releases the further readers of the library's own make that
    // are still registered, then the built-in reader. A caller's reader is
    // left alone: its code may be unloaded before this library.
    ~CIniRegistry();
    CIniRegistry(const CIniRegistry&) = delete;
    CIniRegistry& operator=(const CIniRegistry&) = delete;

    // The reader of a handle with a reference of the caller's, or none.
    CZvRcPtr<IZvIni> Find(ZvIniHandle handle);

    ZvErrCode Open(const char* path);
    ZvErrCode OpenEx(const char* path, IZvIni* ini);
    ZvErrCode Close();

    ZvErrCode CustOpen(ZvIniHandle* handle, const char* path);
    ZvErrCode CustOpenEx(ZvIniHandle* handle, const char* path, IZvIni* ini);
    ZvErrCode CustClose(ZvIniHandle handle);

    uint32_t Options();
    ZvErrCode SetOptions(uint32_t options);

  private:
    ZvErrCode Register(ZvIniHandle* handle, CZvRcPtr<IZvIni> reader, bool ours);
    // Makes the built-in reader the process ini again; gives the caller's
    // reader it displaced, if any.
    CZvRcPtr<IZvIni> RestoreBuiltin();

    std::mutex m_start;
    CZvLock m_lock;
    uint32_t m_options = 0;
    IZvIni* m_builtin = nullptr;        // one reference, held until destruction
    IZvIni* m_process = nullptr;        // m_builtin, or a caller's reader with a reference
    std::map<IZvIni*, bool> m_readers;  // further readers (one reference each) -> ours
    CZvStartCount m_count;              // ZvIniOpen calls not yet closed
    std::string m_open_path;            // guarded by m_count's serialisation
};

// The registry of the process: made by the library's load, after the version
// text, and destroyed in reverse at unload. Null outside that span.
CIniRegistry* Registry();
void MakeIniRegistry();
void DropIniRegistry();

}  // namespace NS_ZvSysIni
