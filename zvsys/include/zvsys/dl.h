// Shared libraries by name, and a process's CPU affinity and priority from
// the process ini.
//
// Library names: a name without a full stop is completed to the file of the
// 64-bit build: "Foo" gives "libFoo64.so", and a name ending in a digit gets
// "x" first ("drv1" gives "libdrv1x64.so"). A name with a full stop is a
// file name or path and is used as it stands. A name without a slash is
// looked up in the program's own folder, then in the folder of this
// library; never in a folder that the environment or the working folder
// names. A name with a slash is opened as the path it is.
//
// The ZvDL functions report failure by their result; the reason is kept for
// the calling thread and given as text by ZvDLLGetLastError.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

typedef void* ZvDLModule;
// What ZvDLLGetProcAddress gives: the caller casts it to the entry's type.
typedef int64_t (*ZvDLProc)(void);

// The module, or null. `flags` is accepted and ignored.
ZV_API ZvDLModule ZvDLLoadLibrary(const char* name, uint32_t flags);
// The named entry of a module, or null.
ZV_API ZvDLProc ZvDLLGetProcAddress(ZvDLModule module, const char* name);
// 0, or COMMON:SYSCALL_FAILED.
ZV_API ZvErrCode ZvDLLFreeLibrary(ZvDLModule module);
// The calling thread's last error as "code-'text'" (only the code when the
// system has no text for it), cut to size - 1 characters and terminated in
// the buffer, which is returned. Size 0 (or no buffer) writes nothing and
// returns a constant empty text.
ZV_API const char* ZvDLLGetLastError(char* buffer, uint32_t size);

// Applies keys "affinity" (a decimal CPU mask) and "priority" ("below",
// "normal", "above", "high"; empty leaves it unchanged) of a section of the
// process ini to every thread of a process (0: the calling process).
// A priority that needs rights the process lacks is logged and left as it
// is. 0; COMMON:WRONG_INI_PARAMETER for another priority word (after the
// affinity was applied); COMMON:SYSCALL_FAILED when a system call fails.
ZV_API ZvErrCode InitializeProcessParamsFromIni(pid_t process, const char* section);
