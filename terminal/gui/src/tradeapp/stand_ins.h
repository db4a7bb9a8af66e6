// What the application object works with until the documents have their
// own windows: documents that detach from their streams.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/virt_desk.h"
#include "ext/ref_ptr.h"
#include "firm/session_dialogs.h"
#include "mainframe/main_frame.h"

namespace tinyxml2 {
class XMLElement;
}
struct CTradeAppSettings;

// A document of the application: its template's id and its kind; it
// detaches from its streams before it is deleted.
class CAppDocument {
  public:
    CAppDocument(int template_id, std::string kind)
        : m_template_id(template_id), m_kind(std::move(kind)) {}
    virtual ~CAppDocument() = default;
    virtual bool OnNewDocument() { return true; }
    virtual void DetachStreams() { m_detached = true; }
    // A variant's traded contracts document that keeps its own list: it
    // opens the list (true), writes its filters, and keeps, writes and
    // reads its lists' columns.
    virtual bool NewPane() { return false; }
    virtual void SaveFilters() {}
    virtual void StoreColumns() {}
    virtual void SaveColumns(tinyxml2::XMLElement*) {}
    virtual void RestoreColumns(const tinyxml2::XMLElement*) {}
    // Its list takes the window properties again (the options dialog's
    // Tables page applied).
    virtual void ApplyViewProperties() {}
    // Its lists take the display settings again (column alignment, header
    // tips, profit digits, full codes) and show the rows again.
    virtual void ApplyDisplaySettings(const CTradeAppSettings& settings) { (void)settings; }
    // After a change of firm: the traded contracts' lists take the new
    // 7-character code in their captions and show the firm's rows.
    virtual void OnFirmChanged(const std::string& own_code) { (void)own_code; }
    // Its views update (the traded-contracts list shows another period).
    void UpdateAllViews() { ++m_updates; }
    int Updates() const { return m_updates; }
    int TemplateId() const { return m_template_id; }
    const std::string& Kind() const { return m_kind; }
    bool Detached() const { return m_detached; }

  private:
    int m_template_id;
    std::string m_kind;
    bool m_detached = false;
    int m_updates = 0;
};

// What the main frame asks of the documents until they make their own
// views and panes: whether each exists; the views it makes are not kept by
// them, and a pane opens only when its document gave its opener.
class CAppFrameDocuments final : public IFrameDocuments {
  public:
    bool HasDocument(FrameDocument document) override {
        const auto it = exists.find(document);
        return it != exists.end() && it->second && it->second();
    }
    void AddView(FrameDocument, QWidget*) override {}
    void NewPane(FramePane pane) override {
        const auto it = panes.find(pane);
        if (it != panes.end() && it->second) it->second();
    }

    std::map<FrameDocument, std::function<bool()>> exists;
    // The panes whose documents open them.
    std::map<FramePane, std::function<void()>> panes;
};
