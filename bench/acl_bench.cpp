// Access control lists: rights checks per second on 10,000 users with 20
// rights each from 50 roles (hits, misses, unknown users), beside the same
// lookups in an unordered_map of unordered_sets, the floor of two hashed
// lookups; the compile, and block save and load in MB/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zvsys/composer.h"
#include "zvsysext/acl.h"

namespace {

// Builds one generated access list and times lookups in it, its compilation, and its trip to a
// block and back. MakeAdm fills the administrative model; Fixture compiles it, copies the compiled
// rights into standard containers and draws the queries. The benchmarks share that one Fixture,
// built on first use ahead of the timed loops, so both lookup benchmarks answer the same queries
// over the same grants.
constexpr int kUsers = 10000;
constexpr int kRoles = 50;
constexpr int kRightsPerRole = 20;
constexpr int kRights = 400;

// Each user has one role; each role grants 20 rights.
ZvACLAdm* MakeAdm() {
    ZvACLAdm* adm = nullptr;
    ZvACLAdmCreate(&adm);
    // A fixed seed gives the same grants on every run, which keeps figures comparable.
    std::mt19937 rng(7);
    for (int r = 0; r < kRoles; ++r) {
        const std::string role = "role" + std::to_string(r);
        ZvACLAdmAddRole(adm, role.c_str());
        // Rights are drawn with replacement, so a role may draw one twice and hold fewer than 20
        // distinct rights.
        for (int k = 0; k < kRightsPerRole; ++k)
            ZvACLAdmRoleGrantRight(adm, role.c_str(),
                                   ("right" + std::to_string(rng() % kRights)).c_str());
    }
    for (int u = 0; u < kUsers; ++u) {
        const std::string user = "user" + std::to_string(u);
        ZvACLAdmAddUser(adm, user.c_str());
        // The remainder spreads users evenly: role0 gets user0, user50, user100 and so on, 200
        // users per role.
        ZvACLAdmUserAddRole(adm, user.c_str(), ("role" + std::to_string(u % kRoles)).c_str());
    }
    return adm;
}

struct Fixture {
    ZvACLAdm* adm = MakeAdm();
    NS_ZvACL::ZvACL* acl = nullptr;
    std::unordered_map<std::string, std::unordered_set<std::string>> floor;
    // Queries: a third hits, a third misses, a third names unknown users.
    std::vector<std::pair<std::string, std::string>> queries;

    Fixture() {
        ZvACLCreateFromAdm(adm, &acl);
        // A lambda without captures converts to a plain callback pointer, so the map has to come
        // in through `data`.
        auto collect = [](const char* user, const char* right, void* data) -> ZvErrCode {
            (*static_cast<decltype(floor)*>(data))[user].insert(right);
            return 0;
        };
        // Must run before the queries are drawn, because the hits are picked out of `floor`.
        ZvACLEnumRights(acl, nullptr, nullptr, collect, &floor);
        std::mt19937 rng(11);
        for (int i = 0; i < 3000; ++i) {
            const int u = rng() % kUsers;
            std::string user = "user" + std::to_string(u);
            std::string right = "right" + std::to_string(rng() % kRights);
            // For i = 0, 3, 6... the right is one the user holds. This needs a non-empty set: for
            // a user without rights, operator[] would insert an empty one and begin() could not be
            // dereferenced.
            if (i % 3 == 0) right = *floor[user].begin();
            // For i = 2, 5, 8... the name matches no user added by MakeAdm. The remaining third
            // keeps its random right; a role holds at most 20 of 400, so about one in twenty of
            // these still hits.
            if (i % 3 == 2) user = "nobody" + std::to_string(u);
            queries.emplace_back(user, right);
        }
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void BM_ZvACLCheckRight(benchmark::State& state) {
    Fixture& f = TheFixture();
    size_t i = 0;
    uint32_t granted = 0;
    for (auto _ : state) {
        const auto& q = f.queries[i++ % f.queries.size()];
        ZvACLCheckRight(f.acl, q.first.c_str(), q.second.c_str(), &granted);
        benchmark::DoNotOptimize(granted);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZvACLCheckRight);

void BM_UnorderedMapOfSets(benchmark::State& state) {
    Fixture& f = TheFixture();
    size_t i = 0;
    for (auto _ : state) {
        const auto& q = f.queries[i++ % f.queries.size()];
        // The same inputs as the check: texts, measured from their zero.
        const std::string_view user(q.first.c_str()), right(q.second.c_str());
        // Building the two key strings is part of the measured time. An unknown user stops at the
        // first lookup.
        const auto it = f.floor.find(std::string(user));
        bool granted = it != f.floor.end() && it->second.count(std::string(right)) != 0;
        benchmark::DoNotOptimize(granted);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapOfSets);

void BM_Compile(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        NS_ZvACL::ZvACL* acl = nullptr;
        ZvACLCreateFromAdm(f.adm, &acl);
        // Freed inside the loop, so the figure covers compiling and releasing a list.
        ZvACLFree(acl);
    }
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond);

std::string SavedBlock(NS_ZvACL::ZvACL* acl) {
    IZvSysComposer* c = nullptr;
    ZvSysCreateBinaryComposer(&c);
    ZvACLSaveToBlock(acl, c);
    void* data = nullptr;
    uint64_t size = 0;
    ZvSysComposeGetBuffer(c, &data);
    ZvSysComposeGetSize(c, &size);
    // Copied out before the composer is freed, so the returned block does not depend on the
    // composer's lifetime.
    std::string block(static_cast<char*>(data), size);
    ZvSysFreeComposer(c);
    return block;
}

// Bytes: the block's uncompressed body, as a reader would count the list.
void BM_SaveToBlock(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::string block = SavedBlock(f.acl);
    uint32_t body = 0;
    // Reads four bytes at offset 16 in the machine's own byte order; memcpy avoids an unaligned
    // read.
    std::memcpy(&body, block.data() + 16, 4);
    for (auto _ : state) benchmark::DoNotOptimize(SavedBlock(f.acl));
    state.SetBytesProcessed(int64_t(state.iterations()) * body);
}
BENCHMARK(BM_SaveToBlock)->Unit(benchmark::kMillisecond);

void BM_CreateFromBlock(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::string block = SavedBlock(f.acl);
    uint32_t body = 0;
    std::memcpy(&body, block.data() + 16, 4);
    IZvSysParser* p = nullptr;
    ZvSysCreateBinaryParser(&p);
    for (auto _ : state) {
        // The one parser is set up again on the same block before each load.
        ZvSysInitParser(p, block.data(), block.size());
        NS_ZvACL::ZvACL* acl = nullptr;
        ZvACLCreateFromBlock(&acl, p);
        ZvACLFree(acl);
    }
    ZvSysFreeParser(p);
    state.SetBytesProcessed(int64_t(state.iterations()) * body);
}
BENCHMARK(BM_CreateFromBlock)->Unit(benchmark::kMillisecond);

}  // namespace
