// The flat combo box: normal, with the focus, disabled; and the data-bound
// combo box over a stand-in source of client codes.
#include <cstdio>
#include <string>

#include "controls/core/combo_data_source.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "gallery.h"

namespace gallery {

using namespace QorControls;

namespace {

// 500 client codes in byte order, "C001 Client 1" .. "C500 Client 500".
class ClientCodeSource : public CComboDataSource {
  public:
    int GetCount() const override { return 500; }
    std::string GetText(int index) const override {
        if (index < 0 || index >= GetCount()) return {};
        char text[32];
        std::snprintf(text, sizeof text, "C%03d Client %d", index + 1, index + 1);
        return text;
    }
};

}  // namespace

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

    static ClientCodeSource source;  // lives as long as the gallery
    auto* bound = panel.Add("combo_data", new CQorComboBoxDataBind, size);
    bound->SetSource(&source);
    bound->FindAndSelect(-1, "C042");
}

}  // namespace gallery
