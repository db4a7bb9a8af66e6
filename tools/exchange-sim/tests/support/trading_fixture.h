// The trading service of exchsim on a real router, reached as the
// terminals reach it: a transaction through zvtx_probe, the rows it makes
// read back through the replication probe.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "row_lines.h"
#include "tx_cases.h"

namespace exchsimtest {

class TradingTest : public ExchangeTest {
  protected:
    void StartTrading(std::vector<std::string> args = {}) {
        args.push_back("--list");
        Start(args);
        if (HasFatalFailure()) return;
        m_codes = ReadDayCodes(ParseListing(m_exchange->Output()));
    }
    // zvtx_probe with a transaction's fields; its exit code and output.
    ProbeRun Tx(const std::string& type, const std::string& format,
                const std::vector<std::string>& fields, const std::string& reply) const {
        std::vector<std::string> argv = {plat::ExecutableDir() + "/zvtx_probe",
                                         m_exchange->ConnString("tx" + std::to_string(++m_probes)),
                                         type, format};
        argv.insert(argv.end(), fields.begin(), fields.end());
        argv.push_back("--reply");
        argv.push_back(reply);
        ProbeRun run;
        run.code = zvtest::RunProgram(argv, &run.output, 60000);
        return run;
    }
    ProbeRun Tx(const TxCase& c) const {
        return Tx(std::to_string(c.type), c.format, c.fields, c.reply_format);
    }
    // The valid case of `name` with some fields (numbered from 1) replaced.
    TxCase Case(const std::string& name, const std::map<size_t, std::string>& changes = {}) const {
        TxCase c = ValidTransaction(m_codes, name, changes);
        EXPECT_EQ(c.name, name) << "no such case";
        return c;
    }
    // The rows of a stream's table (by its index in the reader's scheme),
    // read with the probe's further options (filters).
    std::vector<RowLine> Rows(const std::string& stream, const std::string& scheme, uint32_t table,
                              std::vector<std::string> options = {}) const {
        options.push_back("--fields");
        const ProbeRun run = Probe(options, stream, "0x101", scheme);
        EXPECT_EQ(run.code, 0) << run.output;
        std::vector<RowLine> rows;
        for (const RowLine& r : ParseRows(run.output))
            if (r.table == table) rows.push_back(r);
        return rows;
    }

    DayCodes m_codes;
};

// "reply <type>" and the code line that begin a probe's answer.
inline std::string Answer(uint32_t type, int64_t code) {
    return "reply " + std::to_string(type) + "\nfield 1 " + std::to_string(code) + "\n";
}

}  // namespace exchsimtest
