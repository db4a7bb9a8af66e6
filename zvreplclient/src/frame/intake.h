// The intake: every message a program reads from a connection, and every
// replication frame, offered to the connection's streams (registry order;
// the first that matches takes it), and every stream's time checks run.
#pragma once

#include <cstdint>

#include "zvreplclient/repl_msg.h"
#include "zvsys/mq.h"

namespace nm_ZvReplClient {

// True when a stream took the message; null runs the time checks only.
bool DispatchToStreams(ZvMQConnHandle connection, const IReplLLMsg* msg, const char* sender,
                       uint64_t channel);
// The intake of one view: 1 after dispatch of a replication message, else 0.
int Intake(ZvMQConnHandle connection, const IReplLLMsg& msg);
// Frames refused by the frame walk, for the whole process.
uint64_t RefusedFrames();

}  // namespace nm_ZvReplClient
