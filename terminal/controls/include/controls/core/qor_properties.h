// Window property sets: the display settings of one kind of window (its list
// font, grid style, zebra colours and two flags), kept by name in the
// layout file under Root/Additional. Every table window and dialog asks the
// application-wide container for its set by name (a view by its class name,
// dialogs by "CDialogWnd") and copies it into a set of its own.
//
// Texts are UTF-8, as the layout file keeps them. Qt-free; GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/color.h"
#include "controls/core/log_font.h"

namespace tinyxml2 {
class XMLElement;
}

namespace QorControls {

// What a new set starts from that only the running system knows: the menu
// font and the button text colour. Without a source set (a program with no
// display, the tests) the Windows defaults: "Segoe UI" of 12 pixels, black.
struct PropertyDefaults {
    LogFont menu_font;
    COLORREF btn_text = 0;
};
using PropertyDefaultsSource = PropertyDefaults (*)();
void SetPropertyDefaultsSource(PropertyDefaultsSource source);  // null: the Windows defaults
PropertyDefaults CurrentPropertyDefaults();

// Grid style bits.
constexpr int PROP_GRID_HORZ = 1;
constexpr int PROP_GRID_VERT = 2;
constexpr int PROP_ZEBRA_ROWS = 4;
constexpr int PROP_ZEBRA_COLUMNS = 8;

class CQorProperties {
  public:
    // The element a set whose name is not an XML name is written as.
    static constexpr const char* kFallbackElement = "QorProperties";

    CQorProperties();  // grid style 4, zebra 0xFAE6E6, the current defaults
    virtual ~CQorProperties() = default;
    CQorProperties(const CQorProperties&) = default;
    CQorProperties& operator=(const CQorProperties&) = default;

    void CopyFrom(const CQorProperties& other) { *this = other; }
    // Every field equal, names and face names byte for byte.
    bool IsEqual(const CQorProperties& other) const;

    // The set as the child element of `parent` named by the window name (or
    // kFallbackElement), replacing that element's children when there is
    // one; its attributes are set in a fixed order, numbers in signed
    // decimal.
    virtual void WriteXml(tinyxml2::XMLElement* parent) const;
    // The attributes of `element` that are present and well-formed; the
    // others keep their values. Nothing for null.
    virtual void ReadXml(const tinyxml2::XMLElement* element);

    std::string windowName;
    int gridStyle = PROP_ZEBRA_ROWS;
    int drawNonClient = 0;
    int divideOnTriads = 0;
    COLORREF clrGridZebra = 0xFAE6E6;
    COLORREF clrGridZebraText = 0;
    LogFont font;
};

// True when `name` can stand as an XML element name: an ASCII letter or '_'
// first, then letters, digits, '_', '-' and '.'.
bool IsXmlElementName(std::string_view name);

// What keeps the layout document: its named settings element under the
// root, created when missing. The main frame implements it.
class ISettingsOwner {
  public:
    virtual tinyxml2::XMLElement* GetSettingsNode(const char* name) = 0;

  protected:
    ~ISettingsOwner() = default;
};

class CQorPropertiesContainerBase {
  public:
    // At most this many sets are read from a file; the rest are ignored.
    static constexpr size_t kMaxLoadedSets = 4096;

    CQorPropertiesContainerBase(std::string file_path, ISettingsOwner* owner);
    virtual ~CQorPropertiesContainerBase();
    CQorPropertiesContainerBase(const CQorPropertiesContainerBase&) = delete;
    CQorPropertiesContainerBase& operator=(const CQorPropertiesContainerBase&) = delete;

    // The first set of that name (byte for byte), or null. A subclass may
    // add a default set for a name it knows.
    virtual CQorProperties* Find(const std::string& name);
    CQorProperties* Lookup(const char* name);
    // A copy of `set` appended and answered; null for null or a name that
    // is present.
    CQorProperties* Add(const CQorProperties* set);
    // `set` copied over the set of its name, or added; false when the add
    // fails.
    bool Set(const CQorProperties* set);
    void RemoveAll();

    // Every set in order under the owner's "Additional" element.
    void SaveXml();
    // A set for every child element of "Additional", appended without a
    // check for names already present.
    void LoadXml();

    size_t GetCount() const { return m_sets.size(); }
    CQorProperties* GetAt(size_t i) const { return m_sets[i].get(); }
    const std::string& FilePath() const { return m_file_path; }
    ISettingsOwner* Owner() const { return m_owner; }

  private:
    std::vector<std::unique_ptr<CQorProperties>> m_sets;
    std::string m_file_path;
    ISettingsOwner* m_owner;
};

// The application-wide container: replacing it deletes the one before.
CQorPropertiesContainerBase* PropertiesContainer();
void SetPropertiesContainer(std::unique_ptr<CQorPropertiesContainerBase> container);

}  // namespace QorControls
