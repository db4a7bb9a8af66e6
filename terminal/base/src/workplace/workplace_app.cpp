/*
 * Keeps the current application object and the workplace document it owns from start to exit.
 * InitInstance makes the document, and opening or saving before that, or after ExitInstance,
 * returns false.
 */
#include "base/workplace_app.h"

#include "plat/file.h"

namespace {

CWorkplaceApp* g_app = nullptr;

}  // namespace

CWorkplaceApp::CWorkplaceApp() {
    g_app = this;
}

CWorkplaceApp::~CWorkplaceApp() {
    // A newer application object may have become the current one, and it must stay so.
    if (g_app == this) g_app = nullptr;
}

CWorkplaceApp* CWorkplaceApp::Current() {
    return g_app;
}

bool CWorkplaceApp::InitInstance() {
    if (!FrameworkInitInstance()) return false;
    m_pWorkplaceDoc = std::make_unique<CWorkplaceDoc>();
    return true;
}

int CWorkplaceApp::ExitInstance() {
    if (m_pWorkplaceDoc) {
        // The contents are dropped unsaved, so SaveWorkplace has to be called before this.
        m_pWorkplaceDoc->SetModifiedFlag(false);
        m_pWorkplaceDoc->DeleteContents();
        m_pWorkplaceDoc.reset();
    }
    return FrameworkExitInstance();
}

bool CWorkplaceApp::OpenWorkplace(const std::string& path) {
    if (!m_pWorkplaceDoc) return false;
    bool result;
    if (plat::Exists(path))
        result = m_pWorkplaceDoc->OnOpenDocument(path);
    else
        result = m_pWorkplaceDoc->OnNewDocument();
    // The path is set after the call because OnNewDocument clears it, and SaveWorkplace writes to
    // it later.
    m_pWorkplaceDoc->SetPathName(path);
    return result;
}

bool CWorkplaceApp::SaveWorkplace() {
    if (!m_pWorkplaceDoc) return false;
    return m_pWorkplaceDoc->OnSaveDocument(m_pWorkplaceDoc->GetPathName());
}

std::string WorkplaceFilePath(const std::string& program) {
    return "./ini/" + program + ".wnd";
}
