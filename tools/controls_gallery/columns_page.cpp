// Below the report list that holds its rows: "Columns..." opens the column
// chooser over it, and "Property set" takes the list's display settings
// into a window property set, writes it into a layout document, reads it
// back from the document's text and gives the list what it read (the row
// and column stripes swapped on the way, so each press shows).
#include <tinyxml2.h>

#include "controls/core/messages.h"
#include "controls/fonts.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/window_properties.h"
#include "gallery.h"

namespace gallery {

using namespace QorControls;

namespace {

class Document : public ISettingsOwner {
  public:
    explicit Document(tinyxml2::XMLDocument& doc) : doc_(doc) {
        if (!doc_.RootElement()) doc_.InsertEndChild(doc_.NewElement("Root"));
    }
    tinyxml2::XMLElement* GetSettingsNode(const char* name) override {
        tinyxml2::XMLElement* e = doc_.RootElement()->FirstChildElement(name);
        return e ? e : doc_.RootElement()->InsertNewChildElement(name);
    }

  private:
    tinyxml2::XMLDocument& doc_;
};

void RoundTripPropertySet(CListViewCtrl* list, QWidget* button) {
    CQorProperties set;
    set.windowName = "CGalleryList";
    set.gridStyle = list->GetGridStyle() ^ (PROP_ZEBRA_ROWS | PROP_ZEBRA_COLUMNS);
    set.clrGridZebra = list->GetZebraColor();
    set.clrGridZebraText = list->GetZebraTextColor();
    set.drawNonClient = list->GetExtendGrid() ? 1 : 0;
    set.font = LogFontFromFont(list->font());

    tinyxml2::XMLDocument written;
    Document writer(written);
    CQorPropertiesContainerBase out("", &writer);
    out.Add(&set);
    out.SaveXml();
    tinyxml2::XMLPrinter text;
    written.Print(&text);

    tinyxml2::XMLDocument read;
    if (read.Parse(text.CStr()) != tinyxml2::XML_SUCCESS) return;
    Document reader(read);
    CQorPropertiesContainerBase in("", &reader);
    in.LoadXml();
    const CQorProperties* back = in.Lookup("CGalleryList");
    if (!back) return;
    list->SetGridStyle(back->gridStyle);
    list->SetZebraColor(back->clrGridZebra);
    list->SetZebraTextColor(back->clrGridZebraText);
    list->SetExtendGrid(back->drawNonClient != 0);
    list->setFont(FontFromLogFont(back->font));
    button->setToolTip(QString::fromUtf8(text.CStr()));
}

}  // namespace

void AddColumnControls(QWidget* area, CListViewCtrl* list) {
    UseSystemPropertyDefaults();
    const int y = list->geometry().bottom() + 6;
    auto* columns = new CQorButton(BS_PUSHBUTTON, QStringLiteral("Columns..."), area);
    columns->setGeometry(list->x(), y, 100, 24);
    QObject::connect(columns, &QAbstractButton::clicked, list,
                     [list] { list->ShowColumnsDialog(); });
    auto* props = new CQorButton(BS_PUSHBUTTON, QStringLiteral("Property set"), area);
    props->setGeometry(list->x() + 110, y, 100, 24);
    QObject::connect(props, &QAbstractButton::clicked, list,
                     [list, props] { RoundTripPropertySet(list, props); });
}

}  // namespace gallery
