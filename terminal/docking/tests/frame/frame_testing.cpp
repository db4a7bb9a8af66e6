/*
 * Sends deferred deletions explicitly, since processEvents alone can leave them queued, then
 * handles what remains.
 */
#include "frame_testing.h"

#include <QCoreApplication>
#include <QEvent>

namespace Docking::test {

void ProcessDeletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace Docking::test
