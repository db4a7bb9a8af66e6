// The database side of the database-storage tests, in a file of its own
// (the database library's header cannot be included beside the replication
// client's): connections opened from a connection string, and the sqlite3
// program to look at the files from outside.
#pragma once

#include <string>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

namespace dbstortest {

// A ZvDB64 connection (freed with FreeConnection), or null with *rc set.
void* OpenConnection(const std::string& connect, ZvErrCode* rc,
                     NS_ZvSysScheme::ZvDBScheme* scheme = nullptr);
void FreeConnection(void* connection);
// A statement on the connection; 0 or its code.
ZvErrCode Execute(void* connection, const std::string& sql);

// sqlite3 on the file: its output with rows as lines and columns joined by
// '|', or "<failed>"; it waits up to 5 s for a writer's lock.
std::string Sqlite(const std::string& file, const std::string& sql);

}  // namespace dbstortest
