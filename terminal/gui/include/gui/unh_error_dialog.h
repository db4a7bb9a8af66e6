// CUnhErrorDialog: dialog 219, the report of a crash, shown by the reporter
// process (the program started again with "--crash-report" and the report
// on its descriptor 3) rather than by the crashed process, whose locks may
// be held by the interrupted code. Controls: Close (1), the explanatory
// text naming the files to send and the support address, and the read-only
// report (1006; 1004 in the options terminal). The files named are those
// of the selected terminal (Terminal()).
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QLabel;

// The support address shown when the setting names none.
inline constexpr char kDefaultSupportAddress[] = "support@zezize.example";

class CUnhErrorDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 219;
    static constexpr int IDC_REPORT = 1006;
    static constexpr int IDC_REPORT_OPTIONS = 1004;
    // The report edit's id in the selected terminal.
    static int ReportControlId();
    static constexpr int IDC_CLOSE = 1;

    // `report` as the handler wrote it (CR LF line ends).
    CUnhErrorDialog(const std::string& report, const std::string& support_address,
                    QWidget* parent = nullptr);

    QPlainTextEdit* ReportEdit() const { return m_report; }
    QLabel* TextLabel() const { return m_text; }

  private:
    QPlainTextEdit* m_report;
    QLabel* m_text;
};

// The reporter's run: reads the report from descriptor 3 (at most the
// report limit), writes it to the protocol as a silent entry and shows the
// dialog until it is closed. `argv` after "--crash-report": the support
// address. The exit code: 0, or 2 without a report.
int RunCrashReporter(int argc, char** argv);

// The support address: the setting "SupportAddress" of the terminal's own
// section ("Zezize", "Vireza") of the ini file, else the default.
std::string SupportAddressFromIni(const std::string& ini_file);
