/*
 * Builds the window shown while the terminal starts and reports its progress. The constructor
 * settles on one of two shapes: a frameless window of exactly the picture's size with the bar and
 * labels laid over it, or a small plain dialog with a vertical layout. It then centres the window
 * and shows it. After that Step moves the bar and SetWaitingFor changes the lower label, whatever
 * the shape.
 */
#include "gui/loading_wnd.h"
#include "base/terminal_names.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include "base/res_string.h"
#include "base/system_report.h"
#include "controls/qor_progress_ctrl.h"
#include "controls/sys_color.h"
#include "gui/ansi_text.h"

CLoadingWnd* g_pLoadingWnd = nullptr;

namespace {

// Takes the control's text from the dialog resource, or the fallback when that is empty. Both are
// read as UTF-8, so a fallback must be written in it.
QString DialogText(uint32_t control, const char* fallback) {
    const std::string text = LoadResDialogText(CLoadingWnd::IDD, control);
    return QString::fromUtf8(text.empty() ? fallback : text.c_str());
}

}  // namespace

CLoadingWnd::CLoadingWnd(QWidget* parent) : QDialog(parent) {
    using QorControls::CQorControl;
    setWindowTitle(QApplication::applicationName());
    m_picture = new QLabel(this);
    m_picture->setProperty("controlId", IDC_PICTURE);
    m_text = new QLabel(DialogText(IDC_TEXT, "Идет загрузка ..."), this);
    m_text->setProperty("controlId", IDC_TEXT);
    m_progress = new QorControls::CQorProgressCtrl(this);
    m_progress->setProperty("controlId", IDC_PROGRESS);
    m_waiting = new QLabel(this);
    m_waiting->hide();

    QPixmap bitmap;
    const auto bytes = LoadResBitmap(kBitmap);
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool colours = screen != nullptr && screen->depth() > 8;
    // The picture is decoded last, after the cheap tests. Data that does not decode leads to the
    // plain dialog, just like missing data.
    if (CQorControl::FlatExactly() && colours && !bytes.empty() &&
        bitmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()))) {
        m_has_picture = true;
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        const int w = bitmap.width(), h = bitmap.height();
        m_picture->setPixmap(bitmap);
        m_picture->setGeometry(0, 0, w, h);
        setFixedSize(w, h);
        // The rows hang from the picture's lower edge. With a height of 300 the bar is at y 225,
        // the text at 185 and the waiting label at 239.
        m_progress->setGeometry(1, h - 75, w - 2, 10);
        m_progress->SetBkColor(QorControls::SysColor(QorControls::COLOR_WINDOW));
        m_progress->SetBarColors(QorControls::SysColor(QorControls::COLOR_ACTIVECAPTION),
                                 QorControls::SysColor(QorControls::COLOR_WINDOW));
        m_progress->StartAnimation();
        m_text->setGeometry(10, m_progress->y() - 40, w - 20, 40);
        m_text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_text->setText(FromAnsi(LoadResString(Terminal().strings.version_label)) +
                        QString::fromLatin1(Terminal().version_text));
        m_text->setFont(QApplication::font("QMenu"));
        m_waiting->setGeometry(10, m_progress->y() + m_progress->height() + 4, w - 20, 20);
        m_waiting->setFont(QApplication::font("QMenu"));
        // The picture label fills the whole window, so whatever is to be seen must stack above it.
        m_text->raise();
        m_progress->raise();
        m_waiting->raise();
    } else {
        m_picture->hide();
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_text);
        layout->addWidget(m_progress);
        layout->addWidget(m_waiting);
        resize(320, 100);
    }
    m_progress->setRange(0, 100);
    m_progress->setValue(m_position);
    if (screen != nullptr) {
        const QRect a = screen->availableGeometry();
        // The size must be final by now. On an area of 1920 x 1080 at the origin, a 320 x 100
        // window goes to (799, 489).
        move(a.center() - QPoint(width() / 2, height() / 2));
    }
    show();
}

void CLoadingWnd::SetWaitingFor(const QString& what) {
    m_waiting->setText(what);
    m_waiting->setVisible(!what.isEmpty());
}

QString CLoadingWnd::WaitingFor() const {
    return m_waiting->text();
}

void CLoadingWnd::Step() {
    m_position += kStep;
    m_progress->setValue(m_position);
}
