// The expression machine beside Lua 5.4 (when liblua5.4-dev is installed):
// evaluations per second of one filter on an in-memory record, and of the
// same filter over two variables set before each run. Lua runs a
// precompiled chunk; for the record form it calls a C function
// field(rec, name) that reads the same record through ZvRecordGetFieldEx.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "zvsys/record.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"
#include "zvsysext/vm.h"

#ifdef ZV_BENCH_HAVE_LUA
#include <lua.hpp>
#endif

namespace {

// A record over a row with status (i4) = 1 and amount (f) = 12.5.
struct Fixture {
    NS_ZvSysScheme::ZvDBTableScheme* table = IntCreateTableScheme("t", ZV_SCHEME_ITEM_TABLE);
    ZvDBRecord* record = nullptr;
    Fixture() {
        IntAddTextCbk("t", "field", "status,i4", table);
        IntAddTextCbk("t", "field", "amount,f", table);
        ZvRecordCreateInMemory(&record, table);
        const int32_t status = 1;
        const double amount = 12.5;
        ZvRecordSetField(record, "status", &status, sizeof status);
        ZvRecordSetField(record, "amount", &amount, sizeof amount);
    }
    ~Fixture() {
        ZvRecordFree(record);
        ZvSchemeFreeTableScheme(table);
    }
};

void VmRecord(benchmark::State& state) {
    Fixture f;
    ZvVMProgram* program = nullptr;
    ZvVMCreateFromSource(&program, "(and (= (field rec status) 1) (> (field rec amount) 0))");
    NS_ZvVM::ZvVMEnvironment* env = nullptr;
    ZvVMCreateEnvironment(&env);
    ZvVMEnvironmentSetVarREC(env, "rec", f.record);
    for (auto _ : state) {
        ZvVMVariant* result = nullptr;
        if (ZvVMExecute(program, env, &result) != 0 || result->u32 != 1) state.SkipWithError("run");
        ZvVMVariantFree(result);
    }
    ZvVMFree(program);
    ZvVMFreeEnvironment(env);
}
BENCHMARK(VmRecord);

void VmVariables(benchmark::State& state) {
    ZvVMProgram* program = nullptr;
    ZvVMCreateFromSource(&program, "(and (= status 1) (> amount 0))");
    NS_ZvVM::ZvVMEnvironment* env = nullptr;
    ZvVMCreateEnvironment(&env);
    for (auto _ : state) {
        ZvVMEnvironmentSetVarINT32(env, "status", 1);
        ZvVMEnvironmentSetVarDOUBLE(env, "amount", 12.5);
        ZvVMVariant* result = nullptr;
        if (ZvVMExecute(program, env, &result) != 0 || result->u32 != 1) state.SkipWithError("run");
        ZvVMVariantFree(result);
    }
    ZvVMFree(program);
    ZvVMFreeEnvironment(env);
}
BENCHMARK(VmVariables);

#ifdef ZV_BENCH_HAVE_LUA

// field(rec, name): the field's value read with ZvRecordGetFieldEx; four
// bytes are an integer, eight a double.
int LuaField(lua_State* L) {
    auto* record = static_cast<ZvDBRecord*>(lua_touserdata(L, 1));
    const char* name = lua_tostring(L, 2);
    unsigned char buffer[8];
    uint64_t size = sizeof buffer;
    int is_null = 0;
    if (ZvRecordGetFieldEx(record, name, buffer, &size, &is_null) != 0 || is_null) {
        lua_pushnil(L);
    } else if (size == 4) {
        int32_t v;
        std::memcpy(&v, buffer, 4);
        lua_pushinteger(L, v);
    } else {
        double v;
        std::memcpy(&v, buffer, 8);
        lua_pushnumber(L, v);
    }
    return 1;
}

void LuaRun(benchmark::State& state, const char* chunk, ZvDBRecord* record) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "field", LuaField);
    if (luaL_loadstring(L, chunk) != LUA_OK) {
        state.SkipWithError("load");
        lua_close(L);
        return;
    }
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    if (record) {
        lua_pushlightuserdata(L, record);
        lua_setglobal(L, "rec");
    }
    for (auto _ : state) {
        if (!record) {
            lua_pushinteger(L, 1);
            lua_setglobal(L, "status");
            lua_pushnumber(L, 12.5);
            lua_setglobal(L, "amount");
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK || !lua_toboolean(L, -1)) state.SkipWithError("run");
        lua_pop(L, 1);
    }
    lua_close(L);
}

void LuaRecord(benchmark::State& state) {
    Fixture f;
    LuaRun(state, "return field(rec, 'status') == 1 and field(rec, 'amount') > 0", f.record);
}
BENCHMARK(LuaRecord);

void LuaVariables(benchmark::State& state) {
    LuaRun(state, "return status == 1 and amount > 0", nullptr);
}
BENCHMARK(LuaVariables);

#endif

}  // namespace
