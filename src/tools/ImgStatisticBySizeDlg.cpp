/*
 * Runs the page-size statistics dialog: OnStart reads and checks the controls, lists the chosen
 * image files with CFileTree and hands a self-contained Job to one worker thread. The worker
 * classes each file from its header in ClassifyAll, stores the matches in results_ under mutex_,
 * writes them with ExportCsv or ExportXls and posts WM_TOOL_JOB_ENDED, while WM_PROGRESS posts
 * carry the count of files handled. WindowProc turns both messages into ShowProgress and
 * OnJobEnded on the dialog's thread, which joins the worker, re-enables start and shows the export
 * message. StopWorker sets stop_, which the worker checks before each file and again before
 * exporting, and then joins.
 */
#include "tools/ImgStatisticBySizeDlg.h"

#include <QApplication>
#include <QStyle>

#include "app/core/BatchMessages.h"
#include "app/core/FileTree.h"
#include "app/core/RunLayout.h"
#include "image/Raster.h"
#include "platform/core/Files.h"
#include "platform/core/Numbers.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/System.h"
#include "platform/core/UserDialogs.h"
#include "settings/PathHelpers.h"
#include "tools/SheetFile.h"
#include "tools/ToolsResource.h"

namespace {

// Files handled between progress posts: with 1200 files, posts carry 500, 1000 and then 1200 at
// the end.
constexpr int kProgressStep = 500;

// The layout in dialog units; the CSV radio and the start button carry WS_GROUP, so the two export
// radios form one group.
const DialogTemplate kStatisticTemplate = {
    IDD_STATISTIC_BY_SIZE_DIALOG,
    L"幅面统计",
    300,
    196,
    {
        {IDC_STAT_SOURCE_LABEL, Ctl::Static, L"要处理的目录：", 10, 12, 62, 10},
        {IDC_TOOL_SOURCE_FOLDER, Ctl::Edit, L"", 74, 10, 170, 13, ES_READONLY},
        {IDC_TOOL_BROWSE_SOURCE, Ctl::Button, L"选择...", 248, 9, 42, 15},
        {IDC_STAT_RESULT_LABEL, Ctl::Static, L"结果导出到目录：", 10, 32, 62, 10},
        {IDC_TOOL_OUTPUT_FOLDER, Ctl::Edit, L"", 74, 30, 170, 13, ES_READONLY},
        {IDC_STAT_BROWSE_RESULT, Ctl::Button, L"选择...", 248, 29, 42, 15},
        {IDC_TOOL_INCLUDE_SUBFOLDERS, Ctl::CheckBox, L"包含子目录", 10, 52, 80, 10},
        {IDC_STAT_FORMAT_LABEL, Ctl::Static, L"图片格式：", 10, 70, 62, 10},
        {IDC_STAT_TIFF, Ctl::CheckBox, L"TIFF/TIF", 74, 70, 60, 10},
        {IDC_STAT_JPEG, Ctl::CheckBox, L"JPG/JPEG", 140, 70, 60, 10},
        {IDC_STAT_PAPER_LABEL, Ctl::Static, L"纸张类型：", 10, 88, 62, 10},
        {IDC_STAT_A2, Ctl::CheckBox, L"A2", 74, 88, 40, 10},
        {IDC_STAT_A3, Ctl::CheckBox, L"A3", 120, 88, 40, 10},
        {IDC_STAT_A4, Ctl::CheckBox, L"A4", 166, 88, 40, 10},
        {IDC_STAT_ALLOW_MARGIN, Ctl::CheckBox, L"允许白边", 10, 106, 60, 10},
        {IDC_STAT_MARGIN_LABEL, Ctl::Static, L"白边大小", 74, 106, 40, 10},
        {IDC_STAT_MARGIN, Ctl::Edit, L"", 116, 104, 40, 13},
        {IDC_STAT_PERCENT_LABEL, Ctl::Static, L"%", 160, 106, 12, 10},
        {IDC_STAT_EXPORT_LABEL, Ctl::Static, L"导出格式：", 10, 124, 62, 10},
        {IDC_STAT_CSV, Ctl::Radio, L"CSV 可支持 104W 张", 74, 124, 100, 10, WS_GROUP},
        {IDC_STAT_XLS, Ctl::Radio, L"XLS 只能支持 6.5W张", 180, 124, 100, 10},
        {IDC_TOOL_START, Ctl::DefButton, L"开始处理", 110, 146, 80, 20, WS_GROUP},
        {IDC_TOOL_PROGRESS, Ctl::Static, L"", 10, 174, 280, 12, SS_CENTER},
    },
};

// False when tail is longer than text, so substr never starts before the text's beginning;
// "scan.TIF" ends in "tif" here, but "scan.tiff" does not.
bool EndsWithNoCase(const std::wstring& text, std::wstring_view tail) {
    return text.size() >= tail.size() && EqualsNoCase(std::wstring_view(text).substr(text.size() - tail.size()), tail);
}

// The line shown while classification has not reached the total.
std::wstring ProcessingText(int done, int total) {
    return FormatW(L"**********处理中请等待,已处理了%d张, 共%d张************", done, total);
}

}  // namespace

// Only these four buttons are bound here; every other command falls through to CDialog.
CImgStatisticBySizeDlg::CImgStatisticBySizeDlg() : CDialog(kStatisticTemplate) {
    MapCommand(IDC_TOOL_BROWSE_SOURCE, BN_CLICKED, [this] { OnBrowseSource(); });
    MapCommand(IDC_STAT_BROWSE_RESULT, BN_CLICKED, [this] { OnBrowseResult(); });
    MapCommand(IDC_STAT_ALLOW_MARGIN, BN_CLICKED, [this] { OnAllowMargin(); });
    MapCommand(IDC_TOOL_START, BN_CLICKED, [this] { OnStart(); });
}

// The worker's lambda captures this, so it must be joined before the object goes away.
CImgStatisticBySizeDlg::~CImgStatisticBySizeDlg() { StopWorker(); }

// stop_ is set before the join so the worker leaves at its next check; the join still waits for
// the file in hand, or for a whole export that had already begun.
void CImgStatisticBySizeDlg::StopWorker() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    busy_ = false;
}

// The format, paper, subfolder and export boxes get fixed defaults at each opening, not the stored
// paperA2..paperA4; the margin text is always "3", while the folders and the margin checkbox come
// from the kept members.
bool CImgStatisticBySizeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogInfoView), true);
    for (int id : {int{IDC_TOOL_INCLUDE_SUBFOLDERS}, int{IDC_STAT_TIFF}, int{IDC_STAT_JPEG}, int{IDC_STAT_A3}, int{IDC_STAT_A4}})
        CheckDlgButton(id, BST_CHECKED);
    CheckDlgButton(IDC_STAT_A2, BST_UNCHECKED);
    CheckDlgButton(IDC_STAT_CSV, BST_CHECKED);
    CheckDlgButton(IDC_STAT_XLS, BST_UNCHECKED);
    CheckDlgButton(IDC_STAT_ALLOW_MARGIN, allowMargin ? BST_CHECKED : BST_UNCHECKED);
    // The margin edit is enabled only together with its checkbox, matching OnAllowMargin.
    if (CWnd* edit = GetDlgItem(IDC_STAT_MARGIN)) edit->EnableWindow(allowMargin != 0);
    SetDlgItemText(IDC_STAT_MARGIN, L"3");
    SetDlgItemText(IDC_TOOL_SOURCE_FOLDER, sourceFolder);
    SetDlgItemText(IDC_TOOL_OUTPUT_FOLDER, resultFolder);
    // A job still running from before keeps start disabled.
    if (CWnd* start = GetDlgItem(IDC_TOOL_START)) start->EnableWindow(!busy_);
    return true;
}

void CImgStatisticBySizeDlg::OnBrowseSource() {
    std::wstring folder = sourceFolder;
    // The browse starts from the current folder; on cancel nothing changes.
    if (BrowseForFolder(L"请选择目录", folder)) {
        sourceFolder = folder;
        SetDlgItemText(IDC_TOOL_SOURCE_FOLDER, folder);
    }
}

void CImgStatisticBySizeDlg::OnBrowseResult() {
    // A cancelled choice keeps the folder shown, which is the folder used.
    std::wstring folder = resultFolder;
    if (BrowseForFolder(L"请选择要保存的目录", folder)) {
        resultFolder = folder;
        SetDlgItemText(IDC_TOOL_OUTPUT_FOLDER, folder);
    }
}

// OnStart reads the margin edit only when this box is checked.
void CImgStatisticBySizeDlg::OnAllowMargin() {
    const bool on = IsDlgButtonChecked(IDC_STAT_ALLOW_MARGIN) == BST_CHECKED;
    if (CWnd* edit = GetDlgItem(IDC_STAT_MARGIN)) edit->EnableWindow(on);
}

void CImgStatisticBySizeDlg::OnStart() {
    // A click while busy is ignored. A worker that has posted its end message but not yet been
    // joined is still joinable, and assigning a new std::thread to a joinable one would call
    // std::terminate.
    if (busy_) return;
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard lock(mutex_);
        // Cleared before the checks, so a refused start leaves Results() empty.
        results_.clear();
    }
    // Taken before listing, so the final seconds include the tree walk.
    startTick_ = GetTickCount();

    // The read-only edits show the folders chosen by browsing, so these are the folders used.
    const std::wstring source = GetDlgItemText(IDC_TOOL_SOURCE_FOLDER);
    if (source.empty()) {
        AfxMessageBox(L"请选择要处理的图片所在文件夹.");
        return;
    }
    const std::wstring folder = GetDlgItemText(IDC_TOOL_OUTPUT_FOLDER);
    if (folder.empty()) {
        AfxMessageBox(L"请选择结果要保存到的文件夹.");
        return;
    }
    const bool tiff = IsDlgButtonChecked(IDC_STAT_TIFF) == BST_CHECKED;
    const bool jpeg = IsDlgButtonChecked(IDC_STAT_JPEG) == BST_CHECKED;
    if (!tiff && !jpeg) {
        AfxMessageBox(L"请选择要处理的图片格式.");
        return;
    }
    paperA2 = IsDlgButtonChecked(IDC_STAT_A2) == BST_CHECKED;
    paperA3 = IsDlgButtonChecked(IDC_STAT_A3) == BST_CHECKED;
    paperA4 = IsDlgButtonChecked(IDC_STAT_A4) == BST_CHECKED;
    if (!paperA2 && !paperA3 && !paperA4) {
        AfxMessageBox(L"请选择要处理的纸张类型.");
        return;
    }
    // Extensions without the dot, both spellings per format.
    std::vector<std::wstring> extensions;
    if (tiff) extensions.insert(extensions.end(), {L"tiff", L"tif"});
    if (jpeg) extensions.insert(extensions.end(), {L"jpg", L"jpeg"});
    allowMargin = IsDlgButtonChecked(IDC_STAT_ALLOW_MARGIN) == BST_CHECKED;
    if (allowMargin) {
        // On a refused value marginPercent keeps its previous value and nothing starts.
        const double percent = GetDlgItemFloat(IDC_STAT_MARGIN);
        if (!IsValidMarginPercent(percent)) {
            AfxMessageBox(L"请填入合法的百分比,[0,50].");
            return;
        }
        marginPercent = static_cast<float>(percent);
    }

    CFileTree tree;
    // Any failure of the listing or a missing root ends the start silently, with busy_ still
    // false.
    if (!tree.Build(extensions, CFileTree::kFlatWalk | CFileTree::kKeepRootPath, 0, source)) return;
    FileTreeNode* root = tree.FlatRoot();
    if (!root) return;
    // The root node takes the last component of the source path as its name.
    GetLastPathComponent(source.c_str(), root->name);
    Job job;
    const bool includeSubfolders = IsDlgButtonChecked(IDC_TOOL_INCLUDE_SUBFOLDERS) == BST_CHECKED;
    // With subfolders every listed file is a candidate; otherwise only the root's direct children.
    const std::vector<FileTreeNode*>& candidates = includeSubfolders ? tree.FileList() : root->children;
    // The program's own result folders hold no pages of the archive.
    CResultsFolders results;
    for (const FileTreeNode* node : candidates)
        if (!node->IsFolder() && !(node->parent && results.Holds(node->parent)))
            job.files.emplace_back(node->fullPath, node->name);
    // total_ is written before the worker exists and is read only on the dialog's thread. With no
    // files the start ends silently.
    total_ = static_cast<int>(job.files.size());
    if (total_ == 0) return;

    // The BYTE members become bools for the worker's own copy.
    job.papers = PaperChoice{paperA2 != 0, paperA3 != 0, paperA4 != 0};
    job.limits = PageSizeLimitsFor(allowMargin != 0, marginPercent);
    job.csv = IsDlgButtonChecked(IDC_STAT_CSV) == BST_CHECKED;
    job.folder = folder;
    // The handle every post from the worker goes to.
    job.window = GetSafeHwnd();
    busy_ = true;
    // Reset so that an earlier StopWorker does not end the new job at once.
    stop_ = false;
    if (CWnd* start = GetDlgItem(IDC_TOOL_START)) start->EnableWindow(false);
    ShowProgress(0);
    // The job is moved into the thread; apart from this, only stop_ and the mutex-guarded fields
    // are shared.
    worker_ = std::thread([this, job = std::move(job)]() mutable { StatisticThreadProc(std::move(job)); });
}

// Runs on the worker. When stop_ is set it returns the matches found so far without the final
// progress post.
std::vector<PageSizeRecord> CImgStatisticBySizeDlg::ClassifyAll(const Job& job) {
    std::vector<PageSizeRecord> found;
    const int total = static_cast<int>(job.files.size());
    for (int i = 0; i < total; ++i) {
        if (stop_) return found;
        PageSizeRecord record;
        // A file that fails classification still counts as handled but adds no record.
        if (ClassifyFile(job.files[static_cast<std::size_t>(i)].first, job.papers, job.limits, record)) {
            record.name = job.files[static_cast<std::size_t>(i)].second;
            found.push_back(std::move(record));
        }
        const int handled = i + 1;
        // The last file is left to the post after the loop: with 1000 files, 500 is posted here
        // and 1000 only once, below.
        if (handled % kProgressStep == 0 && handled != total) ::PostMessage(job.window, WM_PROGRESS, handled, 0);
    }
    ::PostMessage(job.window, WM_PROGRESS, total, 0);
    return found;
}

// A stopped job leaves here: no export, no results stored, no end message.
void CImgStatisticBySizeDlg::StatisticThreadProc(Job job) {
    std::vector<PageSizeRecord> found = ClassifyAll(job);
    if (stop_) return;
    {
        std::lock_guard lock(mutex_);
        results_ = found;
    }
    // The local time goes into the export file's name through StatisticsFileName.
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::wstring written;
    // The export runs outside the lock, so Results() is not blocked while the file is written.
    std::wstring message = job.csv ? ExportCsv(job.folder, found, now, &written)
                                   : ExportXls(job.folder, found, now, &written);
    {
        std::lock_guard lock(mutex_);
        exportMessage_ = std::move(message);
        lastExport_ = written;
    }
    ::PostMessage(job.window, WM_TOOL_JOB_ENDED, 0, 0);
}

LRESULT CImgStatisticBySizeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PROGRESS) {
        // wParam carries the count of files handled.
        ShowProgress(static_cast<int>(wParam));
        return 0;
    }
    if (message == WM_TOOL_JOB_ENDED) {
        OnJobEnded();
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CImgStatisticBySizeDlg::ShowProgress(int done) {
    std::wstring text;
    // The count reaching total_ selects the finish line: 1200 files after 65000 ms read 65
    // seconds. Unsigned tick subtraction stays right across a wrap. The final WM_PROGRESS comes
    // before the export, so this line can show while the file is still being written.
    if (done < total_) {
        text = ProcessingText(done, total_);
    } else {
        text = FormatW(L"**********处理完成,总共处理了%d张.用了%d秒******", done,
                       static_cast<int>((GetTickCount() - startTick_) / 1000u));
    }
    SetDlgItemText(IDC_TOOL_PROGRESS, text);
    // Repaints the line at once instead of waiting for the next paint.
    if (CWnd* line = GetDlgItem(IDC_TOOL_PROGRESS)) line->UpdateWindow();
}

void CImgStatisticBySizeDlg::OnJobEnded() {
    // The worker has posted its last message and is returning, so this join is short.
    if (worker_.joinable()) worker_.join();
    busy_ = false;
    if (CWnd* start = GetDlgItem(IDC_TOOL_START)) start->EnableWindow(true);
    std::wstring message;
    {
        std::lock_guard lock(mutex_);
        // The swap empties exportMessage_, so each message is shown once.
        message.swap(exportMessage_);
    }
    if (!message.empty()) MessageBox(message, kDefaultCaption, MB_OK);
}

// OnOK comes here too. When not busy the dialog closes at once; Cancel in the question keeps it
// open and the job running.
void CImgStatisticBySizeDlg::OnCancel() {
    if (busy_) {
        if (MessageBox(L"正在处理，确定要关闭吗？", kDefaultCaption, MB_OKCANCEL) != IDOK) return;
        StopWorker();
    }
    CDialog::OnCancel();
}

// A copy taken under the lock, safe to read while the worker runs.
std::vector<PageSizeRecord> CImgStatisticBySizeDlg::Results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

std::wstring CImgStatisticBySizeDlg::LastExport() const {
    std::lock_guard lock(mutex_);
    return lastExport_;
}

// ---- Classification and export (the worker) ----------------------------------

bool CImgStatisticBySizeDlg::ClassifyFile(const std::wstring& path, const PaperChoice& papers,
                                          const PageSizeLimits& limits, PageSizeRecord& record) {
    if (!files::Exists(path)) return false;
    // The type column follows the name, while LoadHeader reads whatever format the content is.
    const bool tiff = EndsWithNoCase(path, L"tif") || EndsWithNoCase(path, L"tiff");
    record.type = tiff ? L"TIFF" : L"JPG";
    // The headers of what the file is, whatever its name: no pixel is
    // decoded, so a page of any size is classed without its memory.
    CRaster image;
    if (!image.LoadHeader(path)) return false;
    record.width = static_cast<std::int32_t>(image.GetWidth());
    record.height = static_cast<std::int32_t>(image.GetHeight());
    record.xDpi = image.GetDpiX();
    record.yDpi = image.GetDpiY();
    // A non-positive size is rejected before ClassifyPageSize sees it.
    if (record.width <= 0 || record.height <= 0) return false;
    record.paperCode = ClassifyPageSize(record.width, record.height, papers, limits);
    // A paper code of 0 means no chosen paper matched, and the page is left out.
    return record.paperCode != 0;
}

std::wstring CImgStatisticBySizeDlg::ExportCsv(const std::wstring& folder, const std::vector<PageSizeRecord>& records,
                                              const SYSTEMTIME& time, std::wstring* written) {
    // Cleared first, so every early return leaves written empty.
    if (written) written->clear();
    if (records.empty()) return L"没有符合条件的数据.";
    const std::wstring path = PathJoin(folder, StatisticsFileName(time, L".csv"));
    const std::string bytes = StatisticsCsvBytes(records);
    // The bytes are written to the path in a single WriteAllAtomic call.
    if (!files::WriteAllAtomic(path, bytes.data(), bytes.size())) return L"文件打开失败.";
    if (written) *written = path;
    return FormatW(L"导出CSV文件 %s 成功.", path.c_str());
}

std::wstring CImgStatisticBySizeDlg::ExportXls(const std::wstring& folder, const std::vector<PageSizeRecord>& records,
                                              const SYSTEMTIME& time, std::wstring* written) {
    if (written) written->clear();
    if (records.empty()) return L"没有符合条件的文件.";
    const std::wstring path = PathJoin(folder, StatisticsFileName(time, L".xlsx"));
    CSheetFile sheet(path, L"Sheet1", false);
    bool ok = true;
    // A new sheet gets its column count from the header and a row count of 1 once the header is
    // added.
    if (!sheet.sheetExists) {
        sheet.totalColumns = static_cast<std::int16_t>(StatisticsHeader().size());
        ok = sheet.AddRow(StatisticsHeader(), 1);
        if (ok) sheet.totalRows = 1;
    } else {
        ok = sheet.AddRow(StatisticsHeader(), 1);
    }
    if (ok) {
        // Data rows start below the header: 3 records go to rows 2, 3 and 4.
        sheet.inTransaction = 1;
        std::int32_t row = 2;
        for (const auto& r : records) {
            if (!sheet.AddRow(StatisticsRow(r), row++)) {
                ok = false;
                break;
            }
        }
        // Saved only when every row was added.
        if (ok) ok = sheet.Save();
    }
    if (!ok) {
        // A header saved on its own is no export.
        files::Remove(path);
        return FormatW(L"导出Excel文件 %s 失败: %s", path.c_str(), sheet.lastError.c_str());
    }
    if (written) *written = path;
    return FormatW(L"导出Excel文件 %s 成功.", path.c_str());
}
