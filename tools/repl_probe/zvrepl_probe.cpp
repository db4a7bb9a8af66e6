// zvrepl_probe: one replication stream with the callback storage, as a
// terminal opens it, printed line by line.
//   zvrepl_probe [options] <connect string> <service> <flags> [scheme URL] [seconds]
// Prints "notif <code> 0x<value>" (and " <redirect>" when the notification
// carries one) per notification and "row <table> <id> <rev>" per row. With
// flag 0x100 it requests the data itself once the scheme is set. Exits 0
// after ONLINE, CLOSE_ON_COMPLETE or its seconds (default 10), 1 after a
// notification that ends in the stream's error state, 2 after
// CLOSED_BY_SERVER. Options:
//   --filter <table>=<text>  a filter of the table (index) as a terminal
//                            sets it; repeatable
//   --revs <r0,r1,...>       the revisions the stream resumes from (with
//                            flag 0x100 given to its own request)
//   --fields                 each row line goes on with " <name>=<value>"
//                            for every field (the value as text, "null";
//                            texts turned from CP1251 into UTF-8)
//   --stay                   ONLINE does not end the probe: it prints the
//                            changes that follow until its seconds pass
//   --follow                 a notification that ends the stream (CLOSED_BY_
//                            SERVER, ERROR, TIMEOUT, REQUEST_FAILED) reopens
//                            it, from the revisions after the rows seen:
//                            at the redirect address when the CLOSE named
//                            one, and back at the service after ONLINE
//                            there; it prints "reopen <address>" each time
//   --log <file>             the library's log lines go to the file (else
//                            its warnings and errors to standard error)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plat/text.h"
#include "tool_log.h"
#include "zvreplclient/repl.h"
#include "zvsys/convert.h"
#include "zvsys/msg.h"
#include "zvsys/scheme_url.h"

namespace {

struct Probe {
    ZvReplDatastream stream = nullptr;
    uint32_t flags = 0;
    bool fields = false;
    bool stay = false;
    std::vector<int64_t> revisions;  // --revs
    int exit_code = -1;              // set when the probe is done
    bool follow = false;
    std::string service;               // the name it opens
    bool on_snapshot = false;          // opened at a redirect address
    std::string reopen;                // where to reopen next (empty: nowhere)
    std::map<uint64_t, int64_t> next;  // table -> the revision after the last row seen
    bool other_life = false;           // the life changed since --revs was given
    // What the latest open asked from; each stays alive (the stream may
    // read it until it closes).
    std::vector<std::vector<int64_t>> asked;
};

// What a reopen asks for: --revs overlaid by the revisions seen.
std::vector<int64_t> NextRevisions(const Probe& p) {
    std::vector<int64_t> out = p.other_life ? std::vector<int64_t>{} : p.revisions;
    for (const auto& [table, rev] : p.next) {
        if (out.size() <= table) out.resize(table + 1, 0);
        out[table] = std::max(out[table], rev);
    }
    return out;
}

// " <name>=<value>" for every field of the row.
std::string FieldsText(ZvDBRecord* record) {
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    if (ZvRecordGetSchemeFromRecord(record, &table) != 0 || table == nullptr) return " ?";
    std::string out;
    uint32_t count = 0;
    ZvSchemeGetFieldCount(table, &count);
    std::vector<unsigned char> value(8192);
    std::vector<char> text(8192);
    for (uint32_t f = 0; f < count; ++f) {
        ZvFieldInfo info;
        uint32_t n = 0;
        int32_t m = 0;
        char letter = 0;
        ZvSchemeGetFieldInfoByIndex(table, f, &info);
        ZvSchemeGetTypeSizeInfo(table, f, &n, &m, &letter);
        uint64_t size = value.size();
        int is_null = 0;
        uint64_t text_size = text.size();
        const char type[2] = {letter, 0};
        std::string shown = "?";
        if (ZvRecordGetFieldByIndexEx(record, f, value.data(), &size, &is_null) == 0) {
            if (is_null)
                shown = "null";
            else if (ZvTypeToStr(text.data(), &text_size, type, n, m, value.data(), size, 0) == 0)
                // Texts are CP1251 in the rows; the probe prints UTF-8.
                shown = letter == 'c' ? plat::Cp1251ToUtf8(text.data()) : std::string(text.data());
        }
        out += std::string(" ") + info.name + "=" + shown;
    }
    ZvSchemeFreeTableScheme(table);
    return out;
}

void OnStream(ZvDBRecord* record, uint64_t index, ZvMsg* msg, void* user, uint64_t size) {
    auto* probe = static_cast<Probe*>(user);
    if (msg == nullptr) {
        int64_t id = 0, rev = 0;
        ZvRecordGetFieldByIndexINT64(record, 0, &id);
        ZvRecordGetFieldByIndexINT64(record, 1, &rev);
        probe->next[index] = std::max(probe->next[index], rev + 1);
        std::printf("row %llu %lld %lld%s\n", static_cast<unsigned long long>(index),
                    static_cast<long long>(id), static_cast<long long>(rev),
                    probe->fields ? FieldsText(record).c_str() : "");
        return;
    }
    uint32_t code = 0;
    ZvMsgGetType(msg, &code);
    uint32_t value = 0;
    const void* body = nullptr;
    uint64_t body_size = 0;
    if (ZvMsgGetBody(msg, &body, &body_size) == 0 && body_size == 4 && size == 4)
        std::memcpy(&value, body, 4);
    const void* redirect = nullptr;
    uint64_t redirect_size = 0;
    std::string text;
    if (ZvMsgGetBinaryField(msg, "Zv_Redirect_Address", &redirect, &redirect_size) == 0 && redirect)
        text = " " + std::string(static_cast<const char*>(redirect),
                                 strnlen(static_cast<const char*>(redirect), redirect_size));
    std::printf("notif %u 0x%X%s\n", code, value, text.c_str());
    std::fflush(stdout);
    switch (code) {
        case ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET:
            if (probe->flags & ZvREPL_OPEN_NO_AUTO_REQUEST) {
                const std::vector<int64_t>& from =
                    probe->asked.empty() ? probe->revisions : probe->asked.back();
                ZvReplRequestDatastream(probe->stream, from.empty() ? nullptr : from.data(),
                                        static_cast<uint32_t>(from.size()));
            }
            break;
        case ZvREPL_CLIENT_NOTIF_ONLINE:
            if (probe->follow && probe->on_snapshot)
                probe->reopen = probe->service;
            else if (!probe->stay)
                probe->exit_code = 0;
            break;
        case ZvREPL_CLIENT_NOTIF_LIFE_NUM_CHANGED:
            // The revisions seen are another life's (the stream may still
            // read the ones it was opened with: they stay as they are).
            probe->next.clear();
            probe->other_life = true;
            // A reopen asked from another life's revisions: the stream reads
            // them when it requests, so they go back to 0 where they are.
            if (!probe->asked.empty())
                std::fill(probe->asked.back().begin(), probe->asked.back().end(), 0);
            break;
        case ZvREPL_CLIENT_NOTIF_CLOSE_ON_COMPLETE:
            probe->exit_code = 0;
            break;
        case ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER:
            if (probe->follow)
                probe->reopen = text.empty() ? probe->service : text.substr(1);
            else
                probe->exit_code = 2;
            break;
        case ZvREPL_CLIENT_NOTIF_ERROR:
        case ZvREPL_CLIENT_NOTIF_TIMEOUT:
        case ZvREPL_CLIENT_NOTIF_REQUEST_FAILED:
            if (probe->follow)
                probe->reopen = probe->service;
            else
                probe->exit_code = 1;
            break;
        case ZvREPL_CLIENT_NOTIF_OPEN_FAILED:
        case ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED:
            probe->exit_code = 1;
            break;
        default:
            break;
    }
}

// "1,2,3" as numbers; false for anything else.
bool ParseRevisions(const std::string& text, std::vector<int64_t>* out) {
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        char* end = nullptr;
        const long long v = std::strtoll(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0') return false;
        out->push_back(v);
        at = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    Probe probe;
    std::vector<uint64_t> filter_tables;
    std::vector<std::string> filter_texts;
    std::vector<int64_t>& revisions = probe.revisions;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const std::string option = argv[first];
        if (option == "--fields" || option == "--stay" || option == "--follow") {
            (option == "--fields" ? probe.fields
             : option == "--stay" ? probe.stay
                                  : probe.follow) = true;
            continue;
        }
        const std::string value = first + 1 < argc ? argv[++first] : "";
        const size_t eq = value.find('=');
        char* end = nullptr;
        if (option == "--filter" && eq != std::string::npos && eq > 0 &&
            (std::strtoull(value.c_str(), &end, 10), end == value.c_str() + eq)) {
            filter_tables.push_back(std::strtoull(value.c_str(), nullptr, 10));
            filter_texts.push_back(value.substr(eq + 1));
        } else if (option == "--revs" && revisions.empty() && ParseRevisions(value, &revisions)) {
        } else {
            std::fprintf(stderr, "zvrepl_probe: bad option %s %s\n", option.c_str(), value.c_str());
            return 3;
        }
    }
    argv += first - 1;
    argc -= first - 1;
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: zvrepl_probe [--filter <table>=<text>]... [--revs <r0,r1,...>] "
                     "[--fields] [--stay] [--follow] [--log <file>] <connect string> <service> "
                     "<flags> [scheme URL] "
                     "[seconds]\n");
        return 3;
    }
    probe.flags = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    const std::string url = argc > 4 ? argv[4] : "";
    const int seconds = argc > 5 ? std::atoi(argv[5]) : 10;
    if (ZvErrCode rc = ZvReplStartup()) {
        std::fprintf(stderr, "zvrepl_probe: start failed: %s\n", ZvErrGetDescrStr(rc));
        return 3;
    }
    ZvMQConnHandle conn = nullptr;
    ZvMQCreateConnection(&conn);
    if (ZvErrCode rc = ZvMQConnectEx2(conn, argv[1], nullptr)) {
        std::fprintf(stderr, "zvrepl_probe: connect failed: %s\n", ZvErrGetDescrStr(rc));
        ZvReplCleanup();
        return 3;
    }
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    if (!url.empty() && url != "-") {
        if (ZvErrCode rc = ZvSchemeCreateSchemeFromUrl(&scheme, url.c_str(), conn, 5000, nullptr)) {
            std::fprintf(stderr, "zvrepl_probe: scheme '%s': %s\n", url.c_str(),
                         ZvErrGetDescrStr(rc));
            ZvReplCleanup();
            return 3;
        }
    }
    probe.service = argv[2];
    std::vector<const char*> texts;
    for (const std::string& t : filter_texts) texts.push_back(t.c_str());
    // A reopen keeps the stream (its life number and storage), as a
    // terminal's stream does.
    auto open = [&](const std::string& address, const std::vector<int64_t>& revisions) {
        ZvErrCode rc = 0;
        if (probe.stream) {
            // The scheme with the life number the server announced, so
            // that the same life changes nothing.
            NS_ZvSysScheme::ZvDBScheme* server = nullptr;
            int32_t life = -1;
            if (scheme != nullptr && ZvReplGetDatastreamSrvScheme(probe.stream, &server) == 0 &&
                server != nullptr && ZvSchemeGetLifeNum(server, &life) == 0 && life > 0) {
                NS_ZvSysScheme::ZvDBScheme* copy = nullptr;
                if (ZvSchemeCopySchemeWithNewLifeNum(scheme, &copy, life) == 0 && copy) {
                    ZvSchemeFreeScheme(scheme);
                    scheme = copy;
                }
            }
            if (server) ZvSchemeFreeScheme(server);
            ZvReplCloseDatastream(probe.stream);
        } else {
            ZvReplCreateDatastream(&probe.stream);
            if (!texts.empty())
                rc = ZvReplSetFilter(probe.stream, static_cast<uint32_t>(texts.size()),
                                     filter_tables.data(), texts.data());
        }
        if (rc == 0)
            rc =
                ZvReplOpenDatastream(probe.stream, conn, address.c_str(), probe.flags, OnStream,
                                     &probe, scheme, revisions.empty() ? nullptr : revisions.data(),
                                     static_cast<uint32_t>(revisions.size()));
        if (rc != 0) {
            std::fprintf(stderr, "zvrepl_probe: open failed: %s\n", ZvErrGetDescrStr(rc));
            probe.exit_code = 3;
        }
    };
    open(probe.service, probe.revisions);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (probe.exit_code < 0 && std::chrono::steady_clock::now() < until) {
        if (!probe.reopen.empty()) {
            const std::string address = probe.reopen;
            probe.reopen.clear();
            probe.on_snapshot = address != probe.service;
            probe.asked.push_back(NextRevisions(probe));
            std::printf("reopen %s\n", address.c_str());
            open(address, probe.asked.back());
        }
        ZvMsg* msg = nullptr;
        ZvMQGetMsg(conn, &msg, 100);
        ZvReplProcessMessage(conn, msg);
        if (msg) ZvMsgFreeMessage(msg);
        std::fflush(stdout);
    }
    std::fflush(stdout);
    ZvReplFreeDatastream(probe.stream);
    ZvSchemeFreeScheme(scheme);
    ZvMQFreeConnection(conn);
    ZvReplCleanup();
    return probe.exit_code < 0 ? 0 : probe.exit_code;
}
