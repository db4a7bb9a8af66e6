/*
 * Keeps an option window's filters, expanded series and column layouts under the window's key,
 * moves them to and from the layout XML, and runs the three streams that feed the window.
 * COptCommonSettings holds the maps and checks options and series against the option store.
 * COptCommonDoc restores them in OnNewDocument before it opens the streams, and on destruction
 * saves the filters if the settings ask for it, requests the close and waits for it. Changes reach
 * only the XML document in memory here.
 */
#include "vireza/opt_common_doc.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

#include "base/protocol.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/store_rows.h"
#include "base/trade/close_wait.h"
#include "base/trade/grid_columns.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "vireza/volat_stream.h"
#include "zvsys/trace.h"

namespace {

constexpr const char* kColumnsElement = "OptCommonColumns";

// Reusing an element that is already there keeps repeated saves from piling up siblings of the
// same name. The parent must not be null.
tinyxml2::XMLElement* ChildOrNew(tinyxml2::XMLElement* parent, const char* name) {
    tinyxml2::XMLElement* child = parent->FirstChildElement(name);
    return child ? child : parent->InsertNewChildElement(name);
}

// The child a key's layout is kept under, and its number of columns; null
// for a key of neither window.
const char* LayoutChild(const std::string& key, int32_t* count) {
    // The name is searched for anywhere in the key, so a key may carry more text around it. The
    // view is tried first and wins if both names occur.
    if (key.find(COptCommonSettings::kViewKey) != std::string::npos) {
        if (count) *count = optcommon::kColumnCount;
        return COptCommonSettings::kViewKey;
    }
    if (key.find(COptCommonSettings::kPaneKey) != std::string::npos) {
        if (count) *count = optcommon::kPaneColumnCount;
        return COptCommonSettings::kPaneKey;
    }
    return nullptr;
}

}  // namespace

// Compares the text with each series' displayText under the store's lock, which is taken anew on
// every call. Without a store no series is known.
bool COptCommonSettings::KnowsSeries(const std::string& text) const {
    if (!m_options) return false;
    ext::scoped_lock lock(m_options->GetLock());
    for (const OptSeriesRecord& series : m_options->Series())
        if (series.displayText == text) return true;
    return false;
}

void COptCommonSettings::SaveFilters(tinyxml2::XMLElement* root) const {
    if (!root) return;
    try {
        tinyxml2::XMLElement* all = ChildOrNew(ChildOrNew(root, "Filters"), "OptCommonFilters");
        // The list is written afresh each time, so a filter that SetFilter has erased disappears
        // from the XML too.
        all->DeleteChildren();
        for (const auto& [key, filter] : m_filters) {
            tinyxml2::XMLElement* element = all->InsertNewChildElement("Filter");
            element->SetAttribute("key", key.c_str());
            element->SetAttribute("showNewInstruments", filter.show_new ? 1 : 0);
            // Without rows or an option store the element still keeps the key and the flag for new
            // instruments.
            if (!filter.rows || !m_options) continue;
            for (const optcommon::FilterRow& row : *filter.rows) {
                const auto option = m_options->GetRecord(row.isin_id);
                // An option the store does not know has no code to be saved under, so its row is
                // dropped.
                if (option->isin_id == 0) continue;
                tinyxml2::XMLElement* r = element->InsertNewChildElement("Row");
                // Rows are saved by the option's short code and not by isin_id; RestoreFilters
                // turns the code back into an id through the store.
                r->SetAttribute("key", option->short_isin.c_str());
                r->SetAttribute("visible", row.visible ? 1 : 0);
            }
        }
    } catch (...) {
        // This also runs from the document's destructor, where an exception getting out would end
        // the program.
        ProtocolMessageBox(1, "COptCommonDoc::SaveFilters(). Exception", 0);
    }
}

// Replaces all filters held so far, even when the XML has none. False means that the
// OptCommonFilters element was not found.
bool COptCommonSettings::RestoreFilters(const tinyxml2::XMLElement* root) {
    m_filters.clear();
    try {
        const tinyxml2::XMLElement* filters = root ? root->FirstChildElement("Filters") : nullptr;
        const tinyxml2::XMLElement* all =
            filters ? filters->FirstChildElement("OptCommonFilters") : nullptr;
        if (!all) return false;
        for (const tinyxml2::XMLElement* e = all->FirstChildElement("Filter"); e;
             e = e->NextSiblingElement("Filter")) {
            const char* key = e->Attribute("key");
            if (!key) continue;
            optcommon::OptCommonFilter filter;
            filter.show_new = e->IntAttribute("showNewInstruments", 0) != 0;
            std::set<int32_t> listed;
            for (const tinyxml2::XMLElement* r = e->FirstChildElement("Row"); r;
                 r = r->NextSiblingElement("Row")) {
                const char* code = r->Attribute("key");
                int visible = 0;
                // A row without a code or with an unreadable visible value is skipped, not given a
                // default, since a guess could show or hide the wrong option.
                if (!code || r->QueryIntAttribute("visible", &visible) != tinyxml2::XML_SUCCESS)
                    continue;
                const int32_t id = optcommon::FindOptionByCode(m_options, code);
                // An id of 0 means that the store has no option with this code; the row is left
                // out.
                if (id == 0) continue;
                filter.rows->push_back({id, visible != 0});
                listed.insert(id);
            }
            // Adds the options that the saved rows do not mention, as visible. If 501 was saved
            // hidden and the store holds 501 and 502, the rows become 501 hidden and 502 visible.
            // The insert into listed succeeds only for an id not met yet, so no option is added
            // twice. The lock covers the walk through the store.
            if (filter.show_new && m_options) {
                ext::scoped_lock lock(m_options->GetLock());
                for (const auto& option : m_options->Options())
                    if (listed.insert(option->isin_id).second)
                        filter.rows->push_back({option->isin_id, true});
            }
            // If two elements carry the same key, the later one stands.
            m_filters[key] = filter;
        }
    } catch (...) {
        ProtocolMessageBox(1, "COptCommonDoc::RestoreFilters(). Exception", 0);
    }
    return true;
}

void COptCommonSettings::SaveExpandedFuts(tinyxml2::XMLElement* root) const {
    if (!root) return;
    try {
        // Shares the Filters parent with SaveFilters but has its own child, so clearing the list
        // here leaves the saved filters alone.
        tinyxml2::XMLElement* all = ChildOrNew(ChildOrNew(root, "Filters"), "OptExpandedFuts");
        all->DeleteChildren();
        for (const auto& [key, series] : m_expanded) {
            tinyxml2::XMLElement* element = all->InsertNewChildElement("ExpandedFuts");
            element->SetAttribute("key", key.c_str());
            for (const auto& [text, expanded] : series) {
                // Series that the store no longer lists are not written, so old ones do not gather
                // in the layout.
                if (!KnowsSeries(text)) continue;
                tinyxml2::XMLElement* r = element->InsertNewChildElement("Row");
                r->SetAttribute("key", text.c_str());
                r->SetAttribute("expanded", expanded ? 1 : 0);
            }
        }
    } catch (...) {
        ProtocolMessageBox(1, "COptCommonDoc::SaveExpandedFuts(). Exception", 0);
    }
}

bool COptCommonSettings::RestoreExpandedFuts(const tinyxml2::XMLElement* root) {
    m_expanded.clear();
    try {
        const tinyxml2::XMLElement* filters = root ? root->FirstChildElement("Filters") : nullptr;
        const tinyxml2::XMLElement* all =
            filters ? filters->FirstChildElement("OptExpandedFuts") : nullptr;
        if (!all) return false;
        for (const tinyxml2::XMLElement* e = all->FirstChildElement("ExpandedFuts"); e;
             e = e->NextSiblingElement("ExpandedFuts")) {
            const char* key = e->Attribute("key");
            if (!key) continue;
            SeriesMap series;
            for (const tinyxml2::XMLElement* r = e->FirstChildElement("Row"); r;
                 r = r->NextSiblingElement("Row")) {
                const char* text = r->Attribute("key");
                int expanded = 0;
                // A row needs a text, a readable number and a series the store knows. The store
                // must therefore be filled before the restore, or the rows are dropped.
                if (!text || r->QueryIntAttribute("expanded", &expanded) != tinyxml2::XML_SUCCESS ||
                    !KnowsSeries(text))
                    continue;
                // Any non-zero number is stored as 1, so the map holds just 0 and 1.
                series[text] = expanded != 0 ? 1 : 0;
            }
            m_expanded[key] = std::move(series);
        }
    } catch (...) {
        ProtocolMessageBox(1, "COptCommonDoc::RestoreExpandedFuts(). Exception", 0);
    }
    return true;
}

// Takes the grids element itself, not the layout's root as the two other saves do. Layouts are
// told apart by the window's key and by the child name from LayoutChild.
void COptCommonSettings::SaveColumns(tinyxml2::XMLElement* grids) const {
    if (!grids) return;
    try {
        for (const auto& [key, layout] : m_columns) {
            tinyxml2::XMLElement* element = KeyedGridElement(grids, kColumnsElement, key);
            if (const char* child = LayoutChild(key, nullptr))
                SaveGridColumns(element, child, layout);
        }
    } catch (...) {
        ProtocolMessageBox(1, "COptCommonDoc::SaveColumns(). Exception", 0);
    }
}

bool COptCommonSettings::RestoreColumns(const tinyxml2::XMLElement* grids) {
    m_columns.clear();
    if (!grids) return false;
    try {
        for (const tinyxml2::XMLElement* e = grids->FirstChildElement(kColumnsElement); e;
             e = e->NextSiblingElement(kColumnsElement)) {
            const char* key = e->Attribute("key");
            if (!key) continue;
            int32_t count = 0;
            const char* child = LayoutChild(key, &count);
            // A key of neither window gives no column count to size a layout with, so its element
            // is ignored.
            if (!child) continue;
            CColumnLayout layout(count);
            LoadGridColumns(e, child, layout);
            CColumnLayout& stored = m_columns[key];
            // The entry may have just been made by the look-up, so it gets the layout's size
            // before the copy. Loading into a local layout first keeps a failed load from leaving
            // a half-filled entry.
            stored.SetSize(layout.count);
            stored.Copy(layout);
        }
    } catch (...) {
        ProtocolMessageBox(1, "COptCommonDoc::RestoreColumns(). Exception", 0);
        return false;
    }
    return true;
}

void COptCommonSettings::SetFilter(const std::string& key,
                                   const optcommon::OptCommonFilter& filter) {
    // An empty filter and no filter mean the same, so the key is removed instead of stored.
    if (filter.empty())
        m_filters.erase(key);
    else
        m_filters[key] = filter;
}

void COptCommonSettings::SetViewColumns(const std::string& key, const CColumnLayout& layout) {
    CColumnLayout& stored = m_columns[key];
    stored.SetSize(layout.count);
    stored.Copy(layout);
}

void COptCommonSettings::SetExpandedSeries(const std::string& key, const SeriesMap& series) {
    SeriesMap& stored = m_expanded[key];
    // The caller may pass the stored map itself; there is nothing to copy then. Series are not
    // checked here but when they are saved.
    if (&stored != &series) stored = series;
}

COptCommonDoc::COptCommonDoc(const CTradeAppSettings* settings, CZvMQConnection* trade,
                             CZvOptSessContentsDataStream* options, int32_t opt_sess_id)
    : m_settings(settings),
      m_trade(trade),
      m_options(options),
      m_opt_sess_id(opt_sess_id),
      m_saved(options) {}

// Asks the streams to close and then waits, up to kCloseWaitMs, until all three have done so. No
// exception from the wait may leave the destructor.
COptCommonDoc::~COptCommonDoc() {
    if (m_settings && m_settings->OptionSaveWindowsOnExit) SaveFilters();
    CloseStreams();
    // A stream that was never made or has no connection counts as closed; otherwise the wait would
    // run to its limit for it.
    const auto closed = [](const auto& stream) {
        return !stream || stream->IsClosed() || !stream->GetConnection();
    };
    try {
        WaitStreamsClosed(
            m_settings ? m_settings->pump : nullptr, kCloseWaitMs,
            [&] { return closed(m_fut_common) && closed(m_opt_common) && closed(m_volat); },
            "COptCommonDoc");
    } catch (...) {
        // A message served during the wait failed: the streams close by themselves.
    }
}

// Restores the saved settings, then opens the streams. A missing layout is no error, as the
// restores accept a null element; a stream that cannot be made gives false.
bool COptCommonDoc::OnNewDocument() {
    if (!CZvDocument::OnNewDocument()) return false;
    tinyxml2::XMLElement* root = LayoutRoot();
    m_saved.RestoreFilters(root);
    m_saved.RestoreExpandedFuts(root);
    m_saved.RestoreColumns(root ? root->FirstChildElement("Grids") : nullptr);
    try {
        // The test hook of a stream that cannot be made.
        if (const char* fail = std::getenv("VIREZA_TEST_FAIL_OPTCOMMON_STREAM"))
            throw std::runtime_error(fail);
        if (!m_trade) throw std::runtime_error("no trade connection");
        // The option and volatility streams share the option session's filter; the futures stream
        // is filtered by the futures session.
        const std::string options_filter = stores::SessionFilter(m_opt_sess_id);
        ext::ref_ptr<CZvFutCommonDataStream> futures(new CZvFutCommonDataStream(m_trade));
        // The filter is set before the stream is handed to the connection, so that it is in place
        // from the start.
        futures->AddFilter(0, stores::SessionFilter(m_settings ? m_settings->fut_sess_id : 0));
        m_trade->AddDataStream(futures);
        // Each member is set as soon as its stream is attached. If a later stream fails,
        // CloseStreams can still reach the earlier ones.
        m_fut_common = futures;
        ext::ref_ptr<CZvOptCommonDataStream> options(new CZvOptCommonDataStream(m_trade));
        options->AddFilter(0, options_filter);
        m_trade->AddDataStream(options);
        m_opt_common = options;
        ext::ref_ptr<CZvVolatDataStream> volat(new CZvVolatDataStream(m_trade));
        volat->AddFilter(0, options_filter);
        m_trade->AddDataStream(volat);
        m_volat = volat;
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "COptCommonDoc::OnNewDocument(). Runtime error : '%s'", e.what());
        return false;
    }
    return true;
}

// Only asks for the close and returns. The references are kept, because the destructor polls these
// streams to see when they are closed.
void COptCommonDoc::CloseStreams() {
    if (m_fut_common) m_fut_common->RequestClose();
    if (m_opt_common) m_opt_common->RequestClose();
    if (m_volat) m_volat->RequestClose();
}

// Puts in ready streams without adding them to the connection or setting filters. The ones held
// before are released, not asked to close.
void COptCommonDoc::SetStreams(ext::ref_ptr<CZvOptCommonDataStream> options,
                               ext::ref_ptr<CZvFutCommonDataStream> futures,
                               ext::ref_ptr<CZvVolatDataStream> volat) {
    m_opt_common = std::move(options);
    m_fut_common = std::move(futures);
    m_volat = std::move(volat);
}

// Gives null if the settings, the layout or its root is missing, and creates nothing; only the
// saves below add a root.
tinyxml2::XMLElement* COptCommonDoc::LayoutRoot() const {
    tinyxml2::XMLDocument* layout = m_settings ? m_settings->layout_document : nullptr;
    return layout ? layout->RootElement() : nullptr;
}

void COptCommonDoc::SaveFilters() {
    tinyxml2::XMLDocument* layout = m_settings ? m_settings->layout_document : nullptr;
    if (!layout) return;
    tinyxml2::XMLElement* root = layout->RootElement();
    // A layout that is still empty gets its root here, so that the first save has a place to go.
    if (!root) root = layout->InsertEndChild(layout->NewElement("Root"))->ToElement();
    m_saved.SaveFilters(root);
}

void COptCommonDoc::SaveExpandedFuts() {
    tinyxml2::XMLDocument* layout = m_settings ? m_settings->layout_document : nullptr;
    if (!layout) return;
    tinyxml2::XMLElement* root = layout->RootElement();
    // As for the filters, an empty layout gets a root first, so either save can be the first one.
    if (!root) root = layout->InsertEndChild(layout->NewElement("Root"))->ToElement();
    m_saved.SaveExpandedFuts(root);
}
