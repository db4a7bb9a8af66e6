// What the desk tests of the core and of the windows share: a manager that
// records its desk changes, desks made from a name and a number (each with
// one entry), and the built-in Russian table while a test lives (made
// before the manager, which loads its names).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/res_string.h"
#include "base/virt_desk.h"
#include "zezize_ru.h"

namespace desktest {

class RecordingManager final : public CVirtDeskManager {
  public:
    RecordingManager() : CVirtDeskManager(LoadResString(6160), LoadResString(6161)) {}
    void OnDeskChanged(int32_t old_index, int32_t new_index) override {
        changes.emplace_back(old_index, new_index);
    }
    std::vector<std::pair<int32_t, int32_t>> changes;
};

inline CVirtDesk Desk(const std::string& name, int32_t number) {
    CVirtDesk desk;
    desk.name = name;
    desk.number = number;
    desk.entries.push_back(ext::ref_ptr<CVirtDeskEntry>(new CVirtDeskEntry("key:" + name)));
    return desk;
}

struct RussianTable {
    RussianTable() { SetResourceModule(&ZezizeRussianTable); }
    ~RussianTable() { SetResourceModule(nullptr); }
};

}  // namespace desktest
