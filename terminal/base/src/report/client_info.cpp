/*
 * Gathers what identifies the running program and its computer, and reports it when work starts
 * and when it ends. BuildClientInfo fills a ClientIdentity with the build date, host name and IPv4
 * addresses, then sends it marked "+". WriteProtocolOnExit sends an identity marked "-" and looks
 * nothing up itself, so it needs the one filled at the start. Lookups go through a ClientResolver,
 * which lets a caller replace those of SystemResolver.
 */
#include "base/client_info.h"
#include "base/terminal_names.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/protocol.h"
#include "base/system_report.h"
#include "base/trade_transactions.h"
#include "plat/net_info.h"

namespace {

// The English and the Russian abbreviation of each month in turn.
const char* const kMonths[24] = {
    "Jan", "Янв", "Feb", "Фев", "Mar", "Мар", "Apr", "Апр", "May", "Май", "Jun", "Июн",
    "Jul", "Июл", "Aug", "Авг", "Sep", "Сен", "Oct", "Окт", "Nov", "Ноя", "Dec", "Дек",
};

}  // namespace

std::string BuildDateText(const char* date, const char* time) {
    int month = 0;
    for (int i = 0; i < 24; ++i) {
        const size_t n = std::strlen(kMonths[i]);
        // Each month has two entries, so i / 2 + 1 is its number: "Фев" at index 3 gives 3 / 2 + 1
        // = 2. The blank must follow at once, and a name that matches no entry leaves the month
        // 00.
        if (std::strncmp(date, kMonths[i], n) == 0 && date[n] == ' ') {
            month = i / 2 + 1;
            break;
        }
    }
    const char* rest = std::strchr(date, ' ');
    int day = 0, year = 0;
    if (rest != nullptr) std::sscanf(rest, "%d %d", &day, &year);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %.8s", year, month, day, time);
    return buf;
}

const std::string& ProgramBuildText() {
    static const std::string text = BuildDateText(__DATE__, __TIME__);
    return text;
}

std::string ProgramText() {
    return std::string(Terminal().program) + " " + Terminal().version + "R";
}

// Joins the addresses with two blanks and trims the last pair, so the result never exceeds
// kClientInfoMax.
std::string ClientInfoText(const std::vector<in_addr>& addresses) {
    std::string text;
    for (const in_addr& a : addresses) {
        char quad[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &a, quad, sizeof quad) == nullptr) continue;
        // Only whole addresses: one that would pass the limit ends the list.
        if (text.size() + std::strlen(quad) > kClientInfoMax) break;
        text += quad;
        text += "  ";
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

ClientResolver SystemResolver() {
    return {[](std::string& name) {
                std::error_code ec;
                return plat::HostName(name, ec);
            },
            [](const std::string& name, std::vector<in_addr>& out) {
                std::error_code ec;
                return plat::ResolveAllIPv4(name, out, ec);
            }};
}

int BuildClientInfo(CTradeTransactions& transactions, ClientIdentity& identity,
                    const ClientResolver& resolver, const std::function<void()>& advance,
                    int32_t interface_language) {
    try {
        identity.build_date = ProgramBuildText();
        std::string name;
        if (resolver.host_name && resolver.host_name(name)) {
            identity.computer_name = name;
            std::vector<in_addr> addresses;
            if (resolver.resolve && resolver.resolve(name, addresses))
                identity.client_info = ClientInfoText(addresses);
        }
    } catch (...) {
        ProtocolMessageBox("Zove.GetComputerName, gethostbyname. Exception");
    }
    // Stands outside the try block: a failed lookup still gets here with the fields it left unset,
    // while an exception from the call itself goes to the caller. On false, advance is not run.
    if (!transactions.ExecFutTestFirstConnect(ProgramText(), identity.build_date, "+",
                                              identity.computer_name, identity.client_info,
                                              interface_language))
        return -8;
    if (advance) {
        advance();
        advance();
    }
    return 0;
}

void WriteProtocolOnExit(CTradeTransactions& transactions, const ClientIdentity& identity,
                         int32_t interface_language) {
    try {
        // The result is ignored and an exception ends in a message box, so neither reaches the
        // caller.
        transactions.ExecFutTestFirstConnect(ProgramText(), identity.build_date, "-",
                                             identity.computer_name, identity.client_info,
                                             interface_language);
    } catch (...) {
        ProtocolMessageBox("CTradeApp::WriteProtocolOnExit(). Exception");
    }
}
