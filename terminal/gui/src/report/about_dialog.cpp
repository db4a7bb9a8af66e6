/*
 * Builds and runs the modal about box: a banner, centred resource texts, the version line, a web
 * and a mail link, and an OK button in one column. Captions come from the dialog's resources by
 * control number, which also becomes the widget's object name. RunAboutDialog is the way in; it
 * runs the box and then drops leftover keys.
 */
#include "gui/about_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "base/client_info.h"
#include "base/res_string.h"
#include "controls/qor_button.h"
#include "controls/qor_hyper_link.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"

namespace qc = QorControls;

namespace {

// Control 0 stands for the dialog's own title.
QString Text(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CAboutDialog::IDD, control));
}

QLabel* CentredText(uint32_t control, QWidget* parent) {
    auto* label = new QLabel(Text(control), parent);
    label->setObjectName(QString::number(control));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Text(0));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);

    // The banner across the client width, at the top.
    m_banner = new QLabel(this);
    m_banner->setObjectName(QString::number(IDC_BANNER));
    m_banner->setAlignment(Qt::AlignCenter);
    QPixmap banner;
    const auto bytes = LoadResBitmap(150);
    // A bitmap that is absent or cannot be decoded leaves the label without a picture, and the
    // rest of the box is built as usual.
    if (!bytes.empty() && banner.loadFromData(bytes.data(), static_cast<uint>(bytes.size()))) {
        m_banner->setPixmap(banner);
        m_banner->setFixedHeight(banner.height());
        m_banner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The height stays that of the bitmap while the width follows the dialog, so the picture
        // is stretched sideways only.
        m_banner->setScaledContents(true);
    }
    layout->addWidget(m_banner);

    for (uint32_t id : {580u, 581u, 582u, 583u}) layout->addWidget(CentredText(id, this));
    layout->addSpacing(12);
    m_version = CentredText(IDC_VERSION, this);
    // The composed version line replaces the text that CentredText loaded for this control.
    m_version->setText(VersionLine());
    layout->addWidget(m_version);
    layout->addSpacing(12);
    layout->addWidget(CentredText(587, this));

    // The links: the web page's address as it is; the mail as "mailto:".
    const QString web = Text(IDC_WEB).trimmed();
    m_web = new qc::CQorHyperLink(this);
    m_web->setObjectName(QString::number(IDC_WEB));
    m_web->SetURL(web);
    m_web->SetCaption(web);
    layout->addWidget(m_web, 0, Qt::AlignHCenter);
    const QString mail = Text(IDC_MAIL).trimmed();
    m_mail = new qc::CQorHyperLink(this);
    m_mail->setObjectName(QString::number(IDC_MAIL));
    m_mail->SetURL("mailto:" + mail);
    m_mail->SetCaption("e-mail: " + mail);
    layout->addWidget(m_mail, 0, Qt::AlignHCenter);

    layout->addSpacing(12);
    layout->addWidget(CentredText(585, this));
    layout->addWidget(CentredText(586, this));
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    m_ok = new qc::CQorButton(1, Text(IDC_OK), this);
    m_ok->setObjectName(QString::number(IDC_OK));
    m_ok->setMinimumWidth(110);
    connect(m_ok, &QAbstractButton::clicked, this, &QDialog::accept);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    setMinimumWidth(360);

    // The status bar's hint for the box.
    if (g_pMainFrame) {
        const std::string hint = LoadResString(200);
        if (!hint.empty()) g_pMainFrame->SetStatusText(hint);
    }
}

QString CAboutDialog::VersionLine() {
    return QString::fromStdString(LoadResString(1110) + " " + kVersion + ". " +
                                  LoadResString(1111) + " " + ProgramBuildText());
}

void RunAboutDialog() {
    {
        // The inner block ends the dialog's life before the leftover keys are dropped, so they are
        // cleared once the box is gone.
        CAboutDialog dialog;
        dialog.exec();
    }
    DropKeysAfterDialog();
}
