// The stand-in authentication server's logic: its credentials file and its
// answer to one authentication request of a router. The program around it
// (main.cpp) connects to a router as a local program, registers the service
// and hands each request here.
//
// The credentials file is an ini file of its own, readable by its owner only:
//
//   [ASNS]
//   SERVICE=ASNS
//   PASSWORD=<its own password as a local program, when the router wants one>
//   [USER:<router user name>]
//   PASSWORD=<the router's PASSWORD>
//   TRUSTED=1
//   NODES=<node list handed to the router when it initiates>
//   REFUSE=0xC006
//
// Lines starting with ';' or '#' are comments; names match with case, values
// keep every byte between "=" and the end of the line (blanks at both ends
// removed). SERVICE defaults to "ASNS", TRUSTED to 1 (0 marks the router
// "$untrusted$" in its peers' tokens), REFUSE to 0 (answer with tokens).
// A REFUSE code of 0xC005/0xC006 applies when the router initiates a link,
// 0xC007/0xC008 when it accepts one. A user without a section is unknown
// (0xC005 as initiator, 0xC007 as acceptor); an acceptor whose inner block
// cannot be read with its recorded password is bad (0xC008).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "asns/handshake/handshake_packets.h"

namespace asns_sim {

struct UserRecord {
    std::string password;
    bool trusted = true;
    std::string nodes;
    uint32_t refuse = 0;
};

struct Config {
    std::string service = "ASNS";
    std::string password;  // as a local program
    std::map<std::string, UserRecord> users;
};

// Reads the file without following a symbolic link; refuses one that is not
// a regular file, not owned by the caller or open to group or others.
// `error` says why on failure.
bool LoadConfig(const std::string& path, Config& out, std::string& error);
// The same over the text of a file (no checks of the file).
bool ParseConfig(const std::string& text, Config& out, std::string& error);

struct Answer {
    uint32_t result = 0;  // 0, or an ASNS code
    NS_RouterAsNs::handshake::Bytes body;
    std::string acceptor;
    std::string initiator;
    NS_RouterAsNs::handshake::Bytes session_key;  // for the test mode's key log
    NS_RouterAsNs::handshake::Bytes session_vector;
};

// One request body (the acceptor's packet to the service) to the reply.
Answer HandleRequest(const Config& config, const uint8_t* body, size_t size);

}  // namespace asns_sim
