// The library as a program loads it: its module registration and its version.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "zvreplclient/repl.h"
#include "zvsys/mqstat.h"
#include "zvsys/msg.h"

namespace {

TEST(ReplFrame, SecondCopyWarnsAndBothWork) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zvrepl-copy-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path copy = dir / "libZvReplClient64_copy.so";
    fs::copy_file(ZV_REPL_LIBRARY, copy, fs::copy_options::overwrite_existing);

    testing::internal::CaptureStderr();
    void* second = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(second, nullptr) << dlerror();
    EXPECT_EQ(err, "ZvReplClient: Module has already been loaded\n");

    using Create = ZvErrCode (*)(ZvReplDatastream*);
    using Free = ZvErrCode (*)(ZvReplDatastream);
    auto create2 = reinterpret_cast<Create>(dlsym(second, "ZvReplCreateDatastream"));
    auto free2 = reinterpret_cast<Free>(dlsym(second, "ZvReplFreeDatastream"));
    ASSERT_TRUE(create2 && free2);
    ZvReplDatastream a = nullptr, b = nullptr;
    EXPECT_EQ(ZvReplCreateDatastream(&a), 0u);
    EXPECT_EQ(create2(&b), 0u);
    uint32_t state = 9;
    EXPECT_EQ(ZvReplGetDatastreamState(a, &state), 0u);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(free2(b), 0u);
    EXPECT_EQ(ZvReplFreeDatastream(a), 0u);
    // The copy stays loaded: its process-lifetime tables (the live handles,
    // the stream registry) are never freed, by design, and unloading it would
    // leave the leak checker holding objects whose only pointers went with it.
    fs::remove_all(dir);
}

TEST(ReplFrame, VersionIsAnnounced) {
    CZvMsgPtr request;
    ZvMsgCreateMessage(request.Put());
    ZvMsgSetCategory(request, "Zv_MQ_STAT");
    ZvMsgSetBodyStr(request, "GET STATS BinaryModule");
    CZvMsgPtr reply;
    ASSERT_EQ(ZvMQStatInternalCreateReply(request, reply.Put()), 0u);
    const void* body = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(reply, &body, &size);
    const std::string table(static_cast<const char*>(body), size);
    // The module that names this library carries its version.
    std::istringstream lines(table);
    std::string line, module;
    while (std::getline(lines, line))
        if (line.find("libZvReplClient64.so") != std::string::npos)
            module = line.substr(0, line.find("; Name"));
    ASSERT_FALSE(module.empty()) << table;
    EXPECT_NE(table.find(module + "; Version; "), std::string::npos) << table;
    const size_t at = table.find(module + "; Version; ");
    EXPECT_NE(table.substr(at, table.find('\n', at) - at).find("1.202.0"), std::string::npos)
        << table;
}

}  // namespace
