// A protocol box interface for tests: records every text and type it is
// asked to show and answers `answer`; `here` says whether a box may be
// shown on the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/protocol.h"

namespace basetest {

class FakeBox : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return here; }
    int Show(const std::string& text, uint32_t type) override {
        shown.push_back(text);
        types.push_back(type);
        return answer;
    }
    bool here = true;
    int answer = IDOK;
    std::vector<std::string> shown;
    std::vector<uint32_t> types;
};

}  // namespace basetest
