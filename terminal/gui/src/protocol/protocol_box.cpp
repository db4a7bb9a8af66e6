/*
 * Puts up a Windows-style message box with Qt. The MB_ bits of the type choose its buttons, icon
 * and default button, and the button clicked goes back as a Windows result such as IDOK. Show
 * drops queued keys before the box opens and after it closes, so typing meant for another window
 * does not answer it or carry over from it. InstallProtocolBox registers the one instance held
 * here, and CanShowHere tells whether the calling thread may show a box at all.
 */
#include "gui/protocol_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <thread>
#include <vector>

#include "gui/ansi_text.h"
#include "wait/input_drop.h"

namespace {

// Escape and the close box do nothing on a box without a way out.
class NoEscape : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) {
            e->ignore();
            return true;
        }
        // Returning true swallows the event. Qt sends ShortcutOverride ahead of the KeyPress, so
        // Escape is caught in both; other keys pass through.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)
            return static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
        return false;
    }
};

struct Buttons {
    std::vector<QMessageBox::StandardButton> order;  // as Windows places them
    QMessageBox::StandardButton escape;              // NoButton: none
};

Buttons ButtonsOf(uint32_t type) {
    using B = QMessageBox;
    // The masked bits are one number, not separate flags, so they are compared whole. Types
    // without Cancel, other than plain OK, get no escape button: the user has to pick an answer.
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{B::Ok, B::Cancel}, B::Cancel};
        case MB_ABORTRETRYIGNORE:
            return {{B::Abort, B::Retry, B::Ignore}, B::NoButton};
        case MB_YESNOCANCEL:
            return {{B::Yes, B::No, B::Cancel}, B::Cancel};
        case MB_YESNO:
            return {{B::Yes, B::No}, B::NoButton};
        case MB_RETRYCANCEL:
            return {{B::Retry, B::Cancel}, B::Cancel};
        default:
            return {{B::Ok}, B::Ok};
    }
}

QMessageBox::Icon IconOf(uint32_t type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONASTERISK:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

int ResultOf(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Abort:
            return IDABORT;
        case QMessageBox::Retry:
            return IDRETRY;
        case QMessageBox::Ignore:
            return IDIGNORE;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return 0;
    }
}

CProtocolBox g_box;

}  // namespace

void DropQueuedKeys() {
    // The pause lets keys still on their way arrive before they are discarded. Timers and other
    // pending events run here too, so callers can be re-entered.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CInputDrop drop(CInputDrop::kKeys);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CProtocolBox::CanShowHere() const {
    // Widgets need a full QApplication and may be touched only on its thread; a bare
    // QCoreApplication does not qualify.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && qobject_cast<const QApplication*>(app) &&
           QThread::currentThread() == app->thread();
}

int CProtocolBox::Show(const std::string& text, uint32_t type) {
    DropQueuedKeys();
    const Buttons buttons = ButtonsOf(type);
    QMessageBox box(IconOf(type), QGuiApplication::applicationDisplayName(), FromAnsi(text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    // Texts from the exchange (reply texts) are shown as they came, never
    // read as markup.
    box.setTextFormat(Qt::PlainText);
    std::vector<QAbstractButton*> made;
    for (const QMessageBox::StandardButton b : buttons.order) made.push_back(box.addButton(b));
    const size_t preferred = (type & MB_DEFMASK) == MB_DEFBUTTON3   ? 2
                             : (type & MB_DEFMASK) == MB_DEFBUTTON2 ? 1
                                                                    : 0;
    // A default beyond the buttons made falls back to the first: MB_DEFBUTTON2 on a box with OK
    // alone gives 1, which is not below 1, so OK is used.
    box.setDefaultButton(buttons.order[preferred < made.size() ? preferred : 0]);
    NoEscape no_escape;
    if (buttons.escape != QMessageBox::NoButton)
        box.setEscapeButton(buttons.escape);
    else
        box.installEventFilter(&no_escape);
    box.exec();
    const int result = ResultOf(box.standardButton(box.clickedButton()));
    DropQueuedKeys();
    return result;
}

void InstallProtocolBox() {
    SetProtocolBoxUi(&g_box);
}
