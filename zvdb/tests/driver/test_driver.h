// The test driver: a database driver library that records the calls it gets
// and answers as the test tells it. A test reaches its state through the
// library's TestDriverGet export.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zvsys/errors.h"

struct TestDriverControl {
    // "Op" or "Op(argument)" per call, in order.
    std::vector<std::string> calls;
    // The code an operation answers (absent: 0).
    std::map<std::string, ZvErrCode> answers;
    // What Release of a table, set, condition or query reports.
    int32_t release_report = 0x5A5A;
    bool get_service_fails = false;
    int32_t live_connections = 0;
    int32_t live_services = 0;
    // The rows a record set of the test walks through: one "v,i4" field.
    std::vector<int32_t> rows = {1, 2, 3};
    // The connection's hints by number (absent: empty).
    std::map<uint32_t, std::string> hints;

    void Reset() { *this = TestDriverControl(); }
    ZvErrCode Answer(const std::string& op) const {
        auto it = answers.find(op);
        return it == answers.end() ? 0 : it->second;
    }
};

using TestDriverGetFn = TestDriverControl* (*)();
