/*
 * Creates an MDI child frame and carries its placement from one life to the next through the
 * workplace document. Create forms a key, looks up the record stored under it, lets it adjust
 * rectangle and style, and applies the full placement at the end. The destructor stores the
 * current placement under the same key. In between, moves and resizes keep m_normalRect up to
 * date, so a minimized or maximized frame can still report its normal rectangle.
 */
#include "gui/workplace_frame.h"

#include <QMdiArea>
#include <QMoveEvent>
#include <QResizeEvent>
#include <optional>

#include "base/workplace_app.h"
#include "base/workplace_doc.h"
#include "gui/window_messages.h"

namespace {

CWorkplaceDoc* WorkplaceDoc() {
    CWorkplaceApp* app = CWorkplaceApp::Current();
    return app ? app->GetWorkplaceDoc() : nullptr;
}

bool NotNormal(Qt::WindowStates state) {
    return state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
}

}  // namespace

CWorkplaceFrame::CWorkplaceFrame(QWidget* parent) : QMdiSubWindow(parent) {
    // Closing a frame destroys it, which stores its placement.
    setAttribute(Qt::WA_DeleteOnClose);
}

CWorkplaceFrame::~CWorkplaceFrame() {
    // A frame whose Create failed must not replace the stored placement with its own.
    if (m_created) StoreInWorkplace();
}

// Gives false on a missing area, a refusal by PreCreateWindow or OnCreate, or an exception before
// the frame counts as created. Exceptions are not passed on, and the frame is not deleted here.
bool CWorkplaceFrame::Create(QMdiArea* area, const QString& title, uint32_t style,
                             const WinRect& rect, CCreateContext* context) {
    WinRect create_rect = rect;
    uint32_t create_style = style;
    bool created = false;
    try {
        InitFromDocument(context ? context->m_pCurrentDoc : nullptr);
        // Formed after InitFromDocument, so a sub key may depend on the document, and kept because
        // the destructor can no longer ask the derived class.
        m_key = GetFrameKey();
        std::optional<WindowPlacement> placement;
        CWorkplaceDoc* doc = WorkplaceDoc();
        if (const CFrameProp* prop = doc ? doc->LookupAs<CFrameProp>(m_key) : nullptr) {
            placement = prop->ToPlacement();
            prop->ApplyToCreate(create_rect, create_style);
        } else {
            // Without a record the caller's rectangle is not used at all.
            create_rect = GetDefaultRect();
        }

        // The framework's child frame.
        if (!area || !PreCreateWindow(create_rect, create_style)) return false;
        setWindowTitle(title);
        if (context && context->m_pNewView) setWidget(context->m_pNewView);
        area->addSubWindow(this);
        // With CW_USEDEFAULT the area's own placing stays.
        if (create_rect.left != CW_USEDEFAULT) setGeometry(ToQRect(create_rect));
        // A hidden widget gets its move and resize events only when shown, so the rectangle is
        // taken directly.
        RememberNormalRect();
        if (OnCreate() == -1) {
            area->removeSubWindow(this);
            return false;
        }
        if (create_style & WS_MINIMIZE)
            setWindowState(windowState() | Qt::WindowMinimized);
        else if (create_style & WS_MAXIMIZE) {
            // Lets a changeEvent override tell this maximize from the user's; CNoMaxMDIChildWnd
            // turns the latter into a resize.
            m_allowMaximize = true;
            setWindowState(windowState() | Qt::WindowMaximized);
            m_allowMaximize = false;
        }
        if (create_style & WS_VISIBLE) show();
        created = true;

        // Comes after show() and so has the last word: a stored SW_HIDE hides the frame despite
        // WS_VISIBLE.
        if (placement) SetWindowPlacement(*placement);
    } catch (...) {
        m_allowMaximize = false;
        if (area) area->removeSubWindow(this);
        hide();
    }
    m_created = created;
    return created;
}

std::unique_ptr<CFrameProp> CWorkplaceFrame::CreateFrameProp() {
    return std::make_unique<CFrameProp>(GetWindowPlacement());
}

std::string CWorkplaceFrame::GetFrameSubKey() {
    return {};
}

WinRect CWorkplaceFrame::GetDefaultRect() {
    return kDefaultRect;
}

void CWorkplaceFrame::InitFromDocument(void*) {}

// A class CFoo with sub key "3" gives "CFoo::3", and without one just "CFoo". Frames of one class
// without sub keys share a key.
std::string CWorkplaceFrame::GetFrameKey() {
    std::string key = metaObject()->className();
    const std::string sub_key = GetFrameSubKey();
    if (!sub_key.empty()) key += "::" + sub_key;
    return key;
}

void CWorkplaceFrame::StoreInWorkplace() {
    CWorkplaceDoc* doc = WorkplaceDoc();
    if (!doc) return;
    // Destroying, only the base's parts are left: the key formed at creation
    // and the base's record.
    doc->SetEntry(m_key.empty() ? GetFrameKey() : m_key, CWorkplaceFrame::CreateFrameProp());
}

WindowPlacement CWorkplaceFrame::GetWindowPlacement() const {
    WindowPlacement placement;
    const Qt::WindowStates state = windowState();
    // Tested first, so a frame both hidden and minimized is recorded as hidden. isHidden() is not
    // true merely because a parent is hidden.
    if (isHidden())
        placement.showCmd = SW_HIDE;
    else if (state & Qt::WindowMinimized)
        placement.showCmd = SW_SHOWMINIMIZED;
    else if (state & Qt::WindowMaximized)
        placement.showCmd = SW_SHOWMAXIMIZED;
    else
        placement.showCmd = SW_SHOWNORMAL;
    placement.ptMinPosition = m_minPosition;
    placement.ptMaxPosition = m_maxPosition;
    placement.rcNormalPosition = ToWinRect(NotNormal(state) ? m_normalRect : geometry());
    return placement;
}

void CWorkplaceFrame::SetWindowPlacement(const WindowPlacement& placement) {
    m_minPosition = placement.ptMinPosition;
    m_maxPosition = placement.ptMaxPosition;
    // Back to normal first: otherwise RememberNormalRect below would ignore the new geometry.
    if (NotNormal(windowState()))
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    setGeometry(ToQRect(placement.rcNormalPosition));
    RememberNormalRect();
    switch (placement.showCmd) {
        case SW_HIDE:
            hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            m_allowMaximize = true;
            showMaximized();
            m_allowMaximize = false;
            break;
        default:
            show();
            break;
    }
}

bool CWorkplaceFrame::PreCreateWindow(WinRect&, uint32_t&) {
    return true;
}

int CWorkplaceFrame::OnCreate() {
    return 0;
}

void CWorkplaceFrame::RememberNormalRect() {
    // A frame 400 wide that is maximized to 1200 keeps 400 here.
    if (!NotNormal(windowState())) m_normalRect = geometry();
}

void CWorkplaceFrame::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    RememberNormalRect();
}

void CWorkplaceFrame::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    RememberNormalRect();
}
