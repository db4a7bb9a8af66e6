/*
 * Defines the records a workplace is made of: a window's placement, an open state and a code text.
 * Each has one Serialize for both directions, so the order of its fields is the file format, and a
 * descriptor with the name, schema and maker that the archive uses to create it. The archive
 * refuses a record whose schema differs from the descriptor's. Clone gives it the copies it keeps
 * and hands out for references.
 */
#include "base/workplace_records.h"

namespace {

template <class T>
std::unique_ptr<CSerialObject> Make() {
    return std::make_unique<T>();
}

void SerializePoint(CArchive& ar, WinPoint& p) {
    if (ar.IsStoring()) {
        ar.WriteInt32(p.x);
        ar.WriteInt32(p.y);
    } else {
        p.x = ar.ReadInt32();
        p.y = ar.ReadInt32();
    }
}

}  // namespace

const CSerialClass CFrameProp::classCFrameProp{"CFrameProp", 1, &Make<CFrameProp>};
const CSerialClass CWindowOpen::classCWindowOpen{"CWindowOpen", 1, &Make<CWindowOpen>};
const CSerialClass CCurrentShare::classCCurrentShare{"CCurrentShare", 1, &Make<CCurrentShare>};

CFrameProp::CFrameProp(const WindowPlacement& placement)
    : showCmd(placement.showCmd),
      ptMinPosition(placement.ptMinPosition),
      ptMaxPosition(placement.ptMaxPosition),
      rcNormalPosition(placement.rcNormalPosition) {}

// The record takes 36 bytes: 4 for showCmd and 8 for each of four points. ReadVersion1 reads the
// tail of an old placement through this method, so the order serves both formats.
void CFrameProp::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        ar.WriteInt32(showCmd);
    else
        showCmd = ar.ReadInt32();
    SerializePoint(ar, ptMinPosition);
    SerializePoint(ar, ptMaxPosition);
    WinPoint top_left{rcNormalPosition.left, rcNormalPosition.top};
    WinPoint bottom_right{rcNormalPosition.right, rcNormalPosition.bottom};
    SerializePoint(ar, top_left);
    SerializePoint(ar, bottom_right);
    // When storing, this puts back the values just written and changes nothing.
    rcNormalPosition = {top_left.x, top_left.y, bottom_right.x, bottom_right.y};
}

std::unique_ptr<CSerialObject> CFrameProp::Clone() const {
    return std::make_unique<CFrameProp>(*this);
}

WindowPlacement CFrameProp::ToPlacement() const {
    WindowPlacement placement;
    // The record keeps no flags. This one is set afresh, because without it the system ignores
    // ptMinPosition.
    placement.flags = WindowPlacement::WPF_SETMINPOSITION;
    placement.showCmd = showCmd;
    placement.ptMinPosition = ptMinPosition;
    placement.ptMaxPosition = ptMaxPosition;
    placement.rcNormalPosition = rcNormalPosition;
    return placement;
}

void CFrameProp::ApplyToCreate(WinRect& rect, uint32_t& style) const {
    rect = rcNormalPosition;
    // Bits of the style not named here stay as the caller passed them. For other show commands the
    // style does not change, so a window is not made visible by this method.
    switch (showCmd) {
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            style |= WS_MINIMIZE;
            break;
        case SW_SHOWMAXIMIZED:
            style |= WS_MAXIMIZE;
            break;
        case SW_HIDE:
            style &= ~WS_VISIBLE;
            break;
        default:
            break;
    }
}

void CWindowOpen::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        ar.WriteInt32(open);
    else
        open = ar.ReadInt32();
}

std::unique_ptr<CSerialObject> CWindowOpen::Clone() const {
    return std::make_unique<CWindowOpen>(*this);
}

void CCurrentShare::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        ar.WriteString(code);
    else
        code = ar.ReadString();
}

std::unique_ptr<CSerialObject> CCurrentShare::Clone() const {
    return std::make_unique<CCurrentShare>(*this);
}
