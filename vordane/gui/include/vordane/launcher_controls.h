// The launcher's own painted controls: the caption bar of its frameless
// main window, the flat close and minimise buttons and the three square icon
// buttons (log in or out, start futures, start options). Each only paints;
// the window connects their clicks. Pictures come from the launcher's
// resource table (LauncherBitmap).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <cstdint>

// A bitmap of the resource table; a null pixmap when there is none.
QPixmap LauncherBitmap(uint32_t id);

class CCaptionStatic : public QWidget {
    Q_OBJECT
  public:
    static inline const QColor kActiveLeft{90, 135, 195};
    static inline const QColor kActiveRight{100, 170, 220};
    static inline const QColor kInactiveLeft{81, 98, 111};
    static inline const QColor kInactiveRight{100, 120, 140};

    explicit CCaptionStatic(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QPixmap m_icon;
};

class CCloseButton : public QAbstractButton {
    Q_OBJECT
  public:
    using QAbstractButton::QAbstractButton;

  protected:
    void paintEvent(QPaintEvent*) override;
};

class CMinimizeButton : public QAbstractButton {
    Q_OBJECT
  public:
    using QAbstractButton::QAbstractButton;

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A square button with a frame, a picture stretched inside it and the focus
// rectangle.
class CIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    using QAbstractButton::QAbstractButton;
    // The bitmap id the button shows now.
    virtual uint32_t CurrentIcon() const = 0;

  protected:
    void paintEvent(QPaintEvent*) override;
    // The log-in button's frame is monochrome.
    virtual bool MonochromeFrame() const { return false; }
};

class CLoginButton : public CIconButton {
    Q_OBJECT
  public:
    static constexpr uint32_t kLoginIcon = 132;
    static constexpr uint32_t kLogoutIcon = 133;
    using CIconButton::CIconButton;
    // The caller repaints.
    void SetLoginLook(bool login) { m_loginLook = login; }
    bool LoginLook() const { return m_loginLook; }
    uint32_t CurrentIcon() const override { return m_loginLook ? kLoginIcon : kLogoutIcon; }

  protected:
    bool MonochromeFrame() const override { return true; }

  private:
    bool m_loginLook = true;
};

class CFuturesButton : public CIconButton {
    Q_OBJECT
  public:
    using CIconButton::CIconButton;
    uint32_t CurrentIcon() const override { return isEnabled() ? 134 : 140; }
};

class COptionsButton : public CIconButton {
    Q_OBJECT
  public:
    using CIconButton::CIconButton;
    uint32_t CurrentIcon() const override { return isEnabled() ? 135 : 141; }
};
