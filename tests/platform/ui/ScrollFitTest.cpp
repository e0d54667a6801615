// A fixed window that is too large for the screen's available area one way
// only (too tall for a laptop's screen, or too wide) is kept inside the
// area like one too large both ways: it scrolls over its controls, and the
// control at its far corner can be brought into view.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>

#include <string>

#include "UiFixture.h"

namespace {

enum : int { IDC_NEAR = 10, IDC_FAR = 11 };

struct OneWay {
    const char* label;
    UINT id;
    bool tall;  // too tall (else too wide); the other way it fits easily
};

// In dialog units: half the available area the way it fits, a third more
// than the area the other way; a button at the far corner.
DialogTemplate TooLargeOneWay(const OneWay& c) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int fitX = area.width() / 2 * 4 / CWnd::DialogBaseUnits().x;
    const int fitY = area.height() / 2 * 8 / CWnd::DialogBaseUnits().y;
    const int overX = area.width() * 4 / 3 * 4 / CWnd::DialogBaseUnits().x;
    const int overY = area.height() * 4 / 3 * 8 / CWnd::DialogBaseUnits().y;
    const int cx = c.tall ? fitX : overX;
    const int cy = c.tall ? overY : fitY;
    return DialogTemplate{c.id,
                          L"单向过大的窗口",
                          cx,
                          cy,
                          {
                              {IDC_NEAR, Ctl::Static, L"左上", 2, 2, 40, 10},
                              {IDC_FAR, Ctl::Button, L"右下", cx - 42, cy - 16, 40, 14},
                          },
                          0};
}

}  // namespace

TEST_F(UiTest, AFixedWindowTooLargeOneWayOnlyScrollsInsideTheScreen) {
    const OneWay cases[] = {{"too tall", 960, true}, {"too wide", 961, false}};
    for (const OneWay& c : cases) {
        SCOPED_TRACE(c.label);
        const DialogTemplate large = TooLargeOneWay(c);
        CDialog dlg(large);
        RunInside(dlg, [&](CDialog& d, DialogDriver&) {
            QWidget* window = d.Widget()->window();
            const QRect area = window->screen()->availableGeometry();
            EXPECT_TRUE(area.contains(window->frameGeometry()))
                << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " in "
                << area.width() << "x" << area.height();
            // The client keeps the template's size; the window scrolls over it.
            RECT client;
            d.GetClientRect(&client);
            EXPECT_EQ(client.right, CWnd::DluToPixelsX(large.cx));
            EXPECT_EQ(client.bottom, CWnd::DluToPixelsY(large.cy));
            auto* scroll = window->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr) << "the window does not scroll";
            EXPECT_TRUE(UnreachableControls(d).empty());
            QWidget* far = d.GetDlgItem(IDC_FAR)->Widget();
            const auto inView = [&] {
                return scroll->viewport()->rect().contains(QRect(far->mapTo(scroll->viewport(), QPoint(0, 0)), far->size()));
            };
            EXPECT_FALSE(inView());
            scroll->ensureWidgetVisible(far, 0, 0);
            EXPECT_TRUE(inView());
            EXPECT_TRUE(area.contains(QRect(far->mapToGlobal(QPoint(0, 0)), far->size())));
        });
    }
}
