// The application's document templates: for each kind of document the
// resource id of its menu, icon and strings, the classes of its document,
// frame and view (a frame's class is its object name), and the factory that
// makes a document of it. Start-up makes the templates in the table's order
// and then the documents through them; the application keeps the templates
// to its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/ref_ptr.h"

class CTradeDoc;
struct CTradeAppSettings;
class CMarketMakerDoc;
class CMoneyDoc;
struct CMoneyDocSettings;
struct CMMViewForm;
struct CMoneyViewForm;
class CZvVMDataStream;
struct CurrentReportSources;

struct CDocTemplateInfo {
    int resource_id;
    const char* document;
    const char* frame;
    const char* view;
};

// The templates in the order they are made; two share resource 105, so a
// template is named by its place, not by its id.
enum class DocTemplate : size_t {
    trade,
    fut_common,
    deal,
    money,
    market_maker,
    index_vqn,
    orders_log,
    update,
    count
};

inline constexpr std::array<CDocTemplateInfo, static_cast<size_t>(DocTemplate::count)>
    kDocTemplates = {{
        {103, "CTradeDoc", "CMDIMyChildWnd", "CMyFormView"},
        {105, "CFutCommonDoc", "CNoMaxMDIChildWnd", "CFutCommonView"},
        {104, "CDealDoc", "CMDIDealChildWnd", "CDealFormView"},
        {106, "CMoneyDoc", "CMDIMoneyWnd", "CMoney"},
        {107, "CMarketMakerDoc", "CMDIMarketMakerWnd", "CFutMMView"},
        {110, "CIndexVqnDoc", "CMDIIndexVqnWnd", "CIndexVqnView"},
        {105, "CFutOrdersLogDoc", "CNoMaxMDIChildWnd", "CFutOrdersLogView"},
        {112, "CUpdateDocument", "CMDIUpdateWnd", "CUpdateView"},
    }};

class CNewMultiDocTemplate {
  public:
    // Makes a document of the template, runs its new-document step and
    // hands it to its owner; false when no document was made.
    using Factory = std::function<bool(const CDocTemplateInfo&)>;

    CNewMultiDocTemplate(const CDocTemplateInfo& info, Factory make)
        : m_info(info), m_make(std::move(make)) {}

    const CDocTemplateInfo& Info() const { return m_info; }
    bool OpenNewDocument() const { return m_make && m_make(m_info); }

  private:
    CDocTemplateInfo m_info;
    Factory m_make;
};

class CAppDocument;
class CTradeApp;
class QObject;

// The documents of a terminal variant (the options terminal) where they
// differ from the futures terminal's: a template of its own (its table
// line), none (the variant has no such document), or a document of its own
// made by `make` in place of the futures terminal's factory. Start-up keeps
// the futures order of the templates.
struct CTerminalDocuments {
    using Make = std::function<std::unique_ptr<CAppDocument>(const CDocTemplateInfo&)>;
    static constexpr size_t kCount = static_cast<size_t>(DocTemplate::count);
    struct Slot {
        bool present = true;
        std::optional<CDocTemplateInfo> info;  // empty: the futures line
        Make make;                             // empty: the futures factory
    };
    std::array<Slot, kCount> entries;

    // The variant's trade document in place of the futures one (empty: the
    // futures document), made from the application's settings and its
    // session-contents stores of the day.
    struct Stores {
        ext::ref_ptr<CZvOptSessContentsDataStream> options;
        ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures;
    };
    using MakeTrade =
        std::function<std::unique_ptr<CTradeDoc>(const CTradeAppSettings&, const Stores&)>;
    MakeTrade make_trade;

    // The variant's forms of the market-maker and money panes and its own
    // money document over the futures one's settings (null, empty: the
    // futures terminal's).
    const CMMViewForm* mm_form = nullptr;
    const CMoneyViewForm* money_form = nullptr;
    std::function<std::unique_ptr<CMoneyDoc>(const CMoneyDocSettings&, bool client_login)>
        make_money_doc;

    // The variant's form of the current report: it adjusts the sources the
    // futures terminal made (null: the futures form).
    struct ReportStores {
        CZvOptSessContentsDataStream* options = nullptr;
        CZvVMDataStream* vm = nullptr;
        CMarketMakerDoc* market_maker = nullptr;
        CTradeDoc* trade = nullptr;  // the variant's trade document, positions included
        int32_t profit_digits = 0;
        bool short_names = false;
    };
    std::function<void(CurrentReportSources&, const ReportStores&)> report_form;

    // The variant's commands and frame in place of the futures command
    // table's actions (empty: the futures table), made once the main frame
    // and the futures commands object (whose handlers it may share) exist;
    // a child of the application from then on.
    using MakeCommands =
        std::function<std::unique_ptr<QObject>(CTradeApp& app, const Stores& stores)>;
    MakeCommands make_commands;

    // Forgets the variant's last order when the user's properties were read
    // again (empty: the futures terminal's last order only).
    std::function<void()> forget_last_order;

    // The template of `which` when the variant has it.
    std::optional<CDocTemplateInfo> InfoOf(DocTemplate which) const {
        const Slot& slot = entries[static_cast<size_t>(which)];
        if (!slot.present) return std::nullopt;
        return slot.info ? slot.info : kDocTemplates[static_cast<size_t>(which)];
    }
};
