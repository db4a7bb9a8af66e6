// The control service's command reader, and the service over a recording
// link: who may command, and what its replies say.
#include "ctl/control_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_messages.h"
#include "zvsys/errors.h"

namespace exchsimtest {
namespace {

using exchsim::ControlCommand;
using K = ControlCommand::Kind;

// Accepted lines are checked field by field, and refused ones must leave an explanation in `why`.
// The refused list marks the edges of each range, so a change of a limit has to be made here as
// well.
TEST(ControlCommandTest, ReadsEachCommandStrictly) {
    // A rate is carried in thousandths, so "2.125" becomes 2125. A close reason may be
    // hexadecimal, decimal or a REPL name: 40968 and 0xA008 are the same number. Arguments left
    // out stay empty or 0, so "reconnect S" and "reconnect S 0" could not be told apart by
    // `number`.
    const struct {
        const char* line;
        K kind;
        std::string stream;
        int64_t number;
        uint32_t reason;
        std::string redirect;
    } good[] = {
        {"status", K::kStatus, "", 0, 0, ""},
        {"channels", K::kChannels, "", 0, 0, ""},
        {"  dump\tVALMO_PART_REPL  ", K::kDump, "VALMO_PART_REPL", 0, 0, ""},
        {"step 100000", K::kStep, "", 100000, 0, ""},
        {"rate 2.125", K::kRate, "", 2125, 0, ""},
        {"rate 0", K::kRate, "", 0, 0, ""},
        {"close S", K::kClose, "S", 0, 0, ""},
        {"close S 0xa00f S_SNAP", K::kClose, "S", 0, 0xA00F, "S_SNAP"},
        {"close S REPL:RECONNECT", K::kClose, "S", 0, zverr::REPL_RECONNECT, ""},
        {"close S 40968", K::kClose, "S", 0, 0xA008, ""},
        {"reconnect S", K::kReconnect, "S", 0, 0, ""},
        {"reconnect S 1", K::kReconnect, "S", 1, 0, ""},
        {"clear-deleted", K::kClearDeleted, "", 0, 0, ""},
        {"clear-deleted S", K::kClearDeleted, "S", 0, 0, ""},
        {"gap S", K::kGap, "S", 0, 0, ""},
        {"silence S 4000", K::kSilence, "S", 4000, 0, ""},
        {"newday", K::kNewDay, "", 0, 0, ""},
        {"quit", K::kQuit, "", 0, 0, ""},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.line);
        // A fresh command for each row, so a field the reader leaves alone shows its default and
        // not a value from the row before.
        ControlCommand c;
        std::string why;
        ASSERT_TRUE(exchsim::ReadControlCommand(g.line, &c, &why)) << why;
        EXPECT_EQ(c.kind, g.kind);
        EXPECT_EQ(c.stream, g.stream);
        EXPECT_EQ(c.number, g.number);
        EXPECT_EQ(c.reason, g.reason);
        EXPECT_EQ(c.redirect, g.redirect);
    }
    ControlCommand c;
    std::string why;
    ASSERT_TRUE(exchsim::ReadControlCommand("inject FutAddOrder type 7", &c, &why));
    EXPECT_EQ(c.tx, "FutAddOrder");
    EXPECT_EQ(c.inject, ControlCommand::Inject::kType);
    EXPECT_EQ(c.number, 7);
    // Read into the command that still holds the result of the line before, so the kind of
    // injection has to be overwritten, from kType to kDrop.
    ASSERT_TRUE(exchsim::ReadControlCommand("inject FutAddOrder drop", &c, &why));
    EXPECT_EQ(c.inject, ControlCommand::Inject::kDrop);

    // Words are case-sensitive and surplus ones are refused. Steps end at 100000 and silences at
    // 600000, and 0 is refused for both. 4294967296 is one more than 32 bits can hold. Spaces and
    // tabs may surround words, but a line feed, carriage return or other control character is
    // refused even at the end.
    const char* const bad[] = {"",
                               "   ",
                               "STATUS",
                               "status now",
                               "dump",
                               "dump a b",
                               "step 0",
                               "step 100001",
                               "step -1",
                               "step 1e3",
                               "step 0x10",
                               "rate 1.0001",
                               "rate -1",
                               "rate 100001",
                               "close",
                               "close S 0x",
                               "close S 0x1FFFFFFFF",
                               "close S REPL:NOPE",
                               "close S 4294967296",
                               "close S 1 R extra",
                               "reconnect S 2",
                               "silence S 0",
                               "silence S 600001",
                               "inject FutAddOrder 98",
                               "inject FutAddOrder type",
                               "inject FutAddOrder type -1",
                               "inject FutAddOrder 99 1",
                               "gap",
                               "status\x01",
                               "dump S\n",
                               "newday\r"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(exchsim::ReadControlCommand(line, &c, &why));
        EXPECT_FALSE(why.empty());
    }
    // 1105 bytes in all, past the limit of 1024 that the service names in its reply below.
    EXPECT_FALSE(exchsim::ReadControlCommand("dump " + std::string(1100, 'S'), &c, &why));
}

// Stands in for the exchange behind the service. It keeps a copy of each command and gives a fixed
// answer, so "ok done" in a reply shows that Obey was reached and its text passed back.
class RecordingTarget final : public exchsim::IControlTarget {
  public:
    std::string Obey(const ControlCommand& c) override {
        obeyed.push_back(c);
        return "ok done";
    }
    std::vector<ControlCommand> obeyed;
};

// Builds a command message as it would arrive. With `sent` true it carries Zv_SendId, the mark of
// a message whose sender waits for a reply; with false it is a plain post. The body takes exactly
// line.size() bytes, so a NUL is there only if the line holds one.
CZvMsgPtr Command(const std::string& from, const std::string& line, bool sent = true) {
    CZvMsgPtr m;
    ZvMsgCreateMessage(m.Put());
    ZvMsgSetCategory(m, exchsim::kControlCategory);
    ZvMsgSetType(m, 1);
    ZvMsgSetAddrFrom(m, from.c_str());
    ZvMsgSetAddrTo(m, "N1.exchsim");
    ZvMsgSetBody(m, line.data(), line.size());
    if (sent) ZvMsgSetFieldUINT64(m, "Zv_SendId", 1);
    return m;
}

// Uses the reported size and not a terminating NUL, so stray bytes at the end of a reply would
// show up in the comparison.
std::string Text(ZvMsg* m) {
    const void* data = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(m, &data, &size);
    return std::string(static_cast<const char*>(data), size);
}

// One service and one target serve all the cases, so commands and log lines pile up from case to
// case, and the order of the cases matters to the checks.
TEST(ControlServiceTest, ObeysOnlyItsOwnNodeAndRepliesOnce) {
    RecordingTarget target;
    std::vector<std::string> log;
    exchsim::ControlService service(target, [&](const std::string& l) { log.push_back(l); });
    RecordingLink link;
    // `obeyed` is a running total: it goes to 1 and 2 with the two good commands, then stays at 2
    // through each refusal. The length 7 given with "newday\0" is needed, since a string built
    // from the literal alone would stop at the NUL.
    const struct {
        std::string from, line;
        const char* reply;
        size_t obeyed;
    } cases[] = {
        {"N1.ctl", "status", "ok done", 1},
        {"N1.ctl", std::string("newday\0", 7), "ok done", 2},  // a closing NUL
        {"N9.x", "newday", "error: refused", 2},
        {".ctl", "newday", "error: refused", 2},
        {"N1", "newday", "error: refused", 2},
        {"N1.ctl", "newday please", "error: usage: newday takes nothing", 2},
        {"N1.ctl", std::string(2000, 'x'), "error: a line longer than 1024 bytes", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " " + c.line.substr(0, 20));
        // Emptied for each case, so a size of 1 afterwards means exactly one reply to this
        // command.
        link.sent.clear();
        // The last argument is the exchange's own node. The sender's address must be that node, a
        // dot and a name: "N1.ctl" passes, while another node, an empty node and a bare "N1" are
        // refused.
        service.Take(Command(c.from, c.line), true, link, "N1");
        ASSERT_EQ(link.sent.size(), 1u);
        EXPECT_TRUE(link.sent[0].reply);
        EXPECT_EQ(Text(link.sent[0].msg), c.reply);
        EXPECT_EQ(target.obeyed.size(), c.obeyed);
    }
    // Before the exchange has a node, nobody may command it; a post is not obeyed.
    link.sent.clear();
    service.Take(Command("N1.ctl", "quit"), true, link, "");
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(Text(link.sent[0].msg), "error: refused");
    link.sent.clear();
    // Same sender and node as the commands obeyed above. Only the missing send id and the false
    // flag differ, and they are enough for it to get no reply and not be carried out.
    service.Take(Command("N1.ctl", "quit", false), false, link, "N1");
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(target.obeyed.size(), 2u);
    // Index 2 is the third case, so the two obeyed commands before it left one line each. A
    // refusal is logged with sender, command and reply; at() throws if the log is shorter, which
    // also fails the test.
    EXPECT_EQ(log.at(2), "ctl N9.x 'newday' -> error: refused");
}

}  // namespace
}  // namespace exchsimtest
