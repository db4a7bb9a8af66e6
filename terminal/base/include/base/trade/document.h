// CZvDocument: the document of the terminal's document/view pattern, without
// a window system. A document is opened once (OnNewDocument), tells its
// views of changes (UpdateAllViews) and is closed (OnCloseDocument), which
// lets its views go; the owner deletes it (it never deletes itself). Views
// are observers the document does not own. Used on the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

class CZvDocument;

class IDocumentView {
  public:
    virtual void OnUpdate(CZvDocument* document, intptr_t hint) = 0;
    // The document closes: the view lets it go.
    virtual void OnDocumentClosed(CZvDocument* document) = 0;

  protected:
    ~IDocumentView() = default;
};

class CZvDocument {
  public:
    CZvDocument() = default;
    virtual ~CZvDocument();
    CZvDocument(const CZvDocument&) = delete;
    CZvDocument& operator=(const CZvDocument&) = delete;

    // Empties the contents for a new document; false when the document was
    // closed (a closed document is not opened again).
    virtual bool OnNewDocument();
    // Empties the contents and tells every view, which are let go.
    virtual void OnCloseDocument();
    // The contents' own emptying; nothing by default.
    virtual void DeleteContents() {}

    void AddView(IDocumentView* view);
    void RemoveView(IDocumentView* view);
    // Every view but `sender`.
    void UpdateAllViews(IDocumentView* sender, intptr_t hint = 0);
    const std::vector<IDocumentView*>& Views() const { return m_views; }
    bool IsClosed() const { return m_closed; }

  private:
    std::vector<IDocumentView*> m_views;
    bool m_closed = false;
};
