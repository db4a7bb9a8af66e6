// Busy waits of the GUI thread: one step each, called in a loop while the
// GUI thread waits for something (a stream, a thread, a transaction's
// reply) and the windows keep painting.
//
//   PumpMessageOrSleep  one step of the event loop, or 10 ms; only the 10 ms
//                       sleep while the application is exiting
//   WaitPump            the same while the mouse, the wheel and the keyboard
//                       (and the non-client area) are dropped: the wait
//                       callback of the transaction senders. An override
//                       cursor (the wait cursor) stays as it is.
//   WaitPumpAll         the step without dropping input
//
// A step runs what is waiting, or waits at most 10 ms for something to
// arrive and runs it. WaitPump and WaitPumpAll do nothing off the GUI
// thread; PumpMessageOrSleep only sleeps there.
#pragma once

void PumpMessageOrSleep(bool exiting);
void WaitPump();
void WaitPumpAll();

// After a modal dialog closed with OK or Cancel: WaitPump for 100 ms, so
// that the key that closed it does not reach the window below.
void DropKeysAfterDialog();
