/*
 * Builds the manual window's tool pages from templates defined in code and ties each page to one
 * group of settings in ManualSetting::values. A page's Refresh copies its group into the controls,
 * both at OnInitDialog and after Defaults. Apply reads the controls, clamps or refuses the
 * numbers, and writes them back to the group. Only then does it wrap them in a ManualOperation and
 * hand it to the parent CManualDlg through Add. Pages find that parent by casting their parent
 * window. Most pages send key presses to the manual window through FilterManualKey, and the
 * background-colour page previews its sliders on a timer.
 */
#include "manual/ManualPages.h"

#include <algorithm>
#include <cwctype>

#include "manual/ManualDlg.h"
#include "manual/ManualResource.h"
#include "platform/core/Numbers.h"
#include "platform/ui/Keys.h"
#include "settings/ManualSetting.h"
#include "settings/ProcessSetting.h"
#include "settings/SettingsTable.h"

using namespace manual_ids;

namespace {

// Every page reads and writes this one shared settings object, so a value applied on one page is
// what its next Refresh shows.
manual_setting::Values& V() { return ManualSetting::values; }

// Returns low when value is below it and high when it is above; e.g. Clamp(0.05f, 0.1f, 50.0f)
// gives 0.1f and Clamp(60.0f, 0.1f, 50.0f) gives 50.0f.
template <typename T>
T Clamp(T value, T low, T high) {
    return std::min(std::max(value, low), high);
}

// Only BST_CHECKED counts; an indeterminate state reads as unchecked.
bool Checked(const CWnd& page, int id) { return page.IsDlgButtonChecked(id) == BST_CHECKED; }
void Check(CWnd& page, int id, bool on) { page.CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

// This is the background-colour page's own timer: at most one preview runs per period, however
// many slider moves arrive in between.
constexpr UINT_PTR kPreviewTimer = 1;
constexpr UINT kPreviewPeriod = 300;  // ms

// ---- Templates (dialog units; every page is 150 wide) -------------------------

const DialogTemplate kRmbkcolorTemplate = {
    IDD_MANUAL_RMBKCOLOR, L"", 150, 250,
    {
        {0, Ctl::GroupBox, L"去底色", 2, 2, 146, 244},
        {0, Ctl::Static, L"亮度:\n[-50, 150]", 8, 14, 40, 18},
        {bk::IDC_BRIGHTNESS, Ctl::Slider, L"", 48, 14, 76, 14},
        {bk::IDC_BRIGHTNESS_VALUE, Ctl::Static, L"", 126, 16, 20, 10},
        {0, Ctl::Static, L"对比度:[-50,150]", 8, 36, 40, 18},
        {bk::IDC_CONTRAST, Ctl::Slider, L"", 48, 36, 76, 14},
        {bk::IDC_CONTRAST_VALUE, Ctl::Static, L"", 126, 38, 20, 10},
        {0, Ctl::Static, L"调暗曲线:\n[0, 80]", 8, 58, 40, 18},
        {bk::IDC_DARKENING, Ctl::Slider, L"", 48, 58, 76, 14},
        {bk::IDC_DARKENING_VALUE, Ctl::Static, L"", 126, 60, 20, 10},
        {0, Ctl::Static, L"大于以下参数时视为有用彩色像素：", 8, 84, 136, 10},
        {0, Ctl::Static, L"色差 [1, 100]", 8, 100, 60, 10},
        {bk::IDC_DELTA, Ctl::Edit, L"", 72, 98, 40, 13},
        {0, Ctl::Static, L"饱和度 [0, 1]", 8, 118, 60, 10},
        {bk::IDC_SATURATION, Ctl::Edit, L"", 72, 116, 40, 13},
        {0, Ctl::Static, L"去色 (在亮度、对比度、调暗之前执行)：", 8, 140, 138, 10},
        {bk::IDC_KEEP_NONE, Ctl::Radio, L"全部不去", 12, 154, 130, 10, WS_GROUP},
        {bk::IDC_KEEP_RED, Ctl::Radio, L"红色像素不去色，其它的去色", 12, 168, 130, 10},
        {bk::IDC_KEEP_COLOUR, Ctl::Radio, L"彩色像素不去色，其它的去色", 12, 182, 130, 10},
        {bk::IDC_KEEP_ALL, Ctl::Radio, L"全部去色", 12, 196, 130, 10},
        {IDC_APPLY, Ctl::Button, L"应用（A）", 10, 220, 60, 16, WS_GROUP},
        {IDC_DEFAULTS, Ctl::Button, L"默认（D)", 80, 220, 60, 16},
    },
};

// Each control row gives its id (0 for labels never addressed), its class, its text, its position
// and size in dialog units, and optional extra styles. WS_GROUP starts a new radio group, so each
// set of radios toggles only among itself.
const DialogTemplate kCenterTemplate = {
    IDD_MANUAL_CENTER, L"", 150, 150,
    {
        {0, Ctl::GroupBox, L"内容居中", 2, 2, 146, 144},
        {center::IDC_HORIZONTAL, Ctl::CheckBox, L"横向居中", 10, 16, 60, 10},
        {center::IDC_VERTICAL, Ctl::CheckBox, L"竖向居中", 78, 16, 60, 10},
        {0, Ctl::Static, L"检测比例[0.1, 50]", 10, 36, 70, 10},
        {center::IDC_HORIZONTAL_RATIO, Ctl::Edit, L"", 82, 34, 36, 13},
        {0, Ctl::Static, L"%高", 122, 36, 20, 10},
        {0, Ctl::Static, L"检测比例[0.1, 50]", 10, 56, 70, 10},
        {center::IDC_VERTICAL_RATIO, Ctl::Edit, L"", 82, 54, 36, 13},
        {0, Ctl::Static, L"%宽", 122, 56, 20, 10},
        {0, Ctl::Static, L"检测对象", 10, 78, 40, 10},
        {center::IDC_ALL_OBJECTS, Ctl::Radio, L"所有", 54, 78, 36, 10, WS_GROUP},
        {center::IDC_TEXT_ONLY, Ctl::Radio, L"文本", 94, 78, 36, 10},
        {IDC_APPLY, Ctl::Button, L"应用（A）", 10, 110, 60, 16, WS_GROUP},
        {IDC_DEFAULTS, Ctl::Button, L"默认（D)", 80, 110, 60, 16},
    },
};

// The two combo boxes are created empty; OnInitDialog fills them before their selection is set.
const DialogTemplate kCorrectTemplate = {
    IDD_MANUAL_CORRECT, L"", 150, 230,
    {
        {0, Ctl::GroupBox, L"校正", 2, 2, 146, 150},
        {0, Ctl::Static, L"旋转角度范围", 10, 16, 60, 10},
        {correct::IDC_ANGLE, Ctl::ComboBox, L"", 10, 28, 128, 60},
        {0, Ctl::Static, L"校正方法", 10, 46, 60, 10},
        {correct::IDC_METHOD, Ctl::ComboBox, L"", 10, 58, 128, 60},
        {0, Ctl::Static, L"旋转填充底色:", 10, 78, 60, 10},
        {correct::IDC_FILL_WHITE, Ctl::Radio, L"白色", 72, 78, 30, 10, WS_GROUP},
        {correct::IDC_FILL_BLACK, Ctl::Radio, L"黑色", 106, 78, 30, 10},
        {0, Ctl::Static, L"校正后宽高：", 10, 94, 60, 10, WS_GROUP},
        {correct::IDC_KEEP_SIZE, Ctl::CheckBox, L"保持原图宽高", 72, 94, 70, 10},
        {0, Ctl::Static, L"分栏：", 10, 110, 30, 10},
        {correct::IDC_ONE_COLUMN, Ctl::Radio, L"无或其它", 42, 110, 46, 10, WS_GROUP},
        {correct::IDC_TWO_COLUMNS, Ctl::Radio, L"等分两栏", 92, 110, 50, 10},
        {IDC_APPLY, Ctl::Button, L"应用（A）", 10, 130, 60, 16, WS_GROUP},
        {IDC_DEFAULTS, Ctl::Button, L"默认（D)", 80, 130, 60, 16},
        {0, Ctl::GroupBox, L"手动校正", 2, 158, 146, 44},
        {correct::IDC_ROTATE_CW, Ctl::Button, L"正旋90度", 10, 174, 60, 16},
        {correct::IDC_ROTATE_CCW, Ctl::Button, L"逆旋90度", 80, 174, 60, 16},
        {correct::IDC_STRAIGHTEN, Ctl::Button, L"拉直线", 10, 206, 60, 16, WS_HIDDEN},
    },
};

// Two separate tools share this page: the upper group cuts by background colour and the lower cuts
// white edges. Each has its own apply and defaults ids instead of the shared IDC_APPLY and
// IDC_DEFAULTS.
const DialogTemplate kCutedgeTemplate = {
    IDD_MANUAL_CUTEDGE, L"", 150, 300,
    {
        {0, Ctl::GroupBox, L"根据背景色切4个边 (选中的颜色的区域不切掉）", 2, 2, 146, 140},
        {0, Ctl::Static, L"选纸张背景色，文字颜色也可以选，可多选", 8, 14, 138, 10},
        {cutedge::IDC_RED, Ctl::CheckBox, L"红", 10, 28, 30, 10},
        {cutedge::IDC_YELLOW, Ctl::CheckBox, L"黄", 44, 28, 30, 10},
        {cutedge::IDC_GREEN, Ctl::CheckBox, L"绿", 78, 28, 30, 10},
        {cutedge::IDC_CYAN, Ctl::CheckBox, L"青", 112, 28, 30, 10},
        {cutedge::IDC_BLUE, Ctl::CheckBox, L"蓝", 10, 42, 30, 10},
        {cutedge::IDC_PURPLE, Ctl::CheckBox, L"紫", 44, 42, 30, 10},
        {cutedge::IDC_WHITE, Ctl::CheckBox, L"白", 78, 42, 30, 10},
        {cutedge::IDC_BLACK, Ctl::CheckBox, L"黑", 112, 42, 30, 10},
        {0, Ctl::Static, L"保留边距", 10, 60, 36, 10},
        {cutedge::IDC_COLOUR_MARGIN, Ctl::Edit, L"", 48, 58, 36, 13},
        {cutedge::IDC_COLOUR_UNIT, Ctl::ComboBox, L"", 88, 58, 50, 60},
        {0, Ctl::Static, L"有效比例小于", 10, 80, 50, 10},
        {cutedge::IDC_COLOUR_RATIO, Ctl::Edit, L"", 62, 78, 30, 13},
        {0, Ctl::Static, L"%  时切掉 [0.1, 100]", 94, 80, 52, 20},
        {cutedge::IDC_COLOUR_APPLY, Ctl::Button, L"应用（A）", 10, 110, 60, 16},
        {cutedge::IDC_COLOUR_DEFAULTS, Ctl::Button, L"默认（D)", 80, 110, 60, 16},
        {0, Ctl::GroupBox, L"白纸黑字切白边", 2, 150, 146, 146},
        {0, Ctl::Static, L"检测比例范围[0.1，80]", 8, 164, 80, 10},
        {cutedge::IDC_WHITE_RATIO, Ctl::Edit, L"", 90, 162, 30, 13},
        {0, Ctl::Static, L"%(宽或高)", 122, 164, 24, 20},
        {0, Ctl::Static, L"保留边距", 10, 184, 36, 10},
        {cutedge::IDC_WHITE_UNIT, Ctl::ComboBox, L"", 48, 182, 50, 60},
        {0, Ctl::Static, L"左", 10, 204, 10, 10},
        {cutedge::IDC_LEFT, Ctl::Edit, L"", 22, 202, 40, 13},
        {0, Ctl::Static, L"右", 76, 204, 10, 10},
        {cutedge::IDC_RIGHT, Ctl::Edit, L"", 88, 202, 40, 13},
        {0, Ctl::Static, L"上", 10, 224, 10, 10},
        {cutedge::IDC_TOP, Ctl::Edit, L"", 22, 222, 40, 13},
        {0, Ctl::Static, L"下", 76, 224, 10, 10},
        {cutedge::IDC_BOTTOM, Ctl::Edit, L"", 88, 222, 40, 13},
        {cutedge::IDC_WHITE_APPLY, Ctl::Button, L"应用 [A]", 10, 250, 60, 16},
        {cutedge::IDC_WHITE_DEFAULTS, Ctl::Button, L"默认 [D]", 80, 250, 60, 16},
    },
};

const DialogTemplate kRmblackboardTemplate = {
    IDD_MANUAL_RMBLACKBOARD, L"", 150, 120,
    {
        {0, Ctl::GroupBox, L"去除在黑色背景板上扫的图片的黑边", 2, 2, 146, 114},
        {0, Ctl::Static, L"辐射范围([0,20]):", 8, 18, 66, 10},
        {board::IDC_RADIATION, Ctl::Edit, L"", 76, 16, 36, 13},
        {0, Ctl::Static, L"像素", 116, 18, 24, 10},
        {0, Ctl::Static, L"检测宽度:", 8, 38, 66, 10},
        {board::IDC_WIDTH, Ctl::Edit, L"", 76, 36, 36, 13},
        {0, Ctl::Static, L"像素", 116, 38, 24, 10},
        {board::IDC_COLOUR_BLACK, Ctl::CheckBox, L"彩色像素也算黑底", 8, 58, 100, 10},
        {IDC_APPLY, Ctl::Button, L"应用（A）", 10, 84, 60, 16},
        {IDC_DEFAULTS, Ctl::Button, L"默认（D)", 80, 84, 60, 16},
    },
};

const DialogTemplate kRmstainsTemplate = {
    IDD_MANUAL_RMSTAINS, L"", 150, 120,
    {
        {0, Ctl::GroupBox, L"去黑边、污点", 2, 2, 146, 114},
        {stains::IDC_STAINS, Ctl::CheckBox, L"去污点", 10, 16, 50, 10},
        {stains::IDC_BORDERS, Ctl::CheckBox, L"去黑边", 70, 16, 50, 10},
        {0, Ctl::Static, L"内容阈值([0, 254])，小于", 8, 36, 86, 10},
        {stains::IDC_THRESHOLD, Ctl::Edit, L"", 96, 34, 30, 13},
        {0, Ctl::Static, L"表示内容", 8, 50, 60, 10},
        {0, Ctl::Static, L"污点面积小于", 8, 66, 50, 10},
        {stains::IDC_AREA, Ctl::Edit, L"", 60, 64, 36, 13},
        {0, Ctl::Static, L"平方毫米", 100, 66, 40, 10},
        {IDC_APPLY, Ctl::Button, L"应用（A）", 10, 90, 60, 16},
        {IDC_DEFAULTS, Ctl::Button, L"默认（D)", 80, 90, 60, 16},
    },
};

const DialogTemplate kBindHoleTemplate = {
    IDD_MANUAL_BINDHOLE, L"", 150, 198,
    {
        {0, Ctl::GroupBox, L"去装订孔（黑白和彩色图片的黑或白色的装订孔）", 2, 2, 146, 192},
        {0, Ctl::Static, L"检测的范围 (单位: %宽或高):", 8, 22, 136, 10},
        {0, Ctl::Static, L"左", 10, 38, 10, 10},
        {hole::IDC_LEFT, Ctl::Edit, L"", 22, 36, 36, 13},
        {0, Ctl::Static, L"右", 76, 38, 10, 10},
        {hole::IDC_RIGHT, Ctl::Edit, L"", 88, 36, 36, 13},
        {0, Ctl::Static, L"上", 10, 56, 10, 10},
        {hole::IDC_TOP, Ctl::Edit, L"", 22, 54, 36, 13},
        {0, Ctl::Static, L"下", 76, 56, 10, 10},
        {hole::IDC_BOTTOM, Ctl::Edit, L"", 88, 54, 36, 13},
        {0, Ctl::Static, L"面积范围", 8, 76, 36, 10},
        {hole::IDC_AREA_MIN, Ctl::Edit, L"", 46, 74, 26, 13},
        {0, Ctl::Static, L"到", 74, 76, 10, 10},
        {hole::IDC_AREA_MAX, Ctl::Edit, L"", 86, 74, 26, 13},
        {0, Ctl::Static, L"平方毫米", 114, 76, 34, 10},
        {0, Ctl::Static, L"装订孔阈值", 8, 96, 40, 10},
        {hole::IDC_GREY_LOW, Ctl::Edit, L"", 50, 94, 24, 13},
        {0, Ctl::Static, L"到", 76, 96, 10, 10},
        {hole::IDC_GREY_HIGH, Ctl::Edit, L"", 88, 94, 24, 13},
        {0, Ctl::Static, L"范围[0, 255]", 8, 110, 60, 10},
        {0, Ctl::Static, L"辐射半径", 8, 128, 36, 10},
        {hole::IDC_RADIUS, Ctl::Edit, L"", 46, 126, 26, 13},
        {0, Ctl::Static, L"毫米", 76, 128, 20, 10},
        {0, Ctl::Static, L"忽略4边的两端", 8, 148, 56, 10},
        {hole::IDC_IGNORE, Ctl::Edit, L"", 66, 146, 26, 13},
        {0, Ctl::Static, L"% 宽或高", 96, 148, 40, 10},
        {IDC_APPLY, Ctl::Button, L"应用（A）", 10, 170, 60, 16},
        {IDC_DEFAULTS, Ctl::Button, L"默认（D)", 80, 170, 60, 16},
    },
};

const DialogTemplate kAutocontrastTemplate = {
    IDD_MANUAL_AUTOCONTRAST, L"", 150, 100,
    {
        {0, Ctl::GroupBox, L"自动对比度", 2, 2, 146, 94},
        {0, Ctl::Static, L"阴影剪贴", 10, 20, 40, 10},
        {contrast::IDC_SHADOW, Ctl::Edit, L"", 54, 18, 40, 13},
        {0, Ctl::Static, L"%", 98, 20, 10, 10},
        {0, Ctl::Static, L"高光剪贴", 10, 40, 40, 10},
        {contrast::IDC_HIGHLIGHT, Ctl::Edit, L"", 54, 38, 40, 13},
        {0, Ctl::Static, L"%", 98, 40, 10, 10},
        {IDC_APPLY, Ctl::Button, L"应用（A）", 10, 66, 60, 16},
        {IDC_DEFAULTS, Ctl::Button, L"默认（D)", 80, 66, 60, 16},
    },
};

// The two eraser radios and the size slider are created hidden and disabled, so only the pick,
// inside and outside modes can be chosen. SS_NOTIFY lets the colour swatch send clicks.
const DialogTemplate kEraseTemplate = {
    IDD_MANUAL_ERASE, L"", 150, 130,
    {
        {erase::IDC_PICK, Ctl::Radio, L"从图中取色", 10, 8, 80, 12, WS_GROUP},
        {erase::IDC_INSIDE, Ctl::Radio, L"去除框内", 10, 24, 80, 12},
        {erase::IDC_OUTSIDE, Ctl::Radio, L"去除框外", 10, 40, 80, 12},
        {erase::IDC_ERASER_BG, Ctl::Radio, L"背景色橡皮擦", 10, 56, 80, 12, WS_HIDDEN | WS_DISABLED},
        {erase::IDC_ERASER_SMART, Ctl::Radio, L"智能橡皮擦", 10, 72, 80, 12, WS_HIDDEN | WS_DISABLED},
        {0, Ctl::Static, L"橡皮擦大小：", 10, 88, 50, 10, WS_HIDDEN | WS_GROUP},
        {erase::IDC_ERASER_SIZE, Ctl::Slider, L"", 60, 86, 80, 14, WS_HIDDEN | WS_DISABLED},
        {0, Ctl::Static, L"背景色：", 10, 60, 36, 10},
        {erase::IDC_SWATCH, Ctl::Static, L"", 50, 56, 40, 16, SS_NOTIFY | SS_SUNKEN},
        {IDC_DEFAULTS, Ctl::Button, L"默认（D)", 10, 84, 60, 16},
    },
};

// Holds only a hint text; the page has no controls to read, and its code only sets the view's
// cursor.
const DialogTemplate kTailTemplate = {
    IDD_MANUAL_TAIL, L"", 150, 40,
    {
        {0, Ctl::Static, L"框外的部分将被裁剪掉", 10, 10, 130, 12},
    },
};

// The paper-size radio and list are hidden and disabled, and the fixed-pixels radio sits at the
// paper radio's position in its place.
const DialogTemplate kOutputSizeTemplate = {
    IDD_MANUAL_OUTPUTSIZE, L"", 150, 190,
    {
        {0, Ctl::GroupBox, L"输出尺寸设置", 2, 2, 146, 184},
        {output::IDC_AS_RESULT, Ctl::Radio, L"按实际结果", 10, 16, 80, 10, WS_GROUP},
        {output::IDC_PAPER, Ctl::Radio, L"按纸张尺寸", 10, 30, 80, 10, WS_HIDDEN | WS_DISABLED},
        {output::IDC_FIXED, Ctl::Radio, L"固定像素", 10, 30, 80, 10},
        {output::IDC_PAPER_LIST, Ctl::ComboBox, L"", 90, 14, 50, 60, WS_HIDDEN | WS_GROUP},
        {0, Ctl::Static, L"宽", 20, 48, 10, 10},
        {output::IDC_WIDTH, Ctl::Edit, L"", 32, 46, 40, 13},
        {0, Ctl::Static, L"高", 80, 48, 10, 10},
        {output::IDC_HEIGHT, Ctl::Edit, L"", 92, 46, 40, 13},
        {0, Ctl::Static, L"提示：如果选择的不是 “按实际结果”，将会把图片尺寸按照设置的输出", 8, 66, 138, 30},
        {0, Ctl::Static, L"JPG保存质量", 8, 104, 50, 10},
        {output::IDC_QUALITY, Ctl::Slider, L"", 58, 102, 64, 14},
        {output::IDC_QUALITY_VALUE, Ctl::Static, L"", 124, 104, 20, 10},
        {IDC_APPLY, Ctl::Button, L"保存(A)", 10, 140, 60, 16},
        {IDC_DEFAULTS, Ctl::Button, L"默认（D)", 80, 140, 60, 16},
    },
};

}  // namespace

// ---- Shared -------------------------------------------------------------------

CManualPage::CManualPage(const DialogTemplate& dialogTemplate, bool filtersKeys)
    : CDialog(dialogTemplate), filtersKeys_(filtersKeys) {}

// Option pages filter keys and share one Apply/Defaults button pair, which is routed to the page's
// own OnApply and OnDefaults.
CManualOptionPage::CManualOptionPage(const DialogTemplate& dialogTemplate) : CManualPage(dialogTemplate, true) {
    MapCommand(IDC_APPLY, BN_CLICKED, [this] { OnApply(); });
    MapCommand(IDC_DEFAULTS, BN_CLICKED, [this] { OnDefaults(); });
}

// Refresh runs after the base call has created the controls, so every page opens showing its
// stored settings.
bool CManualPage::OnInitDialog() {
    CDialog::OnInitDialog();
    Refresh();
    return true;
}

// Yields null when the parent is not a CManualDlg; every caller below treats that as nothing to
// do.
CManualDlg* CManualPage::Manual() const { return dynamic_cast<CManualDlg*>(GetParent()); }

// With no manual window found, the operation is destroyed unused; otherwise its ownership passes
// to AddOperation.
void CManualPage::Add(std::unique_ptr<ManualOperation> operation) {
    if (CManualDlg* manual = Manual()) manual->AddOperation(std::move(operation));
}

// Esc in a page closes the manual window, as it would on the window itself.
void CManualPage::OnCancel() {
    if (CManualDlg* manual = Manual()) manual->OnCancel();
}

// The erase and crop pages are built with filtersKeys_ false, so their keys go only to their
// controls and the default dialog handling.
bool CManualPage::PreTranslateMessage(MSG* msg) {
    if (filtersKeys_ && FilterManualKey(*this, msg, Manual())) return true;
    return CDialog::PreTranslateMessage(msg);
}

// Returns true when the message is consumed. While an edit box has focus, key messages are left
// alone so that digits and letters are typed rather than taken as commands.
bool FilterManualKey(CWnd&, MSG* msg, CManualDlg* manual) {
    if (!msg || !manual || (msg->message != WM_KEYUP && msg->message != WM_KEYDOWN)) return false;
    CWnd* focus = CWnd::GetFocus();
    if (focus && focus->GetClassName() == L"Edit") return false;
    const UINT vk = static_cast<UINT>(msg->wParam);
    // The window acts at the key-up; the key-down of a key it acts on goes
    // nowhere else. The focused control would act on it first: the tree and
    // the history list find an entry by its first character (the tree then
    // loads another file, which the key-up would edit and save), a combo box
    // changes its choice or opens on F4, the tree opens a folder on +.
    if (msg->message == WM_KEYDOWN) return CManualDlg::ActsOnKey(vk);
    // Ctrl as held when the key went down: Ctrl+S with Ctrl let go first is
    // still save-as, never a save over the source.
    manual->OnKey(vk, CtrlAtKeyDown(*msg));
    // Every key-up that gets this far is consumed, including keys OnKey does not act on.
    return true;
}

// ---- Background colour ----------------------------------------------------------

CManualRmbkcolorPage::CManualRmbkcolorPage() : CManualOptionPage(kRmbkcolorTemplate) {
    // All four keep-mode radios share one handler, because a mode change needs both a new preview
    // and a rebuilt mask.
    for (int id : {bk::IDC_KEEP_NONE, bk::IDC_KEEP_RED, bk::IDC_KEEP_COLOUR, bk::IDC_KEEP_ALL})
        MapCommand(id, BN_CLICKED, [this] { OnKeepModeClicked(); });
    // Editing the delta or saturation only marks the mask for rebuilding. The preview itself waits
    // for the next slider move or keep-mode click, since only those set previewPending_.
    for (int id : {bk::IDC_DELTA, bk::IDC_SATURATION}) MapCommand(id, EN_CHANGE, [this] { rebuildMask_ = true; });
}

// The flags are set after the base call's Refresh, so the page opens with no preview pending and
// with a mask still to build on the first preview. The timer then checks previewPending_ once
// every kPreviewPeriod.
bool CManualRmbkcolorPage::OnInitDialog() {
    CManualPage::OnInitDialog();
    previewPending_ = false;
    rebuildMask_ = true;
    SetTimer(kPreviewTimer, kPreviewPeriod);
    return true;
}

// Each slider gets its range before its position, so the position is clamped to that range. The
// number beside each slider is read back from the slider and so shows the clamped value; e.g. a
// stored brightness of 200 shows as 150.
void CManualRmbkcolorPage::Refresh() {
    const auto& v = V().rmbkcolor;
    struct Slider {
        int id, valueId, low, high, position;
    };
    const Slider sliders[] = {{bk::IDC_BRIGHTNESS, bk::IDC_BRIGHTNESS_VALUE, -50, 150, v.brightness},
                              {bk::IDC_CONTRAST, bk::IDC_CONTRAST_VALUE, -50, 150, v.contrast},
                              {bk::IDC_DARKENING, bk::IDC_DARKENING_VALUE, 0, 80, v.darkening}};
    for (const Slider& s : sliders) {
        if (auto* slider = dynamic_cast<CSliderCtrl*>(GetDlgItem(s.id))) {
            slider->SetRange(s.low, s.high);
            slider->SetPos(s.position);
            SetDlgItemInt(s.valueId, slider->GetPos());
        }
    }
    SetDlgItemInt(bk::IDC_DELTA, v.colourDelta);
    SetDlgItemFloat(bk::IDC_SATURATION, v.saturation, L"%.2f");
    // keepMode picks one of the radios 0..3; a stored value outside that range leaves all four
    // unchecked.
    const int radios[] = {bk::IDC_KEEP_NONE, bk::IDC_KEEP_RED, bk::IDC_KEEP_COLOUR, bk::IDC_KEEP_ALL};
    for (int i = 0; i < 4; ++i) Check(*this, radios[i], v.keepMode == i);
}

// Returns the index of the first checked keep-mode radio, or -1 when none is checked; callers then
// keep the mode they already have.
std::int32_t CManualRmbkcolorPage::CheckedKeepMode() const {
    const int radios[] = {bk::IDC_KEEP_NONE, bk::IDC_KEEP_RED, bk::IDC_KEEP_COLOUR, bk::IDC_KEEP_ALL};
    for (int i = 0; i < 4; ++i)
        if (Checked(*this, radios[i])) return i;
    return -1;
}

void CManualRmbkcolorPage::OnKeepModeClicked() {
    previewPending_ = true;
    rebuildMask_ = true;
}

// Only the three colour sliders count; any other horizontal scroll returns before a preview is
// requested.
void CManualRmbkcolorPage::OnHScroll(UINT, UINT, CWnd* control) {
    if (!control) return;
    const int id = control->GetDlgCtrlID();
    const int valueId = id == bk::IDC_BRIGHTNESS ? bk::IDC_BRIGHTNESS_VALUE
                        : id == bk::IDC_CONTRAST ? bk::IDC_CONTRAST_VALUE
                        : id == bk::IDC_DARKENING ? bk::IDC_DARKENING_VALUE
                                                  : 0;
    if (!valueId) return;
    if (auto* slider = dynamic_cast<CSliderCtrl*>(control)) SetDlgItemInt(valueId, slider->GetPos());
    previewPending_ = true;
}

namespace {
// Reads 0 when the control is missing or is not a slider.
int SliderPos(const CWnd& page, int id) {
    auto* slider = dynamic_cast<CSliderCtrl*>(page.GetDlgItem(id));
    return slider ? slider->GetPos() : 0;
}
}  // namespace

// Timers other than the preview one go to the base class. A tick with nothing pending does
// nothing, so one preview covers a whole burst of changes.
void CManualRmbkcolorPage::OnTimer(UINT_PTR id) {
    if (id != kPreviewTimer) {
        CManualPage::OnTimer(id);
        return;
    }
    if (!previewPending_) return;
    RmBkColorOpParams p;
    p.keepMode = 0;
    p.brightness = SliderPos(*this, bk::IDC_BRIGHTNESS);
    p.contrast = SliderPos(*this, bk::IDC_CONTRAST);
    p.darkening = SliderPos(*this, bk::IDC_DARKENING);
    // Unlike OnApply, the preview refuses nothing. The delta is clamped to 1..100, so 0 becomes 1
    // and 250 becomes 100, and a saturation outside 0..1 falls back to 1.0.
    p.colourDelta = std::max(1, std::min(100, GetDlgItemInt(bk::IDC_DELTA)));
    const double saturation = GetDlgItemFloat(bk::IDC_SATURATION);
    p.saturation = saturation < 0.0 || saturation > 1.0 ? 1.0f : static_cast<float>(saturation);
    // keepRadius has no control on this page and always comes from the stored settings.
    p.keepRadius = V().rmbkcolor.keepRadius;
    const std::int32_t mode = CheckedKeepMode();
    if (mode >= 0) p.keepMode = mode;
    // This is 1 only for the first preview and for a preview after an edit or keep-mode change.
    // Both flags are cleared once the preview has been handed over.
    p.rebuildMask = rebuildMask_ ? 1 : 0;
    if (CManualDlg* manual = Manual()) manual->PreviewOperation(ManualOperation(OpRmBkColor, L"去底色", p));
    previewPending_ = false;
    rebuildMask_ = false;
}

void CManualRmbkcolorPage::OnApply() {
    // Every check comes first: a refused apply keeps none of the page's
    // values.
    const int delta = GetDlgItemInt(bk::IDC_DELTA);
    if (delta < 1 || delta > 100) {
        MessageBox(L"色差范围为0到100.", kDefaultCaption, MB_OK);
        return;
    }
    const double saturation = GetDlgItemFloat(bk::IDC_SATURATION);
    if (saturation > 1.0 || saturation < 0.0) {
        MessageBox(L"饱和度范围[0,1].", kDefaultCaption, MB_OK);
        return;
    }
    // The values are stored before the operation is built, so the settings hold what was applied
    // even when no file is loaded and the operation is then discarded.
    auto& v = V().rmbkcolor;
    v.brightness = SliderPos(*this, bk::IDC_BRIGHTNESS);
    v.contrast = SliderPos(*this, bk::IDC_CONTRAST);
    v.darkening = SliderPos(*this, bk::IDC_DARKENING);
    v.colourDelta = delta;
    v.saturation = static_cast<float>(saturation);
    const std::int32_t mode = CheckedKeepMode();
    if (mode >= 0) v.keepMode = mode;
    RmBkColorOpParams p;
    p.brightness = v.brightness;
    p.contrast = v.contrast;
    p.darkening = v.darkening;
    p.colourDelta = v.colourDelta;
    p.saturation = v.saturation;
    p.keepRadius = v.keepRadius;
    p.keepMode = v.keepMode;
    // Unlike a preview, an applied operation always asks for the mask to be rebuilt.
    p.rebuildMask = 1;
    Add(std::make_unique<ManualOperation>(OpRmBkColor, L"去底色", p));
}

void CManualRmbkcolorPage::OnDefaults() {
    auto& v = V().rmbkcolor;
    const std::int32_t keepMode = v.keepMode;  // the defaults leave it
    v = manual_setting::RmBkColor{};
    v.keepRadius = 3.0f;
    v.keepMode = keepMode;
    Refresh();
}

// Enables or disables the delta and saturation edits and all four keep-mode radios together.
void CManualRmbkcolorPage::EnableColourControls(bool enable) {
    for (int id : {bk::IDC_DELTA, bk::IDC_SATURATION, bk::IDC_KEEP_NONE, bk::IDC_KEEP_RED, bk::IDC_KEEP_COLOUR,
                   bk::IDC_KEEP_ALL})
        if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
}

// ---- Centring -------------------------------------------------------------------------

CManualCenterPage::CManualCenterPage() : CManualOptionPage(kCenterTemplate) {}

void CManualCenterPage::Refresh() {
    const auto& v = V().center;
    // directionFlags is a bit set, with 1 for horizontal and 2 for vertical; e.g. 3 checks both
    // boxes and 2 only the vertical one.
    Check(*this, center::IDC_HORIZONTAL, (v.directionFlags & 1) != 0);
    Check(*this, center::IDC_VERTICAL, (v.directionFlags & 2) != 0);
    SetDlgItemFloat(center::IDC_HORIZONTAL_RATIO, v.horizontalRatio, L"%.1f");
    SetDlgItemFloat(center::IDC_VERTICAL_RATIO, v.verticalRatio, L"%.1f");
    // A non-zero allObjects selects all objects and zero selects text only, so exactly one of the
    // two radios ends up checked.
    Check(*this, center::IDC_ALL_OBJECTS, v.allObjects != 0);
    Check(*this, center::IDC_TEXT_ONLY, v.allObjects == 0);
}

// Out-of-range ratios are clamped to 0.1..50 rather than refused, so 0 becomes 0.1. The flags are
// rebuilt from the two boxes, so applying with neither box checked stores 0.
void CManualCenterPage::OnApply() {
    auto& v = V().center;
    v.horizontalRatio = Clamp(static_cast<float>(GetDlgItemFloat(center::IDC_HORIZONTAL_RATIO)), 0.1f, 50.0f);
    v.verticalRatio = Clamp(static_cast<float>(GetDlgItemFloat(center::IDC_VERTICAL_RATIO)), 0.1f, 50.0f);
    v.directionFlags = (Checked(*this, center::IDC_HORIZONTAL) ? 1 : 0) | (Checked(*this, center::IDC_VERTICAL) ? 2 : 0);
    v.allObjects = Checked(*this, center::IDC_ALL_OBJECTS) ? 1 : 0;
    CenterOpParams p;
    p.directionFlags = v.directionFlags;
    p.horizontalRatio = v.horizontalRatio;
    p.verticalRatio = v.verticalRatio;
    p.allObjects = v.allObjects;
    Add(std::make_unique<ManualOperation>(OpCenter, L"居中", p));
}

void CManualCenterPage::OnDefaults() {
    V().center = manual_setting::Center{};
    Refresh();
}

// ---- Deskew -----------------------------------------------------------------------------

CManualCorrectPage::CManualCorrectPage() : CManualOptionPage(kCorrectTemplate) {
    MapCommand(correct::IDC_ROTATE_CW, BN_CLICKED, [this] { OnRotate(true); });
    MapCommand(correct::IDC_ROTATE_CCW, BN_CLICKED, [this] { OnRotate(false); });
}

// The lists must be filled before the base call, because the Refresh it runs selects items by
// index.
bool CManualCorrectPage::OnInitDialog() {
    if (auto* angle = dynamic_cast<CComboBox*>(GetDlgItem(correct::IDC_ANGLE)))
        for (const wchar_t* text : {L"-5度到5度(推荐)", L"-15度到15度", L"-30度到30度"}) angle->AddString(text);
    if (auto* method = dynamic_cast<CComboBox*>(GetDlgItem(correct::IDC_METHOD)))
        for (const wchar_t* text : {L"校正方法1(推荐)", L"校正方法2", L"校正方法3"}) method->AddString(text);
    return CManualPage::OnInitDialog();
}

// Maps the stored angle limit to a list item. Below 6 gives item 0, up to 15 gives item 1, up to
// 30 gives item 2, and above 30 gives item 0 again; e.g. 5 gives 0, 15 gives 1, 30 gives 2 and 45
// gives 0.
void CManualCorrectPage::Refresh() {
    const auto& v = V().correct;
    if (auto* angle = dynamic_cast<CComboBox*>(GetDlgItem(correct::IDC_ANGLE))) {
        int item = 2;
        if (v.maxAngle < 6)
            item = 0;
        else if (v.maxAngle <= 15)
            item = 1;
        else if (v.maxAngle > 30)
            item = 0;
        angle->SetCurSel(item);
    }
    if (auto* method = dynamic_cast<CComboBox*>(GetDlgItem(correct::IDC_METHOD)))
        if (v.method >= 0 && v.method <= 2) method->SetCurSel(v.method);
    Check(*this, correct::IDC_FILL_WHITE, v.fillWhite != 0);
    Check(*this, correct::IDC_FILL_BLACK, v.fillWhite == 0);
    Check(*this, correct::IDC_KEEP_SIZE, v.keepSize != 0);
    Check(*this, correct::IDC_ONE_COLUMN, v.twoColumns == 0);
    Check(*this, correct::IDC_TWO_COLUMNS, v.twoColumns != 0);
}

// Item 1 stores 15, item 2 stores 30, and item 0 or no selection stores 5. The method is stored as
// the selected index, which is -1 when nothing is selected.
void CManualCorrectPage::OnApply() {
    auto& v = V().correct;
    const auto* angle = dynamic_cast<CComboBox*>(GetDlgItem(correct::IDC_ANGLE));
    const int angleItem = angle ? angle->GetCurSel() : -1;
    v.maxAngle = angleItem == 1 ? 15 : angleItem == 2 ? 30 : 5;
    const auto* method = dynamic_cast<CComboBox*>(GetDlgItem(correct::IDC_METHOD));
    v.method = method ? method->GetCurSel() : -1;
    // The fill is white unless the black radio is checked, so having neither radio checked counts
    // as white.
    v.fillWhite = Checked(*this, correct::IDC_FILL_BLACK) ? 0 : 1;
    v.keepSize = Checked(*this, correct::IDC_KEEP_SIZE) ? 1 : 0;
    v.twoColumns = Checked(*this, correct::IDC_TWO_COLUMNS) ? 1 : 0;
    CorrectOpParams p;
    p.maxAngle = v.maxAngle;
    p.method = v.method;
    p.fillWhite = v.fillWhite;
    p.keepSize = v.keepSize;
    p.twoColumns = v.twoColumns;
    Add(std::make_unique<ManualOperation>(OpCorrect, L"校正", p));
}

void CManualCorrectPage::OnDefaults() {
    V().correct = manual_setting::Correct{};
    V().output.jpegQuality = 85;
    Refresh();
}

// The 90-degree turns bypass the stored settings. They carry only the angle's sign and a direction
// code: 0 for clockwise and 1 for counter-clockwise.
void CManualCorrectPage::OnRotate(bool clockwise) {
    Rotate90OpParams p;
    p.angle = clockwise ? 90 : -90;
    p.direction = clockwise ? 0 : 1;
    Add(std::make_unique<ManualOperation>(OpRotate90, clockwise ? L"顺时针旋转90" : L"逆时针旋转90度", p));
}

// ---- Edges --------------------------------------------------------------------------------

namespace {
// Index i pairs with colours[i] and with the matching field in OnColourApply. Index 6 is black and
// 7 is white, the reverse of the two boxes' order in the template.
const int kColourChecks[8] = {cutedge::IDC_RED,  cutedge::IDC_YELLOW, cutedge::IDC_GREEN, cutedge::IDC_CYAN,
                              cutedge::IDC_BLUE, cutedge::IDC_PURPLE, cutedge::IDC_BLACK, cutedge::IDC_WHITE};
// The order is left, right, top, bottom, matching both margin arrays and margins[] in
// OnWhiteApply.
const int kMarginEdits[4] = {cutedge::IDC_LEFT, cutedge::IDC_RIGHT, cutedge::IDC_TOP, cutedge::IDC_BOTTOM};
}  // namespace

// Keys are filtered here, but this is not an option page: it maps its own two pairs of apply and
// defaults buttons, plus the unit list's change.
CManualCutedgePage::CManualCutedgePage() : CManualPage(kCutedgeTemplate, true) {
    MapCommand(cutedge::IDC_COLOUR_APPLY, BN_CLICKED, [this] { OnColourApply(); });
    MapCommand(cutedge::IDC_COLOUR_DEFAULTS, BN_CLICKED, [this] { OnColourDefaults(); });
    MapCommand(cutedge::IDC_WHITE_APPLY, BN_CLICKED, [this] { OnWhiteApply(); });
    MapCommand(cutedge::IDC_WHITE_DEFAULTS, BN_CLICKED, [this] { OnWhiteDefaults(); });
    MapCommand(cutedge::IDC_WHITE_UNIT, CBN_SELCHANGE, [this] { OnWhiteUnitChanged(); });
}

// Both unit lists get pixels first and millimetres second, so index 0 means pixels and 1 means
// millimetres, before Refresh selects by index.
bool CManualCutedgePage::OnInitDialog() {
    for (int id : {cutedge::IDC_COLOUR_UNIT, cutedge::IDC_WHITE_UNIT})
        if (auto* unit = dynamic_cast<CComboBox*>(GetDlgItem(id)))
            for (const wchar_t* text : {L"像素", L"毫米"}) unit->AddString(text);
    return CManualPage::OnInitDialog();
}

void CManualCutedgePage::Refresh() {
    const auto& c = V().cutByBkColor;
    for (int i = 0; i < 8; ++i) Check(*this, kColourChecks[i], c.colours[static_cast<std::size_t>(i)] != 0);
    SetDlgItemFloat(cutedge::IDC_COLOUR_MARGIN, c.margin, L"%.1f");
    if (auto* unit = dynamic_cast<CComboBox*>(GetDlgItem(cutedge::IDC_COLOUR_UNIT))) unit->SetCurSel(c.unit);
    SetDlgItemFloat(cutedge::IDC_COLOUR_RATIO, c.contentRatio, L"%.1f");
    const auto& w = V().cutWhite;
    SetDlgItemFloat(cutedge::IDC_WHITE_RATIO, w.ratio, L"%.1f");
    // Any non-zero stored unit shows as millimetres.
    if (auto* unit = dynamic_cast<CComboBox*>(GetDlgItem(cutedge::IDC_WHITE_UNIT))) unit->SetCurSel(w.unit == 0 ? 0 : 1);
    ShowWhiteMargins();
}

// Pixel and millimetre margins are kept in separate arrays, and the boxes show the array of the
// current unit. Switching units therefore shows the other stored set rather than converting, e.g.
// 10 pixels do not turn into a millimetre figure.
void CManualCutedgePage::ShowWhiteMargins() {
    const auto& w = V().cutWhite;
    for (int i = 0; i < 4; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (w.unit == 0)
            SetDlgItemInt(kMarginEdits[i], w.pixels[k]);
        else
            SetDlgItemFloat(kMarginEdits[i], w.millimetres[k], L"%.1f");
    }
}

// The unit is stored at once, without an apply, so that ShowWhiteMargins reads the new unit.
// Margins typed in the old unit but not applied are overwritten in the boxes.
void CManualCutedgePage::OnWhiteUnitChanged() {
    if (const auto* unit = dynamic_cast<CComboBox*>(GetDlgItem(cutedge::IDC_WHITE_UNIT))) {
        V().cutWhite.unit = unit->GetCurSel();
        ShowWhiteMargins();
    }
}

// Each colour is stored as 0 or 1. The margin is floored at 0, the content ratio is clamped to
// 0.1..100 (e.g. 150 becomes 100), and the unit is the list's selected index.
void CManualCutedgePage::OnColourApply() {
    auto& c = V().cutByBkColor;
    for (int i = 0; i < 8; ++i) c.colours[static_cast<std::size_t>(i)] = Checked(*this, kColourChecks[i]) ? 1 : 0;
    c.margin = std::max(0.0f, static_cast<float>(GetDlgItemFloat(cutedge::IDC_COLOUR_MARGIN)));
    if (const auto* unit = dynamic_cast<CComboBox*>(GetDlgItem(cutedge::IDC_COLOUR_UNIT))) c.unit = unit->GetCurSel();
    c.contentRatio = Clamp(static_cast<float>(GetDlgItemFloat(cutedge::IDC_COLOUR_RATIO)), 0.1f, 100.0f);
    cutting::CutByBkColorParams p;
    p.red = c.colours[0];
    p.yellow = c.colours[1];
    p.green = c.colours[2];
    p.cyan = c.colours[3];
    p.blue = c.colours[4];
    p.purple = c.colours[5];
    p.black = c.colours[6];
    p.white = c.colours[7];
    p.marginUnit = c.unit;
    p.margin = c.margin;
    p.contentRatio = c.contentRatio;
    // skipNearWhite has no control on this page and is always sent as 0.
    p.skipNearWhite = 0;
    Add(std::make_unique<ManualOperation>(OpCutByBkColor, L"背景色切边", p));
}

void CManualCutedgePage::OnColourDefaults() {
    V().cutByBkColor = manual_setting::CutByBkColor{};
    Refresh();
}

// The ratio is clamped to 0.1..80. Only the array for the selected unit is read from the boxes;
// the other array keeps its earlier values.
void CManualCutedgePage::OnWhiteApply() {
    auto& w = V().cutWhite;
    w.ratio = Clamp(static_cast<float>(GetDlgItemFloat(cutedge::IDC_WHITE_RATIO)), 0.1f, 80.0f);
    if (const auto* unit = dynamic_cast<CComboBox*>(GetDlgItem(cutedge::IDC_WHITE_UNIT))) w.unit = unit->GetCurSel();
    float margins[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (w.unit == 0) {
            w.pixels[k] = GetDlgItemInt(kMarginEdits[i]);
            margins[i] = static_cast<float>(w.pixels[k]);
        } else {
            w.millimetres[k] = static_cast<float>(GetDlgItemFloat(kMarginEdits[i]));
            margins[i] = w.millimetres[k];
        }
    }
    CutWhiteOpParams p;
    p.ratio = w.ratio;
    // Any unit other than 0 is sent as 1, the list's millimetre entry.
    p.unit = w.unit == 0 ? 0 : 1;
    p.left = margins[0];
    p.right = margins[1];
    p.top = margins[2];
    p.bottom = margins[3];
    Add(std::make_unique<ManualOperation>(OpCutWhite, L"切白边", p));
}

void CManualCutedgePage::OnWhiteDefaults() {
    V().cutWhite = manual_setting::CutWhite{};
    Refresh();
}

// ---- Black board ----------------------------------------------------------------------------

CManualRmblackboardPage::CManualRmblackboardPage() : CManualOptionPage(kRmblackboardTemplate) {}

void CManualRmblackboardPage::Refresh() {
    const auto& v = V().rmblackboard;
    SetDlgItemInt(board::IDC_RADIATION, v.radiation);
    SetDlgItemInt(board::IDC_WIDTH, v.width);
    Check(*this, board::IDC_COLOUR_BLACK, v.colourPixelsAreBlack != 0);
}

void CManualRmblackboardPage::OnApply() {
    auto& v = V().rmblackboard;
    // Radiation is clamped to 1..20 and width to 1..100, so a width typed as 0 becomes 1.
    v.radiation = Clamp(GetDlgItemInt(board::IDC_RADIATION), 1, 20);
    v.width = Clamp(GetDlgItemInt(board::IDC_WIDTH), 1, 100);
    v.colourPixelsAreBlack = Checked(*this, board::IDC_COLOUR_BLACK) ? 1 : 0;
    RmBlackBoardOpParams p;
    p.radiation = v.radiation;
    p.width = v.width;
    p.colourPixelsAreBlack = v.colourPixelsAreBlack;
    Add(std::make_unique<ManualOperation>(OpRmBlackBoard, L"去黑底", p));
}

void CManualRmblackboardPage::OnDefaults() {
    V().rmblackboard = manual_setting::RmBlackBoard{};
    Refresh();
}

// ---- Stains and borders -------------------------------------------------------------------------

CManualRmstainsPage::CManualRmstainsPage() : CManualOptionPage(kRmstainsTemplate) {}

void CManualRmstainsPage::Refresh() {
    const auto& v = V().rmstains;
    Check(*this, stains::IDC_STAINS, v.stains != 0);
    Check(*this, stains::IDC_BORDERS, v.borders != 0);
    SetDlgItemInt(stains::IDC_THRESHOLD, v.threshold);
    SetDlgItemFloat(stains::IDC_AREA, v.area, L"%.2f");
}

void CManualRmstainsPage::OnApply() {
    auto& v = V().rmstains;
    // Area is floored at 0 and the threshold clamped to 0..254. These values and both check boxes
    // are stored before the test below, so a refused apply still keeps them and only the operation
    // is skipped.
    v.area = std::max(0.0f, static_cast<float>(GetDlgItemFloat(stains::IDC_AREA)));
    v.threshold = Clamp(GetDlgItemInt(stains::IDC_THRESHOLD), 0, 254);
    v.stains = Checked(*this, stains::IDC_STAINS) ? 1 : 0;
    v.borders = Checked(*this, stains::IDC_BORDERS) ? 1 : 0;
    if (!v.stains && !v.borders) {
        MessageBox(L"至少选择一种操作.", kDefaultCaption, MB_OK);
        return;
    }
    RmStainsOpParams p;
    p.area = v.area;
    p.threshold = v.threshold;
    p.stains = v.stains;
    p.borders = v.borders;
    Add(std::make_unique<ManualOperation>(OpRmStains, L"去黑边或污点", p));
}

void CManualRmstainsPage::OnDefaults() {
    V().rmstains = manual_setting::RmStains{};
    Refresh();
}

// ---- Binding holes ---------------------------------------------------------------------------------

namespace {
// One row per edit box: its control id, the member of the manual bind-hole settings it fills, and
// the address of a batch setting field that is used only to look up limits.
struct HoleField {
    int id;
    std::int32_t manual_setting::BindHole::*value;
    // The batch setting of the same meaning: the page keeps to its range
    // (the range its label prints, or its unit's).
    const void* limits;
};
const HoleField kHoleFields[] = {
    {hole::IDC_LEFT, &manual_setting::BindHole::left, &ProcessSetting::bindhole.left},
    {hole::IDC_RIGHT, &manual_setting::BindHole::right, &ProcessSetting::bindhole.right},
    {hole::IDC_TOP, &manual_setting::BindHole::top, &ProcessSetting::bindhole.top},
    {hole::IDC_BOTTOM, &manual_setting::BindHole::bottom, &ProcessSetting::bindhole.bottom},
    {hole::IDC_AREA_MIN, &manual_setting::BindHole::smallestArea, &ProcessSetting::bindhole.areamin},
    {hole::IDC_AREA_MAX, &manual_setting::BindHole::largestArea, &ProcessSetting::bindhole.areamax},
    {hole::IDC_GREY_LOW, &manual_setting::BindHole::greyLow, &ProcessSetting::loose.holethresholdmin},
    {hole::IDC_GREY_HIGH, &manual_setting::BindHole::greyHigh, &ProcessSetting::loose.holethresholdmax},
    {hole::IDC_RADIUS, &manual_setting::BindHole::radius, &ProcessSetting::bindhole.radius},
    {hole::IDC_IGNORE, &manual_setting::BindHole::ignoreCorners, &ProcessSetting::bindhole.ignore},
};
}  // namespace

CManualBindHolePage::CManualBindHolePage() : CManualOptionPage(kBindHoleTemplate) {}

void CManualBindHolePage::Refresh() {
    // Every bind-hole field is an integer, shown with SetDlgItemInt.
    for (const HoleField& f : kHoleFields) SetDlgItemInt(f.id, V().bindhole.*f.value);
}

void CManualBindHolePage::OnApply() {
    auto& v = V().bindhole;
    // Each number is kept in the range its label (or its unit) gives, and the
    // boxes show what was taken.
    for (const HoleField& f : kHoleFields) {
        const int typed = GetDlgItemInt(f.id);
        // The batch field's address finds its table row. When no row is found, the typed number is
        // taken unchanged.
        const settings::Setting* row = settings::FindField(f.limits);
        v.*f.value = row ? static_cast<std::int32_t>(row->Clamp(typed)) : typed;
    }
    // Writes the clamped numbers back into the boxes, so a value typed above a row's maximum shows
    // as that maximum.
    Refresh();
    BindHoleOptions p;
    // Defaults are set first so that members not copied from the page keep their default values;
    // on is then set to 1.
    p.SetDefaults();
    p.on = 1;
    p.left = v.left;
    p.right = v.right;
    p.top = v.top;
    p.bottom = v.bottom;
    p.smallestArea = v.smallestArea;
    p.largestArea = v.largestArea;
    p.greyLow = v.greyLow;
    p.greyHigh = v.greyHigh;
    p.radius = v.radius;
    p.ignoreCorners = v.ignoreCorners;
    Add(std::make_unique<ManualOperation>(OpBindHole, L"装订孔", p));
}

void CManualBindHolePage::OnDefaults() {
    V().bindhole = manual_setting::BindHole{};
    Refresh();
}

// ---- Auto contrast ------------------------------------------------------------------------------------

CManualAutocontrastPage::CManualAutocontrastPage() : CManualOptionPage(kAutocontrastTemplate) {}

void CManualAutocontrastPage::Refresh() {
    SetDlgItemFloat(contrast::IDC_SHADOW, V().autocontrast.shadowClip, L"%.1f");
    SetDlgItemFloat(contrast::IDC_HIGHLIGHT, V().autocontrast.highlightClip, L"%.1f");
}

// Accepts digits, plus a dot anywhere except the first character. More than one dot passes, and so
// does empty text; e.g. "2.5" passes, while ".5" and "-1" fail.
bool CManualAutocontrastPage::IsClipText(const std::wstring& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= L'0' && c <= L'9') continue;
        if (c == L'.' && i > 0) continue;
        return false;
    }
    return true;
}

void CManualAutocontrastPage::OnApply() {
    // Both boxes are checked before anything is stored, so a refused apply leaves the settings
    // untouched.
    if (!IsClipText(GetDlgItemText(contrast::IDC_SHADOW)) || !IsClipText(GetDlgItemText(contrast::IDC_HIGHLIGHT))) {
        MessageBox(L"请输入正确的数字.", kDefaultCaption, MB_OK);
        return;
    }
    auto& v = V().autocontrast;
    v.shadowClip = static_cast<float>(GetDlgItemFloat(contrast::IDC_SHADOW));
    v.highlightClip = static_cast<float>(GetDlgItemFloat(contrast::IDC_HIGHLIGHT));
    AutoContrastOpParams p;
    p.shadowClip = v.shadowClip;
    p.highlightClip = v.highlightClip;
    Add(std::make_unique<ManualOperation>(OpAutoContrast, L"自动对比度", p));
}

void CManualAutocontrastPage::OnDefaults() {
    V().autocontrast = manual_setting::AutoContrast{};
    Refresh();
}

// ---- Erase -------------------------------------------------------------------------------------------------

CManualEraseStainsPage::CManualEraseStainsPage() : CManualPage(kEraseTemplate, false) {
    // Each mode radio writes its mode to the settings at once; this page has no apply step for
    // modes.
    MapCommand(erase::IDC_PICK, BN_CLICKED, [this] { SetMode(manual_setting::kErasePick); });
    MapCommand(erase::IDC_INSIDE, BN_CLICKED, [this] { SetMode(manual_setting::kEraseInside); });
    MapCommand(erase::IDC_OUTSIDE, BN_CLICKED, [this] { SetMode(manual_setting::kEraseOutside); });
    // The swatch can send this notification because its template style includes SS_NOTIFY.
    MapCommand(erase::IDC_SWATCH, STN_CLICKED, [this] { OnSwatchClicked(); });
    MapCommand(IDC_DEFAULTS, BN_CLICKED, [this] { OnDefaults(); });
}

// The swatch brush is built from the stored colour before the first paint. The eraser size slider
// gets range 0..100 and position 5, though it stays hidden and disabled.
bool CManualEraseStainsPage::OnInitDialog() {
    CManualPage::OnInitDialog();
    swatchBrush_.CreateSolidBrush(V().erase.colour);
    if (auto* size = dynamic_cast<CSliderCtrl*>(GetDlgItem(erase::IDC_ERASER_SIZE))) {
        size->SetRange(0, 100);
        size->SetPos(5);
    }
    RefreshMode();
    return true;
}

void CManualEraseStainsPage::RefreshMode() {
    const int radios[] = {erase::IDC_PICK, erase::IDC_INSIDE, erase::IDC_OUTSIDE, erase::IDC_ERASER_BG,
                          erase::IDC_ERASER_SMART};
    for (int id : radios) Check(*this, id, false);
    const std::int32_t mode = V().erase.mode;
    if (mode >= 0 && mode < 5) Check(*this, radios[mode], true);
    Invalidate(false);
}

void CManualEraseStainsPage::SetMode(std::int32_t mode) {
    V().erase.mode = mode;
    RefreshMode();
}

// Recreates the swatch brush from the stored colour and repaints the swatch, which picks up the
// new brush through OnCtlColor.
void CManualEraseStainsPage::ShowColour() {
    swatchBrush_.CreateSolidBrush(V().erase.colour);
    if (CWnd* swatch = GetDlgItem(erase::IDC_SWATCH)) swatch->Invalidate(true);
}

// Cancelling the colour dialog keeps the old colour.
void CManualEraseStainsPage::OnSwatchClicked() {
    CColorDialog dialog(V().erase.colour);
    if (dialog.DoModal() != IDOK) return;
    V().erase.colour = dialog.GetColor();
    ShowColour();
}

// Restores both colour and mode, so the swatch and the radios are redrawn together.
void CManualEraseStainsPage::OnDefaults() {
    V().erase = manual_setting::Erase{};
    ShowColour();
    RefreshMode();
}

// The swatch gets the colour brush, and the radio of the current mode gets highlightBrush_ (only
// among the first three radios, and only with a manual parent). Every other control uses the base
// colours.
HBRUSH CManualEraseStainsPage::OnCtlColor(CDC* dc, CWnd* window, UINT ctlColor) {
    if (window && window->GetDlgCtrlID() == erase::IDC_SWATCH) {
        if (dc) dc->SetBkColor(V().erase.colour);
        return &swatchBrush_;
    }
    const int radios[] = {erase::IDC_PICK, erase::IDC_INSIDE, erase::IDC_OUTSIDE};
    const std::int32_t mode = V().erase.mode;
    if (window && Manual() && mode >= 0 && mode < 3 && window->GetDlgCtrlID() == radios[mode]) return &highlightBrush_;
    return CManualPage::OnCtlColor(dc, window, ctlColor);
}

// Always returns true, so the default cursor handling never runs for this page. Over the main
// view, while the erase page is shown, the radios are first resynced to the stored mode. The
// cursor is then an arrow in pick mode and a cross in the box modes.
bool CManualEraseStainsPage::OnSetCursor(CWnd*, UINT, UINT) {
    CManualDlg* manual = Manual();
    if (!manual) {
        SetCursor(LoadCursor(IDC_ARROW));
        return true;
    }
    if (manual->CursorOverMainView() && manual->CurrentPage() == kViewErasePage) {
        RefreshMode();
        const std::int32_t mode = V().erase.mode;
        manual->SetViewCursor(mode == manual_setting::kErasePick ? LoadCursor(IDC_ARROW) : LoadCursor(IDC_CROSS));
    }
    return true;
}

// ---- Crop -----------------------------------------------------------------------------------------------------

CManualTailPage::CManualTailPage() : CManualPage(kTailTemplate, false) {}

// Sets a cross only over the main view while the crop page is shown. Elsewhere the cursor is left
// as it is, because the handler still reports the message handled.
bool CManualTailPage::OnSetCursor(CWnd*, UINT, UINT) {
    CManualDlg* manual = Manual();
    if (!manual) {
        SetCursor(LoadCursor(IDC_ARROW));
        return true;
    }
    if (manual->CursorOverMainView() && manual->CurrentPage() == kViewCropPage)
        manual->SetViewCursor(LoadCursor(IDC_CROSS));
    return true;
}

// ---- Output size ------------------------------------------------------------------------------------------------

CManualOutputSizePage::CManualOutputSizePage() : CManualPage(kOutputSizeTemplate, true) {
    // On this page the apply button only stores output settings and shows a status line; it adds
    // no operation.
    MapCommand(IDC_APPLY, BN_CLICKED, [this] { OnSave(); });
    MapCommand(IDC_DEFAULTS, BN_CLICKED, [this] { OnDefaults(); });
    // The width and height edits are enabled only for fixed pixels. This lambda captures the page
    // pointer and is copied into both radio handlers.
    auto enableEdits = [this](bool enable) {
        for (int id : {output::IDC_WIDTH, output::IDC_HEIGHT})
            if (CWnd* edit = GetDlgItem(id)) edit->EnableWindow(enable);
    };
    MapCommand(output::IDC_AS_RESULT, BN_CLICKED, [enableEdits] { enableEdits(false); });
    MapCommand(output::IDC_FIXED, BN_CLICKED, [enableEdits] { enableEdits(true); });
}

// Disables the paper list and both size edits first, then enables the edits only in fixed-pixel
// mode. A mode that is neither of the two leaves no radio checked.
void CManualOutputSizePage::Refresh() {
    const auto& v = V().output;
    for (int id : {output::IDC_PAPER_LIST, output::IDC_WIDTH, output::IDC_HEIGHT})
        if (CWnd* item = GetDlgItem(id)) item->EnableWindow(false);
    for (int id : {output::IDC_AS_RESULT, output::IDC_FIXED, output::IDC_PAPER}) Check(*this, id, false);
    if (v.mode == manual_setting::kOutputAsResult) {
        Check(*this, output::IDC_AS_RESULT, true);
    } else if (v.mode == manual_setting::kOutputFixedPixels) {
        Check(*this, output::IDC_FIXED, true);
        for (int id : {output::IDC_WIDTH, output::IDC_HEIGHT})
            if (CWnd* edit = GetDlgItem(id)) edit->EnableWindow(true);
    }
    if (auto* list = dynamic_cast<CComboBox*>(GetDlgItem(output::IDC_PAPER_LIST))) {
        // The list is emptied before it is refilled, so repeated refreshes never add duplicate
        // entries; item 1 is always selected.
        list->ResetContent();
        for (const wchar_t* text : {L"A5", L"A4", L"A3", L"A2", L"A1", L"A0"}) list->AddString(text);
        list->SetCurSel(1);
    }
    SetDlgItemInt(output::IDC_WIDTH, v.width);
    SetDlgItemInt(output::IDC_HEIGHT, v.height);
    // The range is set before the position, so a stored quality outside 30..100 appears clamped on
    // the slider while the label beside it shows the stored number.
    if (auto* quality = dynamic_cast<CSliderCtrl*>(GetDlgItem(output::IDC_QUALITY))) {
        quality->SetRange(30, 100);
        quality->SetPos(v.jpegQuality);
    }
    SetDlgItemInt(output::IDC_QUALITY_VALUE, v.jpegQuality);
}

void CManualOutputSizePage::OnHScroll(UINT, UINT, CWnd* control) {
    // Only the quality slider updates a label here; other scrolls are ignored.
    if (auto* quality = dynamic_cast<CSliderCtrl*>(control))
        if (control->GetDlgCtrlID() == output::IDC_QUALITY) SetDlgItemInt(output::IDC_QUALITY_VALUE, quality->GetPos());
}

void CManualOutputSizePage::OnSave() {
    auto& v = V().output;
    // A size the save could not make is refused before anything is stored:
    // the range of the batch settings' fixed output size.
    const int width = GetDlgItemText(output::IDC_WIDTH).empty() ? v.width : GetDlgItemInt(output::IDC_WIDTH);
    const int height = GetDlgItemText(output::IDC_HEIGHT).empty() ? v.height : GetDlgItemInt(output::IDC_HEIGHT);
    const settings::Setting* rows[] = {settings::Find(settings::ProcessSettingTable(), "output", "widpixel"),
                                       settings::Find(settings::ProcessSettingTable(), "output", "heipixel")};
    const int values[] = {width, height};
    for (int i = 0; i < 2; ++i) {
        if (rows[i]->WithinLimits(values[i])) continue;
        MessageBox(FormatW(L"宽和高的范围为%d到%d.", static_cast<int>(rows[i]->min), static_cast<int>(rows[i]->max)),
                   kDefaultCaption, MB_OK);
        return;
    }
    // With neither radio checked, the stored mode stays unchanged.
    if (Checked(*this, output::IDC_AS_RESULT))
        v.mode = manual_setting::kOutputAsResult;
    else if (Checked(*this, output::IDC_FIXED))
        v.mode = manual_setting::kOutputFixedPixels;
    v.width = width;
    v.height = height;
    if (const auto* quality = dynamic_cast<CSliderCtrl*>(GetDlgItem(output::IDC_QUALITY)))
        v.jpegQuality = quality->GetPos();
    // Success is reported only in the manual window's status line, and only when that window is
    // found.
    if (CManualDlg* manual = Manual()) manual->ShowStatus(L"保存设置完成");
}

// Resets the mode and size but leaves the JPEG quality as it is.
void CManualOutputSizePage::OnDefaults() {
    auto& v = V().output;
    v.mode = manual_setting::kOutputAsResult;
    v.width = 2480;
    v.height = 3508;
    Refresh();
}
