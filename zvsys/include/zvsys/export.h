// Export markers. The library is built with hidden visibility: only what
// carries one of these markers is seen by the dynamic linker.
//   ZV_API      a plain C export (no name decoration)
//   ZV_CPP_API  one of the few C++ exports (classes, functions in namespaces)
#pragma once

#define ZV_CPP_API __attribute__((visibility("default")))
#ifdef __cplusplus
#define ZV_API extern "C" ZV_CPP_API
#else
#define ZV_API ZV_CPP_API
#endif
