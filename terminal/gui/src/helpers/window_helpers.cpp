/*
 * Small window services shared by the dialogs: wait cursor, dialog font, placement inside the main
 * frame, event sound and access to controls and combo boxes. Placement depends on the frame given
 * to SetMainFrameWindow; from it UpdateMonitorWorkArea finds the screen and fills
 * g_rcMonitorWorkArea, which PlaceWindowInMainFrame then uses as its bounds. Until a frame is set,
 * both return without effect.
 */
#include "gui/window_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <climits>
#include <cstring>

#include "controls/core/qor_properties.h"
#include "controls/fonts.h"
#include "gui/ansi_text.h"
#include "plat/file.h"

#if defined(ZV_HAVE_CANBERRA)
#include <canberra.h>
#endif

WorkAreaRect g_rcMonitorWorkArea;

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::WaitCursor(bool busy) {
    QApplication::setOverrideCursor(busy ? Qt::BusyCursor : Qt::WaitCursor);
}

// Qt keeps override cursors on a stack. Each constructor pushes one and this pops one, so nested
// objects show their own cursor and then give back the outer one.
WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

bool ApplyDialogWndFont(QWidget* dialog) {
    QorControls::CQorPropertiesContainerBase* sets = QorControls::PropertiesContainer();
    QorControls::CQorProperties* set = sets ? sets->Find("CDialogWnd") : nullptr;
    if (!dialog || !set) return false;
    const QFont font = QorControls::FontFromLogFont(set->font);
    dialog->setFont(font);
    // The font is also set on every descendant, since a child with a font of its own would not
    // take over the parent's.
    for (QWidget* w : dialog->findChildren<QWidget*>()) w->setFont(font);
    return true;
}

namespace {

// QPointer turns null when the frame is destroyed, so later calls see no frame instead of a
// dangling pointer.
QPointer<QWidget> g_mainFrame;

// One score serves both cases, and the lowest wins. An overlapping screen scores minus the shared
// area, so 800 by 600 shared pixels give -480000; a screen apart scores its squared distance,
// which is at least 0. Any overlap therefore beats any gap.
QScreen* NearestScreen(const QRect& frame) {
    QScreen* best = nullptr;
    int64_t best_distance = INT64_MAX;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        if (g.intersects(frame)) {
            const QRect common = g.intersected(frame);
            const int64_t area = int64_t{common.width()} * common.height();
            // The screen holding most of the frame wins.
            if (-area < best_distance) best_distance = -area, best = screen;
            continue;
        }
        // The gap along one axis, 0 when the two ranges meet there. A screen ending at x 1919 and
        // a frame starting at 2000 give 81.
        const int64_t dx = std::max({g.left() - frame.right(), frame.left() - g.right(), 0});
        const int64_t dy = std::max({g.top() - frame.bottom(), frame.top() - g.bottom(), 0});
        const int64_t distance = dx * dx + dy * dy;
        if (distance < best_distance) best_distance = distance, best = screen;
    }
    return best != nullptr ? best : QGuiApplication::primaryScreen();
}

QWidget* FindControl(QWidget* dialog, int id) {
    if (dialog == nullptr) return nullptr;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        bool ok = false;
        // A widget without the property converts to 0 with ok false. Testing ok as well keeps such
        // widgets from matching id 0.
        if (w->property("controlId").toInt(&ok) == id && ok) return w;
    }
    return nullptr;
}

QString ControlText(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    return w->windowTitle();
}

}  // namespace

void SetMainFrameWindow(QWidget* frame) {
    g_mainFrame = frame;
}

QWidget* MainFrameWindow() {
    return g_mainFrame.data();
}

void UpdateMonitorWorkArea() {
    QWidget* frame = g_mainFrame.data();
    if (frame == nullptr) return;
    QScreen* screen = NearestScreen(frame->frameGeometry());
    if (screen == nullptr) return;
    const QRect a = screen->availableGeometry();
    // Right and bottom lie one past the last pixel. QRect's own right() and bottom() would be one
    // less, and the clamps in PlaceWindowInMainFrame subtract the window size from these edges.
    g_rcMonitorWorkArea = {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
}

// fx and fy are shares of the free space in the frame: 0 puts the window at the left or top, 1 at
// the right or bottom. A 400 wide window in a 1000 wide frame at x 100 with fx 0.5 gets (1000 -
// 400) * 0.5 + 100 = 400.
void PlaceWindowInMainFrame(QWidget* window, float fx, float fy) {
    QWidget* frame = g_mainFrame.data();
    if (window == nullptr || frame == nullptr) return;
    const QRect r = window->frameGeometry();
    const int w = r.width(), h = r.height();
    // The frame may have moved to another screen since the last call, so the bounds are taken anew
    // before the clamps.
    UpdateMonitorWorkArea();
    const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
    const float W = static_cast<float>(frame->width()), H = static_cast<float>(frame->height());
    int x = static_cast<int>((W - static_cast<float>(w)) * fx + static_cast<float>(origin.x()));
    int y = static_cast<int>((H - static_cast<float>(h)) * fy + static_cast<float>(origin.y()));
    x = std::max(x, g_rcMonitorWorkArea.left);
    x = std::min(x, g_rcMonitorWorkArea.right - w);
    y = std::max(y, g_rcMonitorWorkArea.top);
    y = std::min(y, g_rcMonitorWorkArea.bottom - h);
    window->move(x, y);
}

void PlayEventSound(int enabled, const std::string& path) {
    if (enabled == 0) return;
    try {
        bool played = false;
        if (!path.empty() && plat::Exists(path)) {
#if defined(ZV_HAVE_CANBERRA)
            // The context is kept for later calls. If it cannot be created it stays null, the beep
            // is used, and the next sound tries again.
            static ca_context* context = nullptr;
            if (context == nullptr && ca_context_create(&context) != CA_SUCCESS) context = nullptr;
            // The sound plays on libcanberra's own thread; a new one does
            // not wait for the last.
            if (context != nullptr)
                played =
                    ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, path.c_str(),
                                    CA_PROP_EVENT_DESCRIPTION, "New deal", nullptr) == CA_SUCCESS;
#endif
        }
        if (!played) QApplication::beep();
    } catch (...) {
        QApplication::beep();
    }
}

bool CreateKeyHelpObject() {
    return false;
}

bool RegisterKeyHelpOcx(const char*) {
    return false;
}

// Returns the characters written with the terminator included, so an empty text gives 1 and 0
// means nothing was written. "abcd" with n = 3 stores "ab" and returns 3.
int GetDlgItemTextBuf(QWidget* dialog, int id, char* buffer, int n) {
    QWidget* control = FindControl(dialog, id);
    if (control == nullptr || buffer == nullptr || n <= 0) return 0;
    const std::string text = ToAnsi(ControlText(control));
    const size_t count = std::min(text.size(), static_cast<size_t>(n - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count + 1);
}

intptr_t GetComboSelData(QComboBox* combo) {
    if (combo == nullptr || combo->currentIndex() < 0) return -1;
    return static_cast<intptr_t>(combo->currentData().toLongLong());
}

std::string& GetComboSelText(std::string& out, QComboBox* combo) {
    out.clear();
    if (combo != nullptr && combo->currentIndex() >= 0) out = ToAnsi(combo->currentText());
    return out;
}

// Without a match the first item is selected, so the result can stand for another value than the
// one asked for. Only a null or empty combo gives -1.
int SelectComboByData(QComboBox* combo, intptr_t value) {
    if (combo == nullptr) return -1;
    int index = 0;
    for (int i = 0; i < combo->count(); ++i) {
        if (static_cast<intptr_t>(combo->itemData(i).toLongLong()) == value) {
            index = i;
            break;
        }
    }
    combo->setCurrentIndex(combo->count() > 0 ? index : -1);
    return combo->currentIndex();
}

int SelectComboByText(QComboBox* combo, const std::string& text) {
    if (combo == nullptr) return -1;
    // Takes the first item that begins with the text, without regard to case, as
    // MatchCaseSensitive is not given.
    int index = combo->findText(FromAnsi(text), Qt::MatchStartsWith);
    if (index < 0) index = 0;
    combo->setCurrentIndex(combo->count() > 0 ? index : -1);
    return combo->currentIndex();
}
