/*
 * Forwards the dialog's calls to the launcher controller behind m_c and hands its results and
 * return codes back as they come. No state is kept by the code here, so each query reads the
 * controller afresh. The few methods that do more turn a value into a bool, fix an argument, or
 * supply a fallback language.
 */
#include "vordane/launcher_dlg_controller.h"

#include "base/language_modules.h"
#include "vordane/launcher_controller.h"

std::string CLauncherDlgControllerOf::WindowName() const {
    return m_c.WindowName();
}
int32_t CLauncherDlgControllerOf::RouterStatus() const {
    return m_c.RouterStatus();
}

bool CLauncherDlgControllerOf::HasRouterConnection() const {
    return m_c.HasRouterConnection();
}
// The controller's value is tested against zero, so each nonzero value reads as running.
// OptionsRunning does the same.
bool CLauncherDlgControllerOf::FuturesRunning() const {
    return m_c.FuturesRunning() != 0;
}
bool CLauncherDlgControllerOf::OptionsRunning() const {
    return m_c.OptionsRunning() != 0;
}
bool CLauncherDlgControllerOf::FuturesConfigured() const {
    return m_c.FuturesConfigured();
}
bool CLauncherDlgControllerOf::OptionsConfigured() const {
    return m_c.OptionsConfigured();
}
bool CLauncherDlgControllerOf::Started() const {
    return m_c.Started();
}
bool CLauncherDlgControllerOf::Closing() const {
    return m_c.Closing();
}
bool CLauncherDlgControllerOf::TrayAvailable() const {
    return m_c.TrayAvailable();
}
uint32_t CLauncherDlgControllerOf::Start() {
    return m_c.Start();
}
uint32_t CLauncherDlgControllerOf::StartFutures() {
    return m_c.StartFutures();
}
uint32_t CLauncherDlgControllerOf::StartOptions() {
    return m_c.StartOptions();
}
uint32_t CLauncherDlgControllerOf::StopFutures() {
    return m_c.StopFutures();
}
uint32_t CLauncherDlgControllerOf::StopOptions() {
    return m_c.StopOptions();
}
// The controller's flag is fixed to true here, so callers of the dialog interface have no way to
// pass the other value.
void CLauncherDlgControllerOf::StopAll() {
    m_c.StopAll(true);
}
uint32_t CLauncherDlgControllerOf::StartMonitor() {
    return m_c.StartMonitor();
}
int CLauncherDlgControllerOf::InstallPackage() {
    return m_c.InstallPackage();
}
// The password comes by value and is moved on, so the forwarding itself needs no second copy of
// it.
uint32_t CLauncherDlgControllerOf::Login(const std::string& user, std::string password) {
    return m_c.Login(user, std::move(password));
}
uint32_t CLauncherDlgControllerOf::Logout() {
    return m_c.Logout();
}
ext::ref_ptr<CZvSysMessagesDataStream> CLauncherDlgControllerOf::CreateSysMessagesStream() {
    return m_c.CreateSysMessagesStream();
}
void CLauncherDlgControllerOf::ShowBalloon(const std::string& title, const std::string& text) {
    m_c.ShowBalloon(title, text);
}
void CLauncherDlgControllerOf::WriteJournal(const std::string& text) {
    m_c.WriteJournal(text);
}
std::string CLauncherDlgControllerOf::LoadUserName() const {
    return m_c.LoadUserName();
}
void CLauncherDlgControllerOf::SaveUserName(const std::string& name) {
    m_c.SaveUserName(name);
}
int32_t CLauncherDlgControllerOf::CurrentDataSource() const {
    return m_c.CurrentDataSource();
}
std::string CLauncherDlgControllerOf::CurrentDataSourceName() const {
    return m_c.CurrentDataSourceName();
}
// This makes a source the current one without calling SaveDataSource; a caller that wants both has
// to make both calls.
void CLauncherDlgControllerOf::SetCurrentDataSource(int32_t number, const std::string& name) {
    m_c.SetCurrentDataSource(number, name);
}
void CLauncherDlgControllerOf::SaveDataSource(int32_t number, const std::string& name) {
    m_c.SaveDataSource(number, name);
}
void CLauncherDlgControllerOf::FillDataSourceCombo(IDataSourceList& list) {
    m_c.FillDataSourceCombo(list);
}
// The profiles are returned by value. Edits to the result reach the controller only when it is
// passed to SetProfiles.
LauncherProfiles CLauncherDlgControllerOf::Profiles() const {
    return const_cast<CLauncherController&>(m_c).Profiles();
}
void CLauncherDlgControllerOf::SetProfiles(const LauncherProfiles& profiles) {
    m_c.SetProfiles(profiles);
}
void CLauncherDlgControllerOf::SaveProfiles() {
    m_c.SaveProfiles();
}
// A negative stored value means that no language has been stored, and the current language of the
// language modules is given instead. Language 0 is a real one, hence the test for >= 0: a stored 0
// gives 0, while -1 gives the fallback.
int32_t CLauncherDlgControllerOf::InterfaceLanguage() const {
    const int32_t stored = m_c.InterfaceLanguage();
    return stored >= 0 ? stored : CLanguageModules::Instance().GetCurrentLanguage();
}
void CLauncherDlgControllerOf::SetInterfaceLanguage(int32_t language) {
    m_c.SetInterfaceLanguage(language);
}
void CLauncherDlgControllerOf::SaveInterfaceLanguage(int32_t language) {
    m_c.SaveInterfaceLanguage(language);
}
LauncherCommandBlock CLauncherDlgControllerOf::CommandBlock() const {
    return m_c.CommandBlockCopy();
}
// The edit is passed as a function over a mutable block, so the controller applies it to a block
// of its choosing. CommandBlock() gives a separate copy, and changing that copy has no effect on
// the controller.
void CLauncherDlgControllerOf::UpdateCommandBlock(
    const std::function<void(LauncherCommandBlock&)>& change) {
    m_c.UpdateCommandBlock(change);
}
