// Scheme URLs: one line that says where a scheme is declared.
//   Orders                  the scheme Orders in the process ini
//   |FILE|<path>|Orders     in the ini file at <path> ("|FILE||Orders": the
//                           process ini)
//   |MQ|<service>|Orders    asked of the schema repository that offers the
//                           service, over a message-queue connection
// The words FILE and MQ are matched without regard to case. A path or
// service name holds at most 260 characters, and a longer one is refused;
// a scheme name longer than 64 characters is cut to 64.
//
// A URL is outside input, so the path of |FILE| must name an ini file and
// nothing else: a file name ending in ".ini" (any case) with something
// before it, no ".." among the parts between slashes, no control
// character. Any other path gives DB:INVALID_SCHEME_URL and is not opened.
//
// The repository request: a message of category "_SchemaRepository_",
// type 0, field "schema_name", to the address the service resolves to. Its
// answer has type 10, "error_code" (0 found, 1 no such scheme: DB:EMPTY_SCHEME)
// and "schema_data", a scheme block (zvsys/scheme_block.h). A scheme read
// from an answer is checked; when the check fails its code is returned and
// the scheme is given out all the same, for the caller to free.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/mq.h"
#include "zvsys/scheme.h"

// The result of an asynchronous build: the callback owns the scheme (or
// null) and frees it with ZvSchemeFreeScheme.
typedef void (*ZvSchemeUrlCallback)(ZvErrCode result, NS_ZvSysScheme::ZvDBScheme* scheme,
                                    void* user);

// Builds the scheme the URL names. *out is set to null first. Connection
// and time-out serve only the repository, where a null connection or a zero
// time-out gives COMMON:WRONG_ARGUMENTS; the call waits at most the
// time-out inside ZvMQSendMsg. `reserved` is not used.
ZV_API ZvErrCode ZvSchemeCreateSchemeFromUrl(NS_ZvSysScheme::ZvDBScheme** out, const char* url,
                                             ZvMQConnHandle connection, uint32_t timeout_ms,
                                             void* reserved);
// The same, with the result through the callback. A URL that does not parse
// and a null callback are returned without a call back. A file or process
// ini URL builds at once and calls back before returning 0. A repository URL
// returns 0 when the request is sent (or failed before sending, after
// calling back), and calls back exactly once from inside the ZvMQGetMsg call
// on the connection that takes the answer or notices the time-out; a send
// that fails is returned without a call back.
ZV_API ZvErrCode ZvSchemeCreateSchemeFromUrlAsync(const char* url, ZvMQConnHandle connection,
                                                  uint32_t timeout_ms, void* reserved,
                                                  ZvSchemeUrlCallback callback, void* user);
// Writes the life number into the ini the URL names, in the scheme's own
// section (zvsys/scheme_text.h); a repository URL gives COMMON:NOT_SUPPORTED.
ZV_API ZvErrCode ZvSchemeSetLifeNumToLocalUrl(const char* url, NS_ZvSysScheme::ZvDBScheme* scheme,
                                              int32_t life_number);
