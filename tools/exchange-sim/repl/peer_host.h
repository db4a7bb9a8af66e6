// The replication server hosted by the test peer in the router's place, and
// its configuration from an ini file:
//   [repl]              address, max_protocol, ping_interval, token, record
//   [stream:<name>]     scheme (a scheme URL), life_num, rows, compress (0, 2,
//                       3), raw_copy, nulls, ack, form (message or frame)
#pragma once

#include <memory>
#include <string>

#include "mq_test_peer.h"
#include "repl_server.h"

namespace zvexch {

// A peer service over a replication server.
std::shared_ptr<zvpeer::IPeerService> HostOnPeer(std::shared_ptr<ReplServer> server);

// The server an ini file describes; null with the reason in `error` (a
// scheme that cannot be built names its URL).
std::shared_ptr<ReplServer> LoadReplServer(const std::string& ini_path, std::string* error);

}  // namespace zvexch
