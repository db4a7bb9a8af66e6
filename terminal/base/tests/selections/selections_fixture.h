// A reference-data store without a connection, handed client rows, with the
// current firm set for the test and put back after it.
#pragma once

#include <string>

#include "base/app_globals.h"
#include "base/stores/fut_info_store.h"
#include "store_fixture.h"

namespace selectionstest {

namespace t = futinfo::t;

class ClientStoreTest : public storetest::StoreTest<CZvFutInfoDataStream> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
    }
    void TearDown() override {
        g_szFirmCode.Set(m_old_firm);
        StoreTest::TearDown();
    }
    void PutClient(const std::string& code, const std::string& name, int32_t status = 0,
                   int64_t action = 0) {
        exttest::RowMaker<t::investr> row(CreateFutInfoScheme);
        ++m_next_id;
        row.Repl(m_next_id, m_next_id, action);
        row.Set(t::investr::client_code, code).Set(t::investr::name, name);
        row.Set(t::investr::status, status);
        storetest::Feed(m_store, row);
    }
    // Clients FZ00001.. of the firm, named "c1".., status 10, 20, ...
    void PutClients(int n, const std::string& firm = "FZ00") {
        for (int i = 1; i <= n; ++i)
            PutClient(firm + "00" + std::to_string(i), "c" + std::to_string(i), 10 * i);
    }

    int64_t m_next_id = 0;
    std::string m_old_firm;
};

}  // namespace selectionstest
