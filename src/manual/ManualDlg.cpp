/*
 * The manual-processing dialog works like this: a row of tool buttons and the digit keys pick a
 * tool page, a folder page on the right picks files, and the main view shows the current picture,
 * with an optional second view of its original. Loading a file creates a CImageProcessor, and
 * current_ holds the decoded picture. Each operation runs through the processor on current_, and a
 * snapshot of the result is appended to history_. History entries can be chosen again by a list
 * click or the +/- keys. Saving writes the current entry's snapshot with SaveManualPicture. Layout
 * waits for OnInitDialog through initialised_, and DoModal frees the pictures and processors when
 * the window closes.
 */
#include "manual/ManualDlg.h"

#include <QApplication>
#include <QCursor>
#include <QStyle>
#include <QWidget>

#include <algorithm>

#include "manual/ManualResource.h"
#include "manual/ManualSave.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/ui/Keys.h"
#include "settings/ManualSetting.h"

using namespace manual_ids;

namespace {

// Text colour that OnCtlColor gives the status line, both view captions and the page title.
constexpr COLORREF kCaptionColour = RGB(200, 127, 0);
// Text colour of the history entry that history_ reports as current; the other entries keep the
// default colour.
constexpr COLORREF kCurrentEntryColour = RGB(0, 0, 255);
// Where ShowPage moves the shown tool page; the page keeps its own width and height.
constexpr POINT kPageOrigin{2, 70};  // client pixels
// Top of the folder page in the right-hand panel; the history label and list are stacked below it
// by RelayoutControls.
constexpr int kFolderPageTop = 45;   // client pixels
// Gap kept above the bottom and right edges of the client area, and used to place the second frame
// after the first view.
constexpr int kMargin = 10;
// RelayoutControls caps this at the room left between the status line's left edge and the client's
// right edge less kMargin.
constexpr int kStatusWidth = 270;    // dialog units, less where the window is narrower

// Pairs a tool button with the title that ShowPage writes into IDC_PAGE_TITLE; a position in
// kPages is the same page index that Page() uses.
struct PageInfo {
    int button;
    const wchar_t* title;
};
// By page index.
constexpr PageInfo kPages[CManualDlg::kPageCount] = {
    {IDC_TOOL_CENTER, L"居中"},       {IDC_TOOL_CORRECT, L"校正"},      {IDC_TOOL_CUTEDGE, L"切边"},
    {IDC_TOOL_RMBKCOLOR, L"去底色"},  {IDC_TOOL_RMBLACKBOARD, L"去黑底"}, {IDC_TOOL_RMSTAINS, L"去黑边、污点"},
    {IDC_TOOL_BINDHOLE, L"装订孔"},   {IDC_TOOL_AUTOCONTRAST, L"自动对比度"}, {IDC_TOOL_ERASE, L"框选去污"},
    {IDC_TOOL_OUTPUTSIZE, L"固定输出"}, {IDC_TOOL_TAIL, L"裁剪"},
};

// The page a key of the main row or the numeric pad shows, -1 for none.
int PageOfKey(UINT vk) {
    // The digits 1 to 9 of the main row or the numeric pad give the page; 0, numpad 0 and every
    // other key give -1.
    int digit = -1;
    if (vk >= '1' && vk <= '9') digit = static_cast<int>(vk - '0');
    // Numpad keys are counted from VK_NUMPAD0, so numpad 4 gives digit 4 just as the main row '4'
    // does.
    if (vk >= VK_NUMPAD1 && vk <= VK_NUMPAD9) digit = static_cast<int>(vk - VK_NUMPAD0);
    // Keys 1..9 by page: 7 centre, 5 deskew, 6 edges, 1 background, 2 black
    // board, 3 stains, 4 binding holes, 8 contrast, 9 erase.
    constexpr int kPageOfDigit[10] = {-1, 3, 4, 5, 6, 1, 2, 0, 7, 8};
    // Example: key '7' gives digit 7 and kPageOfDigit[7] = 0, the centre page; numpad 1 gives page
    // 3, the background page. Entry 0 is never read because digit is either -1 or 1..9.
    return digit < 0 ? -1 : kPageOfDigit[digit];
}

// Positions are in dialog units and are only starting points: RelayoutControls later recomputes
// sizes from the client area. The second frame, caption and view start hidden, as does the status
// line, and the view-mode button starts disabled.
const DialogTemplate kManualTemplate = {
    IDD_MANUAL_DIALOG,
    L"手动处理",
    837,
    420,
    {
        {IDC_TOOL_CENTER, Ctl::Button, L"居中 7", 4, 4, 46, 16},
        {IDC_TOOL_CORRECT, Ctl::Button, L"校正 5", 52, 4, 46, 16},
        {IDC_TOOL_CUTEDGE, Ctl::Button, L"切边 6", 100, 4, 46, 16},
        {IDC_TOOL_RMBKCOLOR, Ctl::Button, L"底色 1", 148, 4, 46, 16},
        {IDC_TOOL_RMBLACKBOARD, Ctl::Button, L"黑底 2", 196, 4, 46, 16},
        {IDC_TOOL_RMSTAINS, Ctl::Button, L"黑边污点 3", 244, 4, 54, 16},
        {IDC_TOOL_BINDHOLE, Ctl::Button, L"装订孔 4", 300, 4, 50, 16},
        {IDC_TOOL_AUTOCONTRAST, Ctl::Button, L"对比度 8", 352, 4, 50, 16},
        {IDC_TOOL_ERASE, Ctl::Button, L"框选去污 9", 404, 4, 54, 16},
        {IDC_TOOL_OUTPUTSIZE, Ctl::Button, L"固定输出", 460, 4, 50, 16},
        {IDC_TOOL_TAIL, Ctl::Button, L"裁剪", 512, 4, 40, 16},
        {IDC_STATUS, Ctl::Static, L"", 560, 7, kStatusWidth, 10, WS_HIDDEN},
        {IDC_LINE_TOP, Ctl::Frame, L"", 0, 23, 837, 1},
        {IDC_PAGE_TITLE, Ctl::Static, L"", 4, 26, 146, 12},
        {IDC_LINE_SIDE, Ctl::Frame, L"", 153, 24, 1, 396},
        {IDC_VIEW_MODE, Ctl::Button, L"视图", 157, 40, 24, 16, WS_DISABLED},
        {IDC_PREV_FILE, Ctl::Button, L"上页", 157, 60, 24, 16},
        {IDC_NEXT_FILE, Ctl::Button, L"下页", 157, 80, 24, 16},
        {IDC_FIT, Ctl::Button, L"适配", 157, 100, 24, 16},
        {IDC_CENTRE, Ctl::Button, L"居中", 157, 120, 24, 16},
        {IDC_SAVE, Ctl::Button, L"保存", 157, 140, 24, 16},
        {IDC_SAVE_AS, Ctl::Button, L"另存为", 157, 160, 24, 16},
        {IDC_MAIN_CAPTION, Ctl::Static, L"处理图", 186, 27, 40, 10},
        {IDC_FILE_PATH, Ctl::Static, L"", 230, 27, 300, 10, SS_PATHELLIPSIS},
        {IDC_MAIN_FRAME, Ctl::Frame, L"", 184, 38, 496, 378, SS_SUNKEN},
        {IDC_MAIN_VIEW, Ctl::Static, L"", 186, 40, 492, 374},
        {IDC_SECOND_FRAME, Ctl::Frame, L"", 432, 38, 248, 378, WS_HIDDEN | SS_SUNKEN},
        {IDC_SECOND_CAPTION, Ctl::Static, L"原图", 640, 27, 30, 10, WS_HIDDEN},
        {IDC_SECOND_VIEW, Ctl::Static, L"", 434, 40, 244, 374, WS_HIDDEN},
        {IDC_HISTORY_LABEL, Ctl::Static, L"历史操作：", 684, 290, 60, 10},
        {IDC_HISTORY, Ctl::List, L"", 684, 302, 148, 112},
    },
    WS_THICKFRAME,
};

// Gives a child's rectangle in the parent's client coordinates. A null child gives an all-zero
// rectangle, so widths and heights computed from it come out as zero.
RECT ClientRectOf(const CWnd& parent, const CWnd* child) {
    RECT r{};
    if (!child) return r;
    child->GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
}

}  // namespace

// Each lambda captures i by value, so every button shows its own page. The view-mode button passes
// singleView_, which flips the mode: from single view, SetViewMode(true) sets singleView_ to
// false.
CManualDlg::CManualDlg() : CDialog(kManualTemplate) {
    for (int i = 0; i < kPageCount; ++i) MapCommand(kPages[i].button, BN_CLICKED, [this, i] { ShowPage(i); });
    MapCommand(IDC_VIEW_MODE, BN_CLICKED, [this] { SetViewMode(singleView_); });
    MapCommand(IDC_PREV_FILE, BN_CLICKED, [this] { OnPreviousFile(); });
    MapCommand(IDC_NEXT_FILE, BN_CLICKED, [this] { OnNextFile(); });
    MapCommand(IDC_FIT, BN_CLICKED, [this] { FitViews(); });
    MapCommand(IDC_CENTRE, BN_CLICKED, [this] { CentreViews(); });
    MapCommand(IDC_SAVE, BN_CLICKED, [this] { OnSave(); });
    MapCommand(IDC_SAVE_AS, BN_CLICKED, [this] { OnSaveAs(); });
    // The notify header is read as an NMITEMACTIVATE to get the clicked row; a null header gives
    // -1, which OnHistoryClicked ignores.
    MapNotify(IDC_HISTORY, NM_CLICK, [this](NMHDR* header, LRESULT*) {
        const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
        OnHistoryClicked(click ? click->iItem : -1);
    });
}

CManualDlg::~CManualDlg() = default;

void CManualDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_MAIN_VIEW, mainView_);
    DDX_Control(dx, IDC_SECOND_VIEW, secondView_);
    DDX_Control(dx, IDC_HISTORY, historyList_);
}

// The order here must match kPages. An index outside 0..kPageCount-1 gives null, which ShowPage
// uses to ignore the call.
CManualPage* CManualDlg::Page(int index) {
    CManualPage* pages[kPageCount] = {&centerPage_,       &correctPage_,  &cutedgePage_,     &rmbkcolorPage_,
                                      &rmblackboardPage_, &rmstainsPage_, &bindHolePage_,    &autocontrastPage_,
                                      &erasePage_,        &outputSizePage_, &tailPage_};
    return index >= 0 && index < kPageCount ? pages[index] : nullptr;
}

CWnd* CManualDlg::ErasePage() { return &erasePage_; }
CWnd* CManualDlg::CropPage() { return &tailPage_; }
// Forwards a picked colour to the erase page so that it can display it.
void CManualDlg::OnEraseColourPicked() { erasePage_.ShowColour(); }

// Width and height are written even when no picture is loaded; in that case the return value is
// null.
const BYTE* CManualDlg::CurrentImageBits(std::int32_t* width, std::int32_t* height) const {
    *width = current_.width;
    *height = current_.height;
    return current_.Empty() ? nullptr : current_.bits.get();
}

bool CManualDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (QWidget* window = Widget() ? Widget()->window() : nullptr)
        window->setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_DesktopIcon));
    SetWindowText(fromScan ? L"手动处理 (从扫描进入的)" : L"手动处理");

    // Starts the window with no picture, no processors and no history before the pages are
    // created.
    FreeAll();
    for (int i = 0; i < kPageCount; ++i) Page(i)->Create(this);
    dirPage_.Create(this);
    // Page 3 is the background page; ShowPage also asks it to rebuild its mask.
    ShowPage(3);

    // A one-pixel white picture gives both views an image before any file is loaded.
    const BYTE white[4] = {255, 255, 255, 0};
    mainView_.SetImage(white, 1, 1);
    secondView_.SetImage(white, 1, 1);

    // The right-hand panel's width, from the template (the window may not
    // have its final size yet).
    const RECT frame = ClientRectOf(*this, GetDlgItem(IDC_SECOND_FRAME));
    viewRight_ = frame.right;
    // The panel width is the template's full width in pixels minus the second frame's right edge,
    // and it stays fixed on resizing. Example: a 1256-pixel template width with the frame ending
    // at 1020 gives a 236-pixel panel.
    panelWidth_ = DluToPixelsX(kManualTemplate.cx) - frame.right;
    path_.clear();
    name_.clear();
    ResetHistory();
    // Direct mode is set before SetViewMode, so SetViewMode(false) forces single view and disables
    // the view toggle.
    dirPage_.SetDirectMode(true);
    dirPage_.ShowWindow(SW_SHOW);
    singleView_ = true;
    SetViewMode(false);

    titleFont_.CreateFont(20, 0, 0, 0, 800, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    if (CWnd* title = GetDlgItem(IDC_PAGE_TITLE)) title->SetFont(&titleFont_);
    // Must be set before RelayoutControls, which returns at once while initialised_ is false;
    // OnSize waits on the same flag.
    initialised_ = true;
    RelayoutControls();
    // The folder chosen in an earlier opening comes back with its tree (its
    // first file loaded), not as a path over an empty tree.
    dirPage_.ShowProcessedFolder();
    return true;
}

INT_PTR CManualDlg::DoModal() {
    const INT_PTR result = CDialog::DoModal();
    // Closing the window frees the pictures of the history (ten colour pages
    // are hundreds of megabytes), the processors and the current file.
    initialised_ = false;
    FreeAll();
    mainView_.ReleaseImage();
    secondView_.ReleaseImage();
    return result;
}

// Leaves the views alone; DoModal and the load paths replace or release the view images
// themselves.
void CManualDlg::FreeAll() {
    history_.Clear();
    current_.Reset();
    original_.Reset();
    preview_.Reset();
    processor_.reset();
    originalProcessor_.reset();
    path_.clear();
    name_.clear();
}

// ---- Pages and keys --------------------------------------------------------------

void CManualDlg::ShowPage(int index) {
    // An invalid index changes nothing, not even page_.
    CManualPage* shown = Page(index);
    if (!shown) return;
    page_ = index;
    // Every page is hidden first, so only one page is visible at a time.
    for (int i = 0; i < kPageCount; ++i) Page(i)->ShowWindow(SW_HIDE);
    SetDlgItemText(IDC_PAGE_TITLE, kPages[index].title);
    RECT r{};
    shown->GetWindowRect(&r);
    shown->MoveWindow(kPageOrigin.x, kPageOrigin.y, r.right - r.left, r.bottom - r.top);
    shown->ShowWindow(SW_SHOW);
    // The background page rebuilds its mask every time it is shown, not only the first time.
    if (index == 3) rmbkcolorPage_.SetRebuildMask();
}

bool CManualDlg::PreTranslateMessage(MSG* msg) {
    // FilterManualKey sees the message first; true means it was consumed and the dialog's own
    // handling is skipped.
    if (FilterManualKey(*this, msg, this)) return true;
    return CDialog::PreTranslateMessage(msg);
}

namespace {

// What a key of the window does (OnKey's table).
enum class KeyAction { kNone, kPage, kApply, kDefaults, kSave, kCentre, kFit, kPrevious, kNext, kHistoryOn, kHistoryBack };

// Page digits are tested before the letter table, so a digit key always means a page change.
KeyAction ActionOfKey(UINT vk) {
    if (PageOfKey(vk) >= 0) return KeyAction::kPage;
    switch (vk) {
        case 'A': return KeyAction::kApply;
        case 'D': return KeyAction::kDefaults;
        case 'S':
        case VK_F4: return KeyAction::kSave;
        case 'C': return KeyAction::kCentre;
        case 'F': return KeyAction::kFit;
        case 'P':
        case VK_F1: return KeyAction::kPrevious;
        case 'N': return KeyAction::kNext;
        case VK_ADD:
        case VK_OEM_PLUS: return KeyAction::kHistoryOn;
        case VK_DECIMAL:
        case VK_OEM_MINUS: return KeyAction::kHistoryBack;
        default: return KeyAction::kNone;
    }
}

}  // namespace

// Uses the same table as OnKey, so this is true exactly for the keys that OnKey acts on.
bool CManualDlg::ActsOnKey(UINT vk) { return ActionOfKey(vk) != KeyAction::kNone; }

// Apply and Defaults reach only pages 0 to 7; on pages 8 and above the A and D keys do nothing.
// With Ctrl, the save key becomes Save As.
void CManualDlg::OnKey(UINT vk, bool ctrl) {
    switch (ActionOfKey(vk)) {
        case KeyAction::kPage: ShowPage(PageOfKey(vk)); break;
        case KeyAction::kApply:
            if (page_ >= 0 && page_ <= 7) Page(page_)->ApplyKey(ctrl);
            break;
        case KeyAction::kDefaults:
            if (page_ >= 0 && page_ <= 7) Page(page_)->DefaultsKey(ctrl);
            break;
        case KeyAction::kSave: ctrl ? OnSaveAs() : OnSave(); break;
        case KeyAction::kCentre: CentreViews(); break;
        case KeyAction::kFit: FitViews(); break;
        case KeyAction::kPrevious: OnPreviousFile(); break;
        case KeyAction::kNext: OnNextFile(); break;
        case KeyAction::kHistoryOn:
            // Forward stops at the last entry. SelectHistory still runs even when the index is
            // unchanged, so the current snapshot is shown again.
            if (history_.Current() < static_cast<int>(history_.Size()) - 1) history_.SetCurrent(history_.Current() + 1);
            SelectHistory();
            break;
        case KeyAction::kHistoryBack:
            // Back stops at entry 0, the original picture.
            if (history_.Current() > 0) history_.SetCurrent(history_.Current() - 1);
            SelectHistory();
            break;
        case KeyAction::kNone: break;
    }
}

// ---- Views and layout -----------------------------------------------------------

void CManualDlg::SetViewMode(bool sideBySide) {
    // Direct mode forces single view whatever the argument is, and the toggle is enabled only
    // outside direct mode.
    singleView_ = dirPage_.DirectMode() ? true : !sideBySide;
    if (CWnd* toggle = GetDlgItem(IDC_VIEW_MODE)) toggle->EnableWindow(!dirPage_.DirectMode());
    for (int id : {IDC_SECOND_FRAME, IDC_SECOND_CAPTION, IDC_SECOND_VIEW})
        if (CWnd* item = GetDlgItem(id)) item->ShowWindow(singleView_ ? SW_HIDE : SW_SHOW);
    RelayoutControls();
}

// Left and top edges come from where the controls currently are; only widths and heights, plus the
// positions of the right-hand panel and second view, are computed from the client size.
void CManualDlg::RelayoutControls() {
    if (!initialised_ || !Widget()) return;
    RECT client{};
    GetClientRect(&client);
    const int W = client.right;
    const int H = client.bottom;
    const int P = panelWidth_;
    auto moveTo = [this](int id, int x, int y, int w, int h) {
        if (CWnd* item = GetDlgItem(id)) item->MoveWindow(x, y, std::max(0, w), std::max(0, h));
    };
    const RECT status = ClientRectOf(*this, GetDlgItem(IDC_STATUS));
    // Example: with the status line's left edge at 840 and a client width of 1000, the width is
    // min(DluToPixelsX(270), 1000 - 10 - 840) = 150.
    moveTo(IDC_STATUS, status.left, status.top, std::min<int>(DluToPixelsX(kStatusWidth), W - kMargin - status.left),
           status.bottom - status.top);
    const RECT top = ClientRectOf(*this, GetDlgItem(IDC_LINE_TOP));
    moveTo(IDC_LINE_TOP, 0, top.top, W, top.bottom - top.top);
    const RECT side = ClientRectOf(*this, GetDlgItem(IDC_LINE_SIDE));
    // The side line is stretched to reach the bottom of the client area.
    moveTo(IDC_LINE_SIDE, side.left, side.top, side.right - side.left, H - side.top);

    const RECT view = ClientRectOf(*this, &mainView_);
    const int left = view.left;
    const int viewTop = view.top;
    const int viewHeight = H - kMargin - viewTop;
    const RECT frame = ClientRectOf(*this, GetDlgItem(IDC_MAIN_FRAME));
    // Inset is the gap between a frame and the view inside it; it is added on both sides of each
    // frame.
    const int inset = left - frame.left;
    if (singleView_) {
        const int width = W - P - left;
        mainView_.MoveWindow(left, viewTop, width, viewHeight);
        moveTo(IDC_MAIN_FRAME, frame.left, frame.top, width + 2 * inset, viewHeight + 2 * inset);
    } else {
        // Both views split the room left of the panel, less a 20-pixel gap. Example: W=1400, P=300
        // and left=280 give (1400-300-280-20)/2 = 400 each, with the second view at 280+400+20 =
        // 700.
        const int width = (W - P - left - 20) / 2;
        mainView_.MoveWindow(left, viewTop, width, viewHeight);
        moveTo(IDC_MAIN_FRAME, frame.left, frame.top, width + 2 * inset, viewHeight + 2 * inset);
        moveTo(IDC_SECOND_FRAME, left + width + kMargin, frame.top, width + 2 * inset, viewHeight + 2 * inset);
        secondView_.MoveWindow(left + width + 20, viewTop, width, viewHeight);
        const RECT caption = ClientRectOf(*this, GetDlgItem(IDC_SECOND_CAPTION));
        const int captionWidth = caption.right - caption.left;
        // The original's caption is aligned to end kMargin before the right-hand panel.
        moveTo(IDC_SECOND_CAPTION, W - P - kMargin - captionWidth, caption.top, captionWidth,
               caption.bottom - caption.top);
    }
    // The right-hand panel: the folder page, then the history.
    RECT page{};
    dirPage_.GetWindowRect(&page);
    const int pageHeight = page.bottom - page.top;
    // The folder page sits at the panel's left edge and keeps its own size; the history label and
    // list follow below it.
    dirPage_.MoveWindow(W - P, kFolderPageTop, page.right - page.left, pageHeight);
    const RECT label = ClientRectOf(*this, GetDlgItem(IDC_HISTORY_LABEL));
    const int labelTop = kFolderPageTop + pageHeight + 4;
    moveTo(IDC_HISTORY_LABEL, W - P + 4, labelTop, label.right - label.left, label.bottom - label.top);
    const int listTop = labelTop + (label.bottom - label.top) + 2;
    // The history list runs from below the label to kMargin above the bottom, 4 pixels in from the
    // panel edge and P-12 pixels wide.
    historyList_.MoveWindow(W - P + 4, listTop, P - 12, H - kMargin - listTop);
}

void CManualDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // Resizes before initialisation are ignored; after it, each resize lays out again and refits
    // both pictures.
    if (!initialised_) return;
    RelayoutControls();
    FitViews();
}

void CManualDlg::FitViews() {
    mainView_.FitToWindow();
    secondView_.FitToWindow();
}

void CManualDlg::CentreViews() {
    mainView_.CenterImage();
    secondView_.CenterImage();
}

// Uses screen coordinates; the right and bottom edges are outside the view.
bool CManualDlg::IsPointInImageView(POINT screenPoint) const {
    RECT r{};
    mainView_.GetWindowRect(&r);
    return screenPoint.x >= r.left && screenPoint.x < r.right && screenPoint.y >= r.top && screenPoint.y < r.bottom;
}

bool CManualDlg::CursorOverMainView() const {
    // QCursor::pos gives screen coordinates, which match the window rectangle tested by
    // IsPointInImageView.
    const QPoint p = QCursor::pos();
    return IsPointInImageView(POINT{p.x(), p.y()});
}

void CManualDlg::SetViewCursor(HCURSOR cursor) {
    // A null cursor, or a view without a widget, is ignored.
    if (cursor && mainView_.Widget()) mainView_.Widget()->setCursor(*cursor);
}

HBRUSH CManualDlg::OnCtlColor(CDC* dc, CWnd* window, UINT ctlColor) {
    // Only static controls are recoloured, and only the four caption-like ones; everything still
    // goes through the base handler for its brush.
    if (dc && window && ctlColor == CTLCOLOR_STATIC) {
        const int id = window->GetDlgCtrlID();
        if (id == IDC_STATUS || id == IDC_MAIN_CAPTION || id == IDC_SECOND_CAPTION || id == IDC_PAGE_TITLE)
            dc->SetTextColor(kCaptionColour);
    }
    return CDialog::OnCtlColor(dc, window, ctlColor);
}

// ---- Files ----------------------------------------------------------------------------

namespace {
// A new processor for the file at `path` (first page of a multi-page file)
// and its picture; false, with both empty, when it cannot be read or decoded.
bool LoadWithProcessor(const std::wstring& path, std::unique_ptr<CImageProcessor>& processor, OwnedImage24& image) {
    // Both are reset first, so a failure leaves them empty and not holding an earlier file.
    image.Reset();
    processor.reset();
    if (path.empty() || !files::Exists(path)) return false;
    auto loaded = std::make_unique<CImageProcessor>();
    // The file's bytes are read before the image is loaded; the 1 asks for the first page.
    if (!loaded->ReadFileBytes(path.c_str()) || !loaded->LoadImageFile(path.c_str(), 1)) return false;
    std::int32_t w = 0, h = 0;
    BYTE* bits = loaded->GetResultBits(&w, &h);
    if (!bits) return false;
    // The image takes ownership of the buffer that GetResultBits returned.
    image.bits.reset(bits);
    image.width = w;
    image.height = h;
    // The processor is kept only when every step succeeded.
    processor = std::move(loaded);
    return true;
}
}  // namespace

bool CManualDlg::LoadImage(const std::wstring& path) {
    // Any preview of the earlier picture is dropped before loading.
    preview_.Reset();
    return LoadWithProcessor(path, processor_, current_);
}

// Fills only the second view's picture and processor; the main picture and history are untouched.
bool CManualDlg::LoadOriginalImage(const std::wstring& path) { return LoadWithProcessor(path, originalProcessor_, original_); }

void CManualDlg::ShowLoaded(const std::wstring& path, const std::wstring& name) {
    SetDlgItemText(IDC_FILE_PATH, path);
    // path_ and current_ must both be set before ResetHistory, which adds the original entry only
    // when both are present.
    path_ = path;
    name_ = name;
    mainView_.SetImage(current_.bits.get(), current_.width, current_.height);
    mainView_.FitToWindow();
    ResetHistory();
    // Colour controls of the background page are enabled only for sources deeper than 8 bits.
    rmbkcolorPage_.EnableColourControls(processor_ && processor_->sourceDepth > 8);
}

void CManualDlg::OnFileSelected(const std::wstring& path, const std::wstring& name, bool fromProcessedTree) {
    // An original-tree path is mapped into the processed folder unless in direct mode or picked
    // from the processed tree. A failed mapping gives an empty path, which LoadImage refuses.
    const std::wstring loadPath = dirPage_.DirectMode() || fromProcessedTree ? path : MapToProcessedPath(path);
    if (!LoadImage(loadPath)) {
        // Nothing is loaded now: the views, the file line and the history
        // show no earlier file, and operations and saves say that there is
        // nothing to work on rather than act on an earlier file. A file of
        // the original tree before any processed folder has no twin to
        // open: nothing is said.
        const std::wstring cannotOpen = loadPath.empty() ? std::wstring() : L"无法打开图片: " + loadPath;
        path_.clear();
        name_.clear();
        original_.Reset();
        originalProcessor_.reset();
        mainView_.SetImage(nullptr, 0, 0);
        secondView_.SetImage(nullptr, 0, 0);
        SetDlgItemText(IDC_FILE_PATH, cannotOpen);
        ResetHistory();
        if (!cannotOpen.empty()) ShowStatus(cannotOpen);
        return;
    }
    ShowLoaded(loadPath, name);
    // Direct mode shows no original beside the picture.
    if (dirPage_.DirectMode()) return;
    // The second view shows this file's original or nothing, never an
    // earlier file's.
    const std::wstring originalPath = fromProcessedTree ? MapToOriginalPath(path) : path;
    if (LoadOriginalImage(originalPath)) {
        secondView_.SetImage(original_.bits.get(), original_.width, original_.height);
        secondView_.FitToWindow();
    } else {
        secondView_.SetImage(nullptr, 0, 0);
    }
}

namespace {
// The place of `path` below `from` (on whole path components) moved below
// `to`; empty when either folder is empty or `path` does not lie below
// `from`: a file of one tree has no twin without the other folder, never
// the file that its tail names from the root.
std::wstring MovedBelow(const std::wstring& path, std::wstring from, const std::wstring& to) {
    while (from.size() > 1 && from.back() == kPathSeparator) from.pop_back();
    // The path must be longer than `from` and start with it. Trailing separators of `from` are
    // trimmed, but a lone one is kept, so the root stays as it is.
    if (from.empty() || to.empty() || path.size() <= from.size() || path.compare(0, from.size(), from) != 0) return {};
    // The tail skips the separator after `from`; the root "/" already ends with its separator.
    const std::size_t tail = from == L"/" ? from.size() : from.size() + 1;
    // Rejects a path where `from` matches only part of a component, such as a folder whose name
    // merely begins with `from`'s last component.
    if (from != L"/" && path[from.size()] != kPathSeparator) return {};
    if (path.size() <= tail) return {};
    return PathJoin(to, std::wstring_view(path).substr(tail));
}
}  // namespace

std::wstring CManualDlg::MapToProcessedPath(const std::wstring& path) const {
    // The folder texts are read from the folder page on every call, so edits there take effect at
    // once.
    return MovedBelow(path, dirPage_.GetDlgItemText(dir::IDC_ORIGINAL_FOLDER),
                      dirPage_.GetDlgItemText(dir::IDC_PROCESSED_FOLDER));
}

std::wstring CManualDlg::MapToOriginalPath(const std::wstring& path) const {
    return MovedBelow(path, dirPage_.GetDlgItemText(dir::IDC_PROCESSED_FOLDER),
                      dirPage_.GetDlgItemText(dir::IDC_ORIGINAL_FOLDER));
}

void CManualDlg::StepFile(bool next) {
    // Moves the folder page's selection to the next or previous entry, then centres both views.
    dirPage_.SelectNeighbour(next);
    CentreViews();
}

// ---- Operations and history ------------------------------------------------------------

void CManualDlg::AddOperation(std::unique_ptr<ManualOperation> operation) {
    if (!operation) return;
    // With no loaded picture the operation is refused with a message and no history entry is
    // added.
    if (path_.empty() || current_.Empty()) {
        ShowStatus(L"没有可处理的图片");
        return;
    }
    history_.MakeRoom();
    ExecuteOperation(*operation);
    // The snapshot is taken after running the operation, so each entry holds the picture as it
    // stands after it. OpOriginal runs nothing, so the first entry is the loaded picture.
    if (!current_.Empty()) operation->snapshot = current_.Copy();
    history_.Append(std::move(operation));
    RebuildHistoryList();
}

void CManualDlg::ExecuteOperation(const ManualOperation& operation) {
    // The original entry changes nothing and shows no status.
    if (operation.type == OpOriginal) return;
    ShowStatus(L"操作开始...");
    if (processor_ && processor_->SetImage(current_.bits.get(), current_.width, current_.height)) {
        processor_->RunManualOperation(operation);
        std::int32_t w = 0, h = 0;
        // A null result leaves current_ as it was.
        if (BYTE* bits = processor_->GetResultBits(&w, &h)) {
            current_.bits.reset(bits);
            current_.width = w;
            current_.height = h;
        }
        preview_.Reset();
        ShowCurrent();
        // Rotation and cropping change the picture's size, so the view is refitted; other
        // operations keep the zoom.
        if (operation.type == OpRotate90 || operation.type == OpCrop) mainView_.FitToWindow();
    }
    ShowStatus(L"操作完成!");
}

// The result goes only to preview_ and the main view; current_ and the history are untouched. An
// empty result clears preview_ and leaves the view as it was.
void CManualDlg::PreviewOperation(const ManualOperation& operation) {
    if (!processor_ || current_.Empty()) return;
    if (!processor_->SetImage(current_.bits.get(), current_.width, current_.height)) return;
    processor_->RunManualOperation(operation);
    std::int32_t w = 0, h = 0;
    BYTE* bits = processor_->GetResultBits(&w, &h);
    preview_.Reset();
    if (!bits) return;
    preview_.bits.reset(bits);
    preview_.width = w;
    preview_.height = h;
    mainView_.SetImage(preview_.bits.get(), preview_.width, preview_.height);
}

void CManualDlg::ShowCurrent() { mainView_.SetImage(current_.bits.get(), current_.width, current_.height); }

void CManualDlg::ResetHistory() {
    // Called on every load; a loaded picture gets one entry, the original, which is then made
    // current.
    history_.Clear();
    // Without a picture the history stays empty.
    if (!path_.empty() && !current_.Empty())
        AddOperation(std::make_unique<ManualOperation>(OpOriginal, L"原图", std::monostate{}));
    history_.SetCurrent(0);
    RebuildHistoryList();
}

void CManualDlg::RebuildHistoryList() {
    // Does nothing before the list control exists.
    if (!historyList_.GetSafeHwnd()) return;
    historyList_.DeleteAllItems();
    for (int i = 0; i < static_cast<int>(history_.Size()); ++i) {
        historyList_.InsertItem(i, history_.Text(i));
        historyList_.SetItemTextColor(i, i == history_.Current() ? kCurrentEntryColour : CLR_DEFAULT);
    }
}

void CManualDlg::SelectHistory() {
    const ManualOperation* entry = history_.CurrentEntry();
    if (!entry) return;
    // A copy of the snapshot is used, so later operations on current_ do not change the stored
    // entry.
    current_ = entry->snapshot.Copy();
    preview_.Reset();
    ShowCurrent();
    mainView_.FitToWindow();
    RebuildHistoryList();
}

void CManualDlg::OnHistoryClicked(int item) {
    if (item < 0 || item >= static_cast<int>(history_.Size())) return;
    // The list's selection mark wins over the clicked row when there is one.
    const int mark = historyList_.GetSelectionMark();
    history_.SetCurrent(mark >= 0 ? mark : item);
    SelectHistory();
}

// ---- Saving and the status line ----------------------------------------------------------------

bool CManualDlg::CanSave() {
    // Saving needs a loaded file and an operation beyond the original that is current. Example: a
    // history of [原图, 校正] with entry 1 current can be saved; with entry 0 current it says
    // 没有操作不需保存.
    if (path_.empty() || !processor_) {
        ShowStatus(L"没有可保存的图片");
        return false;
    }
    if (history_.Size() < 2 || history_.Current() == 0) {
        ShowStatus(L"没有操作不需保存");
        return false;
    }
    return true;
}

void CManualDlg::SaveTo(const std::wstring& destination) {
    // Saves the current entry's snapshot, not a preview; path_ is passed as the source.
    const ManualOperation* entry = history_.CurrentEntry();
    if (!entry || !processor_) return;
    std::wstring reason;
    if (SaveManualPicture(*processor_, entry->snapshot, path_, destination, &reason))
        ShowStatus(L"保存成功");
    else
        ShowStatus(L"保存失败: " + (reason.empty() ? destination : reason));
}

void CManualDlg::OnSave() {
    if (!CanSave()) return;
    SaveTo(path_);
}

void CManualDlg::OnSaveAs() {
    if (!CanSave()) return;
    const std::size_t dot = path_.rfind(L'.');
    // The extension is taken after the last dot; a path with no dot uses the whole path. It is
    // capped at 127 characters. Example: "tif" gives the filter "(*.tif)|*.tif||".
    std::wstring ext = dot == std::wstring::npos ? path_ : path_.substr(dot + 1);
    if (ext.size() > 127) ext.resize(127);
    const std::wstring filter = L"(*." + ext + L")|*." + ext + L"||";
    // The whole path: a name cut short would be another file. The dialog
    // offers the source's own name, so a file that exists (the source
    // itself, after a quick Ctrl+S and Enter) is replaced only once the user
    // has said yes to replacing it.
    CFileDialog dialog(false, nullptr, path_.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str());
    if (dialog.DoModal() != IDOK) return;
    SaveTo(dialog.GetPathName());
}

void CManualDlg::ShowStatus(const std::wstring& text) {
    SetDlgItemText(IDC_STATUS, text);
    if (CWnd* status = GetDlgItem(IDC_STATUS)) status->ShowWindow(SW_SHOW);
    // Each message restarts the timer, so the status line stays until kStatusPeriod after the
    // latest message.
    SetTimer(kStatusTimer, kStatusPeriod);
}

void CManualDlg::OnTimer(UINT_PTR id) {
    if (id == kStatusTimer) {
        // The status timer fires once: it is killed, and the line is cleared and hidden.
        KillTimer(kStatusTimer);
        SetDlgItemText(IDC_STATUS, L"");
        if (CWnd* status = GetDlgItem(IDC_STATUS)) status->ShowWindow(SW_HIDE);
        return;
    }
    CDialog::OnTimer(id);
}

