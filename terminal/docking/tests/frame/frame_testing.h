// What the frame's offscreen tests share: a frame on a scratch layout file,
// stand-in views, and helpers that find a key's pane, leaf and window.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "docking/core/tab_pane.h"
#include "docking/core/virtual_pane.h"
#include "docking/dock_view.h"
#include "docking/floating_wnd.h"
#include "docking/mdi_dock_frame.h"
#include "zvtest/child_process.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace Docking::test {

// A stand-in view with an edit inside.
class StandInView : public CDockView {
  public:
    explicit StandInView(const std::string& caption) {
        edit = new QLineEdit(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        SetCaption(caption);
    }
    const char* ClassName() const override { return "CStandInView"; }
    QLineEdit* edit;
};

// The frame with the program's part left out; it records closed views and
// the drags it was asked to run.
class TestFrame : public CMDIDockFrame {
  public:
    explicit TestFrame(const std::string& path) : CMDIDockFrame(path) {
        SetDragRunner([this](CMDIDockFrame&, const DragRequest& d) {
            drags.push_back(d);
            return false;
        });
    }
    void OpenDeskViews() override {}
    bool OnCloseView(const std::string& key, IPaneView* view) override {
        closed.push_back(key);
        return CMDIDockFrame::OnCloseView(key, view);
    }
    // A stand-in view under `key` with caption `caption`.
    StandInView* Open(const std::string& key, const std::string& caption, const Rect& rect) {
        auto* view = new StandInView(caption);
        AddView(key, view, caption, rect);
        return view;
    }
    std::vector<std::string> closed;
    std::vector<DragRequest> drags;
};

inline CVirtualPane* LeafOfKey(CMDIDockFrame& frame, const std::string& key) {
    CTabPane* pane = frame.FindPane(key);
    return pane ? pane->Leaf() : nullptr;
}

inline CFloatingWnd* WindowOfKey(CMDIDockFrame& frame, const std::string& key) {
    CVirtualPane* root = CVirtualPane::FindFloatingRoot(LeafOfKey(frame, key));
    return root ? dynamic_cast<CFloatingWnd*>(root->GetFloatingWnd()) : nullptr;
}

inline Rect GeometryOf(const QWidget* w) {
    const QRect g = w->geometry();
    return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

// The visible tabs of a key's pane, in order.
inline std::vector<std::string> VisibleTabs(CMDIDockFrame& frame, const std::string& key) {
    std::vector<std::string> keys;
    if (CTabPane* pane = frame.FindPane(key)) pane->CollectVisibleKeys(keys);
    return keys;
}

// Lets posted deletions run.
void ProcessDeletions();

// Runs xdotool with `args` (real input on the X server of the test).
inline bool Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunProgram(argv, nullptr, 30000) == 0;
}

}  // namespace Docking::test
