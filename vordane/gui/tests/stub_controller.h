// A controller for the main window's tests: it records what the window asks
// and answers from plain fields; its messages store is fed by hand.
#pragma once

#include <string>
#include <vector>

#include "vordane/launcher_controller.h"
#include "vordane/launcher_dlg_controller.h"
#include "vordane/sys_messages.h"

namespace vordanetest {

// Answers the window's questions from public fields that a test sets beforehand, and keeps what
// the window asked for so the test can read it afterwards. Commands are appended as text to one
// ordered list, while journal lines, balloons and saved values go to containers of their own. Some
// requests change later answers: a successful Start turns Started on, and SetProfiles changes the
// entries of the next combo fill. StartFutures, StopAll and their kin are only recorded, so a test
// that needs the running flags to follow must set them itself.
struct StubController : ILauncherDlgController {
    int32_t status = 0x10000;
    bool futuresRunning = false, optionsRunning = false;
    bool futuresConfigured = true, optionsConfigured = true;
    bool started = false, closing = false, tray = true;
    bool connected = true;  // HasRouterConnection
    // Non-zero makes Start return this code and leave started false.
    uint32_t startRc = 0;
    uint32_t loginCode = 0;
    std::vector<std::string> calls;    // in order: "StartFutures", "Login N2/pw", ...
    std::vector<std::string> journal;  // WriteJournal texts
    std::vector<std::pair<std::string, std::string>> balloons;
    std::string userName;
    std::vector<std::string> sources{"main", "backup"};
    // Counts from 1 over the combo's entries: with the default sources "main" is 1, "backup" 2 and
    // the first profile 3.
    int32_t current = 1;
    std::string currentName = "main";
    std::vector<std::pair<int32_t, std::string>> savedSources;
    LauncherProfiles profiles;
    int profileSaves = 0;
    int32_t language = 0;
    std::vector<int32_t> savedLanguages;
    LauncherCommandBlock block;
    ext::ref_ptr<CZvSysMessagesDataStream> store;

    // Compares whole entries, so after Login("N2", "pw") the text "Login N2/pw" counts 1 and
    // "Login" alone counts 0.
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    std::string WindowName() const override { return "Vordane"; }
    int32_t RouterStatus() const override { return status; }
    bool HasRouterConnection() const override { return connected; }
    bool FuturesRunning() const override { return futuresRunning; }
    bool OptionsRunning() const override { return optionsRunning; }
    bool FuturesConfigured() const override { return futuresConfigured; }
    bool OptionsConfigured() const override { return optionsConfigured; }
    bool Started() const override { return started; }
    bool Closing() const override { return closing; }
    bool TrayAvailable() const override { return tray; }
    uint32_t Start() override {
        calls.push_back("Start");
        // Assigned on both outcomes, so a failing Start also clears a flag that was already true.
        started = startRc == 0;
        return startRc;
    }
    // push_back returns nothing; the comma operator then yields 0 as the result.
    uint32_t StartFutures() override { return calls.push_back("StartFutures"), 0; }
    uint32_t StartOptions() override { return calls.push_back("StartOptions"), 0; }
    uint32_t StopFutures() override { return calls.push_back("StopFutures"), 0; }
    uint32_t StopOptions() override { return calls.push_back("StopOptions"), 0; }
    void StopAll() override { calls.push_back("StopAll"); }
    uint32_t StartMonitor() override { return calls.push_back("StartMonitor"), 0; }
    int InstallPackage() override { return calls.push_back("InstallPackage"), 0; }
    uint32_t Login(const std::string& user, std::string password) override {
        // Recorded before the code is returned, so a refused login shows up in calls too.
        calls.push_back("Login " + user + "/" + password);
        return loginCode;
    }
    uint32_t Logout() override { return calls.push_back("Logout"), 0; }
    ext::ref_ptr<CZvSysMessagesDataStream> CreateSysMessagesStream() override {
        calls.push_back("CreateSysMessagesStream");
        return store;
    }
    void ShowBalloon(const std::string& title, const std::string& text) override {
        balloons.emplace_back(title, text);
    }
    void WriteJournal(const std::string& text) override { journal.push_back(text); }
    std::string LoadUserName() const override { return userName; }
    void SaveUserName(const std::string& name) override { userName = name; }
    int32_t CurrentDataSource() const override { return current; }
    std::string CurrentDataSourceName() const override { return currentName; }
    void SetCurrentDataSource(int32_t number, const std::string& name) override {
        current = number;
        currentName = name;
    }
    void SaveDataSource(int32_t number, const std::string& name) override {
        savedSources.emplace_back(number, name);
    }
    // Selection goes by name, not number: with currentName "backup" the second entry matches,
    // Select gets 1 and current becomes 2. If no entry matches, nothing is selected and current
    // keeps its old value; if several match, the last one wins.
    void FillDataSourceCombo(IDataSourceList& list) override {
        list.Clear();
        int position = 0;
        auto add = [&](const std::string& text) {
            list.Add(text);
            if (text == currentName) {
                list.Select(position);
                current = position + 1;
            }
            ++position;
        };
        for (const auto& s : sources) add(s);
        for (const auto& [name, text] : profiles) add(name);
        // Added without the lambda, so this closing entry can never become the current source,
        // whatever currentName holds.
        list.Add("Пользовательские профили ...");
    }
    LauncherProfiles Profiles() const override { return profiles; }
    void SetProfiles(const LauncherProfiles& p) override { profiles = p; }
    void SaveProfiles() override { ++profileSaves; }
    int32_t InterfaceLanguage() const override { return language; }
    void SetInterfaceLanguage(int32_t l) override { language = l; }
    // Leaves language alone; only SetInterfaceLanguage changes what InterfaceLanguage answers.
    void SaveInterfaceLanguage(int32_t l) override { savedLanguages.push_back(l); }
    LauncherCommandBlock CommandBlock() const override { return block; }
    // The change runs at once on the stored block, so the next CommandBlock call returns the
    // edited copy.
    void UpdateCommandBlock(const std::function<void(LauncherCommandBlock&)>& change) override {
        change(block);
    }
};

}  // namespace vordanetest
