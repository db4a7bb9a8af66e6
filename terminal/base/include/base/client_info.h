// How the terminal identifies itself to the exchange: the program text, the
// build date text, the computer's name and its IPv4 addresses, sent with
// the first-connection check at start ("+") and at exit ("-").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/net_info.h"

class CTradeTransactions;

// "yyyy.mm.dd hh:mm:ss" from the compiler's date ("Mmm dd yyyy", the day
// padded with a blank) and time texts; the month is found among the English
// and Russian abbreviations (00 when neither names it).
std::string BuildDateText(const char* date, const char* time);
// The build date text of this program.
const std::string& ProgramBuildText();
// "Zezize <four-number version>R".
std::string ProgramText();

// The client information: the addresses as dotted quads, each followed by
// two blanks, as many whole addresses as fit in 90 characters, trailing
// blanks removed.
inline constexpr size_t kClientInfoMax = 90;
std::string ClientInfoText(const std::vector<in_addr>& addresses);

// The texts kept from the start for the exit's check.
struct ClientIdentity {
    std::string build_date;
    std::string computer_name;
    std::string client_info;
};

// What finds the computer's name and the addresses it resolves to; the
// default uses the system's host name and resolver.
struct ClientResolver {
    std::function<bool(std::string& name)> host_name;
    std::function<bool(const std::string& name, std::vector<in_addr>& out)> resolve;
};
ClientResolver SystemResolver();

// Builds the texts, sends the check with "+" and on success calls
// `advance` twice (the loading window's steps). 0, or -8 when the check
// failed. A failure to find the name or addresses leaves the client
// information as it was and is no failure.
int BuildClientInfo(CTradeTransactions& transactions, ClientIdentity& identity,
                    const ClientResolver& resolver, const std::function<void()>& advance,
                    int32_t interface_language);
// Sends the check with "-" and the kept texts; never fails.
void WriteProtocolOnExit(CTradeTransactions& transactions, const ClientIdentity& identity,
                         int32_t interface_language);
