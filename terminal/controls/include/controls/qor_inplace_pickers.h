// The property list's colour and font editors. CQorInplaceColorPicker shows
// its colour as a swatch with a drop button that opens CQorColorPopup under
// it; a choice there sets the colour and commits it (1132 to the list), a
// cancel keeps it. CQorInplaceFontPicker shows its font as "face, points"
// with a "..." button that opens the font dialog on a copy; OK replaces the
// font and commits it, Cancel changes nothing. GUI thread only.
#pragma once

#include <QPointer>

#include "controls/core/color_picker.h"
#include "controls/core/log_font.h"
#include "controls/qor_color_popup.h"
#include "controls/qor_inplace_edit.h"

namespace QorControls {


class CQorInplaceColorPicker : public CQorInplaceBase {
  public:
    CQorInplaceColorPicker(QWidget* parent, QObject* list);
    ~CQorInplaceColorPicker() override;

    // The colour names and the pop-up's captions from the resource module:
    // the program's ids, or the options terminal's (kOptionsColorNameIds,
    // kOptionsColorCaptionIds).
    static void LoadStrings(uint32_t first_name_id = kColorNameIds,
                            uint32_t caption_id = kColorCaptionIds);

    COLORREF GetColor() const { return color_; }
    // A different colour redraws the picker at once.
    void SetColor(COLORREF color);

    // The open pop-up, null when none is.
    CQorColorPopup* Popup() const { return popup_; }
    // Opens the pop-up under the picker, as a press on the drop button does.
    void DropDown();

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    COLORREF color_;
    QPointer<CQorColorPopup> popup_;
};

class CQorInplaceFontPicker : public CQorInplaceEditButton {
  public:
    CQorInplaceFontPicker(QWidget* parent, QObject* list);

    const LogFont& GetLogFont() const { return font_; }
    // Also shows the font's text.
    void SetLogFont(const LogFont& font);
    // "face, points": the point size from the height at the screen's
    // resolution.
    static QString FontText(const LogFont& font);

    // The font dialog on a copy of the font: OK replaces it and sends 1132.
    void OnButtonClick() override;

  private:
    LogFont font_;
};

}  // namespace QorControls
