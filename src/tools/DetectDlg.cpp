/*
 * Collects the options for a detection run (angle correction, a white-margin check or a
 * coloured-edge check with its content colours) and starts that run on a batch engine. The options
 * live in the shared DetectSetting values: the dialog loads them on open, the checkbox handlers
 * write the correction flag, the check kind and the colour flags straight back, and Execute writes
 * the numeric fields only after ReadDetectValues has validated and clamped them. Kind 1 is the
 * white-margin check and kind 2 the colour check, and ApplyKind keeps the two exclusive, while
 * correction combines with either. DetectionStarted and ShowProgress report on a run in the
 * progress line, and OnCancel refuses to close while a detection run is unfinished.
 */
#include "tools/DetectDlg.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "app/core/BatchEngine.h"
#include "app/core/RunResults.h"
#include "platform/core/Numbers.h"
#include "platform/core/System.h"
#include "platform/core/UserDialogs.h"
#include "tools/ToolsResource.h"

namespace {

// Layout in dialog units with three groups (correction angles, white margin, coloured edge), then
// the progress line and the default Execute button. WS_GROUP on the first box of each group starts
// a new tab group.
const DialogTemplate kDetectTemplate = {
    IDD_DETECT_DIALOG,
    L"检测出要处理的图片",
    290,
    250,
    {
        {IDC_DETECT_CORRECT_GROUP, Ctl::GroupBox, L"校正(使用主界面相关的设置)", 7, 5, 276, 62},
        {IDC_DETECT_CORRECT, Ctl::CheckBox, L"校正检测", 14, 18, 60, 10, WS_GROUP},
        {IDC_DETECT_MIN_LABEL, Ctl::Static, L"最小检出角度", 80, 19, 50, 10},
        {IDC_DETECT_MIN_ANGLE, Ctl::Edit, L"", 132, 17, 36, 13},
        {IDC_DETECT_LEFT_LABEL, Ctl::Static, L"度", 172, 19, 12, 10},
        {IDC_DETECT_MAX_LABEL, Ctl::Static, L"最大检出角度", 80, 36, 50, 10},
        {IDC_DETECT_MAX_ANGLE, Ctl::Edit, L"", 132, 34, 36, 13},
        {IDC_DETECT_MAX_UNIT, Ctl::Static, L"度", 172, 36, 12, 10},
        {IDC_DETECT_HINT, Ctl::Static, L"提示:检测角度范围越大，耗时越久", 14, 52, 200, 10},

        {IDC_DETECT_MARGIN_GROUP, Ctl::GroupBox, L"白底纸张的白边", 7, 71, 276, 56},
        {IDC_DETECT_WHITE_MARGIN, Ctl::CheckBox, L"白边检测", 14, 84, 60, 10, WS_GROUP},
        {IDC_DETECT_MARGIN_LABEL, Ctl::Static, L"检测出：白边宽度大于宽或高的[0.1，30]", 80, 85, 150, 10},
        {IDC_DETECT_MARGIN, Ctl::Edit, L"", 232, 83, 30, 13},
        {IDC_DETECT_PERCENT_LABEL, Ctl::Static, L"%", 266, 85, 10, 10},
        {IDC_DETECT_CONTENT_LABEL, Ctl::Static, L"内容大于宽或高的", 80, 106, 66, 10},
        {IDC_DETECT_CONTENT, Ctl::Edit, L"", 148, 104, 30, 13},
        {IDC_DETECT_CONTENT_RANGE, Ctl::Static, L"% 不是白边（范围[0.1, 50]）", 182, 106, 96, 10},

        {IDC_DETECT_COLOUR_GROUP, Ctl::GroupBox, L"检测彩色纸张的杂边(选中的颜色表示内容颜色)", 7, 131, 276, 58},
        {IDC_DETECT_RED, Ctl::CheckBox, L"红", 14, 146, 30, 10, WS_GROUP},
        {IDC_DETECT_YELLOW, Ctl::CheckBox, L"黄", 48, 146, 30, 10},
        {IDC_DETECT_GREEN, Ctl::CheckBox, L"绿", 82, 146, 30, 10},
        {IDC_DETECT_CYAN, Ctl::CheckBox, L"青", 116, 146, 30, 10},
        {IDC_DETECT_BLUE, Ctl::CheckBox, L"蓝", 150, 146, 30, 10},
        {IDC_DETECT_PURPLE, Ctl::CheckBox, L"紫", 184, 146, 30, 10},
        {IDC_DETECT_WHITE, Ctl::CheckBox, L"白", 218, 146, 30, 10},
        {IDC_DETECT_BLACK, Ctl::CheckBox, L"黑", 252, 146, 28, 10},
        {IDC_DETECT_EDGE_LABEL, Ctl::Static, L"检测出：杂边宽度大于", 14, 168, 84, 10},
        {IDC_DETECT_EDGE, Ctl::Edit, L"", 100, 166, 36, 13},
        {IDC_DETECT_PIXELS_LABEL, Ctl::Static, L"像素", 140, 168, 20, 10},

        {IDC_DETECT_PROGRESS, Ctl::Static, L"", 7, 196, 276, 12, SS_CENTER},
        {IDC_DETECT_EXECUTE, Ctl::DefButton, L"执行", 105, 216, 80, 20, WS_GROUP},
    },
};

// Ties a colour checkbox to the shared setting it mirrors; because value is a reference, assigning
// box.value changes DetectSetting itself.
struct ColourBox {
    int id;
    RelaxedAtomic<std::int32_t>& value;
};

// Builds a new vector on each call, but every entry refers to the same DetectSetting members, so
// any loop over it reaches all eight colours in the fixed order red to black.
std::vector<ColourBox> ColourBoxes() {
    return {{IDC_DETECT_RED, DetectSetting::red},       {IDC_DETECT_YELLOW, DetectSetting::yellow},
            {IDC_DETECT_GREEN, DetectSetting::green},   {IDC_DETECT_CYAN, DetectSetting::cyan},
            {IDC_DETECT_BLUE, DetectSetting::blue},     {IDC_DETECT_PURPLE, DetectSetting::purple},
            {IDC_DETECT_WHITE, DetectSetting::white},   {IDC_DETECT_BLACK, DetectSetting::black}};
}

// Limits v to [lo, hi]. For example 45 with the angle range [0.05, 30] gives 30, and 0 gives 0.05.
double ClampReal(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

// Writes out only when it returns kOk, so a rejected input leaves the caller's values untouched.
// The nothing-chosen test comes first, so it is reported even when the angles are also bad;
// correction alone with kind 0 is a valid choice.
DetectCheck ReadDetectValues(bool correct, std::int32_t kind, const std::wstring& minText,
                             const std::wstring& maxText, const std::wstring& marginText,
                             const std::wstring& edgeText, DetectValues& out) {
    if (!correct && kind == 0) return DetectCheck::kNothingChosen;
    const double minRead = _wtof(minText);
    const double maxRead = _wtof(maxText);
    // NaN would pass every clamp and comparison below.
    if (std::isnan(minRead) || std::isnan(maxRead)) return DetectCheck::kAngles;
    // Out-of-range angles are pulled in rather than rejected: a minimum of "0" becomes 0.05 and a
    // maximum of "50" becomes 30.
    const double minimum = ClampReal(minRead, 0.05, 30.0);
    const double maximum = ClampReal(maxRead, 0.05, 30.0);
    // The maximum must exceed the minimum by at least 0.1 degree after clamping. Min 5 and max 5
    // gives 5 > 4.9 and fails, while min 5 and max 6 passes. Two values both above 30 clamp to 30
    // and 30 and also fail.
    if (minimum > maximum - 0.1) return DetectCheck::kAngles;
    double margin = _wtof(marginText);
    if (std::isnan(margin)) margin = 0.0;
    out.minAngle = static_cast<float>(minimum);
    out.maxAngle = static_cast<float>(maximum);
    // Margin is clamped to [0.1, 30] percent, the range the margin label shows. An unreadable
    // value set to 0 above therefore ends as 0.1.
    out.marginPercent = static_cast<float>(ClampReal(margin, 0.1, 30.0));
    // Edge width is clamped to [1, 1000] pixels, so 0 or a negative entry becomes 1.
    out.edgePixels = std::clamp(_wtoi(edgeText), 1, 1000);
    return DetectCheck::kOk;
}

// User-facing text for each failed check. kOk maps to an empty string.
std::wstring DetectCheckMessage(DetectCheck check) {
    switch (check) {
    case DetectCheck::kNothingChosen: return L"必须至少选一个检测项.";
    case DetectCheck::kAngles: return L"最大角度必须大于最小角度.";
    case DetectCheck::kOk: break;
    }
    return {};
}

// Wires the button clicks. Each colour lambda captures its own box id, so one handler,
// OnColourBox, serves all eight boxes.
CDetectDlg::CDetectDlg(CBatchEngine* engine) : CDialog(kDetectTemplate), engine_(engine) {
    MapCommand(IDC_DETECT_EXECUTE, BN_CLICKED, [this] { OnExecute(); });
    MapCommand(IDC_DETECT_CORRECT, BN_CLICKED, [this] { OnCorrectBox(); });
    MapCommand(IDC_DETECT_WHITE_MARGIN, BN_CLICKED, [this] { OnWhiteMarginBox(); });
    for (const auto& box : ColourBoxes()) MapCommand(box.id, BN_CLICKED, [this, id = box.id] { OnColourBox(id); });
}

// Fills the fields from the shared settings. The content percentage is always set to 2.00 rather
// than taken from a setting. Colour boxes are restored only when the stored kind is 2, and
// ApplyKind then clears whatever the stored kind excludes.
bool CDetectDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView), true);
    SetDlgItemFloat(IDC_DETECT_MIN_ANGLE, DetectSetting::minAngle, L"%.2f");
    SetDlgItemFloat(IDC_DETECT_MAX_ANGLE, DetectSetting::maxAngle, L"%.2f");
    SetDlgItemFloat(IDC_DETECT_MARGIN, DetectSetting::marginPercent, L"%.2f");
    SetDlgItemFloat(IDC_DETECT_CONTENT, 2.0, L"%.2f");
    SetDlgItemInt(IDC_DETECT_EDGE, DetectSetting::edgePixels);
    CheckDlgButton(IDC_DETECT_CORRECT, DetectSetting::correct ? BST_CHECKED : BST_UNCHECKED);
    const std::int32_t kind = DetectSetting::kind;
    if (kind == 2)
        for (const auto& box : ColourBoxes()) CheckDlgButton(box.id, box.value ? BST_CHECKED : BST_UNCHECKED);
    if (kind == 1) CheckDlgButton(IDC_DETECT_WHITE_MARGIN, BST_CHECKED);
    // With kind 0 or 1 this also zeroes every stored colour flag, so colour choices do not survive
    // opening the dialog under another kind.
    ApplyKind(kind);
    return true;
}

// Makes the two check kinds exclusive. It stores the kind, and for any kind but 2 it unchecks
// every colour box and zeroes its setting. For any kind but 1 it unchecks the margin box. The
// correction box is never touched.
void CDetectDlg::ApplyKind(std::int32_t kind) {
    DetectSetting::kind = kind;
    if (kind != 2) {
        for (const auto& box : ColourBoxes()) {
            CheckDlgButton(box.id, BST_UNCHECKED);
            box.value = 0;
        }
    }
    if (kind != 1) CheckDlgButton(IDC_DETECT_WHITE_MARGIN, BST_UNCHECKED);
}

// Reads the on-screen check states of the margin box and the eight colour boxes, not the stored
// settings, and stops at the first one checked.
bool CDetectDlg::AnyKindBoxChecked() const {
    if (IsDlgButtonChecked(IDC_DETECT_WHITE_MARGIN) == BST_CHECKED) return true;
    for (const auto& box : ColourBoxes())
        if (IsDlgButtonChecked(box.id) == BST_CHECKED) return true;
    return false;
}

// Correction is independent of the kind, so it only mirrors its own box.
void CDetectDlg::OnCorrectBox() { DetectSetting::correct = IsDlgButtonChecked(IDC_DETECT_CORRECT) == BST_CHECKED; }

// Checking the margin box switches to kind 1 and clears any colours. Unchecking it drops the kind
// to 0 only if no other kind box is still checked.
void CDetectDlg::OnWhiteMarginBox() {
    if (IsDlgButtonChecked(IDC_DETECT_WHITE_MARGIN) == BST_CHECKED)
        ApplyKind(1);
    else if (!AnyKindBoxChecked())
        DetectSetting::kind = 0;
}

// Checking a colour sets its flag and switches to kind 2, which clears the margin box but leaves
// other checked colours alone, so several colours can be chosen together. Unchecking the last
// checked box drops the kind to 0.
void CDetectDlg::OnColourBox(int id) {
    for (const auto& box : ColourBoxes()) {
        if (box.id != id) continue;
        if (IsDlgButtonChecked(id) == BST_CHECKED) {
            box.value = 1;
            ApplyKind(2);
        } else {
            box.value = 0;
            if (!AnyKindBoxChecked()) DetectSetting::kind = 0;
        }
    }
}

// Does nothing without an engine. The correction flag and kind come from the settings kept by the
// box handlers, while the numbers come from the edit text.
void CDetectDlg::OnExecute() {
    if (!engine_) return;
    DetectValues values;
    const DetectCheck check =
        ReadDetectValues(DetectSetting::correct != 0, DetectSetting::kind, GetDlgItemText(IDC_DETECT_MIN_ANGLE),
                         GetDlgItemText(IDC_DETECT_MAX_ANGLE), GetDlgItemText(IDC_DETECT_MARGIN),
                         GetDlgItemText(IDC_DETECT_EDGE), values);
    // On a failed check the message is shown and no setting is changed.
    if (check != DetectCheck::kOk) {
        MessageBox(DetectCheckMessage(check), kDefaultCaption, MB_OK);
        return;
    }
    // The clamped values are stored, not the text as typed, and the edit fields keep showing what
    // was typed.
    DetectSetting::minAngle = values.minAngle;
    DetectSetting::maxAngle = values.maxAngle;
    DetectSetting::marginPercent = values.marginPercent;
    DetectSetting::edgePixels = values.edgePixels;
    engine_->StartProcessing(RUN_DETECTION);
}

// Ignored when the window does not exist. Otherwise it disables Execute and shows the "0 of total"
// line.
void CDetectDlg::DetectionStarted() {
    if (!GetSafeHwnd()) return;
    if (CWnd* button = GetDlgItem(IDC_DETECT_EXECUTE)) button->EnableWindow(false);
    ShowProgress(0);
}

// While done is below the engine's total it shows a running count. Otherwise it shows the finished
// line with the elapsed time.
void CDetectDlg::ShowProgress(int done) {
    if (!GetSafeHwnd() || !engine_) return;
    const int total = engine_->Total();
    std::wstring text;
    if (done < total) {
        text = FormatW(L"**********处理中请等待,已处理了%d张, 共%d张************", done, total);
    } else {
        // Milliseconds since the engine's start tick, divided down to whole seconds with
        // truncation: 12500 ms shows as 12.
        const unsigned seconds = (GetTickCount() - engine_->StartTick()) / 1000u;
        const int failed = engine_->FailedCount();
        // Pages that could not be read were not checked: the line says so,
        // and they are listed as a run lists its failures.
        if (failed > 0) {
            // The list is written before the text is built, so FinishedProgressText gets whatever
            // problem the engine reports from that write.
            engine_->WriteFailedList();
            text = FinishedProgressText(done, failed, seconds, engine_->FailedListProblem());
        } else {
            text = FormatW(L"**********处理完成,总共处理了%d张.用了%d秒************", done, static_cast<int>(seconds));
        }
    }
    // Long finished lines are cut to 259 characters before being shown.
    if (text.size() > 259) text.resize(259);
    SetDlgItemText(IDC_DETECT_PROGRESS, text);
    // Repaints at once so the count updates while the run keeps the thread busy.
    if (CWnd* line = GetDlgItem(IDC_DETECT_PROGRESS)) line->UpdateWindow();
}

// Closing is blocked only when the pool still has unfinished work and that work is a detection
// run. A different run type in progress does not block it.
void CDetectDlg::OnCancel() {
    if (engine_ && !engine_->Pool().AllDone() && engine_->Pool().runType == RUN_DETECTION) {
        MessageBox(L"正在处理图片不能关闭.", kDefaultCaption, MB_OK);
        return;
    }
    CDialog::OnCancel();
}
