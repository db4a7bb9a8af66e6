// CDbTarget: the database side of the database storages, kept apart from
// the storage interface (the database library's headers and the storage
// header each declare a plug-in interface of the same name, so no file sees
// both). It owns the storage's connection, the table writers and one cached
// record per table, and runs every database step of the storages with its
// log lines (category "ZvReplStorage"; connection strings arrive masked).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

class ZvDBConnection;

namespace nm_ZvReplClient {

// What the lines carry: the storage's tag and the masked connection string.
struct CDbLogTag {
    const char* tag;
    const char* masked;
};

class CDbTarget {
  public:
    CDbTarget();
    ~CDbTarget();
    CDbTarget(const CDbTarget&) = delete;
    CDbTarget& operator=(const CDbTarget&) = delete;

    bool Connected() const;
    ZvDBConnection* Connection() const;
    // A connection of its own from the connection string ("Couldn't open
    // ds-connection" on failure).
    ZvErrCode Open(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& connect,
                   const CDbLogTag& log);
    // A reference of its own to the caller's connection.
    ZvErrCode Adopt(void* connection);
    // A new reference to the connection for a caller, who frees it.
    ZvErrCode Duplicate(void** out) const;

    // The cached records and the writers of every table of the scheme;
    // history from section "options:db:" + name when asked for.
    ZvErrCode PrepareWriters(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& name,
                             bool history, bool prepared_records);
    void DropWriters();
    void FreeRecords();
    ZvErrCode Begin();
    ZvErrCode Commit();
    ZvErrCode Rollback();
    // The client record copied into the table's cached record and written.
    ZvErrCode Write(uint32_t table, ZvDBRecord* record, bool remove_deleted, bool insert_only);

    // Each table's largest revision + 1 (0 when empty), in table order.
    ZvErrCode NextRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, std::vector<int64_t>* out,
                            const CDbLogTag& log);
    // The table's rows below the revision removed.
    ZvErrCode ClearOld(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t table, int64_t revision);
    // Every table of the scheme emptied; the first error is returned.
    ZvErrCode Truncate(NS_ZvSysScheme::ZvDBScheme* scheme);
    // A second connection on which every table of the scheme is dropped
    // (when present) and created. It replaces the connection after the last
    // table, or when the table count cannot be read (*replaced is set);
    // after a failed table the old connection stays.
    ZvErrCode Recreate(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& connect,
                       const CDbLogTag& log, bool* replaced);
    // The connection, writers and records go; a new connection drops every
    // table of the scheme that exists and becomes the connection.
    ZvErrCode ReopenAndDrop(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& connect,
                            const CDbLogTag& log);
    // The history tables named in section "options:db:" + name dropped.
    ZvErrCode DropHistory(const std::string& name, const CDbLogTag& log);

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace nm_ZvReplClient
