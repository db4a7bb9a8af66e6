/*
 * Keeps a document's list of views, which it does not own, and tells them of updates and of the
 * closing; once closed, the document refuses to start anew.
 */
#include "base/trade/document.h"

#include <algorithm>

CZvDocument::~CZvDocument() = default;

bool CZvDocument::OnNewDocument() {
    if (m_closed) return false;
    DeleteContents();
    return true;
}

void CZvDocument::OnCloseDocument() {
    m_closed = true;
    // A view may remove itself (or others) while it is told.
    const std::vector<IDocumentView*> views = std::move(m_views);
    m_views.clear();
    for (IDocumentView* view : views) view->OnDocumentClosed(this);
    DeleteContents();
}

void CZvDocument::AddView(IDocumentView* view) {
    if (view != nullptr && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CZvDocument::RemoveView(IDocumentView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void CZvDocument::UpdateAllViews(IDocumentView* sender, intptr_t hint) {
    // The loop runs over a copy because a view may add or remove views while it is told. A view
    // removed during the round is still called.
    const std::vector<IDocumentView*> views = m_views;
    for (IDocumentView* view : views)
        if (view != sender) view->OnUpdate(this, hint);
}
