// The flat combo box: normal, with the focus, disabled.
#include "controls/qor_combo_box.h"
#include "gallery.h"

namespace gallery {

using namespace QorControls;

void AddComboControls(Panel& panel) {
    panel.NextColumn();
    const QStringList items{QStringLiteral("RTS-6.24"), QStringLiteral("Si-6.24"),
                            QStringLiteral("GAZR-6.24")};
    const QSize size(110, 22);
    panel.Add("combo", new CQorComboBox, size)->addItems(items);
    auto* focused = panel.Add("combo_focused", new CQorComboBox, size);
    focused->addItems(items);
    panel.SetFocusControl(focused);
    auto* disabled = panel.Add("combo_disabled", new CQorComboBox, size);
    disabled->addItems(items);
    disabled->setEnabled(false);
}

}  // namespace gallery
