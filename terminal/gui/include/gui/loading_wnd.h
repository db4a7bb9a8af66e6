// CLoadingWnd: dialog 273, the window shown while the terminal starts: the
// product picture (bitmap 149 of the resource module) with the version line
// and a progress bar, or, with the plain control look, a palette screen or
// no picture, the plain dialog with "Loading ..." and the bar. The start-up
// steps it by 4; the position is never reset while the window exists.
// Below the bar (beside it on the picture) a line names what the start-up
// waits for, such as a stream coming online; empty while it waits for
// nothing. GUI thread.
#pragma once

#include <QDialog>

class QLabel;
namespace QorControls {
class CQorProgressCtrl;
}

class CLoadingWnd : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 273;
    static constexpr int IDC_PICTURE = 1000;
    static constexpr int IDC_TEXT = 1001;
    static constexpr int IDC_PROGRESS = 427;
    static constexpr int kBitmap = 149;
    static constexpr int kVersionString = 1115;
    static constexpr int kStep = 4;

    // Makes and shows the window at once.
    explicit CLoadingWnd(QWidget* parent = nullptr);

    // Adds 4 to the position and shows it.
    void Step();
    // The line naming what the start-up waits for; empty hides it.
    void SetWaitingFor(const QString& what);
    QString WaitingFor() const;
    int Position() const { return m_position; }
    bool HasPicture() const { return m_has_picture; }
    QorControls::CQorProgressCtrl* Progress() const { return m_progress; }
    QLabel* Text() const { return m_text; }
    QLabel* Picture() const { return m_picture; }

  private:
    int m_position = 0;
    bool m_has_picture = false;
    QLabel* m_picture;
    QLabel* m_text;
    QLabel* m_waiting;
    QorControls::CQorProgressCtrl* m_progress;
};

// The window while the start-up runs; null before and after.
extern CLoadingWnd* g_pLoadingWnd;
