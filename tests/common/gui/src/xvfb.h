// An Xvfb server of the test program's own: started on a free display that
// it reports through -displayfd, ended with SIGTERM (so it removes its lock
// file and socket) when the object goes.
#pragma once

#include <string>

#include "zvtest/child_process.h"

namespace zvtest::gui {

class Xvfb {
  public:
    Xvfb() = default;
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Starts the server; false (with `error` set) when it could not start or
    // named no display within 30 s.
    bool Start(std::string* error);
    // ":<n>", for DISPLAY.
    const std::string& Display() const { return display_; }

  private:
    ChildProcess server_;
    std::string display_;
};

}  // namespace zvtest::gui
