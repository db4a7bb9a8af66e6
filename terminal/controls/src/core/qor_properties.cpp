/*
 * Keeps named sets of grid and font settings and moves them between memory and XML attributes. A
 * set starts from the current defaults, ReadXml lays the stored attributes over them, and WriteXml
 * puts the set back under the owner's "Additional" node. The container owns its sets and finds
 * them by windowName. Two globals, the defaults source and the one container, are shared without
 * locking, and the source has to be set before the sets that should use it are constructed.
 */
#include "controls/core/qor_properties.h"

#include <tinyxml2.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "controls/core/sys_colors.h"

namespace QorControls {

namespace {

// Null means the built-in Windows defaults.
PropertyDefaultsSource g_defaults_source = nullptr;
std::unique_ptr<CQorPropertiesContainerBase> g_container;

PropertyDefaults WindowsPropertyDefaults() {
    PropertyDefaults d;
    // Negative, so a character height in pixels: 9 points at 96 DPI.
    d.menu_font.lfHeight = -12;
    d.menu_font.lfWeight = FW_NORMAL;
    d.menu_font.SetFaceName("Segoe UI");
    d.btn_text = WindowsDefaultSysColor(COLOR_BTNTEXT);
    return d;
}

// A signed decimal integer of 32 bits, blanks around it allowed.
std::optional<int32_t> ParseInt(const char* text) {
    std::string_view s(text);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // std::from_chars reads a minus but not a plus, so the plus is taken off first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be used up: "12px", an empty text and 3000000000, which does not fit,
    // all give nothing.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// A missing or malformed attribute leaves the field as it is, which is how defaults survive a
// partial element. The cast turns a negative number back into an unsigned colour.
template <typename T>
void ReadInt(const tinyxml2::XMLElement* e, const char* name, T& field) {
    const char* text = e->Attribute(name);
    if (!text) return;
    if (const auto v = ParseInt(text)) field = static_cast<T>(*v);
}

// Byte fields keep the low byte of the number.
void ReadByte(const tinyxml2::XMLElement* e, const char* name, uint8_t& field) {
    const char* text = e->Attribute(name);
    if (!text) return;
    // 257 becomes 1 and -1 becomes 255.
    if (const auto v = ParseInt(text))
        field = static_cast<uint8_t>(static_cast<uint32_t>(*v) & 0xFF);
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The child element a set of this name is kept in, or null.
tinyxml2::XMLElement* ElementOf(tinyxml2::XMLElement* parent, const std::string& name) {
    // The fallback name itself is excluded, or a set of that name would pick up the first fallback
    // element, which may belong to another set.
    if (IsXmlElementName(name) && name != CQorProperties::kFallbackElement)
        return parent->FirstChildElement(name.c_str());
    // Many sets can share the fallback tag, so only the windowName attribute tells them apart.
    for (tinyxml2::XMLElement* e = parent->FirstChildElement(CQorProperties::kFallbackElement); e;
         e = e->NextSiblingElement(CQorProperties::kFallbackElement)) {
        const char* n = e->Attribute("windowName");
        if (n && name == n) return e;
    }
    return nullptr;
}

}  // namespace

// Affects only sets constructed afterwards, since each copies the defaults once. Null restores the
// built-in ones.
void SetPropertyDefaultsSource(PropertyDefaultsSource source) {
    g_defaults_source = source;
}

PropertyDefaults CurrentPropertyDefaults() {
    return g_defaults_source ? g_defaults_source() : WindowsPropertyDefaults();
}

// Narrower than XML itself: ASCII letters, digits, "_", "-" and "." only, with a letter or "_"
// first. "Grid1" passes; "1Grid", "My Grid" and Cyrillic names do not and are stored under the
// fallback tag.
bool IsXmlElementName(std::string_view name) {
    if (name.empty() || !(IsAsciiLetter(name[0]) || name[0] == '_')) return false;
    for (char c : name)
        if (!(IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// ---- CQorProperties

CQorProperties::CQorProperties() {
    const PropertyDefaults d = CurrentPropertyDefaults();
    clrGridZebraText = d.btn_text;
    font = d.menu_font;
}

// Face names are compared as text, so bytes after the terminating zero do not count. A new setting
// has to be added here as well as in WriteXml and ReadXml, or changes to it go unnoticed or
// unsaved.
bool CQorProperties::IsEqual(const CQorProperties& o) const {
    const LogFont& a = font;
    const LogFont& b = o.font;
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight &&
           a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline &&
           a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           a.FaceName() == b.FaceName() && windowName == o.windowName && gridStyle == o.gridStyle &&
           drawNonClient == o.drawNonClient && divideOnTriads == o.divideOnTriads &&
           clrGridZebra == o.clrGridZebra && clrGridZebraText == o.clrGridZebraText;
}

void CQorProperties::WriteXml(tinyxml2::XMLElement* parent) const {
    if (!parent) return;
    // Reusing the element of this name makes repeated saves overwrite rather than pile up.
    // DeleteChildren drops nested elements only; the attributes are replaced one by one below.
    tinyxml2::XMLElement* e = ElementOf(parent, windowName);
    if (e)
        e->DeleteChildren();
    else
        e = parent->InsertNewChildElement(IsXmlElementName(windowName) ? windowName.c_str()
                                                                       : kFallbackElement);
    auto number = [e](const char* name, int32_t value) { e->SetAttribute(name, value); };
    // Written even when the tag already carries the name, because ReadXml takes the name from this
    // attribute and never from the tag.
    e->SetAttribute("windowName", windowName.c_str());
    number("gridStyle", gridStyle);
    number("divideOnTriads", divideOnTriads);
    number("drawNonClient", drawNonClient);
    // Written as signed, since ParseInt accepts only the signed 32-bit range: 0xFFFFFFFF goes out
    // as -1 and is cast back on reading.
    number("clrGridZebra", static_cast<int32_t>(clrGridZebra));
    number("clrGridZebraText", static_cast<int32_t>(clrGridZebraText));
    // FaceName returns a view without a promised terminating zero, hence the temporary string,
    // which lives until the call is done.
    e->SetAttribute("lfFaceName", std::string(font.FaceName()).c_str());
    number("lfCharSet", font.lfCharSet);
    number("lfClipPrecision", font.lfClipPrecision);
    number("lfEscapement", font.lfEscapement);
    number("lfHeight", font.lfHeight);
    number("lfItalic", font.lfItalic);
    number("lfOrientation", font.lfOrientation);
    number("lfOutPrecision", font.lfOutPrecision);
    number("lfPitchAndFamily", font.lfPitchAndFamily);
    number("lfQuality", font.lfQuality);
    number("lfStrikeOut", font.lfStrikeOut);
    number("lfUnderline", font.lfUnderline);
    number("lfWeight", font.lfWeight);
    number("lfWidth", font.lfWidth);
}

// Every attribute is optional, and what is absent keeps its present value. Called on a set already
// in use, it therefore merges rather than resets.
void CQorProperties::ReadXml(const tinyxml2::XMLElement* e) {
    if (!e) return;
    if (const char* name = e->Attribute("windowName")) windowName = name;
    ReadInt(e, "gridStyle", gridStyle);
    ReadInt(e, "divideOnTriads", divideOnTriads);
    ReadInt(e, "drawNonClient", drawNonClient);
    ReadInt(e, "clrGridZebra", clrGridZebra);
    ReadInt(e, "clrGridZebraText", clrGridZebraText);
    // SetFaceName cuts a name too long for the fixed buffer at a character boundary.
    if (const char* face = e->Attribute("lfFaceName")) font.SetFaceName(face);
    ReadByte(e, "lfCharSet", font.lfCharSet);
    ReadByte(e, "lfClipPrecision", font.lfClipPrecision);
    ReadInt(e, "lfEscapement", font.lfEscapement);
    ReadInt(e, "lfHeight", font.lfHeight);
    ReadByte(e, "lfItalic", font.lfItalic);
    ReadInt(e, "lfOrientation", font.lfOrientation);
    ReadByte(e, "lfOutPrecision", font.lfOutPrecision);
    ReadByte(e, "lfPitchAndFamily", font.lfPitchAndFamily);
    ReadByte(e, "lfQuality", font.lfQuality);
    ReadByte(e, "lfStrikeOut", font.lfStrikeOut);
    ReadByte(e, "lfUnderline", font.lfUnderline);
    ReadInt(e, "lfWeight", font.lfWeight);
    ReadInt(e, "lfWidth", font.lfWidth);
}

// ---- CQorPropertiesContainerBase

CQorPropertiesContainerBase::CQorPropertiesContainerBase(std::string file_path,
                                                         ISettingsOwner* owner)
    : m_file_path(std::move(file_path)), m_owner(owner) {}

CQorPropertiesContainerBase::~CQorPropertiesContainerBase() = default;

// The match is exact, including case. Sets are held by pointer, so the result survives later
// additions and ends with RemoveAll or the container.
CQorProperties* CQorPropertiesContainerBase::Find(const std::string& name) {
    for (const auto& set : m_sets)
        if (set->windowName == name) return set.get();
    return nullptr;
}

// A null name looks for the set with the empty name.
CQorProperties* CQorPropertiesContainerBase::Lookup(const char* name) {
    return Find(name ? std::string(name) : std::string());
}

// Stores a copy and returns that copy, so later changes to the argument have no effect on it. Null
// means a null argument or a name already taken.
CQorProperties* CQorPropertiesContainerBase::Add(const CQorProperties* set) {
    if (!set || Find(set->windowName)) return nullptr;
    m_sets.push_back(std::make_unique<CQorProperties>(*set));
    return m_sets.back().get();
}

bool CQorPropertiesContainerBase::Set(const CQorProperties* set) {
    if (!set) return false;
    // Overwrites in place, so pointers handed out earlier stay valid and see the new values.
    if (CQorProperties* present = Find(set->windowName)) {
        present->CopyFrom(*set);
        return true;
    }
    return Add(set) != nullptr;
}

void CQorPropertiesContainerBase::RemoveAll() {
    m_sets.clear();
}

void CQorPropertiesContainerBase::SaveXml() {
    // The owner is a plain pointer that must outlive the container's use of it. Without an owner
    // or the node, nothing is saved and nothing is reported.
    tinyxml2::XMLElement* additional = m_owner ? m_owner->GetSettingsNode("Additional") : nullptr;
    if (!additional) return;
    try {
        // Only updates or adds elements; those of sets no longer held stay in the XML.
        for (const auto& set : m_sets) set->WriteXml(additional);
    } catch (const std::exception&) {
        // The sets written so far stay; the rest are left out.
    }
}

void CQorPropertiesContainerBase::LoadXml() {
    tinyxml2::XMLElement* additional = m_owner ? m_owner->GetSettingsNode("Additional") : nullptr;
    if (!additional) return;
    // Takes each child for a set whatever its tag, and appends to the sets already held. Those
    // count towards kMaxLoadedSets too, which bounds what a large settings file can load.
    for (const tinyxml2::XMLElement* e = additional->FirstChildElement();
         e && m_sets.size() < kMaxLoadedSets; e = e->NextSiblingElement()) {
        auto set = std::make_unique<CQorProperties>();
        set->ReadXml(e);
        m_sets.push_back(std::move(set));
    }
}

// Null until SetPropertiesContainer has been called. The caller does not own the result.
CQorPropertiesContainerBase* PropertiesContainer() {
    return g_container.get();
}

void SetPropertiesContainer(std::unique_ptr<CQorPropertiesContainerBase> container) {
    // Destroys the previous container with its sets, so pointers obtained from either must not be
    // used afterwards. Passing null just removes it.
    g_container = std::move(container);
}

}  // namespace QorControls
