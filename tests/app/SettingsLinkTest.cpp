// The batch settings dialog from the main window: the link opens it in its
// batch form on page 1, and the main window's quick steps and the dialog's
// two mirrored checks agree both ways.
#include "MainWindowFixture.h"
#include "settings/ConfigFile.h"
#include "settings_ui/SettingsResource.h"
#include "support/RunOutput.h"

namespace {

class SettingsLinkTest : public MainWindowTest {
protected:
    // Clicks the settings link and runs `body` inside the dialog.
    void InSettings(DialogDriver& main, const std::function<void(CSettingDlg&, DialogDriver&)>& body) {
        bool ran = false;
        OnNextModal(IDD_SETTING_DIALOG, [&](CDialog& c) {
            ran = true;
            DialogDriver sd(c);
            body(dynamic_cast<CSettingDlg&>(c), sd);
            if (c.IsModalRunning()) sd.Close();
        });
        ASSERT_TRUE(main.ClickLink(IDC_SETTINGS_LINK));
        ASSERT_TRUE(ran) << "the settings dialog did not open";
    }
};

}  // namespace

TEST_F(SettingsLinkTest, OpensTheBatchFormOnPageOneEvenAfterTheScanForm) {
    dlg->settingDlg.SetScanVariant(1);
    dlg->settingDlg.SetCurrentPage(2);
    Open([&](DialogDriver& d) {
        InSettings(d, [&](CSettingDlg& s, DialogDriver& sd) {
            EXPECT_EQ(s.GetWindowText(), L"批量操作设置");
            EXPECT_EQ(s.CurrentPage(), 0);
            EXPECT_EQ(sd.Text(IDC_PAGE_LABEL), L"1/3");
            EXPECT_TRUE(sd.IsVisible(IDC_CENTER_ON));
        });
    });
}

TEST_F(SettingsLinkTest, QuickStepsAndTheDialogAgreeBothWays) {
    Open([&](DialogDriver& d) {
        // Main window -> dialog.
        ASSERT_TRUE(d.Click(IDC_DESKEW));  // off
        InSettings(d, [&](CSettingDlg&, DialogDriver& sd) {
            EXPECT_FALSE(sd.IsChecked(IDC_CORRECT_ON));
            EXPECT_TRUE(sd.IsChecked(IDC_RMBK_ON));
            // Dialog -> main window, at the save.
            ASSERT_TRUE(sd.Click(IDC_CORRECT_ON));
            ASSERT_TRUE(sd.Click(IDC_RMBK_ON));
            EXPECT_FALSE(d.IsChecked(IDC_DESKEW)) << "nothing changes before the save";
            ASSERT_TRUE(sd.Click(IDC_SAVE_SETTINGS_BUTTON));
            EXPECT_TRUE(d.IsChecked(IDC_DESKEW));
            EXPECT_FALSE(d.IsChecked(IDC_BACKGROUND));
        });
        EXPECT_EQ(ProcessSetting::correct.on, 1);
        EXPECT_EQ(ProcessSetting::rmbkcolor.on, 0);
    });
}

// A refused save stores nothing: brightness 43 -> 48, 校正 unticked, 色差 0,
// "保存设置" -> "色差范围为0到100."; the main window's 倾斜校正 stays ticked,
// and after closing with the close box the dialog opens again with 43 and
// 校正 ticked, from the settings that were never changed. The configuration
// file is not touched.
TEST_F(SettingsLinkTest, ARefusedSaveLeavesTheQuickStepsAndTheSettingsAsTheyWere) {
    testdata::TempDir configDir;
    SetConfigFolderOverride(configDir.wpath());
    const std::wstring configPath = configDir.wfile(kConfigFileName);
    ASSERT_TRUE(SaveConfigFile(configPath, BuildConfigText(nullptr, true, 2)));
    const std::string configBytes = testdata::ReadFileText(configPath);
    ProcessSetting::rmbkcolor.bright = 43;
    Open([&](DialogDriver& d) {
        ASSERT_TRUE(d.IsChecked(IDC_DESKEW));
        ASSERT_TRUE(d.IsChecked(IDC_BACKGROUND));
        InSettings(d, [&](CSettingDlg&, DialogDriver& sd) {
            EXPECT_EQ(sd.Text(IDC_BRIGHT_VALUE), L"43");
            ASSERT_TRUE(sd.Slide(IDC_BRIGHT_SLIDER, 48));
            ASSERT_TRUE(sd.Click(IDC_CORRECT_ON));  // off
            ASSERT_TRUE(sd.Click(IDC_RMBK_ON));     // off
            ASSERT_TRUE(sd.Click(IDC_COLOUR_STRATEGY));
            ASSERT_TRUE(sd.Type(IDC_COLOUR_DELTA, L"0"));
            ASSERT_TRUE(sd.Click(IDC_SAVE_SETTINGS_BUTTON));
            EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::wstring>{L"色差范围为0到100."});
            EXPECT_TRUE(d.IsChecked(IDC_DESKEW));
            EXPECT_TRUE(d.IsChecked(IDC_BACKGROUND));
        });
        EXPECT_TRUE(d.IsChecked(IDC_DESKEW));
        EXPECT_TRUE(d.IsChecked(IDC_BACKGROUND));
        EXPECT_EQ(ProcessSetting::correct.on, 1);
        EXPECT_EQ(ProcessSetting::rmbkcolor.on, 1);
        EXPECT_EQ(ProcessSetting::rmbkcolor.bright, 43);
        InSettings(d, [&](CSettingDlg&, DialogDriver& sd) {
            EXPECT_EQ(sd.Text(IDC_BRIGHT_VALUE), L"43");
            EXPECT_TRUE(sd.IsChecked(IDC_CORRECT_ON));
            EXPECT_TRUE(sd.IsChecked(IDC_RMBK_ON));
            EXPECT_EQ(sd.Text(IDC_COLOUR_DELTA), L"25");
        });
    });
    EXPECT_EQ(testdata::ReadFileText(configPath), configBytes);
    SetConfigFolderOverride(L"");
}

// The scan window's "设置" buttons open its own settings dialog in the scan
// form on the page they ask for; the main window's dialog keeps its form.
TEST_F(SettingsLinkTest, TheScanWindowOpensItsOwnDialogInTheScanForm) {
    ASSERT_TRUE(dlg->scanDlg.host.openScanSettings);
    for (int page : {0, 1}) {
        bool ran = false;
        OnNextModal(IDD_SETTING_DIALOG, [&](CDialog& c) {
            ran = true;
            auto& s = dynamic_cast<CSettingDlg&>(c);
            EXPECT_EQ(&s, &dlg->scanSettingDlg);
            DialogDriver sd(c);
            EXPECT_EQ(s.GetWindowText(), L"扫描处理设置");
            EXPECT_EQ(s.CurrentPage(), page);
            EXPECT_EQ(sd.Text(IDC_PAGE_LABEL), page == 0 ? L"1/3" : L"2/3");
            EXPECT_FALSE(DialogDriver(s.Page2()).IsVisible(IDC_P2_RMSEAL_ON));
            sd.Close();
        });
        dlg->scanSettingDlg.SetScanVariant(0);
        dlg->scanDlg.host.openScanSettings(page);
        EXPECT_TRUE(ran);
    }
    EXPECT_EQ(dlg->settingDlg.ScanVariant(), 0);
}

// The scan window's settings store the same steps the main window's summary
// names: after "恢复默认" and "保存设置" there, the summary names none.
TEST_F(SettingsLinkTest, TheSummaryFollowsWhatTheScanFormSaves) {
    ProcessSetting::rmblackborder.on = 1;
    Open([&](DialogDriver& d) {
        InSettings(d, [&](CSettingDlg&, DialogDriver&) {});
        ASSERT_EQ(d.Text(IDC_SUMMARY), L"去黑边");
        bool ran = false;
        OnNextModal(IDD_SETTING_DIALOG, [&](CDialog& c) {
            ran = true;
            DialogDriver sd(c);
            ASSERT_TRUE(sd.Click(IDC_RESTORE_DEFAULTS));
            ASSERT_TRUE(sd.Click(IDC_SAVE_SETTINGS_BUTTON));
            sd.Close();
        });
        dlg->scanDlg.host.openScanSettings(0);
        ASSERT_TRUE(ran);
        ASSERT_EQ(ProcessSetting::rmblackborder.on, 0);
        EXPECT_EQ(d.Text(IDC_SUMMARY), L"无");
    });
}

// The scan form's "校正" and "去底色" are the main window's quick steps too:
// its save shows them there, and its refused save leaves them.
TEST_F(SettingsLinkTest, TheScanFormsSaveShowsTheQuickStepsInTheMainWindow) {
    Open([&](DialogDriver& d) {
        auto inScanForm = [&](const std::function<void(DialogDriver&)>& body) {
            bool ran = false;
            OnNextModal(IDD_SETTING_DIALOG, [&](CDialog& c) {
                ran = true;
                DialogDriver sd(c);
                body(sd);
                sd.Close();
            });
            dlg->scanDlg.host.openScanSettings(0);
            ASSERT_TRUE(ran);
        };
        inScanForm([&](DialogDriver& sd) {
            ASSERT_TRUE(sd.Click(IDC_CORRECT_ON));  // off
            ASSERT_TRUE(sd.Click(IDC_SAVE_SETTINGS_BUTTON));
        });
        EXPECT_EQ(ProcessSetting::correct.on, 0);
        EXPECT_FALSE(d.IsChecked(IDC_DESKEW));
        EXPECT_TRUE(d.IsChecked(IDC_BACKGROUND));
        inScanForm([&](DialogDriver& sd) {
            ASSERT_TRUE(sd.Click(IDC_CORRECT_ON));  // on
            ASSERT_TRUE(sd.Click(IDC_RMBK_ON));     // off
            ASSERT_TRUE(sd.Click(IDC_COLOUR_STRATEGY));
            ASSERT_TRUE(sd.Type(IDC_SATURATION, L"2"));
            ASSERT_TRUE(sd.Click(IDC_SAVE_SETTINGS_BUTTON));
        });
        EXPECT_EQ(dialogs->MessageTexts().back(), L"饱和度范围[0,1].");
        EXPECT_FALSE(d.IsChecked(IDC_DESKEW));
        EXPECT_TRUE(d.IsChecked(IDC_BACKGROUND));
        EXPECT_EQ(ProcessSetting::correct.on, 0);
        EXPECT_EQ(ProcessSetting::rmbkcolor.on, 1);
    });
}
