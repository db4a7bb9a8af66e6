/*
 * Runs the Qt event loop in single steps for code that has to wait. WaitPump drops the user's
 * input during its step and WaitPumpAll lets it through; both return at once off the GUI thread,
 * where PumpMessageOrSleep sleeps instead.
 */
#include "gui/busy_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <thread>

#include "input_drop.h"

namespace {

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs what waits, or waits up to 10 ms for an event and runs it.
void OneStep() {
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    // WaitForMoreEvents could block indefinitely in an idle application; the timer's event ends
    // it.
    limit.start(10);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace

void PumpMessageOrSleep(bool exiting) {
    if (exiting || !OnGuiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    OneStep();
}

void WaitPump() {
    if (!OnGuiThread()) return;
    CInputDrop drop(CInputDrop::kAllInput);
    OneStep();
}

void WaitPumpAll() {
    if (!OnGuiThread()) return;
    OneStep();
}

void DropKeysAfterDialog() {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 100) WaitPump();
}
