// ControlCommand: one command line of the exchange's control service, read
// strictly: tokens split by blanks (spaces and tabs), no other control
// character, numbers in decimal (or 0x hexadecimal for codes) within their
// range, a code by its number or its name in the error table
// ("REPL:REDIRECT_TO_SNAPSHOT_SERVER"). The commands:
//   status                              the life number, clock, channels, tables
//   channels                            the open channels: stream, client, online, filter
//   dump <stream>                       the stream's rows as journal lines
//   pause | resume                      the market's events stop and go on
//   step <n>                            n bot events now (1 to 100000)
//   rate <r>                            bot events a second (0 to 100000, 3 decimals)
//   inject <transaction> 99|100|drop|type <n>
//                                       the next request of the transaction
//   close <stream> [reason] [redirect]  CLOSE on every channel of the stream
//   reconnect <stream> [0|1]            RECONNECT (flag byte, default 0)
//   clear-deleted [stream]              CLEAR_DELETED below the tombstone floor
//   gap <stream>                        the next DATA skips a counter
//   silence <stream> <ms>               no DATA or PING for ms (1 to 600000)
//   newday                              the next trading day
//   quit                                the exchange stops
// Whether a stream or transaction exists is the executor's to check.
#pragma once

#include <cstdint>
#include <string>

namespace exchsim {

struct ControlCommand {
    enum class Kind {
        kStatus,
        kChannels,
        kDump,
        kPause,
        kResume,
        kStep,
        kRate,
        kInject,
        kClose,
        kReconnect,
        kClearDeleted,
        kGap,
        kSilence,
        kNewDay,
        kQuit
    };
    enum class Inject { kFlood, kSystemError, kDrop, kType };

    Kind kind = Kind::kStatus;
    std::string stream;  // dump, close, reconnect, clear-deleted (may be empty), gap, silence
    std::string tx;      // inject: the transaction's name
    Inject inject = Inject::kFlood;
    int64_t number = 0;    // step: events; rate: thousandths; silence: ms; inject type;
                           // reconnect: the flag
    uint32_t reason = 0;   // close
    std::string redirect;  // close
};

// The longest command line taken.
inline constexpr size_t kMaxControlLine = 1024;

// False with the reason for a line it cannot take.
bool ReadControlCommand(const std::string& line, ControlCommand* out, std::string* error);

// A code by its number ("0xA00F", "40975") or name ("REPL:RECONNECT").
bool ReadErrorCode(const std::string& text, uint32_t* out);

}  // namespace exchsim
