// The terminal's help: HTML pages shown in the program's own window (no
// other program runs). FindHelpFile finds the start page: the name in the
// working folder, else in the help folder of the settings; CHelpViewer is
// the window, one a frame, brought forward when asked again. GUI thread.
#pragma once

#include <QTextBrowser>
#include <string>

// The start page, or empty when neither place has it. `work_folder` empty:
// the current folder; `key_help_folder` ends with '/' when not empty.
std::string FindHelpFile(const std::string& work_folder, const std::string& help_name,
                         const std::string& key_help_folder);

class CHelpViewer : public QTextBrowser {
    Q_OBJECT

  public:
    explicit CHelpViewer(QWidget* owner);
    // Shows the page and brings the window forward.
    void ShowPage(const std::string& path);
};
