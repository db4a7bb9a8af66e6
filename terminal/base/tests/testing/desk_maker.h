// A desk with its number and its windows' keys, in order, for the tests of
// the desk bookkeeping and of the desks in the layout file.
#pragma once

#include <string>
#include <vector>

#include "base/virt_desk.h"

namespace basetest {

inline CVirtDesk MakeDesk(const std::string& name, int32_t number,
                          const std::vector<std::string>& keys) {
    CVirtDesk desk;
    desk.name = name;
    desk.number = number;
    for (const std::string& k : keys)
        desk.entries.push_back(ext::ref_ptr<CVirtDeskEntry>(new CVirtDeskEntry(k)));
    return desk;
}

}  // namespace basetest
