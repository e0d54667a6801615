// Every window of the program on a laptop screen: these tests run on an
// offscreen screen of 1366 x 768 pixels (see tests/CMakeLists.txt). Each
// window is opened as a user opens it, from the main window, and looked at on
// each of its pages: it lies inside the screen's available area and every
// control it shows can be reached (inside the window, or inside an area that
// scrolls to it). Every text of every dialog fits its box in the program's
// font.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <set>
#include <string>

#include "DsmTestSupport.h"
#include "app/MainWindowFixture.h"
#include "manual/ManualResource.h"
#include "platform/ui/Widgets.h"
#include "scan/ScanDlg.h"
#include "scan/ScanResource.h"
#include "settings/RegistryStore.h"
#include "settings_ui/SettingDlg.h"
#include "settings_ui/SettingsResource.h"
#include "support/ImageFiles.h"
#include "support/StateTexts.h"
#include "tools/ToolsResource.h"
#include "view/ImagePannel.h"

namespace {

// The page of `window` made from template `templateId`, or null.
CDialog* PageOf(CWnd& window, UINT templateId) {
    for (CWnd* child : window.GetChildren())
        if (auto* page = dynamic_cast<CDialog*>(child); page && page->GetTemplateId() == templateId) return page;
    return nullptr;
}

class LaptopScreenTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The scan window finds no scanner and keeps its values here.
        ScanSetting::scanFolder = scanDir.wpath();
        ScanSetting::processedFolder = processedDir.wpath();
        SetRegistryFileForTesting(registryDir.wfile(L"registry.ini"));
        const std::string folder = pagesDir.file("第一卷-扫描页面");
        std::filesystem::create_directory(folder);
        ASSERT_TRUE(testimg::WriteJpeg(folder + "/第001页.jpg", testimg::Pattern(120, 160, 3, 1), 90));
    }
    void TearDown() override {
        SetRegistryFileForTesting(L"");
        MainWindowTest::TearDown();
    }

    // Opens every window from the main window and calls `look` in each state
    // a user can bring it to: the main window with each folder choice, the
    // batch settings on each page and the preview, the manual window on each
    // tool page, in comparison mode and with its status line, the scan window on each page with both
    // views, the scan form of the settings, the manual window from the scan
    // window, and every dialog of the menus and links.
    void VisitEveryWindow(const std::function<void(CWnd&, const std::string&)>& look) {
        Open([&](DialogDriver& main) {
            CDialog& mainWindow = *dlg;
            look(mainWindow, "main window");
            ASSERT_TRUE(main.Click(IDC_SAVE_TO_NEW_FOLDER));
            look(mainWindow, "main window, saving to a new folder");

            InDialog(IDD_SETTING_DIALOG, [&] { return main.ClickLink(IDC_SETTINGS_LINK); },
                     [&](CDialog& d) { VisitSettings(d, "batch settings", look); });
            InDialog(IDD_MANUAL_DIALOG, [&] { return main.ClickLink(IDC_MANUAL_LINK); },
                     [&](CDialog& d) { VisitManual(d, "manual window", look); });

            InDialog(IDD_SCAN_DIALOG, [&] { return main.ChooseMenu(ID_MENU_SCAN); }, [&](CDialog& d) {
                auto& scan = static_cast<CScanDlg&>(d);
                DialogDriver drive(d);
                const std::pair<int, const char*> pages[] = {
                    {IDC_SCAN_PAGE_BASIC, "scan window, basic page"},
                    {IDC_SCAN_PAGE_PROC, "scan window, processing page"},
                    {IDC_SCAN_PAGE_MORE, "scan window, more page"}};
                for (const auto& [button, where] : pages) {
                    ASSERT_TRUE(drive.Click(button)) << where;
                    look(d, where);
                }
                ASSERT_TRUE(drive.Click(IDC_SCAN_DOUBLE_VIEW));
                look(d, "scan window, two views");
                ASSERT_TRUE(drive.Click(IDC_SCAN_SINGLE_VIEW));
                // A switch's "设置" opens the settings in their scan form.
                ASSERT_TRUE(drive.Click(IDC_SCAN_PAGE_PROC));
                DialogDriver switches(scan.procPage);
                InDialog(IDD_SETTING_DIALOG, [&] { return switches.Click(5200); },
                         [&](CDialog& s) { VisitSettings(s, "scan settings", look); });
                InDialog(IDD_MANUAL_DIALOG, [&] { return drive.Click(IDC_SCAN_MANUAL); },
                         [&](CDialog& m) { VisitManual(m, "manual window from the scan window", look); });
            });
            dlg->StopScanProcessing();

            const std::tuple<UINT, UINT, const char*> menus[] = {
                {ID_MENU_DETECT, IDD_DETECT_DIALOG, "detection"},
                {ID_MENU_FOLDER_DIFF, IDD_MORE_FEATURES_DIALOG, "folder difference"},
                {ID_MENU_SEAL, IDD_GENERATE_SEAL_DIALOG, "archive seal"},
                {ID_MENU_PAGE_STATISTICS, IDD_STATISTIC_BY_SIZE_DIALOG, "page-size statistics"},
                {ID_MENU_CONFIG, IDD_CONFIG_DIALOG, "configuration"},
                {ID_MENU_VERSION, IDD_VERSION_DIALOG, "version"},
                {ID_MENU_CUSTOM, IDD_CUSTOM_DIALOG, "customisation"}};
            for (const auto& [menu, templateId, where] : menus)
                InDialog(templateId, [&, menu = menu] { return main.ChooseMenu(menu); },
                         [&, where = where](CDialog& d) { look(d, where); });
            InDialog(IDD_CONTACT_DIALOG, [&] { return main.ClickLink(IDC_CONTACT_LINK); },
                     [&](CDialog& d) { look(d, "contact"); });
        });
    }

    static void VisitSettings(CDialog& d, const std::string& name,
                              const std::function<void(CWnd&, const std::string&)>& look) {
        DialogDriver drive(d);
        for (int page = 1; page <= 3; ++page) {
            look(d, name + ", page " + std::to_string(page));
            ASSERT_TRUE(drive.Click(IDC_NEXT_PAGE));
        }
        ASSERT_TRUE(drive.Click(IDC_PREVIEW_VIEW));
        look(d, name + ", preview");
        ASSERT_TRUE(drive.Click(IDC_SETTINGS_VIEW));
    }

    void VisitManual(CDialog& d, const std::string& name,
                            const std::function<void(CWnd&, const std::string&)>& look) {
        using namespace manual_ids;
        DialogDriver drive(d);
        const std::pair<int, const char*> tools[] = {
            {IDC_TOOL_CENTER, "居中"},          {IDC_TOOL_CORRECT, "校正"},    {IDC_TOOL_CUTEDGE, "切边"},
            {IDC_TOOL_RMBKCOLOR, "底色"},       {IDC_TOOL_RMBLACKBOARD, "黑底"}, {IDC_TOOL_RMSTAINS, "黑边污点"},
            {IDC_TOOL_BINDHOLE, "装订孔"},      {IDC_TOOL_AUTOCONTRAST, "对比度"}, {IDC_TOOL_ERASE, "框选去污"},
            {IDC_TOOL_OUTPUTSIZE, "固定输出"},  {IDC_TOOL_TAIL, "裁剪"}};
        for (const auto& [button, tool] : tools) {
            ASSERT_TRUE(drive.Click(button)) << tool;
            look(d, name + ", page " + tool);
        }
        CDialog* folders = PageOf(d, IDD_MANUAL_DIR);
        ASSERT_NE(folders, nullptr);
        ASSERT_TRUE(DialogDriver(*folders).Click(dir::IDC_COMPARE));
        look(d, name + ", comparison");
        ASSERT_TRUE(DialogDriver(*folders).Click(dir::IDC_DIRECT));
        // A page open, then the status line at the top right: "保存" with
        // nothing done says "没有操作不需保存" for a while.
        dialogs->AnswerFolder(pagesDir.wpath());
        ASSERT_TRUE(DialogDriver(*folders).Click(dir::IDC_BROWSE_PROCESSED));
        ASSERT_TRUE(drive.Click(manual_ids::IDC_SAVE));
        ASSERT_EQ(drive.Text(manual_ids::IDC_STATUS), L"没有操作不需保存");
        ASSERT_TRUE(drive.IsVisible(manual_ids::IDC_STATUS));
        look(d, name + ", status line");
    }

    testdata::TempDir scanDir;
    testdata::TempDir processedDir;
    testdata::TempDir registryDir;
    testdata::TempDir pagesDir;
    dsmtest::DsmEnvironment scanners;  // none
};

std::string Utf8(const std::wstring& text) { return ToUtf8(text); }

// The controls of `window` and of the pages in it that show.
void ShownControls(CWnd& window, std::vector<CWnd*>& out) {
    for (CWnd* child : window.GetChildren()) {
        QWidget* w = child->Widget();
        const uiw::HostBase* host = w ? uiw::HostOf(w) : nullptr;
        if (!host || !w->isVisible()) continue;
        if (host->kind < 0)
            ShownControls(*child, out);  // a page
        else if (!w->size().isEmpty())
            out.push_back(child);
    }
}

std::string Where(CWnd& control) {
    QWidget* w = control.Widget();
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return "control " + std::to_string(control.GetDlgCtrlID()) + " \"" + Utf8(control.GetWindowText()) + "\" (" +
           std::to_string(w->width()) + "x" + std::to_string(w->height()) + " at " + std::to_string(at.x()) + "," +
           std::to_string(at.y()) + ")";
}

// What cannot be seen whole at this size in the state the window is in:
// a control larger than the area that scrolls it (a line across the window
// aside), and a control a user works (anything but a text, a picture, a
// line or a group box; the image view counts) that shows only in part, the
// rest under a scroll bar or past the edge of what shows. A control wholly
// out of sight is found by scrolling; one cut in half looks as if that were
// all there is.
std::vector<std::string> NotSeenWhole(CWnd& window) {
    std::vector<std::string> problems;
    std::vector<CWnd*> controls;
    ShownControls(window, controls);
    for (CWnd* control : controls) {
        QWidget* w = control->Widget();
        const auto kind = static_cast<Ctl>(uiw::HostOf(w)->kind);
        auto* scroll = w->window()->findChild<QScrollArea*>();
        if (scroll && kind != Ctl::Frame && scroll->widget()->isAncestorOf(w) &&
            (w->width() > scroll->viewport()->width() || w->height() > scroll->viewport()->height()))
            problems.push_back(Where(*control) + " is larger than the " + std::to_string(scroll->viewport()->width()) +
                               "x" + std::to_string(scroll->viewport()->height()) + " area that scrolls it");
        const bool worked = dynamic_cast<CImagePannel*>(control) ||
                            (kind != Ctl::Static && kind != Ctl::Picture && kind != Ctl::Frame && kind != Ctl::GroupBox);
        if (!worked) continue;
        // Its part inside every widget it lies in, up to the window.
        RECT shown, whole;
        control->GetVisibleClientRect(&shown);
        control->GetClientRect(&whole);
        const int shownWidth = shown.right - shown.left, shownHeight = shown.bottom - shown.top;
        if (shownWidth > 0 && shownHeight > 0 && (shownWidth != whole.right || shownHeight != whole.bottom))
            problems.push_back(Where(*control) + " shows only " + std::to_string(shownWidth) + "x" +
                               std::to_string(shownHeight) + " of itself");
    }
    return problems;
}

}  // namespace

// The screen these tests mean: a 1366 x 768 laptop screen without panels.
TEST_F(LaptopScreenTest, TheScreenIsALaptopScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->availableGeometry(), QRect(0, 0, 1366, 768));
}

// Each window in each state as it comes (a page or view of the settings
// starts at its top): every control lies where the window or its scrolling
// shows it, none is larger than what shows it, and none a user works lies
// half under a scroll bar (the preview's buttons did).
TEST_F(LaptopScreenTest, EveryWindowFitsTheScreenWithEveryControlReachable) {
    int looked = 0;
    VisitEveryWindow([&](CWnd& window, const std::string& where) {
        ++looked;
        for (const std::wstring& problem : UnreachableControls(window)) ADD_FAILURE() << where << ": " << Utf8(problem);
        for (const std::string& problem : NotSeenWhole(window)) ADD_FAILURE() << where << ": " << problem;
    });
    // 2 main, 2 x 4 settings, 2 x 13 manual, 4 scan, 7 menus, 1 contact.
    EXPECT_EQ(looked, 48);
}

TEST_F(LaptopScreenTest, EveryTextFitsItsBox) {
    // Each window once, as it opens: its pages exist from then on, shown or
    // not, and the check covers the controls of all of them.
    std::set<UINT> seen;
    VisitEveryWindow([&](CWnd& window, const std::string& where) {
        auto* dialog = dynamic_cast<CDialog*>(&window);
        if (!dialog || !seen.insert(dialog->GetTemplateId()).second) return;
        const std::string name = where.substr(0, where.find(','));  // the window, not the page it opened on
        for (const std::wstring& problem : ClippedTexts(window)) ADD_FAILURE() << name << ": " << Utf8(problem);
    });
    EXPECT_EQ(seen.size(), 12u) << "main, settings, manual, scan and eight dialogs of the menus and links";
}

// The batch settings dialog is taller than this screen and scrolls. The
// wheel turned over its sliders and lists scrolls the page and changes no
// value (a slider takes the wheel once it has the focus); each page and the
// preview start at their top; "适配" fits the sample into the part of the
// view the screen shows.
TEST_F(LaptopScreenTest, TheSettingsDialogScrollsUnderTheWheelStartsPagesAtTheTopAndFitsWhatShows) {
    // A sample far taller than the screen.
    ASSERT_TRUE(testimg::WriteJpeg(pagesDir.file("tall.jpg"), testimg::Pattern(600, 1800, 3, 7), 90));
    Open([&](DialogDriver& main) {
        InDialog(IDD_SETTING_DIALOG, [&] { return main.ClickLink(IDC_SETTINGS_LINK); }, [&](CDialog& d) {
            auto& settings = static_cast<CSettingDlg&>(d);
            DialogDriver drive(d);
            QWidget* top = d.Widget()->window();
            auto* scroll = top->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr) << "the dialog fits this screen: nothing to scroll";
            QScrollBar* bar = scroll->verticalScrollBar();
            ASSERT_EQ(bar->value(), 0);
            ASSERT_GT(bar->maximum(), 0);

            // Three notches down with the pointer over the brightness slider
            // (40 at the start): the page scrolls on under the pointer, every
            // value of the page stays.
            QWidget* slider = d.GetDlgItem(IDC_BRIGHT_SLIDER)->Widget();
            ASSERT_FALSE(slider->hasFocus());
            ASSERT_EQ(drive.Text(IDC_BRIGHT_VALUE), L"40");
            const QPoint pointer = slider->mapTo(top, slider->rect().center());
            int scrolled = bar->value();
            for (int notch = 0; notch < 3; ++notch) {
                ASSERT_TRUE(drive.WheelAt(pointer, -120));
                EXPECT_TRUE(bar->value() > scrolled || bar->value() == bar->maximum()) << "notch " << notch;
                scrolled = bar->value();
            }
            EXPECT_GT(bar->value(), 0);
            EXPECT_EQ(drive.Text(IDC_BRIGHT_VALUE), L"40");
            EXPECT_EQ(settings.Preview().brightness, 40);
            using PS = ProcessSetting;
            const std::pair<int, int> others[] = {{IDC_CONTRAST_SLIDER, PS::rmbkcolor.contrast},
                                                  {IDC_CURVE_SLIDER, PS::rmbkcolor.curve},
                                                  {IDC_PICTURE_BRIGHT_SLIDER, PS::rmbkcolor.illstrationbright},
                                                  {IDC_PICTURE_CONTRAST_SLIDER, PS::rmbkcolor.illstrationcontrast}};
            for (const auto& [id, stored] : others)
                EXPECT_EQ(dynamic_cast<CSliderCtrl*>(d.GetDlgItem(id))->GetPos(), stored) << id;

            // With the focus (Tab, or a click) the slider takes the wheel:
            // three steps a notch.
            bar->setValue(0);
            slider->window()->activateWindow();
            slider->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(PumpUntil([&] { return slider->hasFocus(); }));
            ASSERT_TRUE(drive.WheelOver(IDC_BRIGHT_SLIDER, -120));
            EXPECT_EQ(drive.Text(IDC_BRIGHT_VALUE), L"37");
            EXPECT_EQ(bar->value(), 0);

            // Each page and the preview start at their top, wherever the
            // page before was left.
            const std::pair<int, CWnd*> pages[] = {{IDC_NEXT_PAGE, &settings.Page2()},
                                                   {IDC_NEXT_PAGE, &settings.Page3()},
                                                   {IDC_PREVIEW_VIEW, nullptr},
                                                   {IDC_SETTINGS_VIEW, &d}};
            for (const auto& [button, page] : pages) {
                bar->setValue(bar->maximum());
                ASSERT_TRUE(drive.Click(button)) << button;
                EXPECT_EQ(bar->value(), 0) << "after button " << button;
                // The page's top row of controls shows whole.
                CWnd* first = page == &settings.Page2()   ? page->GetDlgItem(IDC_P2_GROUP_CUTBYCOLOUR)
                              : page == &settings.Page3() ? page->GetDlgItem(IDC_P3_GROUP_OUTPUT)
                                                          : d.GetDlgItem(IDC_SAVE_SETTINGS_BUTTON);
                ASSERT_NE(first, nullptr);
                RECT shown, client;
                first->GetVisibleClientRect(&shown);
                first->GetClientRect(&client);
                EXPECT_EQ(shown.top, client.top) << "after button " << button;
            }

            // The preview: a sample far taller than the view.
            ASSERT_TRUE(drive.Click(IDC_PREVIEW_VIEW));
            dialogs->AnswerFile(pagesDir.wfile(L"tall.jpg"));
            ASSERT_TRUE(drive.Click(IDC_OPEN_PREVIEW));
            ASSERT_TRUE(PumpUntil([&] { return settings.Preview().changed == 0; }));
            // Scrolled to the bottom, "适配" fits the sample into what shows
            // then.
            bar->setValue(bar->maximum());
            ASSERT_TRUE(drive.Click(IDC_FIT_VIEW));
            CImagePannel& view = settings.PreviewPannel();
            // Whether the screen shows all of the view depends on the height
            // of the program's font (with this screen's font it may show
            // whole; the view's own tests cover one that does not): the
            // fitted picture lies inside what shows, as tall as it.
            RECT shown;
            view.GetVisibleClientRect(&shown);
            const int zw = static_cast<int>(600 * view.Zoom()), zh = static_cast<int>(1800 * view.Zoom());
            const int left = -view.Scroll().x, topRow = -view.Scroll().y;
            EXPECT_GE(topRow, shown.top);
            EXPECT_LE(topRow + zh, shown.bottom);
            EXPECT_GE(left, shown.left);
            EXPECT_LE(left + zw, shown.right);
            EXPECT_GE(zh, shown.bottom - shown.top - 1);
        });
    });
}

// The scan window's state line on this screen: a page refused in a deep
// sub-folder of long names, then every text the line may show (the longest
// reasons, a kept file in the scan folder or deep below it, pages an insert
// or a replace appended) fit its room, the kept file's own name whole.
TEST_F(LaptopScreenTest, TheScanStateLineFitsWhateverTheFolderNames) {
    scanners.AddVirtualSource("", "junk", {"pages=3", "fault_page=2", "file_write=junk"});
    ScanSetting::subFolder = L"archive_box_2024_volume_07/section_b";
    Open([&](DialogDriver& main) {
        InDialog(IDD_SCAN_DIALOG, [&] { return main.ChooseMenu(ID_MENU_SCAN); }, [&](CDialog& d) {
            auto& scan = static_cast<CScanDlg&>(d);
            DialogDriver drive(d);
            DialogDriver settings(scan.settingPage);
            ASSERT_TRUE(PumpUntil([&] { return !settings.Items(IDC_SS_DEVICE).empty(); }));
            ASSERT_TRUE(settings.Click(IDC_SS_SCAN));
            ASSERT_TRUE(PumpUntil([&] { return settings.IsEnabled(IDC_SS_SCAN); }));
            const std::wstring line = drive.Text(IDC_SCAN_STATE_LABEL);
            EXPECT_EQ(line.rfind(L"扫描中断: 扫描仪送来的图像无效, 已保存 1 张; 原文件保留在扫描目录: ", 0), 0u) << Utf8(line);
            EXPECT_NE(line.find(L"/.scan-"), std::wstring::npos) << "the kept file's name is cut: " << Utf8(line);
            for (const std::wstring& problem : ClippedTexts(scan)) ADD_FAILURE() << Utf8(problem);

            for (const ScanOutcome& outcome : testdata::LongestScanOutcomes(scanDir.wpath())) {
                scan.ShowScanOutcome(outcome);
                const std::wstring shown = drive.Text(IDC_SCAN_STATE_LABEL);
                SCOPED_TRACE(Utf8(shown));
                for (const std::wstring& problem : ClippedTexts(scan)) ADD_FAILURE() << Utf8(problem);
                const bool beforeAnyPage = outcome.failure == ScanFailure::NoScanner ||
                                           outcome.failure == ScanFailure::SourceNotOpen ||
                                           outcome.failure == ScanFailure::AlreadyEnabled ||
                                           outcome.failure == ScanFailure::EnableFailed;
                if (!outcome.keptFile.empty() && !beforeAnyPage) {
                    EXPECT_NE(shown.find(PathFileName(outcome.keptFile)), std::wstring::npos) << "the name is cut";
                }
            }
        });
    });
}
