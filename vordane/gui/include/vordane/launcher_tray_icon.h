// CLauncherTrayIcon: the launcher's notification-area icon (a
// QSystemTrayIcon) behind the controller's ILauncherTray. Every change the
// controller makes reaches the icon on the GUI thread (a queued call from
// another thread). The
// icon is bitmap 110 of the resource table. Balloon texts come from the
// exchange and are shown as plain text, never as markup.
//
// Whether a notification area exists is looked at every few seconds on
// the GUI thread: when one appears again (a restarted panel), Reappeared
// is emitted, and the launcher adds its icon anew.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

#include "vordane/launcher_tray.h"

class QSystemTrayIcon;
class QTimer;

class CLauncherTrayIcon : public QObject, public ILauncherTray {
    Q_OBJECT
  public:
    explicit CLauncherTrayIcon(QObject* parent = nullptr);
    ~CLauncherTrayIcon() override;

    bool Available() override;
    void Add(uint32_t icon, const std::string& tip) override;
    void SetTip(const std::string& tip) override;
    void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override;
    void Remove() override;

    // The text as a balloon shows it: markup in it is shown as it stands.
    static QString PlainBalloonText(const QString& text);

  signals:
    // A double click on the icon or a click on a balloon.
    void ShowRequested();
    // A right click on the icon: the tray menu.
    void MenuRequested();
    void Reappeared();

  private:
    void Poll();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    QTimer* m_poll = nullptr;
    std::atomic<bool> m_available{false};
};
