/*
 * Drives an orders-log document: it opens the connection, feeds log records into a cache, keeps
 * the own-orders stores beside them and holds the column layouts of the panes. OnNewDocument makes
 * the connection and the stores and then initialises the cache. StartOrdersLogStream needs both,
 * because it resumes from the cache's last revision and does nothing without a connection. Records
 * reach the cache on the connection thread through the stream's listener, so shutdown detaches the
 * cache first, then requests the closes and waits for them. Column layouts are independent of the
 * streams and travel between XML and a map keyed by pane.
 */
#include "base/orderslog/orders_log_doc.h"

#include <tinyxml2.h>

#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

#include "base/ownorders/own_order_stores.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/store_rows.h"
#include "base/trade/close_wait.h"
#include "base/trade/grid_columns.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/streams/trade_streams.h"
#include "zvsys/trace.h"

namespace {

// The from-start stream asked for the log from a revision of the owner's.
class COrdersLogFromRevision final : public CZvOrdersLogFromStartDataStream {
  public:
    COrdersLogFromRevision(CZvMQConnection* connection, ext::terminal_kind terminal, int64_t start)
        : CZvOrdersLogFromStartDataStream(connection, terminal) {
        // Runs after the base constructor and so replaces the revisions set there. The single
        // entry is for table 0: a start of 501 asks for revision 501 and later.
        m_next_revisions.assign(1, start);
    }
};

// Any kind other than options gets "fut". The prefix goes into the cache configuration and tells
// the two terminals apart.
std::string CachePrefix(ext::terminal_kind terminal) {
    return terminal == ext::terminal_kind::options ? "opt" : "fut";
}

// The own-orders stores on the instruments store of the session.
class COwnOrderStoresOf final : public IOwnOrdersStores {
  public:
    COwnOrderStoresOf(ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments,
                      ext::terminal_kind terminal)
        : m_instruments(std::move(instruments)), m_terminal(terminal) {}
    void Create(CZvMQConnection* connection, int32_t sess_id, const std::string& node) override {
        m_stores.Create(connection, m_instruments, sess_id, node, nullptr, m_terminal);
    }
    void RequestClose() override { m_stores.RequestClose(); }
    bool AreClosed() const override { return m_stores.AreClosed(); }
    // False also while there is no order book yet, so progress can be polled before Create.
    bool IsSwitched() const override {
        if (!m_stores.OrderBook()) return false;
        return m_stores.GetOrderBookReader()->IsSwitched();
    }
    // Takes the entry of table 0, or 0 if there is no order book or no entry. It is a position in
    // the orders log only once IsSwitched is true; before that it counts snapshot rows.
    int64_t NextRevision() const override {
        if (!m_stores.OrderBook()) return 0;
        const std::vector<int64_t> next = m_stores.OrderBook()->GetNextRevisions();
        return next.empty() ? 0 : next.front();
    }
    // The pointer refers to a member, so it dies with this object and must not be deleted.
    COwnOrderStores* Stores() override { return &m_stores; }

  private:
    // Declared before m_stores and therefore destroyed after it, since Create passes this
    // instruments store to the stores.
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_instruments;
    const ext::terminal_kind m_terminal;
    COwnOrderStores m_stores;
};

}  // namespace

std::unique_ptr<IOwnOrdersStores> MakeOwnOrderStores(
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments, ext::terminal_kind terminal) {
    return std::make_unique<COwnOrderStoresOf>(std::move(instruments), terminal);
}

const CFutOrdersLogDoc::Variant CFutOrdersLogDoc::kFutVariant{"CFutOrdersLogDoc",
                                                              kColumnsElement,
                                                              kPaneClasses,
                                                              std::size(kPaneClasses),
                                                              ext::terminal_kind::futures,
                                                              8021,
                                                              8022};

CFutOrdersLogDoc::CFutOrdersLogDoc(Settings settings) : m_settings(std::move(settings)) {
    // The settings parameter has already been moved from, so everything below has to read
    // m_settings.
    const CTradeAppSettings* app = m_settings.app;
    orderslog::COrdersCache::Config config;
    config.folder = m_settings.cache_folder;
    config.prefix = CachePrefix(GetVariant().terminal);
    config.node = app != nullptr ? app->node_name : std::string();
    config.session = SessionId();
    config.save_failed_string = GetVariant().save_failed_string;
    config.export_failed_string = GetVariant().export_failed_string;
    // The hooks capture this. The document owns the cache that keeps them, and they must not be
    // handed to anything that outlives it.
    orderslog::COrdersCache::Hooks hooks;
    // A write failure (connection thread, inside the stream's lock, which
    // is re-entrant): the stream closes; the cache takes no more records.
    hooks.request_close = [this] {
        // The stream does not exist until StartOrdersLogStream has run, hence the check.
        if (m_log_stream) m_log_stream->RequestClose();
    };
    hooks.protocol = [](const std::string& text) { ProtocolMessageBox(text); };
    hooks.show_error = [this](const std::string& text) {
        if (m_settings.show_error)
            m_settings.show_error(text);
        else
            ProtocolMessageBox(text);
    };
    // With no application or no pump this returns at once without sleeping.
    hooks.pump_events = [this] {
        if (m_settings.app != nullptr && m_settings.app->pump != nullptr)
            m_settings.app->pump->PumpMessageOrSleep();
    };
    hooks.load_string = [](uint32_t id) { return LoadResString(id); };
    m_cache = std::make_unique<orderslog::COrdersCache>(std::move(config), std::move(hooks));
}

CFutOrdersLogDoc::~CFutOrdersLogDoc() {
    // Records from now on are dropped; no listener of ours runs once the
    // removal returns, so the waits below hold no lock a listener needs.
    m_cache->SetExiting();
    RemoveListeners();
    if (m_stores) m_stores->RequestClose();
    if (m_log_stream && !m_log_stream->IsClosed()) m_log_stream->RequestClose();
    // An exception that left a destructor would end the process, so nothing may escape the wait.
    try {
        // A stream or store that was never created counts as closed, so a document that was never
        // started does not wait here.
        WaitStreamsClosed(
            m_settings.app,
            [this] {
                return (!m_log_stream || m_log_stream->IsClosed()) &&
                       (!m_stores || m_stores->AreClosed());
            },
            GetVariant().class_name);
    } catch (...) {
        // A message handled during the wait failed: the streams close by
        // themselves, no listener of ours is left on them.
    }
    // The members go in reverse order: the cache, the stores and the
    // stream before the connection, whose destructor stops its thread.
}

bool CFutOrdersLogDoc::OnNewDocument() {
    if (!CZvDocument::OnNewDocument()) return false;
    try {
        const CTradeAppSettings* app = m_settings.app;
        // With no application or no firms the document still opens, with its columns and cache but
        // no connection made here.
        if (app != nullptr && app->firm_count != 0) {
            std::unique_ptr<CZvMQConnection> connection(
                CZvMQConnection::Create(app->environment, "orders"));
            // If Create returns null, the connection already held stays in place.
            if (connection && connection != m_connection) m_connection = std::move(connection);
            if (m_settings.make_stores && m_connection) {
                if (m_stores) m_stores->RequestClose();
                m_stores = m_settings.make_stores();
                if (m_stores)
                    m_stores->Create(m_connection.get(), SessionId(),
                                     app->OptionAllCode != 0 ? std::string() : app->node_name);
            }
        }
        // The result is ignored on purpose: having no saved layout is no reason to refuse the
        // document.
        RestoreColumns();
        m_cache->InitOrdersCache();
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "%s::OnNewDocument() Runtime error : '%s'",
                 GetVariant().class_name, e.what());
        return false;
    }
    return true;
}

void CFutOrdersLogDoc::StartOrdersLogStream() {
    if (!m_connection) return;
    // A restart reuses the existing stream. Its filter and listener are already set and the
    // connection already has it, so only the state goes back to kNew, under the stream's lock
    // because the connection thread works with it too.
    if (m_log_stream) {
        ext::scoped_lock lock(m_log_stream->GetLock());
        m_log_stream->SetState(ext::CZvDataStreamBase::kNew);
        return;
    }
    // The cache already holds everything up to this revision. If the last one is 500, the stream
    // starts at 501 and no record is fetched twice.
    const int64_t last = m_cache->LastRevision();
    ext::ref_ptr<CZvOrdersLogFromStartDataStream> stream(
        new COrdersLogFromRevision(m_connection.get(), GetVariant().terminal, last + 1));
    stream->AddFilter(0, stores::SessionFilter(SessionId()));
    // The cache listens before the connection can deliver a first record.
    m_cache->ListenTo(*stream);
    // Set before the stream is added, because the cache's request_close hook finds the stream
    // through this member and may run as soon as records arrive.
    m_log_stream = stream;
    m_connection->AddDataStream(stream);
}

// The stream object is kept, so the next StartOrdersLogStream takes its restart branch.
void CFutOrdersLogDoc::StopOrdersLogStream() {
    if (m_log_stream) m_log_stream->RequestReopen();
}

// Only requests the closes and does not wait. The pointers are kept so that the destructor can
// still wait for the same objects.
void CFutOrdersLogDoc::DetachStreams() {
    if (m_log_stream && !m_log_stream->IsClosed()) m_log_stream->RequestClose();
    RemoveListeners();
    if (m_stores) m_stores->RequestClose();
}

// Runs again in the destructor after DetachStreams, since m_log_stream is not reset.
void CFutOrdersLogDoc::RemoveListeners() {
    if (m_log_stream) m_cache->StopListening(*m_log_stream);
}

ext::ref_ptr<CZvOrdersLogFromStartDataStream> CFutOrdersLogDoc::OrdersLogStream() const {
    return m_log_stream;
}

// The reader holds the store's lock while it lives, so keep it briefly. Without stores it is
// empty, and callers must test it before use.
ext::CZvDSLockReader<CZvFutOrderBookDataStream> CFutOrdersLogDoc::GetOrderBookReader() const {
    if (COwnOrderStores* stores = m_stores ? m_stores->Stores() : nullptr)
        return stores->GetOrderBookReader();
    return ext::CZvDSLockReader<CZvFutOrderBookDataStream>({});
}

ext::CZvDSLockReader<CZvMultilegOrdersDataStream> CFutOrdersLogDoc::GetMultilegOrdersReader()
    const {
    if (COwnOrderStores* stores = m_stores ? m_stores->Stores() : nullptr)
        return stores->GetMultilegOrdersReader();
    return ext::CZvDSLockReader<CZvMultilegOrdersDataStream>({});
}

// Pass 0 counts the ordinary orders and any other pass the OTC orders. The client filter applies
// to pass 0 only, and an empty client matches every client.
long CFutOrdersLogDoc::CountActiveOrders(int pass, std::string_view firm,
                                         std::string_view client) const {
    // Kept to the end of the function so that the list cannot change while it is walked.
    const ext::CZvDSLockReader<CZvFutOrderBookDataStream> reader = GetOrderBookReader();
    if (!reader) return 0;
    // Orders are compared by the first four characters: "AB01XYZ" is looked up as "AB01". A
    // shorter code is used whole.
    const std::string_view firm4 = firm.substr(0, 4);
    const auto& orders = pass == 0 ? reader->GetAllOrders() : reader->GetAllOtcOrders();
    long count = 0;
    for (const auto& order : orders) {
        if (!order || order->firm_code() != firm4) continue;
        if (pass == 0 && !client.empty() && order->client_key() != client) continue;
        ++count;
    }
    return count;
}

// Inputs of a missing store or stream keep their defaults. The values come from separate calls, so
// the store may switch between two of them.
int CFutOrdersLogDoc::GetLoadProgress() {
    orderslog::ProgressInputs in;
    if (m_stores) {
        in.store_switched = m_stores->IsSwitched();
        in.store_next_revision = m_stores->NextRevision();
    }
    if (m_log_stream) {
        in.stream_online = m_log_stream->IsOnline();
        in.stream_elapsed_ms = m_log_stream->GetTimeSinceLastData();
    }
    return m_cache->GetLoadProgress(in);
}

// --- column layouts -------------------------------------------------------

const CFutOrdersLogDoc::PaneClass* CFutOrdersLogDoc::ClassOfKey(std::string_view key,
                                                                const Variant& variant) {
    // Matches by substring, and the first hit wins. If one class key is contained in another, the
    // longer one has to come first in the table.
    for (size_t i = 0; i < variant.pane_class_count; ++i)
        if (key.find(variant.pane_classes[i].key) != std::string_view::npos)
            return &variant.pane_classes[i];
    return nullptr;
}

// Zero or more in the settings overrides the application's session; a negative value means use the
// application's, or 0 without one.
int32_t CFutOrdersLogDoc::SessionId() const {
    if (m_settings.sess_id >= 0) return m_settings.sess_id;
    return m_settings.app != nullptr ? m_settings.app->fut_sess_id : 0;
}

// For example, class key "Orders" and desk 2 give "Orders#2", in which ClassOfKey finds the class
// again.
std::string CFutOrdersLogDoc::PaneKey(const char* class_key, int desk) {
    return std::string(class_key) + "#" + std::to_string(desk);
}

void CFutOrdersLogDoc::SetViewColumns(const std::string& key, const CColumnLayout& layout) {
    CColumnLayout& stored = m_columns[key];
    // The size is set first so that the copy has room for each column.
    stored.SetSize(layout.count);
    stored.Copy(layout);
}

// Null for an unknown key. The pointer leads into m_columns, which RestoreColumns clears, so do
// not keep it.
const CColumnLayout* CFutOrdersLogDoc::ViewColumns(const std::string& key) const {
    const auto it = m_columns.find(key);
    return it == m_columns.end() ? nullptr : &it->second;
}

void CFutOrdersLogDoc::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids == nullptr) return;
    try {
        for (const auto& [key, layout] : m_columns) {
            tinyxml2::XMLElement* element =
                KeyedGridElement(grids, GetVariant().columns_element, key);
            // Without a matching pane class no columns are written for the key.
            if (const PaneClass* c = ClassOfKey(key, GetVariant()))
                SaveGridColumns(element, c->key, layout);
        }
    } catch (...) {
        ProtocolMessageBox(std::string(GetVariant().class_name) + "::SaveColumns(). Exception");
    }
}

// A missing application, document, root or "Grids" element ends up as a null pointer, which the
// overload answers with false.
bool CFutOrdersLogDoc::RestoreColumns() {
    tinyxml2::XMLDocument* document =
        m_settings.app != nullptr ? m_settings.app->layout_document : nullptr;
    tinyxml2::XMLElement* root = document != nullptr ? document->RootElement() : nullptr;
    return RestoreColumns(root != nullptr ? root->FirstChildElement("Grids") : nullptr);
}

bool CFutOrdersLogDoc::RestoreColumns(const tinyxml2::XMLElement* grids) {
    // Cleared before anything is checked, so earlier layouts are gone even when the result is
    // false. After an exception, the layouts read up to that point remain.
    m_columns.clear();
    try {
        if (grids == nullptr) return false;
        const char* element = GetVariant().columns_element;
        for (const tinyxml2::XMLElement* e = grids->FirstChildElement(element); e != nullptr;
             e = e->NextSiblingElement(element)) {
            const char* key = e->Attribute("key");
            if (key == nullptr) continue;
            const PaneClass* c = ClassOfKey(key, GetVariant());
            if (c == nullptr) continue;
            // Loading starts from the columns of the pane class and is then applied over them.
            CColumnLayout layout(c->columns);
            LoadGridColumns(e, c->key, layout);
            // If a key occurs twice, the later element replaces the earlier one.
            CColumnLayout& stored = m_columns[key];
            stored.SetSize(layout.count);
            stored.Copy(layout);
        }
    } catch (...) {
        ProtocolMessageBox(std::string(GetVariant().class_name) + "::RestoreColumns(). Exception");
        return false;
    }
    return true;
}
