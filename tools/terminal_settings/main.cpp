// terminal_settings <folder> [--options] [--firms N] [--client-login]
//                   [--instrument <contract>,<spot 0|1>,<price decimals>]...
//                   [--option <underlying>,<price decimals>]...
//
// Reads the terminal's settings from <folder>/ini/Zezize.ini (section
// "Zezize"; with --options <folder>/ini/Vireza.ini, "Vireza") as the main
// frame does at start, then writes them back as a save does. The
// per-contract keys are read and written for stand-in instruments given on
// the command line, in order; their contracts are taken in order of first
// mention; with --options the per-underlying keys are read and written for
// stand-in options, their underlyings in order of first mention. Protocol
// lines go to <folder>/log/Zezize.log. Prints the profit format and the
// instruments' and options' values; exit status 1 when the write failed, 2
// on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/settings_io.h"
#include "ext/records/opt_sess_contents_records.h"

namespace {

// Instruments held by the tool, one list in the order given.
class StandInInstruments final : public ISettingsInstruments {
  public:
    void Add(const std::string& contract, bool spot, int decimals) {
        FutSessContentsRecord record(nullptr);
        record.code_vcb = contract;
        record.signs = spot ? 0x4 : 0;
        record.roundto = decimals;
        record.isin = contract + (spot ? "-spot" : "-") + std::to_string(m_records.size());
        m_records.push_back(record);
        for (const auto& c : m_contracts)
            if (c == contract) return;
        m_contracts.push_back(contract);
    }
    void ForEachContract(const std::function<bool(const std::string&)>& visit) override {
        for (const auto& c : m_contracts)
            if (!visit(c)) return;
    }
    void ForEachInstrumentOf(const std::string& code,
                             const std::function<bool(FutSessContentsRecord&)>& visit) override {
        for (auto& r : m_records)
            if (r.code_vcb == code && !visit(r)) return;
    }
    const std::vector<FutSessContentsRecord>& records() const { return m_records; }

  private:
    std::vector<std::string> m_contracts;
    std::vector<FutSessContentsRecord> m_records;
};

// Options held by the tool, grouped by underlying in order of first mention.
class StandInOptions final : public ISettingsOptions {
  public:
    void Add(const std::string& underlying, int decimals) {
        auto record = std::make_unique<OptSessContentsRecord>(nullptr);
        record->code_vcb = underlying;
        record->roundto = decimals;
        record->isin = underlying + "-" + std::to_string(m_records.size());
        m_records.push_back(std::move(record));
        for (const auto& u : m_underlyings)
            if (u == underlying) return;
        m_underlyings.push_back(underlying);
    }
    void ForEachUnderlying(
        const std::function<void(const std::string&, const std::vector<OptSessContentsRecord*>&)>&
            visit) override {
        for (const auto& u : m_underlyings) {
            std::vector<OptSessContentsRecord*> options;
            for (auto& r : m_records)
                if (r->code_vcb == u) options.push_back(r.get());
            visit(u, options);
        }
    }
    const std::vector<std::unique_ptr<OptSessContentsRecord>>& records() const { return m_records; }

  private:
    std::vector<std::string> m_underlyings;
    std::vector<std::unique_ptr<OptSessContentsRecord>> m_records;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: terminal_settings <folder> [--options] [--firms N] [--client-login]\n"
                 "       [--instrument <contract>,<spot 0|1>,<price decimals>]...\n"
                 "       [--option <underlying>,<price decimals>]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string folder = argv[1];
    CTradeAppSettings settings;
    StandInInstruments instruments;
    StandInOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--options") {
            settings.terminal = ext::terminal_kind::options;
        } else if (arg == "--client-login") {
            settings.client_login = true;
        } else if (arg == "--firms" && i + 1 < argc) {
            settings.firm_count = std::atoi(argv[++i]);
        } else if (arg == "--instrument" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const size_t a = spec.find(','), b = spec.find(',', a == std::string::npos ? a : a + 1);
            if (a == std::string::npos || b == std::string::npos || a == 0) return Usage();
            instruments.Add(spec.substr(0, a), spec.substr(a + 1, b - a - 1) == "1",
                            std::atoi(spec.c_str() + b + 1));
        } else if (arg == "--option" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const size_t a = spec.find(',');
            if (a == std::string::npos || a == 0) return Usage();
            options.Add(spec.substr(0, a), std::atoi(spec.c_str() + a + 1));
        } else {
            return Usage();
        }
    }
    g_strProtocolFile = folder + "/log/Zezize.log";
    g_strOldProtocolFile = folder + "/log/old.Zezize.log";

    std::string ini = CTerminalSettings::IniFileOf(settings.terminal);  // "./ini/..."
    ini = folder + ini.substr(1);
    CTerminalSettings io(settings, ini, CTerminalSettings::SectionOf(settings.terminal), nullptr,
                         &instruments);
    io.SetOptionsStore(&options);
    io.ReadFromIniFile();
    std::printf("profit format %s\n", settings.profit_format.c_str());
    for (const auto& r : instruments.records())
        std::printf("%s %s %.*f %d\n", r.code_vcb.c_str(), r.isin.c_str(),
                    r.roundto < 0    ? 0
                    : r.roundto > 15 ? 15
                                     : r.roundto,
                    r.defaultValue, r.defaultCount);
    for (const auto& r : options.records())
        std::printf("%s %s %.*f %d\n", r->code_vcb.c_str(), r->isin.c_str(),
                    r->roundto < 0    ? 0
                    : r->roundto > 15 ? 15
                                      : r->roundto,
                    r->defaultValue, r->defaultCount);
    return io.WriteToIniFile() ? 0 : 1;
}
