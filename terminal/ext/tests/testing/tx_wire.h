// What the transaction tests read off the wire at the test peer: the
// request bodies the client sent to the trading service, and the bytes an
// independent python3 script writes for the same fields.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mq_test_peer.h"
#include "testing/ext_fixture.h"
#include "zvsys/msg_block.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"

namespace exttest {

// The bodies of the "VALMO_MSG" requests the peer received, in order.
inline std::vector<zvpeer::Bytes> WireBodies(const zvpeer::CMqTestPeer& peer) {
    std::vector<zvpeer::Bytes> bodies;
    for (const zvpeer::Bytes& f : peer.Received()) {
        if (f.size() < 24 || zvpeer::Le32(0x4015) != zvpeer::Bytes(f.begin() + 12, f.begin() + 16))
            continue;
        CZvMsgPtr msg;
        uint64_t consumed = 0;
        if (ZvMsgCreateMessageFromBlock(f.data() + 24, f.size() - 24, msg.Put(), &consumed))
            continue;
        const char* category = nullptr;
        if (ZvMsgGetCategory(msg, &category) || !category || std::string(category) != "VALMO_MSG")
            continue;
        const void* body = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(msg, &body, &size);
        const auto* b = static_cast<const uint8_t*>(body);
        bodies.emplace_back(b, b + size);
    }
    return bodies;
}

inline std::string HexOf(const zvpeer::Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t c : b) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Runs `script` (python3 `python`) on the lines "<transaction> <JSON
// fields>" written to `path` and expects the peer to have received their
// bodies, one for each line, in order (the peer may file the last frame
// just after it has been answered: waited for with a deadline).
inline void ExpectScriptBodies(const std::string& python, const std::string& script,
                               const std::string& path, const std::vector<std::string>& lines,
                               const zvpeer::CMqTestPeer& peer) {
    std::ostringstream input;
    for (const std::string& line : lines) input << line << "\n";
    zvtest::WriteFile(path, input.str());
    std::string output;
    ASSERT_EQ(zvtest::RunProgram({python, script, path}, &output), 0) << output;
    std::vector<zvpeer::Bytes> wire;
    WaitUntil([&] {
        wire = WireBodies(peer);
        return wire.size() >= lines.size();
    });
    ASSERT_EQ(wire.size(), lines.size());
    std::istringstream hexes(output);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string hex;
        ASSERT_TRUE(std::getline(hexes, hex)) << lines[i];
        EXPECT_EQ(HexOf(wire[i]), hex) << lines[i];
    }
}

}  // namespace exttest
