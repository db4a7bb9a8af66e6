/*
 * Holds each terminal's table of known window kinds and makes a kind's property set on demand.
 * ViewPropertiesKindsOf picks the table, LoadViewProperties passes it into a container, and Find
 * looks first among the sets the base already holds and only then in the table. A set made from
 * the table is added to the base, so later look-ups by that name are answered from there.
 */
#include "view_properties.h"

#include <cmath>

namespace qc = QorControls;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<ViewPropertiesKind>& FutureViewPropertiesKinds() {
    static const std::vector<ViewPropertiesKind> kinds = {
        {"CFutOrdersView", 4, 0xE0FFFF}, {"CMultilegOrdersView", 4, 0xE0FFFF},
        {"CPosView", 4, 0xE0FFFF},       {"CMyFormView", 4, 0xFAE6E6},
        {"CDealFormView", 4, 0xE1E4FF},  {"COwnDealFormView", 4, 0xFFFFE1},
        {"CRepoDealsView", 4, 0xE1E4FF}, {"COwnRepoDealsView", 4, 0xFFFFE1},
        {"CFutCommonView", 4, 0xE1FFE1}, {"CMoney", 4, 0xF7F7F7},
        {"CFutMMView", 4, 0xF7F7F7},     {"CFutOrdersLogView", 4, 0xF7F7F7},
        {"CIndexVqnView", 4, 0xF7F7F7},  {"CInputClaimDialog", 4, 0xF7F7F7, true},
        {"CUpdateView", 4, 0xF7F7F7},    {"CDialogWnd", 4, 0xFAE6E6}};
    return kinds;
}

const std::vector<ViewPropertiesKind>& OptionViewPropertiesKinds() {
    // "CDialogWnd" keeps a new set's defaults.
    static const std::vector<ViewPropertiesKind> kinds = {{"COptOrdersView", 4, 0xE0FFFF},
                                                          {"CRepoOrdersView", 4, 0xE0FFFF},
                                                          {"CPosView", 4, 0xE0FFFF},
                                                          {"CMyFormView", 4, 0xFAE6E6},
                                                          {"CDealFormView", 4, 0xE1E4FF},
                                                          {"COwnDealFormView", 4, 0xFFFFE1},
                                                          {"COptCommonView", 4, 0xE1FFE1},
                                                          {"CMoney", 4, 0xF7F7F7},
                                                          {"COptMMView", 4, 0xF7F7F7},
                                                          {"COptOrdersLogView", 4, 0xF7F7F7},
                                                          {"CIndexVqnView", 4, 0xF7F7F7},
                                                          {"COptPaneView", 3, 0xFFFFFF},
                                                          {"CRFQSpecView", 4, 0xF7F7F7},
                                                          {"CRFQView", 4, 0xF7F7F7},
                                                          {"CRFQOblView", 4, 0xF7F7F7},
                                                          {"CUpdateView", 4, 0xF7F7F7},
                                                          {"CInputClaimDialog", 4, 0xF7F7F7, true},
                                                          {"CDialogWnd"}};
    return kinds;
}

// The match is exact and case-sensitive; a section other than the options terminal's gets the
// futures kinds.
const std::vector<ViewPropertiesKind>& ViewPropertiesKindsOf(const std::string& section) {
    return section == "Vireza" ? OptionViewPropertiesKinds() : FutureViewPropertiesKinds();
}

CViewPropertiesContainer::CViewPropertiesContainer(std::string file_path, qc::ISettingsOwner* owner,
                                                   std::vector<ViewPropertiesKind> kinds,
                                                   std::function<int()> dpi_y)
    : CQorPropertiesContainerBase(std::move(file_path), owner),
      m_kinds(std::move(kinds)),
      m_dpi_y(std::move(dpi_y)) {}

qc::CQorProperties* CViewPropertiesContainer::Find(const std::string& name) {
    // The base's sets come first, so a kind's defaults never replace a set that is already stored.
    qc::CQorProperties* found = CQorPropertiesContainerBase::Find(name);
    // The base's add asks this look-up whether the name is present.
    if (found || m_adding) return found;
    for (const ViewPropertiesKind& kind : m_kinds) {
        // The first entry with the name wins; a repeat further down the table would have no
        // effect.
        if (kind.name != name) continue;
        // Fields not assigned below keep the defaults of a new set.
        qc::CQorProperties set;
        set.windowName = name;
        set.gridStyle = kind.grid_style;
        set.clrGridZebra = kind.zebra;
        if (kind.claim_dialog_font) {
            // The resolution is asked once, when the set is made; a stored font is not rescaled
            // here later.
            const int dpi = m_dpi_y ? m_dpi_y() : 96;
            set.font.SetFaceName("MS Sans Serif");
            // Nine points in pixels: 9 * 96 / 72 = 12 gives -12, and 120 dpi gives -15. As in a
            // Windows LOGFONT, the minus sign means character height, not cell height.
            set.font.lfHeight = -static_cast<int32_t>(std::lround(9.0 * dpi / 72.0));
        }
        // Without the flag the base's presence check would come back here, match the kind again
        // and call Add without end.
        m_adding = true;
        Add(&set);
        m_adding = false;
        // Looked up again because `set` is a local that ends here; the caller needs the
        // container's own set.
        return CQorPropertiesContainerBase::Find(name);
    }
    return nullptr;
}

std::unique_ptr<CViewPropertiesContainer> LoadViewProperties(std::string file_path,
                                                             qc::ISettingsOwner* owner,
                                                             std::vector<ViewPropertiesKind> kinds,
                                                             std::function<int()> dpi_y) {
    return std::make_unique<CViewPropertiesContainer>(std::move(file_path), owner, std::move(kinds),
                                                      std::move(dpi_y));
}
