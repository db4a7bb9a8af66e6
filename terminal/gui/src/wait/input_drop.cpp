/*
 * Swallows user input by filtering the events of the whole application object from construction to
 * destruction. Each event goes to the static Drops, and its true stops the delivery. The
 * application object must exist at both ends of the filter's life.
 */
#include "input_drop.h"

#include <QCoreApplication>
#include <QEvent>

CInputDrop::CInputDrop(Kind kind) : kind_(kind) {
    QCoreApplication::instance()->installEventFilter(this);
}

CInputDrop::~CInputDrop() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool CInputDrop::eventFilter(QObject*, QEvent* e) {
    return Drops(e, kind_);
}

bool CInputDrop::Drops(QEvent* e, Kind kind) {
    switch (e->type()) {
        case QEvent::ShortcutOverride:
            e->accept();  // no shortcut fires for a dropped key
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::ContextMenu:
            // With kKeys the pointer events listed above still reach their widgets.
            return kind == kAllInput;
        default:
            // Paint, timer and posted events pass, so windows go on working while input is
            // dropped.
            return false;
    }
}
