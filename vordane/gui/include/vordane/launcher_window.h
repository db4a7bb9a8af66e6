// The launcher's window and the seam through which it takes a block handed
// over by a second launcher. IHandOverTaker is what the main window
// implements: on the GUI thread it gets the block and an acknowledgement to
// fire once the block is taken (the second launcher ends when it comes).
// CLauncherWindow is the plain window the launcher shows under its window
// name until the main dialog takes its place; it takes a block into the
// controller and acknowledges at once, and shows the event journal in a
// list (the last kJournalLines lines, the newest selected).
#pragma once

#include <QString>
#include <QWidget>

#include "vordane/hand_over.h"

class CLauncherController;
class QListWidget;

class IHandOverTaker {
  public:
    virtual void TakeHandOver(const LauncherCommandBlock& block, CHandOverAck ack) = 0;

  protected:
    ~IHandOverTaker() = default;
};

class CLauncherWindow : public QWidget, public IHandOverTaker {
    Q_OBJECT
  public:
    explicit CLauncherWindow(CLauncherController& controller, QWidget* parent = nullptr);
    void TakeHandOver(const LauncherCommandBlock& block, CHandOverAck ack) override;

    static constexpr int kJournalLines = 5000;
    void AddJournalLine(const QString& line);
    QListWidget* JournalList() const { return m_journal; }

  private:
    CLauncherController& m_controller;
    QListWidget* m_journal = nullptr;
};
