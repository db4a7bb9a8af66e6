// The controls gallery: every in-house control in both looks. A panel places
// the controls of each family in columns at fixed places and names them, so
// a screenshot can be read at known pixels. Each family of controls adds
// its page (Add...Controls) and is called once per look.
#pragma once

#include <QSize>
#include <QString>
#include <utility>
#include <vector>

class QWidget;
namespace QorControls {
class CListViewCtrl;
}

namespace gallery {

class Panel {
  public:
    explicit Panel(QWidget* widget) : widget_(widget) {}

    QWidget* Widget() const { return widget_; }
    // The control below the last one of the current column, at its size.
    template <typename T>
    T* Add(const QString& name, T* control, QSize size) {
        Place(name, control, size);
        return control;
    }
    // The next controls go into a new column to the right.
    void NextColumn();
    // The control that takes the focus once the gallery is shown.
    void SetFocusControl(QWidget* control) { focus_ = control; }
    QWidget* FocusControl() const { return focus_; }
    const std::vector<std::pair<QString, QWidget*>>& Named() const { return named_; }

  private:
    void Place(const QString& name, QWidget* control, QSize size);

    QWidget* widget_;
    QWidget* focus_ = nullptr;
    int x_ = 10;
    int y_ = 30;
    int column_width_ = 0;
    std::vector<std::pair<QString, QWidget*>> named_;
};

// The pages of the families.
void AddFlatControls(Panel& panel);
void AddComboControls(Panel& panel);
void AddProgressControls(Panel& panel);
void AddToolBarControls(Panel& panel);
void AddOrderControls(Panel& panel);
void AddPropertyControls(Panel& panel);
// The report lists, in an area of their own below the panels: answers the
// list that holds its rows.
QorControls::CListViewCtrl* AddListControls(QWidget* area);
// The column chooser and the property set of that list, below it.
void AddColumnControls(QWidget* area, QorControls::CListViewCtrl* list);

}  // namespace gallery
