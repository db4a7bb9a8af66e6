// The launcher's icon in the desktop's notification area, as the controller
// drives it; the Qt side (vordane/gui) implements ILauncherTray. The
// controller may call it from any of its threads: an implementation queues
// each change to its own thread and never waits for it, except Available,
// which the controller asks on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ILauncherTray {
  public:
    // Whether the desktop has a notification area now.
    virtual bool Available() = 0;
    // Shows the icon (a bitmap id of the resource table) with its tip.
    virtual void Add(uint32_t icon, const std::string& tip) = 0;
    virtual void SetTip(const std::string& tip) = 0;
    // A balloon on the icon for timeoutMs; the texts are plain text.
    virtual void ShowBalloon(const std::string& title, const std::string& text,
                             int timeoutMs) = 0;
    virtual void Remove() = 0;

  protected:
    ~ILauncherTray() = default;
};

namespace launcher_tray {

inline constexpr uint32_t kIcon = 110;
inline constexpr size_t kTipChars = 127;
inline constexpr size_t kBalloonTextChars = 255;
inline constexpr size_t kBalloonTitleChars = 63;
inline constexpr int kBalloonTimeoutMs = 15000;

// At most `chars` characters of the UTF-8 `text` as the platform counts a
// tray text (UTF-16 units), never cutting one.
std::string CutCharacters(std::string_view text, size_t chars);

}  // namespace launcher_tray
