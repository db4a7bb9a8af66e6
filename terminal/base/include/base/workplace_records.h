// The records of the workplace file (base/workplace_doc.h) and the window
// geometry they hold, with the Windows values the file keeps: a window's
// placement (show command, minimized and maximized positions, the restored
// rectangle), a "was open" mark, the current instrument.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/serial_archive.h"

struct WinPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const WinPoint&) const = default;
};

// Right and bottom lie just outside the rectangle.
struct WinRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const WinRect&) const = default;
};

// Show commands.
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t SW_MINIMIZE = 6;
inline constexpr int32_t SW_SHOWMINNOACTIVE = 7;

// The window styles a placement changes.
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;

// A rectangle whose left is this leaves position and size to the system.
inline constexpr int32_t CW_USEDEFAULT = INT32_MIN;
inline constexpr WinRect kDefaultRect{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

// The system's window placement: 44 bytes in a first-version file.
struct WindowPlacement {
    static constexpr uint32_t kLength = 44;
    static constexpr uint32_t WPF_SETMINPOSITION = 0x0001;
    uint32_t length = kLength;
    uint32_t flags = 0;
    int32_t showCmd = SW_SHOWNORMAL;
    WinPoint ptMinPosition{-1, -1};
    WinPoint ptMaxPosition{-1, -1};
    WinRect rcNormalPosition;
};

// The placement of one window (schema 1, 36 bytes).
class CFrameProp final : public CSerialObject {
  public:
    static const CSerialClass classCFrameProp;

    CFrameProp() = default;
    explicit CFrameProp(const WindowPlacement& placement);

    const CSerialClass& GetSerialClass() const override { return classCFrameProp; }
    void Serialize(CArchive& ar) override;
    std::unique_ptr<CSerialObject> Clone() const override;

    // The system placement (flags WPF_SETMINPOSITION) this record describes.
    WindowPlacement ToPlacement() const;
    // The rectangle becomes the restored one; show commands 2, 6 and 7 add
    // WS_MINIMIZE, 3 adds WS_MAXIMIZE, 0 removes WS_VISIBLE.
    void ApplyToCreate(WinRect& rect, uint32_t& style) const;

    int32_t showCmd = SW_SHOWNORMAL;
    WinPoint ptMinPosition;
    WinPoint ptMaxPosition;
    WinRect rcNormalPosition;
};

// A window that was open at the last save (schema 1; `open` is 1).
class CWindowOpen final : public CSerialObject {
  public:
    static const CSerialClass classCWindowOpen;

    CWindowOpen() = default;
    explicit CWindowOpen(int32_t open_) : open(open_) {}

    const CSerialClass& GetSerialClass() const override { return classCWindowOpen; }
    void Serialize(CArchive& ar) override;
    std::unique_ptr<CSerialObject> Clone() const override;

    int32_t open = 0;
};

// The code of the instrument that was current (schema 1).
class CCurrentShare final : public CSerialObject {
  public:
    static const CSerialClass classCCurrentShare;

    CCurrentShare() = default;
    explicit CCurrentShare(std::string code_) : code(std::move(code_)) {}

    const CSerialClass& GetSerialClass() const override { return classCCurrentShare; }
    void Serialize(CArchive& ar) override;
    std::unique_ptr<CSerialObject> Clone() const override;

    std::string code;
};
