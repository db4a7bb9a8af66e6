/*
 * Shows a crash report in a small Qt dialog, with a request to send the crash, log and ini files
 * to a support address. RunCrashReporter drives it: it reads the report, hands it to
 * ProtocolMessageBox, then runs the dialog modally with the address from its command line or the
 * default one. SupportAddressFromIni gets an address from an ini file instead. Dialog texts are
 * looked up in the resources first, with built-in ones as the fallback.
 */
#include "gui/unh_error_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/terminal_names.h"
#include "plat/crash_report.h"
#include "plat/file.h"
#include "zvsys/ini.h"

namespace {

QString ResText(uint32_t control, const char* fallback) {
    const std::string text = LoadResDialogText(CUnhErrorDialog::IDD, control);
    return QString::fromUtf8(text.empty() ? fallback : text.c_str());
}

}  // namespace

CUnhErrorDialog::CUnhErrorDialog(const std::string& report, const std::string& support_address,
                                 QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(ResText(0, "Отчет об ошибке"));
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString files = ResText(1007,
                            "В программе произошла ошибка. Пожалуйста, отправьте файлы "
                            "Zezize.crash, Zezize.log, Zezize.ap, Zezize.ini и Query.log из "
                            "папок log и ini по адресу %1.");
    // The text names the futures terminal's files; another terminal's are
    // named after its program.
    const QString program = QString::fromUtf8(Terminal().program);
    // The dot in the pattern limits the change to file names: with a program called Abc,
    // Zezize.log becomes Abc.log and Query.log stays. This has to come before arg() inserts the
    // address, or an address containing the same text would be rewritten too.
    if (program != QLatin1String("Zezize"))
        files.replace(QLatin1String("Zezize."), program + QLatin1Char('.'));
    m_text->setText(files.arg(QString::fromStdString(support_address)));
    layout->addWidget(m_text);
    m_report = new QPlainTextEdit(this);
    m_report->setProperty("controlId", ReportControlId());
    m_report->setReadOnly(true);
    m_report->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_report->setLineWrapMode(QPlainTextEdit::NoWrap);
    QString text = QString::fromUtf8(report.data(), static_cast<qsizetype>(report.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_report->setPlainText(text);
    layout->addWidget(m_report, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(ResText(IDC_CLOSE, "Закрыть"), this);
    close->setProperty("controlId", IDC_CLOSE);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(720, 520);
}

int CUnhErrorDialog::ReportControlId() {
    return Terminal().kind == ext::terminal_kind::options ? IDC_REPORT_OPTIONS : IDC_REPORT;
}

std::string SupportAddressFromIni(const std::string& ini_file) {
    if (ini_file.empty() || !plat::Exists(ini_file)) return kDefaultSupportAddress;
    ZvIniHandle ini = 0;
    if (ZvIniCustOpen(&ini, ini_file.c_str()) != 0) return kDefaultSupportAddress;
    // Zeroed, so if the call below writes nothing, the first byte is still null and the default
    // address is returned. The buffer has room for 255 characters and the terminator.
    char buf[256] = {};
    ZvIniCustGetStr(ini, buf, sizeof buf, Terminal().program, "SupportAddress",
                    kDefaultSupportAddress);
    ZvIniCustClose(ini);
    return buf[0] != '\0' ? buf : kDefaultSupportAddress;
}

int RunCrashReporter(int argc, char** argv) {
    std::string report;
    std::error_code ec;
    // Started by hand, without a report: nothing to show.
    if (!plat::ReadCrashReport(3, report, ec) || report.empty()) return 2;
    // Comes before QApplication, because Qt ends the process when it can't start a platform
    // plugin, and the report would then never get here.
    ProtocolMessageBox(report);
    QApplication app(argc, argv);
    const std::string support = argc > 2 ? argv[2] : kDefaultSupportAddress;
    CUnhErrorDialog dialog(report, support);
    dialog.exec();
    return 0;
}
