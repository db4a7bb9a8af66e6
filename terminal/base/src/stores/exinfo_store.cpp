/*
 * Keeps broker and client parameter rows of one replication stream in memory. OnData reads a row,
 * and FileBroker or FileClient wraps it in one record that several containers share. A live record
 * replaces the entry for its contract in the keyed maps and one with a non-zero replAct removes
 * it, while the ordered lists receive the record either way. ClearDeleted drops records by
 * revision and LifeNumChanged empties all the containers, each under the store's lock like OnData.
 */
#include "base/stores/exinfo_store.h"

#include <string>

#include "base/stores/store_rows.h"
#include "ext/schemes/info.h"
#include "ext/scoped_lock.h"

namespace {

namespace t = ext::schemes::info;

constexpr char kStreamName[] = "VALMO_INFO_REPL";

std::string FirmOf(const std::string& client_code) {
    return client_code.substr(0, 4);
}

std::string LetterOf(const std::string& client_code) {
    // A code of four characters or fewer has no letter and gives empty text; the size test also
    // keeps substr from throwing on a shorter code. "AB01C23" gives "C".
    return client_code.size() > 4 ? client_code.substr(4, 1) : std::string();
}

// Erases every entry of a three-level map whose record is older than the
// revision.
template <class Map>
void EraseOldEntries(Map& map, int64_t revision) {
    // The comparison is strict: with revision 100 a record of revision 99 goes and one of 100
    // stays. A key whose inner map becomes empty is kept.
    for (auto& [key, inner] : map)
        std::erase_if(inner,
                      [revision](const auto& entry) { return entry.second->replRev < revision; });
}

template <class Lists>
void EraseOldRecords(Lists& lists, int64_t revision) {
    for (auto& [firm, by_key] : lists)
        for (auto& [key, list] : by_key) list.erase_below(revision);
}

}  // namespace

bool exinfo::client_then_contract::operator()(const ClientParamsRecord& a,
                                              const ClientParamsRecord& b) const {
    if (a.client_code != b.client_code) return a.client_code < b.client_code;
    return stores::LessNoCase(a.code_vcb, b.code_vcb);
}

bool exinfo::contract_then_client::operator()(const ClientParamsRecord& a,
                                              const ClientParamsRecord& b) const {
    // Both directions are tested because neither contract being less means they are equal apart
    // from case; only then does the client code decide.
    if (stores::LessNoCase(a.code_vcb, b.code_vcb)) return true;
    if (stores::LessNoCase(b.code_vcb, a.code_vcb)) return false;
    return a.client_code < b.client_code;
}

CZvExInfoDataStream::CZvExInfoDataStream(CZvMQConnection* connection)
    : CZvDataStreamBase(connection) {
    m_name = kStreamName;
}

CZvExInfoDataStream::~CZvExInfoDataStream() {
    RemoveListenersBoundTo(this);
    // Taking the lock makes the destructor wait for a thread still inside the store before the
    // members are destroyed.
    ext::scoped_lock wait_for_holders(GetLock());
}

ZvErrCode CZvExInfoDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateInfoScheme(scheme);
}

void CZvExInfoDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    ext::scoped_lock lock(GetLock());
    ext::table_scheme table;
    if (table.Get(m_scheme, index) != 0) return;
    // This test must come before m_next_revisions is indexed below. It also lets the else branch
    // take what is not the broker table as client_params.
    if (index >= m_next_revisions.size() || index > t::client_params::kIndex) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    if (index == t::broker_params::kIndex)
        FileBroker(stores::ReadStoreRow<t::broker_params>(m_reader, record, m_scheme, table.get(),
                                                          m_next_revisions[index])
                       ->data());
    else
        FileClient(stores::ReadStoreRow<t::client_params>(m_reader, record, m_scheme, table.get(),
                                                          m_next_revisions[index])
                       ->data());
}

void CZvExInfoDataStream::FileBroker(const void* row) {
    const exinfo::broker_ref broker(new BrokerParamsRecord(row));
    // No limit and nothing used: the firm's limit of that contract is gone.
    if (broker->limit_spot_sell < 0 && broker->used_limit_spot_sell == 0)
        broker->replAct = broker->replID;
    auto& entries = m_broker_map[broker->broker_code];
    if (broker->replAct != 0)
        entries.erase(broker->code_vcb);
    else
        entries.insert_or_assign(broker->code_vcb, broker);
    m_brokers[broker->broker_code].upsert(broker);
}

void CZvExInfoDataStream::FileClient(const void* row) {
    const exinfo::client_ref client(new ClientParamsRecord(row));
    const std::string firm = FirmOf(client->client_code);
    // The firm's and the client's maps are created here if absent, even when the row is a
    // deletion.
    auto& entries = m_client_map[firm][client->client_code];
    if (client->replAct != 0)
        entries.erase(client->code_vcb);
    else
        entries.insert_or_assign(client->code_vcb, client);
    m_by_contract[firm][client->code_vcb].upsert(client);
    m_by_client[firm][client->client_code].upsert(client);
    m_by_letter[firm][LetterOf(client->client_code)].upsert(client);
    m_by_contract2[firm][client->code_vcb].upsert(client);
}

void CZvExInfoDataStream::LifeNumChanged(uint32_t life_num) {
    ext::scoped_lock lock(GetLock());
    m_brokers.clear();
    m_broker_map.clear();
    m_by_letter.clear();
    m_by_contract2.clear();
    m_by_contract.clear();
    m_by_client.clear();
    m_client_map.clear();
    CZvDataStreamBase::LifeNumChanged(life_num);
}

void CZvExInfoDataStream::ClearDeleted(uint32_t table, int64_t revision) {
    ext::scoped_lock lock(GetLock());
    if (table == t::broker_params::kIndex) {
        EraseOldEntries(m_broker_map, revision);
        for (auto& [broker, list] : m_brokers) list.erase_below(revision);
    } else if (table == t::client_params::kIndex) {
        // The client map has one more level than the broker map, so the firms are walked here and
        // each firm's clients are handed on.
        for (auto& [firm, clients] : m_client_map) EraseOldEntries(clients, revision);
        EraseOldRecords(m_by_contract, revision);
        EraseOldRecords(m_by_client, revision);
        EraseOldRecords(m_by_letter, revision);
        EraseOldRecords(m_by_contract2, revision);
    } else {
        stores::LogUnexpectedIndex(table);
    }
    CZvDataStreamBase::ClearDeleted(table, revision);
}
