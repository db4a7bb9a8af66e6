/*
 * Shows the journal as a list of bounded length and passes a handed-over command block to the
 * controller.
 */
#include "vordane/launcher_window.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "vordane/launcher_controller.h"

CLauncherWindow::CLauncherWindow(CLauncherController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_journal(new QListWidget(this)) {
    setWindowTitle(QString::fromStdString(controller.WindowName()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_journal);
}

// The oldest lines go first to make room. takeItem gives up the list's ownership, so the item must
// be deleted here.
void CLauncherWindow::AddJournalLine(const QString& line) {
    while (m_journal->count() >= kJournalLines) delete m_journal->takeItem(0);
    m_journal->addItem(line);
    m_journal->setCurrentRow(m_journal->count() - 1);
}

// Acknowledges only after the controller's call has returned.
void CLauncherWindow::TakeHandOver(const LauncherCommandBlock& block, CHandOverAck ack) {
    m_controller.TakeCommandBlock(block);
    ack.Acknowledge();
}
