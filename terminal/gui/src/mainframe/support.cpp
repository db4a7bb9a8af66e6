#include "support.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings_frame.h"
#include "gui/ansi_text.h"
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

struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

std::string PathOf(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

CFrameSupport::CFrameSupport(QWidget* owner) : m_owner(owner) {}

CFrameSupport::~CFrameSupport() {
    // The diagnostic program outlives the terminal.
    if (m_diagnostic.Running() && !m_diagnostic.Wait(0, nullptr)) m_diagnostic.Detach();
    delete m_help.data();
}

CHelpViewer* CFrameSupport::HelpViewer() const {
    return m_help.data();
}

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
        if (documents.isEmpty()) documents = QDir::homePath();
        QDir().mkpath(documents);
        const std::string path =
            ChooseFile(PathOf(documents), LogPackFileName(server_time),
                       FileFilterToQt(FromAnsi(LoadResString(kZipFilter)).toStdString()));
        if (path.empty()) return;

        if (FileExists(path) &&
            ProtocolMessageBox(1, LoadResStringWith(kReplaceText, path).c_str(),
                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;

        const std::vector<LogPackItem> items = ListLogPackFiles(m_work_folder);
        if (items.empty()) {
            ProtocolMessageBox(1, LoadResString(kNothingToPack).c_str(), MB_OK | MB_ICONWARNING);
            return;
        }
        std::string list = LoadResString(kPackListText);
        for (size_t i = 0; i < items.size() && i < kListedFiles; ++i) list += "\n" + items[i].entry;
        if (items.size() > kListedFiles)
            list += "\n" +
                    LoadResStringWith(kMoreFilesText, std::to_string(items.size() - kListedFiles));
        if (ProtocolMessageBox(1, list.c_str(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;

        LogPackResult result;
        {
            WaitCursor wait;
            result = PackLogFiles(path, items, m_pack_options);
        }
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

std::string CFrameSupport::SupportMailLink() {
    return "mailto:" + LoadResString(kSupportAddress) + "?&subject=&body=";
}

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
        const std::string path = (folder == "/" ? "" : folder) + "/" + kDiagnosticProgram;
        // The one started before is reaped when it has ended, else runs on.
        if (m_diagnostic.Running() && !m_diagnostic.Wait(0, nullptr)) m_diagnostic.Detach();
        plat::SpawnOptions options;
        options.argv.push_back(path);
        options.env = plat::CurrentEnvironment();
        options.close_others = true;
        if (const int rc = m_diagnostic.Spawn(path, options); rc != 0)
            ProtocolMessageBox("CMainFrame::OnDiagnosticUtility(). " + path + ": " +
                               std::generic_category().message(rc));
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnDiagnosticUtility(). CException");
    }
}
