// CAboutDialog: dialog 200, the terminal's name, version and build, the
// banner picture (bitmap 150 of the current language) and the links to the
// support web page (control 588) and the support mail (589), whose
// addresses are the texts of the dialog's template. OK (1) closes it.
//
// RunAboutDialog: the application's about command: the box runs modally
// without a parent and, once it is closed, the keys still pending are
// dropped so that the key that closed it reaches no other window.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
namespace QorControls {
class CQorButton;
class CQorHyperLink;
}  // namespace QorControls

class CAboutDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 200;
    static constexpr int IDC_BANNER = 1000;
    static constexpr int IDC_VERSION = 584;
    static constexpr int IDC_WEB = 588;
    static constexpr int IDC_MAIL = 589;
    static constexpr int IDC_OK = 1;
    // The program's version as the box shows it.
    static constexpr char kVersion[] = "4.00.0857";

    explicit CAboutDialog(QWidget* parent = nullptr);

    // String 1110, " ", the version, ". ", string 1111, " ", the build stamp.
    static QString VersionLine();

    QLabel* Banner() const { return m_banner; }
    QLabel* VersionLabel() const { return m_version; }
    QorControls::CQorHyperLink* WebLink() const { return m_web; }
    QorControls::CQorHyperLink* MailLink() const { return m_mail; }
    QorControls::CQorButton* OkButton() const { return m_ok; }

  private:
    QLabel* m_banner = nullptr;
    QLabel* m_version = nullptr;
    QorControls::CQorHyperLink* m_web = nullptr;
    QorControls::CQorHyperLink* m_mail = nullptr;
    QorControls::CQorButton* m_ok = nullptr;
};

// The about command: the box modally, then DropKeysAfterDialog.
void RunAboutDialog();
