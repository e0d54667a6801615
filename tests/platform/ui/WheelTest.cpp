// The mouse wheel in windows that scroll over their controls (a dialog taller
// than the screen) and in windows that do not: a slider or a drop-down list
// takes the wheel only while it has the focus; otherwise the wheel scrolls the
// window under the pointer and leaves the control's value alone. The wheel is
// turned over a point of the window as the window system delivers it: to the
// control there and, while none takes it, to what that control lies in. Also:
// bringing such a window back to its top, and the part of a control the
// window shows.
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <string>

#include "TestDialogs.h"
#include "UiFixture.h"

namespace {

enum : int {
    IDC_WHEEL_SLIDER = 30,
    IDC_WHEEL_LIST = 31,
    IDC_WHEEL_EDIT = 32,
    IDC_WHEEL_TALL = 33,
    IDC_WHEEL_FAR = 34,
};

// A dialog as wide as half the screen and a third taller than its available
// area, with a slider, a list and an edit at its top, a static as tall as the
// dialog beside them and a button at its bottom.
DialogTemplate TallerThanTheScreen() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int cx = area.width() / 2 * 4 / CWnd::DialogBaseUnits().x;
    const int cy = area.height() * 4 / 3 * 8 / CWnd::DialogBaseUnits().y;
    return DialogTemplate{960,
                          L"高窗口",
                          cx,
                          cy,
                          {
                              {IDC_WHEEL_SLIDER, Ctl::Slider, L"", 10, 10, 100, 15},
                              {IDC_WHEEL_LIST, Ctl::ComboBox, L"", 10, 32, 60, 80},
                              {IDC_WHEEL_EDIT, Ctl::Edit, L"", 10, 52, 60, 12},
                              {IDC_WHEEL_TALL, Ctl::Static, L"高", 130, 10, 40, cy - 20},
                              {IDC_WHEEL_FAR, Ctl::Button, L"底部", 10, cy - 20, 40, 14},
                          }};
}

// The same controls in a dialog that fits the screen.
const DialogTemplate kFitting = {
    961,
    L"小窗口",
    200,
    100,
    {
        {IDC_WHEEL_SLIDER, Ctl::Slider, L"", 10, 10, 100, 15},
        {IDC_WHEEL_LIST, Ctl::ComboBox, L"", 10, 32, 60, 80},
        {IDC_WHEEL_EDIT, Ctl::Edit, L"", 10, 52, 60, 12},
    },
};

// Gives the focus to `widget` inside its active window.
bool Focus(QWidget* widget) {
    widget->window()->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
    return PumpUntil([&] { return widget->hasFocus(); });
}

// Fills the controls: slider 0 to 100 at 40, list of five at item 1.
void FillControls(CDialog& d) {
    auto* slider = dynamic_cast<CSliderCtrl*>(d.GetDlgItem(IDC_WHEEL_SLIDER));
    auto* list = dynamic_cast<CComboBox*>(d.GetDlgItem(IDC_WHEEL_LIST));
    ASSERT_TRUE(slider && list);
    slider->SetRange(0, 100);
    slider->SetPos(40);
    list->ResetContent();
    for (const wchar_t* item : {L"0", L"5", L"8", L"12", L"16"}) list->AddString(item);
    list->SetCurSel(1);
}

int ValueOf(CDialog& d, int id) {
    if (id == IDC_WHEEL_SLIDER) return dynamic_cast<CSliderCtrl*>(d.GetDlgItem(id))->GetPos();
    return dynamic_cast<CComboBox*>(d.GetDlgItem(id))->GetCurSel();
}

}  // namespace

// Each control in a window that scrolls and in one that does not, with and
// without the focus: one notch down.
TEST_F(UiTest, TheWheelTurnsAControlOnlyWhileItHasTheFocus) {
    struct Case {
        int id;
        const char* name;
        bool scrolling;
        bool focused;
        int after;     // the control's value after the notch (from 40 or item 1)
        bool scrolls;  // the window scrolled down
    };
    const Case cases[] = {
        // Scrolling past the control: the page moves, the value stays.
        {IDC_WHEEL_SLIDER, "slider", true, false, 40, true},
        {IDC_WHEEL_LIST, "list", true, false, 1, true},
        // A control with the focus takes the notch: three steps of a slider
        // (one step for each of the wheel's three lines), the next item.
        {IDC_WHEEL_SLIDER, "slider", true, true, 37, false},
        {IDC_WHEEL_LIST, "list", true, true, 2, false},
        // A window that does not scroll: nothing moves without the focus.
        {IDC_WHEEL_SLIDER, "slider", false, false, 40, false},
        {IDC_WHEEL_LIST, "list", false, false, 1, false},
        {IDC_WHEEL_SLIDER, "slider", false, true, 37, false},
        {IDC_WHEEL_LIST, "list", false, true, 2, false},
    };
    const DialogTemplate tall = TallerThanTheScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << (c.scrolling ? " in a scrolling window" : " in a window that fits")
                                          << (c.focused ? " with the focus" : " without the focus"));
        CDialog dlg(c.scrolling ? tall : kFitting);
        RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
            FillControls(d);
            QWidget* top = d.Widget()->window();
            auto* scroll = top->findChild<QScrollArea*>();
            ASSERT_EQ(scroll != nullptr, c.scrolling);
            QWidget* control = d.GetDlgItem(c.id)->Widget();
            ASSERT_TRUE(Focus(c.focused ? control : d.GetDlgItem(IDC_WHEEL_EDIT)->Widget()));
            const int before = scroll ? scroll->verticalScrollBar()->value() : 0;
            ASSERT_EQ(before, 0);
            ASSERT_TRUE(drive.WheelOver(c.id, -120));
            EXPECT_EQ(ValueOf(d, c.id), c.after);
            if (scroll) {
                EXPECT_EQ(scroll->verticalScrollBar()->value() > before, c.scrolls);
            }
            // The focus stays where it was: the wheel gave it to nobody.
            EXPECT_EQ(control->hasFocus(), c.focused);
        });
    }
}

// Three notches over the slider while the page scrolls under the pointer:
// each notch scrolls on, whatever control comes under the pointer, and no
// value changes.
TEST_F(UiTest, ScrollingAPageOverItsControlsChangesNoValue) {
    const DialogTemplate tall = TallerThanTheScreen();
    CDialog dlg(tall);
    RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
        FillControls(d);
        QWidget* top = d.Widget()->window();
        auto* scroll = top->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        ASSERT_TRUE(Focus(d.GetDlgItem(IDC_WHEEL_EDIT)->Widget()));
        QWidget* slider = d.GetDlgItem(IDC_WHEEL_SLIDER)->Widget();
        const QPoint pointer = slider->mapTo(top, slider->rect().center());
        int last = scroll->verticalScrollBar()->value();
        for (int notch = 0; notch < 3; ++notch) {
            ASSERT_TRUE(drive.WheelAt(pointer, -120));
            const int now = scroll->verticalScrollBar()->value();
            EXPECT_GT(now, last) << "notch " << notch;
            last = now;
        }
        EXPECT_EQ(ValueOf(d, IDC_WHEEL_SLIDER), 40);
        EXPECT_EQ(ValueOf(d, IDC_WHEEL_LIST), 1);
    });
}

// ScrollToTop brings the top of a scrolled window back; the part of a tall
// control that shows is what the viewport shows of it.
TEST_F(UiTest, AScrolledWindowShowsPartOfItsControlsAndGoesBackToItsTop) {
    const DialogTemplate tall = TallerThanTheScreen();
    CDialog dlg(tall);
    RunInside(dlg, [&](CDialog& d, DialogDriver&) {
        QWidget* top = d.Widget()->window();
        auto* scroll = top->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        CWnd* tallStatic = d.GetDlgItem(IDC_WHEEL_TALL);
        QWidget* w = tallStatic->Widget();
        for (const int value : {0, bar->maximum() / 2, bar->maximum()}) {
            SCOPED_TRACE(value);
            bar->setValue(value);
            // The viewport in the static's coordinates, cut to the static.
            const QRect shown =
                QRect(w->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size()) & w->rect();
            ASSERT_FALSE(shown.isEmpty());
            RECT visible;
            tallStatic->GetVisibleClientRect(&visible);
            EXPECT_EQ(visible.left, shown.left());
            EXPECT_EQ(visible.top, shown.top());
            EXPECT_EQ(visible.right, shown.left() + shown.width());
            EXPECT_EQ(visible.bottom, shown.top() + shown.height());
            EXPECT_LT(visible.bottom - visible.top, w->height()) << "the static is taller than the window";
        }
        d.ScrollToTop();
        EXPECT_EQ(bar->value(), 0);
        // A control the window shows whole shows whole.
        RECT slider;
        d.GetDlgItem(IDC_WHEEL_SLIDER)->GetVisibleClientRect(&slider);
        RECT client;
        d.GetDlgItem(IDC_WHEEL_SLIDER)->GetClientRect(&client);
        EXPECT_EQ(slider.left, client.left);
        EXPECT_EQ(slider.top, client.top);
        EXPECT_EQ(slider.right, client.right);
        EXPECT_EQ(slider.bottom, client.bottom);
    });
}
