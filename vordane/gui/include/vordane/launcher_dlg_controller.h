// ILauncherDlgController: what the main window asks of the launcher's
// controller, so that a test can stand in for it. CLauncherDlgControllerOf
// forwards to the real CLauncherController. Every call is made on the GUI
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ext/ref_ptr.h"
#include "vordane/command_block.h"
#include "vordane/profiles.h"

class CLauncherController;
class CZvSysMessagesDataStream;
class IDataSourceList;

class ILauncherDlgController {
  public:
    virtual ~ILauncherDlgController() = default;

    virtual std::string WindowName() const = 0;
    virtual int32_t RouterStatus() const = 0;
    virtual bool HasRouterConnection() const = 0;
    virtual bool FuturesRunning() const = 0;
    virtual bool OptionsRunning() const = 0;
    virtual bool FuturesConfigured() const = 0;
    virtual bool OptionsConfigured() const = 0;
    virtual bool Started() const = 0;
    virtual bool Closing() const = 0;
    virtual bool TrayAvailable() const = 0;

    // The start-up step: tray icon, router and monitor; 0 once started.
    virtual uint32_t Start() = 0;
    virtual uint32_t StartFutures() = 0;
    virtual uint32_t StartOptions() = 0;
    virtual uint32_t StopFutures() = 0;
    virtual uint32_t StopOptions() = 0;
    virtual void StopAll() = 0;
    virtual uint32_t StartMonitor() = 0;
    // An int, unlike the uint32_t codes around it: InitInstance uses the result of the
    // controller's method of the same name directly as the program's exit code.
    virtual int InstallPackage() = 0;

    // The password comes by value, the user name by reference: a caller can move its password in,
    // and the callee can change or clear its own string without touching the caller's.
    virtual uint32_t Login(const std::string& user, std::string password) = 0;
    virtual uint32_t Logout() = 0;
    // The stream is reference counted: the window holds its reference in m_store and counts as
    // subscribed for as long as that is not null.
    virtual ext::ref_ptr<CZvSysMessagesDataStream> CreateSysMessagesStream() = 0;
    virtual void ShowBalloon(const std::string& title, const std::string& text) = 0;
    virtual void WriteJournal(const std::string& text) = 0;

    virtual std::string LoadUserName() const = 0;
    virtual void SaveUserName(const std::string& name) = 0;
    virtual int32_t CurrentDataSource() const = 0;
    virtual std::string CurrentDataSourceName() const = 0;
    virtual void SetCurrentDataSource(int32_t number, const std::string& name) = 0;
    virtual void SaveDataSource(int32_t number, const std::string& name) = 0;
    virtual void FillDataSourceCombo(IDataSourceList& list) = 0;
    // Returned by value, so the profile editor can change its copy and drop it on Cancel; the
    // controller sees an edit only when SetProfiles passes it back.
    virtual LauncherProfiles Profiles() const = 0;
    virtual void SetProfiles(const LauncherProfiles& profiles) = 0;
    // Takes no profiles, so it can only work from what the controller already holds: call
    // SetProfiles first, or the edit is not part of what is saved.
    virtual void SaveProfiles() = 0;
    // The interface language chosen (the current one when none is stored).
    virtual int32_t InterfaceLanguage() const = 0;
    virtual void SetInterfaceLanguage(int32_t language) = 0;
    virtual void SaveInterfaceLanguage(int32_t language) = 0;

    // The command block, read and changed under the controller's lock.
    virtual LauncherCommandBlock CommandBlock() const = 0;
    // The change is a callback so that reading and writing the block are one step under the lock.
    // Altering the copy that CommandBlock() returns leaves the controller's block as it was. Keep
    // the callback short and make no controller calls from it, as the lock is held while it runs.
    virtual void UpdateCommandBlock(const std::function<void(LauncherCommandBlock&)>& change) = 0;
};

// Owns nothing: it holds only a reference, so the controller has to live longer. In CLauncherApp
// m_controller is declared before m_dlgController and is therefore destroyed after it.
class CLauncherDlgControllerOf final : public ILauncherDlgController {
  public:
    explicit CLauncherDlgControllerOf(CLauncherController& c) : m_c(c) {}

    std::string WindowName() const override;
    int32_t RouterStatus() const override;
    bool HasRouterConnection() const override;
    bool FuturesRunning() const override;
    bool OptionsRunning() const override;
    bool FuturesConfigured() const override;
    bool OptionsConfigured() const override;
    bool Started() const override;
    bool Closing() const override;
    bool TrayAvailable() const override;
    uint32_t Start() override;
    uint32_t StartFutures() override;
    uint32_t StartOptions() override;
    uint32_t StopFutures() override;
    uint32_t StopOptions() override;
    void StopAll() override;
    uint32_t StartMonitor() override;
    int InstallPackage() override;
    uint32_t Login(const std::string& user, std::string password) override;
    uint32_t Logout() override;
    ext::ref_ptr<CZvSysMessagesDataStream> CreateSysMessagesStream() override;
    void ShowBalloon(const std::string& title, const std::string& text) override;
    void WriteJournal(const std::string& text) override;
    std::string LoadUserName() const override;
    void SaveUserName(const std::string& name) override;
    int32_t CurrentDataSource() const override;
    std::string CurrentDataSourceName() const override;
    void SetCurrentDataSource(int32_t number, const std::string& name) override;
    void SaveDataSource(int32_t number, const std::string& name) override;
    void FillDataSourceCombo(IDataSourceList& list) override;
    LauncherProfiles Profiles() const override;
    void SetProfiles(const LauncherProfiles& profiles) override;
    void SaveProfiles() override;
    int32_t InterfaceLanguage() const override;
    void SetInterfaceLanguage(int32_t language) override;
    void SaveInterfaceLanguage(int32_t language) override;
    LauncherCommandBlock CommandBlock() const override;
    void UpdateCommandBlock(const std::function<void(LauncherCommandBlock&)>& change) override;

  private:
    CLauncherController& m_c;
};
