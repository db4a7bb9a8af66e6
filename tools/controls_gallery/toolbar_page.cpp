// The toolbar (three buttons and a separator, images drawn here as the
// bitmap 131 of a resource module of the gallery's own) and the two-row
// value grid, below the progress bars.
#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "base/language_modules.h"
#include "base/res_string.h"
#include "controls/mfv_grid.h"
#include "controls/qor_tool_bar.h"
#include "gallery.h"

namespace gallery {

using namespace QorControls;

namespace {

// Three 16 x 16 images on the high-colour key: a square, a disc, a bar.
const ZvLangResourceTable& GalleryResources() {
    static QByteArray png;
    static ZvLangBitmap bitmap{};
    static const ZvLangString strings[] = {{32771, 13, "Open\nOpen..."}, {32772, 5, "Print"}};
    static ZvLangResourceTable table{};
    if (png.isEmpty()) {
        QImage strip(48, 16, QImage::Format_RGB32);
        strip.fill(QColor(255, 0, 255));
        QPainter p(&strip);
        p.fillRect(2, 2, 12, 12, QColor(0, 120, 215));
        p.setBrush(QColor(200, 100, 0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(18, 2, 12, 12);
        p.fillRect(34, 6, 12, 4, QColor(0, 128, 64));
        p.end();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        strip.save(&buffer, "PNG");
        bitmap = {131, static_cast<uint32_t>(png.size()),
                  reinterpret_cast<const unsigned char*>(png.constData())};
        table = {ZV_LANG_TABLE_VERSION, 2, strings, 0, nullptr, 0, nullptr, 1, &bitmap, 0, nullptr};
    }
    return table;
}

}  // namespace

void AddToolBarControls(Panel& panel) {
    if (!GetResourceModule()) SetResourceModule(&GalleryResources());
    for (uint32_t id : {32771u, 32772u}) {
        auto* action = new QAction(panel.Widget());
        action->setData(id);
        panel.Widget()->addAction(action);
    }
    auto* bar = new CQorToolBar(panel.Widget());
    bar->Create(panel.Widget(), CBRS_GRIPPER | CBRS_ALIGN_TOP);
    bar->SetButtons({32771, 0, 32772, 32773});  // 32773 has no command: disabled
    bar->LoadDefaultBitmaps();
    panel.Add("toolbar", bar, bar->sizeHint());

    static char bid[] = "Bid", ask[] = "Ask", last[] = "Last price";
    static const ListColumnDef columns[] = {
        {bid, 2, 0, 0, nullptr, 0}, {ask, 2, 0, 0, nullptr, 0}, {last, 2, 0, 0, nullptr, 0}};
    auto* grid = new CMFVGrid;
    grid->SetHeaders(columns, 3);
    grid->SetValues({"", "101350", "101360", "101355"}, 3);
    panel.Add("value_grid", grid, QSize(200, 40));
}

}  // namespace gallery
