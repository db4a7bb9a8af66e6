// A frame for the orders-log document's panes that records what it is
// asked: the views docked (it deletes those still alive at its end), the
// keys activated and put on the current desk; its desk number is set by the
// test.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "gui/orders_log_panes.h"

class RecordingPaneFrame final : public IOrdersPaneFrame {
  public:
    ~RecordingPaneFrame() {
        for (auto& [key, view] : views) delete view.data();
    }
    QWidget* Widget() override { return &widget; }
    int32_t CurrentDeskNumber() override { return desk; }
    void ActivateView(const std::string& key) override { activated.push_back(key); }
    void DockView(const std::string& key, Docking::CDockView* view, const std::string& caption,
                  const Docking::Rect& rect) override {
        docked.push_back({key, caption, rect});
        views[key] = view;
    }
    void SetPaneOnCurrentDesk(const std::string& key) override { on_desk.push_back(key); }

    struct Docked {
        std::string key, caption;
        Docking::Rect rect;
    };
    QWidget widget;
    int32_t desk = 0;
    std::vector<std::string> activated, on_desk;
    std::vector<Docked> docked;
    std::map<std::string, QPointer<Docking::CDockView>> views;
};
