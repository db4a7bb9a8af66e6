// CZvExInfoDataStream: the spot-sale limits of brokerage firms and of their
// clients per contract code, from VALMO_INFO_REPL (broker_params,
// client_params), filed for the limit windows. The application makes it on
// the "base" connection once the futures reference data holds a client.
//
// Containers (firm: the first 4 characters of client_code; every list is a
// stores::record_list with identity replID; "no case": stores::LessNoCase):
//   broker lists        broker_code -> brokers by code_vcb (byte order);
//   broker map          broker_code -> code_vcb -> broker;
//   clients by letter   firm -> fifth character of client_code (empty for a
//                       shorter code) -> by client_code, then code_vcb no case;
//   clients by contract, second order
//                       firm -> code_vcb -> by code_vcb no case, then
//                       client_code;
//   clients by contract firm -> code_vcb -> by client_code, then code_vcb no
//                       case;
//   contracts by client firm -> client_code -> by code_vcb no case, then
//                       client_code;
//   client map          firm -> client_code -> code_vcb -> client.
// A broker_params row with a negative limit and no used limit is filed as
// the deletion of its entry. A life-number change clears everything.
//
// Locks: the stream's lock only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/stores/record_list.h"
#include "ext/data_stream.h"
#include "ext/records/exchange_records.h"
#include "ext/row_reader.h"

namespace exinfo {

struct broker_less {
    bool operator()(const BrokerParamsRecord& a, const BrokerParamsRecord& b) const {
        return a.code_vcb < b.code_vcb;
    }
};
// By client code, then contract code with no case.
struct client_then_contract {
    bool operator()(const ClientParamsRecord& a, const ClientParamsRecord& b) const;
};
// By contract code with no case, then client code.
struct contract_then_client {
    bool operator()(const ClientParamsRecord& a, const ClientParamsRecord& b) const;
};

using broker_ref = ext::ref_ptr<BrokerParamsRecord>;
using client_ref = ext::ref_ptr<ClientParamsRecord>;
using broker_list = stores::record_list<BrokerParamsRecord, broker_less>;
using clients_by_client = stores::record_list<ClientParamsRecord, client_then_contract>;
using clients_by_contract = stores::record_list<ClientParamsRecord, contract_then_client>;
template <class List>
using firm_lists = std::map<std::string, std::map<std::string, List>>;
using client_map = std::map<std::string, std::map<std::string, std::map<std::string, client_ref>>>;

}  // namespace exinfo

class CZvExInfoDataStream : public ext::CZvDataStreamBase {
  public:
    explicit CZvExInfoDataStream(CZvMQConnection* connection);
    ~CZvExInfoDataStream() override;

    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

    // Read with the stream's lock held.
    const std::map<std::string, exinfo::broker_list>& BrokerLists() const { return m_brokers; }
    const std::map<std::string, std::map<std::string, exinfo::broker_ref>>& BrokerMap() const {
        return m_broker_map;
    }
    const exinfo::firm_lists<exinfo::clients_by_client>& ClientsByLetter() const {
        return m_by_letter;
    }
    const exinfo::firm_lists<exinfo::clients_by_contract>& ClientsByContract2() const {
        return m_by_contract2;
    }
    const exinfo::firm_lists<exinfo::clients_by_client>& ClientsByContract() const {
        return m_by_contract;
    }
    const exinfo::firm_lists<exinfo::clients_by_contract>& ContractsByClient() const {
        return m_by_client;
    }
    const exinfo::client_map& ClientMap() const { return m_client_map; }

  private:
    void FileBroker(const void* row);
    void FileClient(const void* row);

    ext::row_reader_cache m_reader;
    std::map<std::string, exinfo::broker_list> m_brokers;
    std::map<std::string, std::map<std::string, exinfo::broker_ref>> m_broker_map;
    exinfo::firm_lists<exinfo::clients_by_client> m_by_letter;
    exinfo::firm_lists<exinfo::clients_by_contract> m_by_contract2;
    exinfo::firm_lists<exinfo::clients_by_client> m_by_contract;
    exinfo::firm_lists<exinfo::clients_by_contract> m_by_client;
    exinfo::client_map m_client_map;
};
