// CViewPropertiesContainer: the application-wide container of the window
// property sets (controls/core/qor_properties.h) whose look-up makes the
// set of a known window kind, with that kind's defaults, the first time it
// is asked for. The known kinds are data: each terminal gives its own
// table. A set read from the layout file is returned as read; a name that
// is not known gives null and adds nothing. Qt-free; GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/qor_properties.h"

// A known window kind: its set's name, grid style and zebra colour; the
// order-entry dialog's kind also gets its own font.
struct ViewPropertiesKind {
    std::string name;
    int grid_style = QorControls::PROP_ZEBRA_ROWS;
    QorControls::COLORREF zebra = 0xFAE6E6;
    bool claim_dialog_font = false;
};
// The futures terminal's kinds, in look-up order.
const std::vector<ViewPropertiesKind>& FutureViewPropertiesKinds();
// The options terminal's kinds, in look-up order.
const std::vector<ViewPropertiesKind>& OptionViewPropertiesKinds();
// The kinds of the terminal whose settings section is `section`
// ("Vireza": the options terminal's).
const std::vector<ViewPropertiesKind>& ViewPropertiesKindsOf(const std::string& section);

class CViewPropertiesContainer final : public QorControls::CQorPropertiesContainerBase {
  public:
    // `dpi_y` answers the screen's vertical dots per inch (empty: 96).
    CViewPropertiesContainer(std::string file_path, QorControls::ISettingsOwner* owner,
                             std::vector<ViewPropertiesKind> kinds, std::function<int()> dpi_y);

    QorControls::CQorProperties* Find(const std::string& name) override;

  private:
    std::vector<ViewPropertiesKind> m_kinds;
    std::function<int()> m_dpi_y;
    bool m_adding = false;
};

// The container of the layout file `file_path` owned by the main frame.
std::unique_ptr<CViewPropertiesContainer> LoadViewProperties(
    std::string file_path, QorControls::ISettingsOwner* owner,
    std::vector<ViewPropertiesKind> kinds = FutureViewPropertiesKinds(),
    std::function<int()> dpi_y = {});
