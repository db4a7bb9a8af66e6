// The documents' wait for their streams to close at their end: the GUI
// thread's messages are served (the settings' pump, else 10 ms sleeps)
// until `closed` answers true or the settings' close wait has passed,
// which writes one warning naming `who`. Called with no lock held that the
// connection's thread may need.
#pragma once

#include <functional>

struct CTradeAppSettings;

bool WaitStreamsClosed(const CTradeAppSettings* settings, const std::function<bool()>& closed,
                       const char* who);
