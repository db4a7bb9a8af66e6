// CFutOrdersLogDoc: the document behind the orders-log pane, the own-orders
// pane and the multi-leg orders pane. It owns a connection of its own
// ("orders"), the orders-log stream that runs on it (made by the first
// orders-log pane, from the revision after the cache's last record), the
// two own-orders stores, the day's orders-log cache (orders_cache.h) and
// the saved column layouts of its panes, keyed by pane key ("<class key>#<desk>").
//
// Layout file: under the layout document's "Grids" element one element
// per pane key,
//   <FutOrdersLogColumns key="FutOrdersLogViewKey#0">
//     <FutOrdersLogViewKey> <Column pos=".." order=".." visible=".." width=".."/> ...
// holding one child named after the class key contained in the pane key
// ("FutOrdersLogViewKey", "FutOrdersViewKey", "MultilegOrdersViewKey",
// tested in that order); its Column children are read into a layout of 15,
// 9 or 10 columns.
//
// Own-orders stores: the document works on them through IOwnOrdersStores,
// made by the factory of its settings (MakeOwnOrderStores in the
// application); without one (or without brokerage firms) there is no store.
//
// Threads and locks. Everything runs on the GUI thread except the cache's
// record and life-number listeners on the orders-log stream, which the
// "orders" connection's thread calls under the stream's lock; they take the
// cache's own lock and never wait for the document. The destructor sets the
// cache's exiting flag, removes its listeners (the removal takes the
// stream's lock, and once it returns no listener runs), asks every stream
// to close and only then waits for them, holding no lock of its own,
// pumping the GUI thread's messages, for at most the settings' close wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/column_layout.h"
#include "base/orderslog/orders_cache.h"
#include "base/trade/document.h"
#include "base/trade/trade_settings.h"
#include "ext/ref_ptr.h"
#include "ext/stream_locker.h"

class COwnOrderStores;
class CZvFutOrderBookDataStream;
class CZvMultilegOrdersDataStream;
class CZvMQConnection;
class CZvOrdersLogFromStartDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}
namespace tinyxml2 {
class XMLElement;
}

// What the document needs of the own-orders and multi-leg orders stores.
class IOwnOrdersStores {
  public:
    virtual ~IOwnOrdersStores() = default;
    // Makes both stores on `connection`: table 0 filtered to session
    // `sess_id`, node filter `node` (empty: every terminal's orders), and
    // hands them to the connection.
    virtual void Create(CZvMQConnection* connection, int32_t sess_id, const std::string& node) = 0;
    // Asks both stores to close (the connection's thread closes them).
    virtual void RequestClose() = 0;
    // Both stores closed, or never made.
    virtual bool AreClosed() const = 0;
    // The own-orders store reads the orders log (after its snapshot), and
    // the revision it reads next.
    virtual bool IsSwitched() const = 0;
    virtual int64_t NextRevision() const = 0;
    // The stores themselves (their lock readers), or null.
    virtual COwnOrderStores* Stores() { return nullptr; }
};

// The own-orders stores over the session's instruments store (the options
// terminal's: its own streams, no multi-leg store).
std::unique_ptr<IOwnOrdersStores> MakeOwnOrderStores(
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments,
    ext::terminal_kind terminal = ext::terminal_kind::futures);

class CFutOrdersLogDoc : public CZvDocument {
  public:
    // The pane classes' keys and their column counts.
    struct PaneClass {
        const char* key;
        int32_t columns;
    };
    static constexpr PaneClass kPaneClasses[] = {
        {"FutOrdersLogViewKey", 15}, {"FutOrdersViewKey", 9}, {"MultilegOrdersViewKey", 10}};
    static constexpr char kColumnsElement[] = "FutOrdersLogColumns";

    // What a terminal's document differs in: the class name of its log
    // texts, the layouts' element and pane classes, the streams and cache
    // names of its terminal, and its cache's message strings.
    struct Variant {
        const char* class_name;
        const char* columns_element;
        const PaneClass* pane_classes;
        size_t pane_class_count;
        ext::terminal_kind terminal;
        uint32_t save_failed_string;
        uint32_t export_failed_string;
    };
    static const Variant kFutVariant;

    struct Settings {
        // The application's settings: environment, node name, session,
        // firm count, OptionAllCode, pump, layout document, close wait.
        const CTradeAppSettings* app = nullptr;
        // The cache's folder (ends with '/').
        std::string cache_folder = "./log/orders/";
        // Makes the stores; null: the stores are not built in.
        std::function<std::unique_ptr<IOwnOrdersStores>()> make_stores;
        // Shows an export error (null: the protocol only).
        std::function<void(const std::string&)> show_error;
        // The terminal's form of the document.
        const Variant* variant = &kFutVariant;
        // The day the stores, the stream and the cache are of; negative:
        // the application's futures session (the options terminal gives
        // its options session).
        int32_t sess_id = -1;
    };

    explicit CFutOrdersLogDoc(Settings settings);
    ~CFutOrdersLogDoc() override;

    // The "orders" connection and the stores (with firms only), the
    // layouts, the cache; false (logged) on any error.
    bool OnNewDocument() override;

    // The orders-log pane opens: the stream is made from the revision after
    // the cache's last record, or (already made) set to state 0 to be opened
    // again. Nothing without a connection.
    void StartOrdersLogStream();
    // The orders-log pane's window is destroyed: state 5 (close for
    // reopen) unless it is 5 to 8 already.
    void StopOrdersLogStream();
    // Application exit: every stream is asked to close and the document's
    // listeners are removed; nothing is waited for.
    void DetachStreams();

    // Column layouts.
    void SetViewColumns(const std::string& key, const CColumnLayout& layout);
    // The stored layout of `key`, or null.
    const CColumnLayout* ViewColumns(const std::string& key) const;
    void SaveColumns(tinyxml2::XMLElement* grids);
    bool RestoreColumns();
    // The same from the given Grids element (null: none).
    bool RestoreColumns(const tinyxml2::XMLElement* grids);
    // The class of a pane key (the first class key it contains), or null.
    static const PaneClass* ClassOfKey(std::string_view key, const Variant& variant = kFutVariant);
    // "<class key>#<desk>".
    static std::string PaneKey(const char* class_key, int desk);

    // The cache the orders-log view reads.
    orderslog::COrdersCache& Cache() { return *m_cache; }
    // The load progress (0-100) from the cache, the store and the stream.
    int GetLoadProgress();

    // The own-orders stores as the other windows read them: each reader
    // holds its store's lock for its life; a store not made gives a reader
    // holding nothing.
    ext::CZvDSLockReader<CZvFutOrderBookDataStream> GetOrderBookReader() const;
    ext::CZvDSLockReader<CZvMultilegOrdersDataStream> GetMultilegOrdersReader() const;
    // The user's active orders, counted under the own-orders store's lock:
    // pass 0 those of the orders list of firm `firm` (its first 4
    // characters) and, unless `client` is empty, of client `client` (the 3
    // characters after the firm code); pass 1 those of the off-system list
    // of the firm. 0 without a store.
    long CountActiveOrders(int pass, std::string_view firm, std::string_view client) const;

    CZvMQConnection* Connection() const { return m_connection.get(); }
    ext::ref_ptr<CZvOrdersLogFromStartDataStream> OrdersLogStream() const;
    IOwnOrdersStores* Stores() const { return m_stores.get(); }

    // The day the document's filters and cache are of.
    int32_t SessionId() const;
    const Variant& GetVariant() const { return *m_settings.variant; }

  private:
    void RemoveListeners();

    const Settings m_settings;
    std::unique_ptr<CZvMQConnection> m_connection;
    ext::ref_ptr<CZvOrdersLogFromStartDataStream> m_log_stream;
    std::unique_ptr<IOwnOrdersStores> m_stores;
    std::unique_ptr<orderslog::COrdersCache> m_cache;
    // Ordered by key, byte-wise.
    std::map<std::string, CColumnLayout> m_columns;
};
