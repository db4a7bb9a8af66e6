/*
 * Keeps the row filters and column layouts of the common futures views by view key, and runs the
 * document that owns their data stream. CFutCommonSettings moves both maps to and from XML
 * elements; CFutCommonDoc restores them from the layout document when it opens, then makes the
 * stream and hands it to the trade connection. On destruction it saves the filters if the settings
 * ask for it, then asks the stream to close and waits. Filters hold instrument ids in memory but
 * codes in the XML, so both directions need the instrument stream.
 */
#include "base/futcommon/fut_common_doc.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

#include "base/protocol.h"
#include "base/settings.h"
#include "base/stores/store_rows.h"
#include "base/trade/close_wait.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/streams/common_streams.h"
#include "zvsys/trace.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/grid_columns.h"
#include "ext/scoped_lock.h"

namespace {

constexpr const char* kColumnsElement = "FutCommonColumns";

// Reusing an existing child keeps repeated saves from piling up elements of the same name.
tinyxml2::XMLElement* ChildOrNew(tinyxml2::XMLElement* parent, const char* name) {
    tinyxml2::XMLElement* child = parent->FirstChildElement(name);
    return child ? child : parent->InsertNewChildElement(name);
}

}  // namespace

void CFutCommonSettings::SaveFilters(tinyxml2::XMLElement* root) const {
    if (!root) return;
    try {
        tinyxml2::XMLElement* filters = ChildOrNew(root, "Filters");
        tinyxml2::XMLElement* all = ChildOrNew(filters, "FutCommonFilters");
        // The map is the whole truth: old elements go first, so a view whose filter was erased
        // leaves nothing behind in the XML.
        all->DeleteChildren();
        for (const auto& [key, filter] : m_filters) {
            tinyxml2::XMLElement* element = all->InsertNewChildElement("Filter");
            element->SetAttribute("key", key.c_str());
            element->SetAttribute("showNewInstruments", filter.show_new ? 1 : 0);
            // The flag above is written even when the rows cannot be; without instruments there is
            // no way to turn ids into codes.
            if (!filter.rows || !m_instruments) continue;
            for (const futcommon::FilterRow& row : *filter.rows) {
                const auto instrument = m_instruments->GetInstrument(row.isin_id);
                // Id 0 marks an instrument that was not found; it has no code to store, so its row
                // is left out.
                if (instrument->isin_id == 0) continue;
                tinyxml2::XMLElement* r = element->InsertNewChildElement("Row");
                r->SetAttribute("key", instrument->short_isin.c_str());
                r->SetAttribute("visible", row.visible ? 1 : 0);
            }
        }
    } catch (...) {
        ProtocolMessageBox(1, "CFutCommonDoc::SaveFilters(). Exception", 0);
    }
}

bool CFutCommonSettings::RestoreFilters(const tinyxml2::XMLElement* root) {
    // Cleared before anything is looked up, so a missing element leaves no filters from an earlier
    // load.
    m_filters.clear();
    try {
        const tinyxml2::XMLElement* filters = root ? root->FirstChildElement("Filters") : nullptr;
        const tinyxml2::XMLElement* all =
            filters ? filters->FirstChildElement("FutCommonFilters") : nullptr;
        if (!all) return false;
        for (const tinyxml2::XMLElement* e = all->FirstChildElement("Filter"); e;
             e = e->NextSiblingElement("Filter")) {
            const char* key = e->Attribute("key");
            if (!key) continue;
            futcommon::FutCommonFilter filter;
            filter.show_new = e->IntAttribute("showNewInstruments", 0) != 0;
            std::set<int32_t> listed;
            for (const tinyxml2::XMLElement* r = e->FirstChildElement("Row"); r;
                 r = r->NextSiblingElement("Row")) {
                const char* code = r->Attribute("key");
                int visible = 0;
                // A row needs its code, a readable visible flag and an instrument stream to look
                // the code up in; otherwise it is passed over and the rest still load.
                if (!code || r->QueryIntAttribute("visible", &visible) != tinyxml2::XML_SUCCESS ||
                    !m_instruments)
                    continue;
                const int32_t id = m_instruments->FindInstrumentByCode(code)->isin_id;
                if (id == 0) continue;
                filter.rows->push_back({id, visible != 0});
                listed.insert(id);
            }
            // Instruments the stored rows do not name are added as visible. If rows 5 (visible)
            // and 7 (hidden) were stored and the stream now has 5, 7 and 9, only 9 is appended:
            // the set already holds 7, which stays hidden. The lock covers the walk over the
            // stream's list.
            if (filter.show_new && m_instruments) {
                ext::scoped_lock lock(m_instruments->GetLock());
                for (const auto& instrument : m_instruments->GetInstruments())
                    if (listed.insert(instrument->isin_id).second)
                        filter.rows->push_back({instrument->isin_id, true});
            }
            m_filters[key] = filter;
        }
    } catch (...) {
        ProtocolMessageBox(1, "CFutCommonDoc::RestoreFilters(). Exception", 0);
    }
    return true;
}

void CFutCommonSettings::SaveColumns(tinyxml2::XMLElement* grids) const {
    if (!grids) return;
    try {
        for (const auto& [key, layout] : m_columns)
            SaveGridColumns(KeyedGridElement(grids, kColumnsElement, key), kViewKey, layout);
    } catch (...) {
        ProtocolMessageBox(1, "CFutCommonDoc::SaveColumns(). Exception", 0);
    }
}

bool CFutCommonSettings::RestoreColumns(const tinyxml2::XMLElement* grids) {
    m_columns.clear();
    try {
        for (const tinyxml2::XMLElement* e = grids ? grids->FirstChildElement(kColumnsElement) : nullptr;
             e; e = e->NextSiblingElement(kColumnsElement)) {
            const char* key = e->Attribute("key");
            if (!key) continue;
            CColumnLayout layout(futcommon::kColumnCount);
            LoadGridColumns(e, kViewKey, layout);
            CColumnLayout& stored = m_columns[key];
            // A key not seen before gets a default-made layout from the map, so it is sized before
            // the columns are copied in. SetViewColumns does the same.
            stored.SetSize(layout.count);
            stored.Copy(layout);
        }
    } catch (...) {
        ProtocolMessageBox(1, "CFutCommonDoc::RestoreColumns(). Exception", 0);
    }
    return true;
}

void CFutCommonSettings::SetViewFilter(const std::string& key,
                                       const futcommon::FutCommonFilter& filter) {
    // An empty filter is kept as no entry at all, so SaveFilters writes no element for that view.
    if (filter.empty())
        m_filters.erase(key);
    else
        m_filters[key] = filter;
}

void CFutCommonSettings::SetViewColumns(const std::string& key, const CColumnLayout& layout) {
    CColumnLayout& stored = m_columns[key];
    stored.SetSize(layout.count);
    stored.Copy(layout);
}

CFutCommonDoc::CFutCommonDoc(const CTradeAppSettings* settings, CZvMQConnection* trade,
                             ext::CZvFutSessContentsDataStream* instruments)
    : m_settings(settings), m_trade(trade), m_saved(instruments) {}

CFutCommonDoc::~CFutCommonDoc() {
    // The settings pointer is used here and in the wait below, so the settings must outlive the
    // document.
    if (m_settings && m_settings->OptionSaveWindowsOnExit) SaveFilters();
    // Null when OnNewDocument failed or never ran; then there is nothing to close or wait for.
    if (!m_stream) return;
    m_stream->RequestClose();
    // An exception must not leave a destructor, as that would end the program.
    try {
        WaitStreamsClosed(
            m_settings,
            [this] { return m_stream->IsClosed(); },
            "CFutCommonDoc");
    } catch (...) {
        // A message served during the wait failed: the stream closes by itself.
    }
}

bool CFutCommonDoc::OnNewDocument() {
    if (!CZvDocument::OnNewDocument()) return false;
    tinyxml2::XMLDocument* layout = m_settings ? m_settings->layout_document : nullptr;
    tinyxml2::XMLElement* root = layout ? layout->RootElement() : nullptr;
    // Both restore calls accept null, so a missing layout document just means empty filters and
    // columns.
    m_saved.RestoreFilters(root);
    m_saved.RestoreColumns(root ? root->FirstChildElement("Grids") : nullptr);
    try {
        // The test hook of a stream that cannot be made.
        if (const char* fail = std::getenv("ZEZIZE_TEST_FAIL_FUTCOMMON_STREAM"))
            throw std::runtime_error(fail);
        if (!m_trade) throw std::runtime_error("no trade connection");
        ext::ref_ptr<CZvFutCommonDataStream> stream(new CZvFutCommonDataStream(m_trade));
        // The session filter is set before the connection gets the stream, so the stream is never
        // handed over unfiltered.
        stream->AddFilter(0, stores::SessionFilter(m_settings ? m_settings->fut_sess_id : 0));
        m_trade->AddDataStream(stream);
        // Kept only once the connection has taken the stream. If an earlier step throws, m_stream
        // stays as it was and the destructor does not wait for a stream that was never added.
        m_stream = stream;
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "Cannot create CZvFutCommonDataStream. Runtime error : '%s'", e.what());
        return false;
    }
    return true;
}

void CFutCommonDoc::RequestStreamClose() {
    if (m_stream) m_stream->RequestClose();
}

void CFutCommonDoc::SaveFilters() {
    tinyxml2::XMLDocument* layout = m_settings ? m_settings->layout_document : nullptr;
    if (!layout) return;
    tinyxml2::XMLElement* root = layout->RootElement();
    // A layout document that is still empty gets its root element here. Only the document in
    // memory changes; nothing in this method writes it to disk.
    if (!root) root = layout->InsertEndChild(layout->NewElement("Root"))->ToElement();
    m_saved.SaveFilters(root);
}
