// The main frame's small helpers: its workplace forwarders, the file test
// of the log packing and the time parts of a deal moment.
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "base/settings_frame.h"
#include "base/workplace_doc.h"
#include "ext/records/time_value.h"
#include "plat/file.h"

void FrameSetEntry(CWorkplaceDoc& doc, const std::string& name,
                   std::unique_ptr<CSerialObject> object) {
    doc.SetEntry(name, std::move(object));
}

void FrameRemoveEntriesByPrefix(CWorkplaceDoc& doc, std::string_view prefix) {
    doc.RemoveEntriesByPrefix(prefix);
}

bool FileExists(const std::string& path) {
    // The path itself is looked at: a link counts even when its target is gone.
    plat::FileInfo info;
    std::error_code ec;
    return plat::StatPath(path, info, false, ec);
}

DealTimeParts LocalTimeParts(int64_t time_value) {
    const time_t t = static_cast<time_t>(time_value);
    struct tm local;
    if (static_cast<int64_t>(t) != time_value || ::localtime_r(&t, &local) == nullptr) return {};
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

DealTimeParts LocalTimeParts(const ZvTIME& moment) {
    try {
        return LocalTimeParts(ext::TimeValueOf(moment));
    } catch (const std::invalid_argument&) {
        return {};
    }
}
