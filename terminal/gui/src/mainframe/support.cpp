/*
 * Shows the help, packs log and ini files for support, opens the mail link and starts the
 * diagnostic program. Packing is a chain that can end at several points: a path is chosen,
 * replacing is agreed, the file list is confirmed, and then a worker thread writes the package
 * while a nested event loop keeps the GUI thread alive. The two threads meet only in atomics, in
 * calls queued to GUI objects and in a result that is read after the worker is joined. The help
 * window and the diagnostic process are kept between commands.
 */
#include "support.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <new>
#include <thread>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings_frame.h"
#include "controls/qor_progress_ctrl.h"
#include "gui/ansi_text.h"
#include "gui/window_helpers.h"
#include "help_viewer.h"
#include "plat/process.h"

namespace {

// The texts of the package and the mail (strings of the resources).
constexpr uint32_t kFileErrorText = 1400;
constexpr uint32_t kZipFilter = 7200;
constexpr uint32_t kPackListText = 7201;
constexpr uint32_t kReplaceText = 7202;
constexpr uint32_t kSupportAddress = 7203;
constexpr uint32_t kNothingToPack = 7204;
constexpr uint32_t kMoreFilesText = 7205;
// The confirmation lists this many files, then how many more there are.
constexpr size_t kListedFiles = 40;

// Uses the file system's encoding, so the bytes can go to file functions unchanged.
std::string PathOf(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

CFrameSupport::CFrameSupport(QWidget* owner) : m_owner(owner) {}

CFrameSupport::~CFrameSupport() {
    // The diagnostic program outlives the terminal.
    if (m_diagnostic.Running() && !m_diagnostic.Wait(0, nullptr)) m_diagnostic.Detach();
    // The QPointer reads null if the viewer was destroyed earlier, and the delete then does
    // nothing.
    delete m_help.data();
}

CHelpViewer* CFrameSupport::HelpViewer() const {
    return m_help.data();
}

// The viewer is made by the first call that finds a page and is used again afterwards. If it was
// destroyed meanwhile, the QPointer is null and a new one is made.
void CFrameSupport::OnHelpIndex(const std::string& help_file) {
    try {
        const std::string path = FindHelpFile(m_work_folder, help_file, g_strKeyHelpFolder);
        if (path.empty()) return;
        if (!m_help) m_help = new CHelpViewer(m_owner);
        m_help->ShowPage(path);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnHelpIndex(). CException");
    }
}

// An installed chooser replaces the dialog entirely and its result is returned as it is. An empty
// string means that nothing was chosen, which ends the command in OnPrepareProtocol.
std::string CFrameSupport::ChooseFile(const std::string& folder, const std::string& name,
                                      const std::string& filter) {
    if (m_chooser) return m_chooser(folder, name, filter);
    QFileDialog dialog(m_owner, QString(), QString::fromLocal8Bit(folder.c_str()),
                       QString::fromUtf8(filter.c_str()));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The replacement is asked afterwards, with the files to be packed.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(QString::fromLocal8Bit(name.c_str()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return PathOf(dialog.selectedFiles().front());
}

void CFrameSupport::OnPrepareProtocol(int64_t server_time) {
    try {
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Qt gives an empty location when it can determine none; the home folder stands in for it.
        if (documents.isEmpty()) documents = QDir::homePath();
        QDir().mkpath(documents);
        const std::string path =
            ChooseFile(PathOf(documents), LogPackFileName(server_time),
                       FileFilterToQt(FromAnsi(LoadResString(kZipFilter)).toStdString()));
        if (path.empty()) return;

        // The file dialog's own overwrite question is switched off, so this one serves the dialog
        // and an installed chooser alike. No is the default button, so a hasty Enter keeps the old
        // file.
        if (FileExists(path) &&
            ProtocolMessageBox(1, LoadResStringWith(kReplaceText, path).c_str(),
                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;

        // Listed once: the same vector is shown for confirmation and then handed to the packer.
        const std::vector<LogPackItem> items = ListLogPackFiles(m_work_folder);
        if (items.empty()) {
            ProtocolMessageBox(1, LoadResString(kNothingToPack).c_str(), MB_OK | MB_ICONWARNING);
            return;
        }
        std::string list = LoadResString(kPackListText);
        // With 43 items the message names 40 and then says that 3 more follow; with exactly 40
        // there is no closing line.
        for (size_t i = 0; i < items.size() && i < kListedFiles; ++i) list += "\n" + items[i].entry;
        if (items.size() > kListedFiles)
            list += "\n" +
                    LoadResStringWith(kMoreFilesText, std::to_string(items.size() - kListedFiles));
        if (ProtocolMessageBox(1, list.c_str(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;

        const LogPackResult result = PackWithProgress(path, items);
        // Tested before `ok`, so that a cancel never brings up the error message.
        if (result.cancelled) return;
        if (!result.ok) {
            std::string text = LoadResString(kFileErrorText) + "\n";
            text +=
                (result.failed_entry.empty() ? path : result.failed_entry) + ": " + result.reason;
            ProtocolMessageBox(1, text.c_str(), MB_OK | MB_ICONERROR);
        }
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnPrepareProtocol(). CException");
    }
}

// Blocks its caller in a nested event loop until the worker has ended. The worker uses this
// function's locals by reference, so they are declared outside the inner block, at whose end the
// jthread joins.
LogPackResult CFrameSupport::PackWithProgress(const std::string& path,
                                              const std::vector<LogPackItem>& items) {
    QDialog dialog(m_owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* bar = new QorControls::CQorProgressCtrl(&dialog);
    bar->setRange(0, 100);
    layout->addWidget(bar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);

    std::atomic<bool> cancel{false};
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The cancel button, Escape and the window's close all stop the packing.
    QObject::connect(&dialog, &QDialog::rejected, &dialog, [&cancel, buttons] {
        // This only raises the flag; the function goes on waiting until PackLogFiles has returned.
        // The button is disabled because a second press would add nothing.
        cancel = true;
        buttons->setEnabled(false);
    });

    // A copy, because `cancel` and `progress` refer to locals of this call and must not stay
    // behind in m_pack_options.
    LogPackOptions options = m_pack_options;
    options.cancel = &cancel;
    // -1 is no valid percentage, so a first report of 0 is posted too.
    std::atomic<int> shown{-1};
    options.progress = [&shown, bar](uint64_t done, uint64_t total) {
        // 512 of 2048 bytes gives 25. A total of 0 counts as 100, which also avoids a division by
        // zero.
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        // One post for each percent, not for each block.
        if (shown.exchange(percent) == percent) return;
        // The callback is run by the packing on the worker thread, while widgets may be touched on
        // the GUI thread only; hence the queued call.
        QMetaObject::invokeMethod(bar, [bar, percent] { bar->setValue(percent); },
                                  Qt::QueuedConnection);
    };

    // The busy cursor: the program works, yet the progress window's cancel
    // button can still be pressed.
    WaitCursor wait(true);
    m_packing = &dialog;
    dialog.show();
    QEventLoop loop;
    LogPackResult result;
    std::atomic<bool> finished{false};
    {
        std::jthread worker([&] {
            // An exception leaving a thread function would end the program, so running out of
            // memory becomes a result with a reason.
            try {
                result = PackLogFiles(path, items, options);
            } catch (const std::bad_alloc&) {
                result = LogPackResult{};
                result.reason = std::generic_category().message(ENOMEM);
            }
            // Set before the quit is posted. If the worker ends before the test below, the loop is
            // not entered; if it ends between the test and exec(), the queued quit is delivered
            // once the loop runs.
            finished = true;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // The frame paints and ticks meanwhile; input goes to this window only.
        if (!finished) loop.exec();
    }
    m_packing = nullptr;
    return result;
}

std::string CFrameSupport::SupportMailLink() {
    return "mailto:" + LoadResString(kSupportAddress) + "?&subject=&body=";
}

// Hands the link to the desktop's handler for mailto links; an exception ends the command without
// a message.
void CFrameSupport::OnMailToSupport() {
    try {
        QDesktopServices::openUrl(QUrl(FromAnsi(SupportMailLink()), QUrl::TolerantMode));
    } catch (...) {
    }
}

void CFrameSupport::OnDiagnosticUtility() {
    try {
        const std::string folder =
            m_program_folder.empty() ? plat::ExecutableDir() : m_program_folder;
        // The root folder already ends in a slash: "/" gives "/Tolvik", while "/opt/t" gives
        // "/opt/t/Tolvik".
        const std::string path = (folder == "/" ? "" : folder) + "/" + kDiagnosticProgram;
        // The one started before is reaped when it has ended, else runs on.
        if (m_diagnostic.Running() && !m_diagnostic.Wait(0, nullptr)) m_diagnostic.Detach();
        plat::SpawnOptions options;
        options.argv.push_back(path);
        options.env = plat::CurrentEnvironment();
        options.close_others = true;
        // A result other than 0 is read as an errno value, whose text goes into the message.
        if (const int rc = m_diagnostic.Spawn(path, options); rc != 0)
            ProtocolMessageBox("CMainFrame::OnDiagnosticUtility(). " + path + ": " +
                               std::generic_category().message(rc));
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnDiagnosticUtility(). CException");
    }
}
