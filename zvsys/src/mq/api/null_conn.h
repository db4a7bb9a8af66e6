// The two objects that answer for handles without a connection engine:
// NullConnection for a handle that exists but is not connected
// (MQ:NOT_CONNECTED_YET, status 1), InvalidHandleConnection for a handle
// that does not exist (MQ:INVALID_CONN_HANDLE, status 4). One of each is
// made by the library's load and lives until its unload; they are shared
// by every handle and thread, and their counting does nothing.
#pragma once

#include "zvsys/mq_connection.h"

namespace NS_ZvMQ {

void MakeNullConnections();
void DropNullConnections();

IMQConnection* TheNullConnection();
IMQConnection* TheInvalidHandleConnection();

}  // namespace NS_ZvMQ
