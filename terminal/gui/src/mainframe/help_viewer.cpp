/*
 * Finds the help's start page on disk and shows it in a browser window of the program's own.
 * FindHelpFile gives a path or an empty string, and ShowPage takes such a path.
 */
#include "help_viewer.h"

#include <QFileInfo>
#include <QUrl>

#include "plat/file.h"

namespace {

bool IsReadableFile(const std::string& path) {
    plat::FileInfo info;
    std::error_code ec;
    // A folder of the same name does not count as the page.
    return plat::StatPath(path, info, true, ec) && info.kind == plat::FileKind::kRegular;
}

}  // namespace

std::string FindHelpFile(const std::string& work_folder, const std::string& help_name,
                         const std::string& key_help_folder) {
    if (help_name.empty()) return {};
    const std::string here = work_folder.empty() ? help_name : work_folder + "/" + help_name;
    if (IsReadableFile(here)) return here;
    // The settings' folder, when it names one.
    if (key_help_folder.empty()) return {};
    const std::string there = key_help_folder + help_name;
    return IsReadableFile(there) ? there : std::string();
}

CHelpViewer::CHelpViewer(QWidget* owner) : QTextBrowser(owner) {
    // Makes a separate window of it although it has a parent; the owner still deletes it.
    setWindowFlag(Qt::Window);
    setObjectName(QStringLiteral("help_viewer"));
    // Links lead to pages of the help only; nothing is handed to another
    // program.
    setOpenExternalLinks(false);
    resize(800, 600);
}

void CHelpViewer::ShowPage(const std::string& path) {
    const QString file = QFileInfo(QString::fromLocal8Bit(path.c_str())).absoluteFilePath();
    setSource(QUrl::fromLocalFile(file));
    // Read after setSource, which loads the page. A page without a title shows its file name:
    // "start.htm" gives "start".
    const QString title = documentTitle();
    setWindowTitle(title.isEmpty() ? QFileInfo(file).completeBaseName() : title);
    show();
    raise();
    activateWindow();
}
