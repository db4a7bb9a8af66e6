// The dockable views offscreen with stand-in views: caption and initial
// rectangle, the registry, the activation flag (also after an exception),
// the mouse activation, the properties applied by class name, and the grid
// toggles with what they store in the application's property container.
#include "docking/dock_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>
#include <cstring>
#include <stdexcept>

#include "base/workplace_records.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "zvtest/gui.h"

namespace Docking::test {
namespace {

namespace qc = QorControls;

class StandInView : public CMenuDockView {
  public:
    StandInView() {
        // A child that can take the focus, so tests can press inside the view and see where the
        // focus goes. The view owns it.
        edit = new QLineEdit(this);
        (new QVBoxLayout(this))->addWidget(edit);
    }
    // The same text is the key in the view registry and the window name in the property container.
    const char* ClassName() const override { return "CStandInView"; }

    QLineEdit* edit;
    int activations = 0;
    bool flag_seen = false;
    bool throw_on_activate = false;

  protected:
    void ActivateView(bool activate, CDockView* activated, CDockView* deactivated) override {
        ++activations;
        // Read before the throw, so a failed activation also shows that the flag was set while it
        // ran.
        flag_seen = IsInViewActivation();
        if (throw_on_activate) throw std::runtime_error("activation failed");
        CMenuDockView::ActivateView(activate, activated, deactivated);
    }
};

// A fresh application-wide container for each test.
class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qc::SetPropertiesContainer(std::make_unique<qc::CQorPropertiesContainerBase>("", nullptr));
    }
    // Takes the container away again, so no stored set reaches the next test.
    void TearDown() override { qc::SetPropertiesContainer(nullptr); }
    // Usable only between SetUp and TearDown; outside them there is no container to refer to.
    qc::CQorPropertiesContainerBase& Container() { return *qc::PropertiesContainer(); }
};

TEST_F(ViewTest, CaptionIsTheWindowTitleAndTheInitialRectIsTheDefault) {
    StandInView view;
    view.SetCaption("Orders");
    EXPECT_EQ(view.windowTitle(), "Orders");
    EXPECT_EQ(view.GetCaption(), "Orders");
    EXPECT_EQ(view.GetWindowText(), "Orders");
    // Starts with values unlike the expected ones, so a call that wrote nothing would show.
    Rect r{1, 1, 1, 1};
    view.GetInitialRect(r);
    EXPECT_EQ(r, (Rect{0, 0, 250, 150}));
}

TEST_F(ViewTest, TheWorkingAreaIsTheFramesCentralWidgetOnScreenElseTheScreens) {
    QMainWindow frame;
    frame.setGeometry(40, 30, 600, 400);
    frame.show();
    // A frame without a central widget works in its own area.
    QRect area = FrameWorkingArea(&frame);
    EXPECT_EQ(area, QRect(frame.mapToGlobal(QPoint(0, 0)), frame.size()));
    auto* central = new QWidget;
    frame.setCentralWidget(central);
    // Placed off the frame's origin on purpose; at (0, 0) the central widget and the frame would
    // give the same corner and the last comparison would prove nothing.
    central->setGeometry(25, 15, 300, 200);
    area = FrameWorkingArea(&frame);
    EXPECT_EQ(area.topLeft(), central->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(area.size(), QSize(300, 200));
    EXPECT_NE(area.topLeft(), frame.mapToGlobal(QPoint(0, 0)));
    ASSERT_NE(QApplication::primaryScreen(), nullptr);
    // Without a frame the primary screen's available area is used.
    EXPECT_EQ(FrameWorkingArea(nullptr), QApplication::primaryScreen()->availableGeometry());
}

// A frame that answers the free-area question with a set rectangle.
class FreeAreaFrame : public QMainWindow {
  public:
    // Left empty, it stands for a frame that gives no answer.
    WinRect answer{};

  protected:
    bool event(QEvent* e) override {
        if (auto* message = qc::CMessageEvent::From(e);
            message && message->Message() == kFrameFreeAreaMessage) {
            *reinterpret_cast<WinRect*>(message->lParam) = answer;
            return true;
        }
        return QMainWindow::event(e);
    }
};

TEST_F(ViewTest, TheFreeClientAreaIsTheFramesAnswerElseItsWholeRectangle) {
    FreeAreaFrame frame;
    frame.setGeometry(40, 30, 600, 400);
    frame.setCentralWidget(new QWidget);
    frame.show();
    const QPoint origin = frame.mapToGlobal(QPoint(0, 0));
    // Right and bottom are edges, not sizes: 510 - 10 = 500 wide and 320 - 20 = 300 high.
    frame.answer = {10, 20, 510, 320};
    // With false the result stays in the frame's own coordinates; by default it is moved by the
    // frame's origin on the screen.
    EXPECT_EQ(FrameWorkingArea(&frame, WorkingArea::FreeClient, false), QRect(10, 20, 500, 300));
    EXPECT_EQ(FrameWorkingArea(&frame, WorkingArea::FreeClient),
              QRect(origin + QPoint(10, 20), QSize(500, 300)));
    // No answer (an empty rectangle): the frame's own.
    frame.answer = {};
    EXPECT_EQ(FrameWorkingArea(&frame, WorkingArea::FreeClient, false), frame.rect());
    EXPECT_EQ(FrameWorkingArea(&frame, WorkingArea::FreeClient), QRect(origin, frame.size()));
    EXPECT_EQ(FrameWorkingArea(nullptr, WorkingArea::FreeClient, false),
              QApplication::primaryScreen()->availableGeometry());
}

TEST_F(ViewTest, TheRegistryMakesViewsByClassName) {
    EXPECT_TRUE(RegisterDockViewClass("CStandInView", [](QWidget* parent) {
        auto* v = new StandInView;
        v->setParent(parent);
        return v;
    }));
    // A name already taken is refused, as is an empty one. This factory returns null, so the view
    // made below also proves that the first registration stayed.
    EXPECT_FALSE(RegisterDockViewClass("CStandInView", [](QWidget*) { return nullptr; }));
    EXPECT_FALSE(RegisterDockViewClass("", [](QWidget*) { return nullptr; }));
    // Made without a parent, so the test owns the view.
    std::unique_ptr<CDockView> view(CreateDockView("CStandInView"));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->ClassName(), "CStandInView");
    EXPECT_EQ(CreateDockView("CNoSuchView"), nullptr);
}

TEST_F(ViewTest, TheActivationFlagIsClearedAfterAnException) {
    StandInView view;
    view.throw_on_activate = true;
    // The exception must come through to the caller, and the flag must still be reset on the way
    // out.
    EXPECT_THROW(view.OnActivateView(true, &view, nullptr), std::runtime_error);
    EXPECT_TRUE(view.flag_seen);
    EXPECT_FALSE(IsInViewActivation());
}

TEST_F(ViewTest, APressInsideAViewActivatesIt) {
    InstallViewActivation(qApp);
    // If the second call installed another handler, one press would count two activations below.
    InstallViewActivation(qApp);  // once only
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto* view = new StandInView;
    auto* other = new QLineEdit;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(view);
    layout->addWidget(other);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&window));
    // The focus has to start outside the view, because a press activates it only when the focus
    // comes in from elsewhere.
    other->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), other);
    zvtest::gui::Press(view->edit, QPoint(5, 5));
    zvtest::gui::Release(view->edit, QPoint(5, 5));
    EXPECT_EQ(view->activations, 1);
    EXPECT_TRUE(view->flag_seen);
    EXPECT_FALSE(IsInViewActivation());
    // The focus must have moved into the view, here to its line edit, and not only the activation
    // been counted.
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
    // The focus is inside already: no activation.
    zvtest::gui::Press(view->edit, QPoint(6, 5));
    zvtest::gui::Release(view->edit, QPoint(6, 5));
    EXPECT_EQ(view->activations, 1);
}

TEST_F(ViewTest, ApplyPropertiesTakesTheSetOfTheClassName) {
    StandInView view;
    view.ApplyProperties();  // no set: the view's own defaults
    EXPECT_TRUE(view.HasViewFont());

    qc::CQorProperties set;
    set.windowName = "CStandInView";
    // A negative height is the character height in pixels, so -20 gives the pixel size 20 checked
    // below.
    set.font.lfHeight = -20;
    std::strcpy(set.font.lfFaceName, "DejaVu Sans");
    set.gridStyle = qc::PROP_GRID_HORZ;
    ASSERT_NE(Container().Add(&set), nullptr);
    // The set was added after the first call and takes effect only when the properties are applied
    // again.
    view.ApplyProperties();
    EXPECT_EQ(view.Properties().gridStyle, qc::PROP_GRID_HORZ);
    EXPECT_EQ(view.ViewFont().pixelSize(), 20);
    // Measured from the font the view really got, so the expected height does not depend on which
    // fonts are installed.
    const QFontMetrics metrics(view.ViewFont());
    EXPECT_EQ(view.RowHeight(), metrics.height() + metrics.leading());
}

TEST_F(ViewTest, GridTogglesFollowTheirRules) {
    struct Case {
        const char* name;
        int style;
        bool extend;
        // A pointer to the member function under test, so one loop can run all four toggles.
        qc::CQorProperties* (CMenuDockView::*toggle)(qc::CListViewCtrl&);
        int new_style;
        bool new_extend;
    };
    using V = CMenuDockView;
    const int rows = qc::PROP_ZEBRA_ROWS, columns = qc::PROP_ZEBRA_COLUMNS;
    // The grid lines are bits 1 and 2, and toggling one leaves the zebra bits and the extend flag
    // alone. Rows and columns exclude each other: switching rows on drops columns and clears
    // extend, while switching columns on drops rows and sets it. Rows off keeps extend, columns
    // off clears it. For example, columns | 1 with rows switched on becomes rows | 1.
    const Case cases[] = {
        {"horizontal grid on", rows, false, &V::OnHorizontalGrid, rows | 1, false},
        {"vertical grid off", 3, true, &V::OnVerticalGrid, 1, true},
        {"rows on over columns and extend", columns | 1, true, &V::OnHorizontalHighlight, rows | 1,
         false},
        {"rows off", rows, true, &V::OnHorizontalHighlight, 0, true},
        {"columns on", rows, false, &V::OnVerticalHighlight, columns, true},
        {"columns off", columns | 2, true, &V::OnVerticalHighlight, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a stored set, so every toggle has to create one.
        Container().RemoveAll();
        StandInView view;
        qc::CListViewCtrl list;
        list.SetGridStyle(c.style);
        list.SetExtendGrid(c.extend);
        qc::CQorProperties* set = (view.*c.toggle)(list);
        EXPECT_EQ(list.GetGridStyle(), c.new_style);
        EXPECT_EQ(list.GetExtendGrid(), c.new_extend);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->gridStyle, c.new_style);
        // The new set takes over the list's extend flag as 0 or 1, after the plain grid toggles
        // too.
        EXPECT_EQ(set->drawNonClient, c.new_extend ? 1 : 0);
    }
}

TEST_F(ViewTest, TheFirstToggleCreatesTheClassSetAndLaterOnesUpdateIt) {
    StandInView view;
    // Values only the view knows. Finding them in the new set shows that it starts as a copy of
    // the view's properties, while the grid style comes from the list.
    view.Properties().font.lfHeight = -17;
    view.Properties().clrGridZebra = qc::RGB(1, 2, 3);
    qc::CListViewCtrl list;
    list.SetGridStyle(qc::PROP_ZEBRA_ROWS);
    qc::CQorProperties* set = view.OnHorizontalGrid(list);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Container().GetCount(), 1u);
    EXPECT_EQ(set->windowName, "CStandInView");
    EXPECT_EQ(set->font.lfHeight, -17);
    EXPECT_EQ(set->clrGridZebra, qc::RGB(1, 2, 3));
    EXPECT_EQ(set->gridStyle, qc::PROP_ZEBRA_ROWS | qc::PROP_GRID_HORZ);

    // The plain grid toggles leave the extend flag of the set alone.
    set->drawNonClient = 1;
    // The same pointer comes back and the count stays 1: the stored set is changed in place. The
    // list does not extend its grid, yet the 1 written above survives.
    EXPECT_EQ(view.OnVerticalGrid(list), set);
    EXPECT_EQ(Container().GetCount(), 1u);
    // 3 is both grid lines, the horizontal one from the first toggle and the vertical one from
    // this.
    EXPECT_EQ(set->gridStyle, qc::PROP_ZEBRA_ROWS | 3);
    EXPECT_EQ(set->drawNonClient, 1);
}

TEST_F(ViewTest, GridCommandsGoByTheirPlaceAndTriadsAreKeptInTheClassSet) {
    StandInView view;
    qc::CListViewCtrl list;
    list.SetGridStyle(0);
    // The second argument is the id of the first of four commands, so 100 to 103 are taken. 99 and
    // 104 lie just outside: they return false, change nothing and store no set.
    EXPECT_FALSE(view.OnGridCommand(99, 100, list));
    EXPECT_FALSE(view.OnGridCommand(104, 100, list));
    EXPECT_EQ(list.GetGridStyle(), 0);
    EXPECT_EQ(Container().GetCount(), 0u);
    // The distance from the first id picks the toggle: 0 horizontal grid, 1 vertical grid, 2 rows,
    // 3 columns.
    EXPECT_TRUE(view.OnGridCommand(100, 100, list));
    EXPECT_TRUE(view.OnGridCommand(101, 100, list));
    EXPECT_TRUE(view.OnGridCommand(102, 100, list));
    EXPECT_EQ(list.GetGridStyle(), qc::PROP_GRID_HORZ | qc::PROP_GRID_VERT | qc::PROP_ZEBRA_ROWS);
    // Columns take the place of the rows set a moment ago, and both grid lines stay.
    EXPECT_TRUE(view.OnGridCommand(103, 100, list));
    EXPECT_EQ(list.GetGridStyle(),
              qc::PROP_GRID_HORZ | qc::PROP_GRID_VERT | qc::PROP_ZEBRA_COLUMNS);

    Container().RemoveAll();
    bool triads = false;
    // The flag is passed by reference and flipped in place. The first call also creates the class
    // set, the second only updates it, so the count stays 1.
    view.ToggleTriads(triads);
    EXPECT_TRUE(triads);
    ASSERT_NE(Container().Lookup("CStandInView"), nullptr);
    EXPECT_EQ(Container().Lookup("CStandInView")->divideOnTriads, 1);
    view.ToggleTriads(triads);
    EXPECT_FALSE(triads);
    EXPECT_EQ(Container().GetCount(), 1u);
    EXPECT_EQ(Container().Lookup("CStandInView")->divideOnTriads, 0);
}

}  // namespace
}  // namespace Docking::test
