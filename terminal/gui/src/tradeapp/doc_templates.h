// The application's document templates: for each kind of document the
// resource id of its menu, icon and strings, the classes of its document,
// frame and view (a frame's class is its object name), and the factory that
// makes a document of it. Start-up makes the templates in the table's order
// and then the documents through them; the application keeps the templates
// to its end.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <utility>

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
