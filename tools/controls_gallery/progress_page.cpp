// The progress bars (empty, partly filled, full, full and moving) and the
// hyperlink below them.
#include "controls/qor_hyper_link.h"
#include "controls/qor_progress_ctrl.h"
#include "gallery.h"

namespace gallery {

using namespace QorControls;

void AddProgressControls(Panel& panel) {
    panel.NextColumn();
    const QSize bar(200, 18);
    panel.Add("progress_empty", new CQorProgressCtrl, bar);
    panel.Add("progress_part", new CQorProgressCtrl, bar)->setValue(60);
    panel.Add("progress_full", new CQorProgressCtrl, bar)->setValue(100);
    auto* moving = panel.Add("progress_moving", new CQorProgressCtrl, bar);
    moving->setValue(100);
    moving->StartAnimation();
    auto* link = panel.Add("hyperlink", new CQorHyperLink, QSize(200, 20));
    link->SetCaption(QStringLiteral("The exchange's site"));
    link->SetURL(QStringLiteral("https://www.example.com/"));
}

}  // namespace gallery
