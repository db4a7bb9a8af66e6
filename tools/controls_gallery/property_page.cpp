// The property list: a container with a category of each kind of item; the
// colour and font pickers; a property window with two pages.
#include "controls/qor_inplace_pickers.h"
#include "controls/qor_property_list_container.h"
#include "controls/qor_property_wnd.h"
#include "gallery.h"

namespace gallery {

using namespace QorControls;

namespace {

CQorPropertyListContainer* SettingsPage(int32_t first_id) {
    auto* page = new CQorPropertyListContainer;
    page->AddCategory(1, "Values", "Texts and numbers");
    page->AddTextItem(1, first_id, "Text", "RTS-6.24", "A text");
    page->AddNumberItem(1, first_id + 1, "Number", 25, "A number");
    page->AddBoolItem(1, first_id + 2, "Yes/no", 1, "Yes or no");
    return page;
}

}  // namespace

void AddPropertyControls(Panel& panel) {
    // Below the columns, across two of them.
    auto* box = panel.Add("property_list", new CQorPropertyListContainer, QSize(300, 220));
    box->move(10, 240);
    box->AddCategory(1, "Values", "Texts, numbers and choices");
    box->AddTextItem(1, 10, "Text", "RTS-6.24", "A text");
    box->AddNumberItem(1, 11, "Number", 25, "A number");
    box->AddComboItem(1, 12, "Choice", "One of three");
    box->AddComboEntry(12, 1, "Day", false);
    box->AddComboEntry(12, 2, "Week", true);
    box->AddComboEntry(12, 3, "Month", false);
    box->AddBoolItem(1, 13, "Yes/no", 1, "Yes or no");
    box->AddCategory(2, "Looks", "Buttons, colours and fonts");
    box->AddButtonItem(2, 20, "Folder", "./log", "Chosen with the button");
    box->AddColorItem(2, 21, "Colour", "A colour");
    LogFont font;
    font.SetFaceName("DejaVu Sans");
    font.lfHeight = -12;
    box->AddFontItem(2, 22, "Font", font, "A font");

    // Right of the list: the pickers, then the property window.
    auto* color = panel.Add("color_picker", new CQorInplaceColorPicker(nullptr, nullptr),
                            QSize(120, 18));
    color->move(330, 250);
    color->SetColor(RGB(0, 147, 0));
    auto* font_picker = panel.Add("font_picker", new CQorInplaceFontPicker(nullptr, nullptr),
                                  QSize(170, 18));
    font_picker->move(460, 250);
    font_picker->SetLogFont(font);

    // The pages are the caller's: they go with the window.
    auto* wnd = panel.Add("property_wnd", new CQorPropertyWnd, QSize(380, 180));
    wnd->move(330, 280);
    CQorPropertyListContainer* pages[] = {SettingsPage(10), SettingsPage(20)};
    wnd->AddPage(1, pages[0], "General");
    wnd->AddPage(6, pages[1], "Tables");
    QObject::connect(wnd, &QObject::destroyed, [pages] {
        for (CQorPropertyListContainer* page : pages) delete page;
    });
}

}  // namespace gallery
