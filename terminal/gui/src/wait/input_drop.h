// Drops the user's input in the whole application while the object lives:
// the keys only (with the shortcuts they would fire), or every input of the
// mouse, the wheel, the keyboard, touch and tablet, in and out of the
// client area. GUI thread only.
#pragma once

#include <QObject>

class QEvent;

class CInputDrop : public QObject {
  public:
    enum Kind { kKeys, kAllInput };
    explicit CInputDrop(Kind kind);
    ~CInputDrop() override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Whether `e` is input of the kind (a key's shortcut override accepted,
    // so no shortcut fires for it); a window that drops its own input asks.
    static bool Drops(QEvent* e, Kind kind);

  private:
    Kind kind_;
};
