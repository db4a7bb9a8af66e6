/*
 * Supplies row counts, texts and item data by index for lists of a firm's clients and for lists of
 * plain strings. The client sources take the current firm code, look up its visible clients under
 * the store's reader, and put caption rows in front of them. GetCount and GetText of a source must
 * agree on the same row layout, so a change to one needs the matching change in the other.
 */
#include "base/selections/client_sources.h"

#include <memory>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "ext/scoped_lock.h"
#include "ext/stream_locker.h"

namespace t = futinfo::t;

namespace {

// The shared caption `id` as loaded for the chosen language (loaded now
// when the start has not loaded the captions yet).
std::string GlobalCaption(uint32_t id) {
    // A matching id whose caption is still empty does not count as found, so the search falls
    // through to loading the string directly.
    for (int i = 0; i < kGlobalCaptionCount; ++i)
        if (kGlobalCaptionIds[i] == id && !g_strGlobalCaptions[i].empty())
            return g_strGlobalCaptions[i];
    return LoadResString(id);
}

constexpr uint32_t kAllOwnCodes = 1432;
constexpr uint32_t kAllDeals = 1433;

}  // namespace

std::string ClientItemText(const futinfo::row<t::investr>& client) {
    const std::string code = ext::ReadField(client.data(), t::investr::client_code);
    // Only the last three characters of the code are shown: "ABCD123" gives "123" and then the
    // name, while a code of three characters or fewer is used whole.
    std::string text = code.size() > 3 ? code.substr(code.size() - 3) : code;
    text += ' ';
    text += ext::ReadField(client.data(), t::investr::name);
    return text;
}

// Reads the firm's visible list under the store's reader; `read` gets null
// when the firm has none.
template <class Read>
static auto WithVisible(const FutInfoStoreRef& store, const std::string& firm, Read read) {
    if (!store) return read(static_cast<const futinfo::client_list*>(nullptr));
    ext::CZvDSLockReader<CZvFutInfoDataStream> reader(store);
    const auto& visible = reader->VisibleClients();
    const auto found = visible.find(firm);
    // The callback runs while the reader is still alive, so it must return its result by value and
    // not keep the list pointer.
    return read(found == visible.end() ? nullptr : &found->second);
}

// The caller keeps the store's reader for as long as it holds the result. ClientCount and
// ClientText then open their own reader inside that scope, so several calls see one state of the
// list.
std::unique_ptr<ext::CZvDSLockReader<CZvFutInfoDataStream>> CClientListSource::Hold() const {
    if (!m_store) return nullptr;
    return std::make_unique<ext::CZvDSLockReader<CZvFutInfoDataStream>>(m_store);
}

int CClientListSource::ClientCount(const std::string& firm) const {
    return WithVisible(m_store, firm, [](const futinfo::client_list* clients) {
        return clients ? static_cast<int>(clients->size()) : 0;
    });
}

std::string CClientListSource::ClientText(const std::string& firm, int index) const {
    return WithVisible(m_store, firm, [index](const futinfo::client_list* clients) {
        if (!clients || index < 0 || static_cast<size_t>(index) >= clients->size())
            return std::string();
        return ClientItemText(*(*clients)[static_cast<size_t>(index)]);
    });
}

int32_t CClientListSource::ClientStatus(const std::string& firm, int index) const {
    return WithVisible(m_store, firm, [index](const futinfo::client_list* clients) {
        // An index out of range gives 0, which a caller cannot tell from a client whose status is
        // 0.
        if (!clients || index < 0 || static_cast<size_t>(index) >= clients->size()) return 0;
        return ext::ReadField((*clients)[static_cast<size_t>(index)]->data(), t::investr::status);
    });
}

// --- the all-item sources -----------------------------------------------------

std::string COwnCodesAllDataSource::Firm() const {
    return g_szFirmCode.Get();
}

std::string COwnCodesAllDataSource::Caption() const {
    return GlobalCaption(kAllOwnCodes);
}

int COwnCodesAllDataSource::GetCount() const {
    const auto hold = Hold();
    const int n = ClientCount(Firm());
    // The caption row appears only when there is something to sum up: no clients give 0 rows, one
    // gives 1, two give 3.
    return n >= 2 ? n + 1 : n;
}

std::string COwnCodesAllDataSource::GetText(int index) const {
    const auto hold = Hold();
    const std::string firm = Firm();
    const int n = ClientCount(firm);
    // With fewer than two clients there is no caption row and the index is the client's own;
    // otherwise row 1 is client 0.
    if (n < 2) return ClientText(firm, index);
    if (index == 0) return Caption();
    return index > 0 ? ClientText(firm, index - 1) : std::string();
}

// --- the plain client source --------------------------------------------------

int COwnCodesDataSource::GetCount() const {
    return ClientCount(g_szFirmCode.Get());
}

std::string COwnCodesDataSource::GetText(int index) const {
    return ClientText(g_szFirmCode.Get(), index);
}

int COwnCodesDataSource::GetItemData(int index) const {
    return ClientStatus(g_szFirmCode.Get(), index);
}

// --- the deal codes -----------------------------------------------------------

int CDealCodesDataSource::GetCount() const {
    const auto hold = Hold();
    const int n = ClientCount(g_szFirmCode.Get());
    // The all-deals row is there even without clients: none give 1 row, one gives 2, two give 4
    // because the all-codes row joins in.
    return n >= 2 ? n + 2 : n + 1;
}

std::string CDealCodesDataSource::GetText(int index) const {
    const auto hold = Hold();
    const std::string firm = g_szFirmCode.Get();
    if (index == 0) return GlobalCaption(kAllDeals);
    if (index < 0) return {};
    const int n = ClientCount(firm);
    // With one client, row 1 is client 0; with two or more, row 1 is the all-codes caption and row
    // 2 is client 0.
    if (n < 2) return ClientText(firm, index - 1);
    if (index == 1) return GlobalCaption(kAllOwnCodes);
    return ClientText(firm, index - 2);
}

// --- string lists -------------------------------------------------------------

int CStringListDataSource::GetCount() const {
    return static_cast<int>(m_fixed.size() + m_list.size());
}

std::string CStringListDataSource::GetText(int index) const {
    if (index < 0) return {};
    const auto i = static_cast<size_t>(index);
    if (i < m_fixed.size()) return m_fixed[i];
    if (i - m_fixed.size() >= m_list.size()) return {};
    const std::string& text = m_list[i - m_fixed.size()];
    // Only an empty text of the variable list is replaced; an empty fixed text is returned as it
    // is.
    return text.empty() ? m_empty_text : text;
}

int CLockedStringListDataSource::GetCount() const {
    ext::scoped_lock lock(&m_lock);
    return CStringListDataSource::GetCount();
}

std::string CLockedStringListDataSource::GetText(int index) const {
    // The lock covers a single call. If the list shrinks after GetCount, an index past the end
    // yields an empty string from the base class.
    ext::scoped_lock lock(&m_lock);
    return CStringListDataSource::GetText(index);
}
