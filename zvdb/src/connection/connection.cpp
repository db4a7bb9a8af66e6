// Start and stop, driver binding and connections.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "servicedriver/service_driver.h"
#include "zvdb/zvdb.h"
#include "zvsys/export_guard.h"
#include "zvsys/log.h"
#include "zvsys/log_mask.h"
#include "zvsys/start_count.h"
#include "zvsys/trace.h"

namespace {

// The limits of the names this library builds on; longer ones are refused,
// never cut.
constexpr size_t kMaxDriverName = 259;
// Counts the prefix as well: "zvdb:" takes 5 characters, which leaves 245 for the name passed by
// the caller.
constexpr size_t kMaxSectionName = 250;
constexpr const char kSectionPrefix[] = "zvdb:";

// The cast goes through ZvDBService because that is the type the driver's untyped pointer is taken
// to hold, as in BindService. Casting it straight to IMQPlugin would skip the base-class
// conversion and could give a wrong address.
IMQPlugin* PluginOf(void* service) {
    return static_cast<ZvDBService*>(service);
}

// What the library offers its drivers and which of them it takes.
constexpr CServiceDriver::ServiceVersion kDriverVersion{
    kZvDBCoreMajor, kZvDBCoreMinor, kZvDBCoreBuild, kZvDBDriverMajor, PluginOf};

// Shared by ZvDBStartup and ZvDBCleanup for the whole process.
CZvStartCount g_starts;

// Binds the driver and asks its service for its version; on failure the
// binding is gone and its code returned.
ZvErrCode BindService(CServiceDriver& binding, const char* driver, ZvDBService** service) {
    if (!binding.Load(driver)) {
        const ZvErrCode code = binding.LastError();
        ZV_TRACE(ZvLogErrorWithCodeEx, code, "db", "can't load DB driver %s", driver);
        return code;
    }
    void* raw = binding.GetService(nullptr, kDriverVersion);
    if (raw != nullptr) {
        *service = static_cast<ZvDBService*>(raw);
        return 0;
    }
    // A service refused by its version is ended already; a driver that gave
    // no service and no reason leaves the last error at 0.
    ZvErrCode code = binding.LastError();
    // Returning 0 here would tell CreateConnection that it has a service while the pointer is
    // still null, and it would call through it.
    if (code == 0) code = zverr::COMMON_INTERNAL_ERROR;
    binding.Free();
    ZV_TRACE(ZvLogErrorWithCodeEx, code, "db", "can't get DB service from driver %s", driver);
    return code;
}

// The binding is made on the heap because it has to outlive this call: it is handed to the service
// together with the connection, and FreeConnection later gets it back from the connection and
// deletes it.
ZvErrCode CreateConnection(const char* driver, ZvDBConnection** out) {
    // A name of 259 characters is accepted, one of 260 is refused before anything is loaded.
    if (std::strlen(driver) > kMaxDriverName) return zverr::COMMON_WRONG_ARGUMENTS;
    auto* binding = new CServiceDriver;
    ZvDBService* service = nullptr;
    ZvErrCode code = BindService(*binding, driver, &service);
    if (code != 0) {
        delete binding;
        return code;
    }
    code = service->CreateConnection(out, binding);
    if (code != 0) {
        ZV_TRACE(ZvLogErrorEx, "db", "can't open connection with driver %s", driver);
        // No connection took over the binding, so it is dropped here, in the same order as in
        // FreeConnection.
        binding->Free();
        delete binding;
        return code;
    }
    ZV_TRACE(ZvLogInfoEx, "db", "connection with driver %s created", driver);
    return 0;
}

// The section's lines, read whole however long the section is.
ZvErrCode ReadSection(ZvIniHandle ini, const std::string& section, std::vector<char>& text) {
    // Starts at 4096 bytes and retries with the reported size. The buffer is cleared on each
    // round, so nothing of a cut-off read remains.
    uint32_t size = 4096;
    for (;;) {
        text.assign(size, '\0');
        uint32_t room = size;
        const ZvErrCode code = ZvIniCustGetSection(ini, text.data(), &room, section.c_str());
        if (code == 0) return 0;
        // A size that did not grow would repeat the same call endlessly, so it is returned as an
        // error.
        if (code != zverr::COMMON_BUFFER_TOO_SMALL || room <= size) return code;
        size = room;
    }
}

// Runs the lines of one section as statements, in order. If keep_going is false, the first failure
// ends the run and is returned; if true, failures are only logged and the result is 0.
ZvErrCode ExecuteIniSection(ZvDBConnection* connection, ZvIniHandle ini, const char* name,
                            bool keep_going) {
    if (std::strlen(name) + std::strlen(kSectionPrefix) > kMaxSectionName)
        return zverr::COMMON_WRONG_ARGUMENTS;
    std::vector<char> text;
    const ZvErrCode read = ReadSection(ini, kSectionPrefix + std::string(name), text);
    if (read != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, read, "zvdb", "Cannot get '%s' section from ini-file",
                 name);
        return read;
    }
    // An empty section is a success, and leaving here skips the closing log message.
    if (text[0] == '\0') return 0;
    // The lines lie one after another, each ended by a zero, with an empty line as the end mark.
    // For "A\0BC\0\0" the steps are 2 and 3 bytes, and the loop then stands on the final zero.
    for (const char* line = text.data(); *line != '\0'; line += std::strlen(line) + 1) {
        const ZvErrCode code = connection->Execute(line);
        if (code == 0) continue;
        ZV_TRACE(ZvLogErrorWithCodeEx, code, "zvdb",
                 "Startup statement '%s' from ini-file caused db-error", line);
        if (!keep_going) return code;
    }
    ZV_TRACE_OFF(ZvLogInfoEx, "zvdb", "Startup statements from ini-file were successfully executed");
    return 0;
}

// Closes the ini file on every way out of Connect. A handle of 0 counts as not open and is not
// closed.
class IniHandle {
  public:
    ~IniHandle() {
        if (m_handle != 0) ZvIniCustClose(m_handle);
    }
    ZvIniHandle* Put() { return &m_handle; }
    ZvIniHandle get() const { return m_handle; }

  private:
    ZvIniHandle m_handle = 0;
};

// Connects the driver with the whole string, then uses the part before the first semicolon as the
// path of an ini file with hints, thresholds and startup statements. "conf.ini;rest" opens
// conf.ini; ";rest" names no file and is done after connecting.
ZvErrCode Connect(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBScheme* scheme,
                  const char* connect) {
    ZvErrCode code = connection->Connect(scheme, connect);
    // The driver is connected from here on. Later errors return without disconnecting, so
    // releasing the connection is left to the caller, as ZvDBOpenConnection does.
    if (code != 0) return code;
    const std::string_view text(connect);
    const size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos) {
        // The log gets the masked form, since a connection string may carry credentials.
        const std::string masked = zvlog::MaskConnectString(text);
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_WRONG_ARGUMENTS, "zvdb",
                 "Wrong DB connection string format '%s'", masked.c_str());
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    if (semicolon == 0) return 0;
    const std::string path(text.substr(0, semicolon));
    IniHandle ini;
    code = ZvIniCustOpen(ini.Put(), path.c_str());
    if (code != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, code, "zvdb",
                 "Cannot open ini-file '%s' with additional connection settings", path.c_str());
        return code;
    }
    // Hints and thresholds are optional: failing to load them gives a warning and the connection
    // stays usable. They are loaded before the startup statements run.
    if (connection->LoadHintsFromIni(ini.get()) != 0)
        ZV_TRACE(ZvLogWarningEx, "zvdb", "Cannot load sql hints from ini-file '%s'", path.c_str());
    if (connection->LoadThresholdsFromIni(ini.get()) != 0)
        ZV_TRACE(ZvLogWarningEx, "zvdb", "Cannot load sql execution thresholds from ini-file '%s'",
                 path.c_str());
    // Unlike the two loads above, this decides the result: one failed startup statement makes the
    // whole connect fail.
    return ExecuteIniSection(connection, ini.get(), "execute_on_startup", false);
}

ZvErrCode FreeConnection(ZvDBConnection* connection) {
    CServiceDriver* binding = nullptr;
    // The binding has to be fetched before Release, because the connection may no longer exist
    // afterwards.
    const ZvErrCode code = connection->GetDriverBinding(&binding);
    if (code != 0) return code;
    if (binding == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // A result other than 0 means other references remain, and they still need the driver. After
    // one ZvDBDuplicateConnectionHandle the first call stops here and the second goes on to drop
    // the binding.
    if (connection->Release() != 0) return 0;
    binding->Free();
    delete binding;
    return 0;
}

}  // namespace

ZV_API ZvErrCode ZvDBStartup(void) {
    // There is nothing to set up, so the callback just reports success and only the count matters.
    return g_starts.Start([] { return ZvErrCode{0}; });
}

ZV_API ZvErrCode ZvDBCleanup(void) {
    // A Stop that returns false is reported as COMMON_NOT_INITIALIZED.
    return g_starts.Stop([] { CheckOpenedSchemeHandles(); }) ? 0 : zverr::COMMON_NOT_INITIALIZED;
}

ZV_API ZvErrCode ZvDBCreateConnection(const char* driver, ZvDBConnection** out) {
    if (driver == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] { return CreateConnection(driver, out); });
}

ZV_API ZvErrCode ZvDBConnect(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBScheme* scheme,
                             const char* connect) {
    if (connection == nullptr || connect == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] { return Connect(connection, scheme, connect); });
}

// Splits at the first semicolon: "drv;conf.ini;rest" loads driver drv and passes "conf.ini;rest"
// to Connect, which expects a semicolon of its own.
ZV_API ZvErrCode ZvDBOpenConnection(NS_ZvSysScheme::ZvDBScheme* scheme, const char* connection,
                                    ZvDBConnection** out) {
    if (connection == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&]() -> ZvErrCode {
        const std::string_view text(connection);
        const size_t semicolon = text.find(';');
        if (semicolon == std::string_view::npos || semicolon > kMaxDriverName)
            return zverr::COMMON_WRONG_ARGUMENTS;
        const std::string driver(text.substr(0, semicolon));
        // Kept in a local until everything has succeeded, so the caller's pointer is left
        // untouched on failure.
        ZvDBConnection* made = nullptr;
        ZvErrCode code = CreateConnection(driver.c_str(), &made);
        if (code != 0) return code;
        code = Connect(made, scheme, connection + semicolon + 1);
        if (code != 0) {
            // The result of the release is dropped on purpose: the caller should see why
            // connecting failed.
            FreeConnection(made);
            return code;
        }
        *out = made;
        return 0;
    });
}

// Gives back the same pointer with one more reference, not a second database session. Each handle
// obtained this way needs its own ZvDBFreeConnection.
ZV_API ZvErrCode ZvDBDuplicateConnectionHandle(ZvDBConnection* connection, ZvDBConnection** out) {
    if (connection == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    connection->AddRef();
    *out = connection;
    return 0;
}

ZV_API ZvErrCode ZvDBFreeConnection(ZvDBConnection* connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] { return FreeConnection(connection); });
}

// Ends the session only; the reference stays with the caller and still has to be freed.
ZV_API ZvErrCode ZvDBDisconnect(ZvDBConnection* connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] { return connection->Disconnect(); });
}

ZV_API ZvErrCode ZvDBCloseConnection(ZvDBConnection* connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded([&] {
        const ZvErrCode code = connection->Disconnect();
        // If disconnecting fails, the reference is kept, so the pointer remains valid for another
        // try or for ZvDBFreeConnection. Disconnect does not look at the count, so duplicates of
        // the handle are disconnected too.
        return code != 0 ? code : FreeConnection(connection);
    });
}

// The section is named without its prefix: "abc" reads "zvdb:abc". The ini handle belongs to the
// caller and is not closed here.
ZV_API ZvErrCode ZvDBExecuteIniSection(ZvDBConnection* connection, ZvIniHandle ini,
                                       const char* section, int32_t continue_on_error) {
    if (connection == nullptr || section == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return NS_ZvSys::Guarded(
        [&] { return ExecuteIniSection(connection, ini, section, continue_on_error != 0); });
}
