// The one sending routine every transaction's sending function runs, driven
// by the transaction's catalogue row (ext/tx_catalogue.h):
//
//   1  log "Prepare for send <name>()"; the texts turned into the
//      exchange's code page (ToWireValues): a character it cannot carry
//      logs "<name>() not sent: <why>" and throws ZvTransactionError
//      kTxFailed with <why> as its text, before anything is sent
//   2  take the connection lock (re-entrant) until the end
//   3  empty request and reply, reply type 0
//   4  CreateMessage with the request type (false: code 0)
//   5  for a format ending in t, read the local time (the library calls'
//      ZvTimeGetCurrent, which tests replace)
//   6  compose the body (a value that does not compose: "composing error"
//      with the code, code 0, nothing sent)
//   7  SendAndWaitReply: directly, or through a send job by the row's wait
//      rule and the caller's callback
//   8  a reply of another type: CheckReplyType raises
//   9  read the reply by its format (a body that does not read: "Parse
//      error" with the code, code 0)
//  10  end the parse
//  11  log "<name>() successfully processed" (a reply of the right type was
//      read, whatever its code)
//  12  free the buffer, the reply and the request, leave the lock
//
// An exception inside leaves the lock and frees what was taken first, then
// is logged and converted:
//   ext::win32_exception  "win32_exception in <name>()" and its text  code 0
//   ext::zv_error         "zv_error in <name>()" and its text         code 0
//   ext::ZvTransactionError "ZvTransactionError in <name>()"          itself
//   anything else         "unexpected exception in <name>()" (fatal)   code 0
// so only ext::ZvTransactionError leaves. A reply code other than 0 is a
// normal return: the caller words it.
//
// Texts of the reply reach the log only as values, never as formats.
#pragma once

#include <initializer_list>

#include "ext/mq_connection.h"
#include "ext/tx_body.h"
#include "ext/tx_catalogue.h"

namespace ext {

// Sends the transaction `id` with the request values `fields` (the format's
// values in order, the time stamp left out) and reads its reply into
// `reply`. `wait` is used by the row's rule: TxWait::kDirect ignores it,
// kAlways sends through a send job always (blocking on the job when `wait`
// is empty), kCaller through a send job when `wait` is set.
void SendTransaction(CZvMQConnection& connection, TxId id, std::initializer_list<TxValue> fields,
                     TxReply& reply, const WaitCallback& wait = {});
// The same by a row of a terminal's own (the options terminal's variants of
// the catalogue's rows).
void SendTransaction(CZvMQConnection& connection, const TxRow& row,
                     std::initializer_list<TxValue> fields, TxReply& reply,
                     const WaitCallback& wait = {});

}  // namespace ext
