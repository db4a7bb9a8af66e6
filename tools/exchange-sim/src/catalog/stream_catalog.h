// StreamCatalog: the replication streams the exchange serves and each one's
// server scheme, read from server_schemes.ini ([streams] lists the stream
// names in order; each stream is a scheme of its own name there).
#pragma once

#include <string>
#include <vector>

#include "zvsys/scheme.h"

namespace exchsim {

// The tables that only ever grow: a log row is never deleted, so a reader
// that keeps a log (by replID, as new) never gets a deletion to file.
bool IsLogTable(const std::string& table);

class StreamCatalog {
  public:
    StreamCatalog() = default;
    ~StreamCatalog();
    StreamCatalog(const StreamCatalog&) = delete;
    StreamCatalog& operator=(const StreamCatalog&) = delete;

    // False with the reason naming the file when it is missing, lists no
    // stream, or a stream's scheme cannot be built.
    bool Load(const std::string& path, std::string* error);

    const std::vector<std::string>& Names() const { return m_names; }
    // The stream's scheme with one reference for the caller, who frees it.
    NS_ZvSysScheme::ZvDBScheme* TakeScheme(size_t index);
    // The same with a new reference: the catalog keeps its own.
    NS_ZvSysScheme::ZvDBScheme* ShareScheme(size_t index) const;

  private:
    std::vector<std::string> m_names;
    std::vector<NS_ZvSysScheme::ZvDBScheme*> m_schemes;
};

}  // namespace exchsim
