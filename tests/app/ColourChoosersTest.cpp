// Every colour swatch of the program, opened from the main window as a user
// opens it: clicking the swatch opens the colour chooser at the colour the
// swatch shows (not at black), a chosen colour shows in the swatch, and the
// next opening starts from it.
#include <QImage>
#include <QWidget>

#include <optional>

#include "app/MainWindowFixture.h"
#include "manual/ManualResource.h"
#include "settings/ManualSetting.h"
#include "settings_ui/SettingDlg.h"
#include "settings_ui/SettingsResource.h"
#include "tools/ToolsResource.h"

namespace {

// The colour painted in the middle of a swatch. (A control takes the colours
// its window chooses as it paints: the first picture brings them up to date,
// as the repaint that follows on the screen does; the second shows them.)
COLORREF Painted(CWnd& owner, int id) {
    (void)owner.GetDlgItem(id)->Widget()->grab();
    const QImage shot = owner.GetDlgItem(id)->Widget()->grab().toImage();
    const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    return RGB(c.red(), c.green(), c.blue());
}

struct Swatch {
    const char* name;
    int id;
    // Opens the swatch's window from the main window and calls `use` with
    // the window or page that holds the swatch.
    std::function<void(DialogDriver& main, const std::function<void(CWnd&)>& use)> open;
};

}  // namespace

TEST_F(MainWindowTest, EveryColourChooserOpensAtItsSwatchsColour) {
    ProcessSetting::modifycolor.bkcolor = RGB(12, 34, 56);
    ManualSetting::ResetToStart();
    const Swatch swatches[] = {
        {"settings, 修改背景色", IDC_P2_COLOUR_SWATCH,
         [](DialogDriver& main, const std::function<void(CWnd&)>& use) {
             InDialog(IDD_SETTING_DIALOG, [&] { return main.ClickLink(IDC_SETTINGS_LINK); }, [&](CDialog& d) {
                 ASSERT_TRUE(DialogDriver(d).Click(IDC_NEXT_PAGE));
                 use(static_cast<CSettingDlg&>(d).Page2());
             });
         }},
        {"manual window, 框选去污", manual_ids::erase::IDC_SWATCH,
         [](DialogDriver& main, const std::function<void(CWnd&)>& use) {
             InDialog(IDD_MANUAL_DIALOG, [&] { return main.ClickLink(IDC_MANUAL_LINK); }, [&](CDialog& d) {
                 ASSERT_TRUE(DialogDriver(d).Click(manual_ids::IDC_TOOL_ERASE));
                 for (CWnd* child : d.GetChildren())
                     if (auto* page = dynamic_cast<CDialog*>(child); page && page->GetTemplateId() == IDD_MANUAL_ERASE)
                         return use(*page);
                 ADD_FAILURE() << "the manual window has no erase page";
             });
         }},
        {"archive seal, 线条", IDC_SEAL_LINE_COLOR,
         [](DialogDriver& main, const std::function<void(CWnd&)>& use) {
             InDialog(IDD_GENERATE_SEAL_DIALOG, [&] { return main.ChooseMenu(ID_MENU_SEAL); }, use);
         }},
        {"archive seal, 文字", IDC_SEAL_TEXT_COLOR,
         [](DialogDriver& main, const std::function<void(CWnd&)>& use) {
             InDialog(IDD_GENERATE_SEAL_DIALOG, [&] { return main.ChooseMenu(ID_MENU_SEAL); }, use);
         }},
    };
    Open([&](DialogDriver& main) {
        for (const Swatch& s : swatches) {
            SCOPED_TRACE(s.name);
            s.open(main, [&](CWnd& owner) {
                DialogDriver drive(owner);
                // As opened: the chooser starts at what the swatch shows.
                const COLORREF shown = Painted(owner, s.id);
                dialogs->Clear();
                dialogs->AnswerColor(RGB(90, 160, 30));
                ASSERT_TRUE(drive.Click(s.id));
                ASSERT_EQ(dialogs->Count(ShownDialog::Color), 1u);
                EXPECT_EQ(dialogs->Shown().back().initialColor, shown);
                EXPECT_EQ(Painted(owner, s.id), RGB(90, 160, 30));
                // Again: it starts at the colour just chosen; cancelled, the
                // swatch keeps it.
                dialogs->AnswerColor(std::nullopt);
                ASSERT_TRUE(drive.Click(s.id));
                ASSERT_EQ(dialogs->Count(ShownDialog::Color), 2u);
                EXPECT_EQ(dialogs->Shown().back().initialColor, RGB(90, 160, 30));
                EXPECT_EQ(Painted(owner, s.id), RGB(90, 160, 30));
            });
        }
    });
    ManualSetting::ResetToStart();
}
