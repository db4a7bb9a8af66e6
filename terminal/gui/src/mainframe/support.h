// The main frame's help menu: the help window, the support package of the
// log and ini files, the mail to support and the diagnostic program. The
// frame owns one and calls it from its commands; tests reach the hooks
// through it. GUI thread.
//
// The package: a save dialog in the documents folder offers
// "rep%y%m%d.zip" of the server time; an existing file is replaced only
// when the user agrees; the files to be packed are listed for the user to
// confirm; then they are packed (log_pack.h) on a worker thread while a
// modal window shows the progress bar and a cancel button and the frame
// goes on painting; a failure shows string 1400 and a cancel shows nothing,
// both leaving the old file as it was and no partial package. Questions and
// errors go through the protocol's message box.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_pack.h"
#include "plat/spawn.h"

class QDialog;
class QWidget;
class CHelpViewer;

class CFrameSupport {
  public:
    // The diagnostic program, started from the program's folder.
    static constexpr char kDiagnosticProgram[] = "Tolvik";

    explicit CFrameSupport(QWidget* owner);
    ~CFrameSupport();
    CFrameSupport(const CFrameSupport&) = delete;
    CFrameSupport& operator=(const CFrameSupport&) = delete;

    // The help's start page, looked up in the working folder, else in the
    // settings' help folder, and shown; nothing when there is none.
    void OnHelpIndex(const std::string& help_file);
    // The support package; `server_time` names the file offered.
    void OnPrepareProtocol(int64_t server_time);
    void OnMailToSupport();
    void OnDiagnosticUtility();

    // The link the mail command opens.
    static std::string SupportMailLink();

    // Where "log/", "ini/" and the help are looked for ("" the current
    // folder), and the program's folder ("" the running program's).
    void SetWorkFolder(std::string folder) { m_work_folder = std::move(folder); }
    void SetProgramFolder(std::string folder) { m_program_folder = std::move(folder); }
    // The save dialog: (folder, offered name, Qt filter) -> the chosen
    // path, empty when the user cancelled. Null: the file dialog.
    using SaveChooser = std::function<std::string(
        const std::string& folder, const std::string& name, const std::string& filter)>;
    void SetSaveChooser(SaveChooser chooser) { m_chooser = std::move(chooser); }
    LogPackOptions& PackOptions() { return m_pack_options; }
    // The progress window while a package is being packed, else null.
    QDialog* PackingDialog() const { return m_packing.data(); }
    // The help window, null before the help was first shown.
    CHelpViewer* HelpViewer() const;

  private:
    std::string ChooseFile(const std::string& folder, const std::string& name,
                           const std::string& filter);
    LogPackResult PackWithProgress(const std::string& path, const std::vector<LogPackItem>& items);

    QWidget* m_owner;
    QPointer<CHelpViewer> m_help;
    QPointer<QDialog> m_packing;
    std::string m_work_folder;
    std::string m_program_folder;
    SaveChooser m_chooser;
    LogPackOptions m_pack_options;
    plat::ChildProcess m_diagnostic;
};
