/*
 * Builds the scan window's user-facing lines: the chain of enabled processing steps, the
 * processing status, the scan state of a mode, a failure reason with the source's condition code,
 * the outcome line of a scan, the refusal of a replace-scan, and the mapping between scanned and
 * processed paths. The outcome line joins a head (failure or stop), a note of the kept file and a
 * tail (insert and replace counts), shortening the kept file's path until a caller's test says the
 * line fits. Both path mappings rest on Below, which takes '/' as the separator.
 */
#include "scan/core/ScanTexts.h"

#include <cstdio>
#include <vector>

#include "platform/core/Paths.h"
#include "scan/core/ScanNaming.h"
#include "settings/PathHelpers.h"
#include "settings/ScanSetting.h"

namespace {
// The part of `path` below `folder` (without the separator), when `path`
// lies below it.
bool Below(const std::wstring& path, std::wstring folder, std::wstring& rest) {
    while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
    // Trailing slashes are trimmed first, so "a/b/" and "a/b" match alike. The path must be longer
    // than the folder plus its separator: the folder itself, or the folder with a slash, gives
    // false. Example: folder "a/b/", path "a/b/c" gives rest "c".
    if (folder.empty() || path.size() <= folder.size() + 1) return false;
    // The separator check keeps "a/bc" from counting as below "a/b".
    if (path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != L'/') return false;
    rest = path.substr(folder.size() + 1);
    return true;
}
}  // namespace

std::wstring ScanStepChainText() {
    std::wstring chain;
    for (const ScanStepFlags::Switch& s : ScanStepFlags::Switches()) {
        // Steps whose flag is 0 are skipped; the others are joined with " -> " in the order
        // Switches() lists them, and an empty chain shows the "none" text.
        if (s.flag->load() == 0) continue;
        if (!chain.empty()) chain += L" -> ";
        chain += s.chainText;
    }
    return L"处理:  " + (chain.empty() ? std::wstring(L"无") : chain);
}

std::wstring ScanProcessStatusText(int queued, int done, int failed, bool running) {
    // With nothing queued, the line says only whether a run is going; the counts appear once
    // something is queued.
    if (queued == 0) return running ? L"没有需要处理的图片" : L"未开始处理";
    wchar_t text[160];
    std::swprintf(text, 160,
                  running ? L"已扫描 %d 张，已处理 %d 张,失败 %d. 正在处理中." : L"已扫描 %d 张，已处理 %d 张,失败 %d. 已停止处理.",
                  queued, done, failed);
    return text;
}

std::wstring ScanStateText(int mode) {
    // The cases follow ScanMode: 1 append, 2 insert, 3 replace; SCAN_IDLE and any other value read
    // as not started.
    switch (mode) {
    case 1: return L"扫描进行中...";
    case 2: return L"插描进行中...";
    case 3: return L"替描进行中...";
    default: return L"扫描未开始";
    }
}

namespace {

// What a condition code of the source tells the user; "" when nothing
// useful.
const wchar_t* ConditionCodeText(TW_UINT16 code) {
    // Codes not listed give an empty text, so ScanFailureText appends nothing for them.
    switch (code) {
    case TWCC_LOWMEMORY: return L"内存不足";
    case TWCC_NODS: return L"找不到扫描仪";
    case TWCC_MAXCONNECTIONS: return L"扫描仪正被其他程序使用";
    case TWCC_OPERATIONERROR: return L"扫描仪操作出错";
    case TWCC_DENIED: return L"没有权限";
    case TWCC_FILEEXISTS: return L"文件已存在";
    case TWCC_FILENOTFOUND: return L"找不到文件";
    case TWCC_PAPERJAM: return L"卡纸";
    case TWCC_PAPERDOUBLEFEED: return L"重张进纸";
    case TWCC_FILEWRITEERROR: return L"写文件出错";
    case TWCC_CHECKDEVICEONLINE: return L"扫描仪未连接";
    case TWCC_DAMAGEDCORNER: return L"纸张缺角";
    case TWCC_DOCTOOLIGHT: return L"文档太亮";
    case TWCC_DOCTOODARK: return L"文档太暗";
    default: return L"";
    }
}

}  // namespace

std::wstring ScanFailureText(ScanFailure kind, TW_UINT16 conditionCode) {
    std::wstring text;
    switch (kind) {
    case ScanFailure::None: return {};
    case ScanFailure::NoScanner: text = L"没有可用的扫描仪"; break;
    case ScanFailure::SourceNotOpen: text = L"扫描仪没有打开(可能正被其他程序使用)"; break;
    case ScanFailure::AlreadyEnabled: text = L"扫描仪已在扫描中"; break;
    case ScanFailure::EnableFailed: text = L"扫描仪无法启动"; break;
    case ScanFailure::NotReady: text = L"扫描仪没有准备好"; break;
    case ScanFailure::NoTransferMechanism: text = L"无法取得扫描仪的传输方式"; break;
    case ScanFailure::UnknownMechanism: text = L"扫描仪的传输方式不受支持"; break;
    case ScanFailure::ImageInfoFailed: text = L"无法取得图像信息"; break;
    case ScanFailure::NameTooLong: text = L"文件名太长"; break;
    case ScanFailure::SetupFailed: text = L"扫描仪不接受传输设置"; break;
    case ScanFailure::TransferFailed: text = L"图像传输失败"; break;
    case ScanFailure::TransferCancelled: text = L"扫描仪取消了传输"; break;
    case ScanFailure::UnexpectedAnswer: text = L"扫描仪的应答无效"; break;
    case ScanFailure::EndFailed: text = L"无法结束图像传输"; break;
    case ScanFailure::PageNotSaved: text = L"图像无法保存"; break;
    case ScanFailure::PageRefused: text = L"扫描仪送来的图像无效"; break;
    }
    // Example: TransferFailed with TWCC_PAPERJAM gives the transfer text followed by the jam text
    // in parentheses; a code of 0 adds nothing.
    if (const std::wstring why = ConditionCodeText(conditionCode); !why.empty()) text += L" (" + why + L")";
    return text;
}

namespace {

// The paths a kept file may be named by in the state line, longest first:
// the whole path, then with the middle of its folders cut ("arch…/.scan-
// 1.jpg", down to "…/.scan-1.jpg"), then with the middle of its name cut
// too, its start and its extension kept ("…/.sc….jpg"). Each cut takes at
// least two characters for the one "…" it puts in.
std::vector<std::wstring> ShortenedPaths(const std::wstring& path) {
    static const std::wstring dots = L"\u2026";
    std::vector<std::wstring> forms{path};
    const std::size_t slash = path.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // Example: "ab/cd/x.jpg" has its slash at 5; keep runs down from 3 to 0 and gives
    // "ab/…/x.jpg", "ab…/x.jpg", "a…/x.jpg" and "…/x.jpg", each dropping at least two characters.
    if (slash != std::wstring::npos)
        for (std::size_t keep = slash; keep-- > 0;)
            if (keep + 2 <= slash) forms.push_back(path.substr(0, keep) + dots + L"/" + name);
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : dots + L"/";
    std::size_t dot = name.rfind(L'.');
    // With no dot, or only a leading one (a hidden name without extension), the whole name is the
    // stem and the extension stays empty.
    if (dot == std::wstring::npos || dot == 0) dot = name.size();
    const std::wstring extension = name.substr(dot);
    // Example: "abcd.jpg" gives "ab….jpg", "a….jpg" and "….jpg", each after "…/" when the path had
    // folders; a one-character stem gives no form.
    for (std::size_t keep = dot; keep-- > 0;)
        if (keep + 2 <= dot) forms.push_back(folder + name.substr(0, keep) + dots + extension);
    return forms;
}

}  // namespace

std::wstring ScanOutcomeText(const ScanOutcome& outcome, const std::function<bool(const std::wstring&)>& fits) {
    wchar_t text[200];
    std::wstring head;
    const std::wstring reason = ScanFailureText(outcome.failure, outcome.conditionCode);
    // The head depends on the outcome: a failure with no pages reads as failed, a failure after
    // pages as interrupted with the count, and a stop without a failure as stopped. Otherwise it
    // stays empty, and the line may hold only the kept file or the tail.
    if (!reason.empty() && outcome.pages == 0) {
        head = L"扫描失败: " + reason;
    } else if (!reason.empty()) {
        std::swprintf(text, 200, L"扫描中断: %ls, 已保存 %d 张", reason.c_str(), outcome.pages);
        head = text;
    } else if (outcome.stopped) {
        std::swprintf(text, 200, L"扫描已停止, 已保存 %d 张", outcome.pages);
        head = text;
    }
    std::wstring tail;
    // Parts are joined with "; ", with no separator before the first.
    const auto add = [](std::wstring& line, const std::wstring& part) { line += (line.empty() ? L"" : L"; ") + part; };
    if (outcome.appended > 0) {
        std::swprintf(text, 200, L"%d 张未能插入, 已追加在末尾", outcome.appended);
        add(tail, text);
    }
    if (outcome.notReplaced > 0) {
        std::swprintf(text, 200, L"%d 张未能替换, 已追加在末尾", outcome.notReplaced);
        add(tail, text);
    }
    const auto line = [&](const std::wstring* kept, const std::wstring& path) {
        std::wstring whole = head;
        if (kept) add(whole, *kept + path);
        if (!tail.empty()) add(whole, tail);
        return whole;
    };
    // With no kept file the line is the head and the tail alone, and fits is not asked.
    if (outcome.keptFile.empty()) return line(nullptr, {});
    // The window shows the scan folder: a file kept there (in the folder
    // pages go to) is named from it, so that the line holds it.
    std::wstring rest;
    // A kept file below the scan folder is named relative to it, with the in-folder wording; any
    // other is named by its full path.
    const bool below = Below(outcome.keptFile, ScanSetting::scanFolder.get(), rest);
    const std::wstring kept = below ? L"原文件保留在扫描目录: " : L"原文件保留在 ";
    const std::vector<std::wstring> forms = ShortenedPaths(below ? rest : outcome.keptFile);
    // Forms are tried longest first, and the first one fits accepts wins. With no fits the whole
    // path is used, and when none fits the shortest form is used.
    for (const std::wstring& path : forms)
        if (!fits || fits(line(&kept, path))) return line(&kept, path);
    return line(&kept, forms.back());
}

std::wstring ScanReplaceRefusal() {
    std::vector<ScanFileRecord> list;
    std::wstring selected;
    // A negative number or an empty selection from FindInsertPosition means nothing to replace is
    // selected, so the refusal asks for a selection in the subfolder, or in the scan folder when
    // there is none.
    const int number = FindInsertPosition(list, selected);
    const std::wstring sub = ScanSubFolder();
    if (number < 0 || selected.empty())
        return L"没有选中要替换的文件, 未扫描. 请在右侧的目录树中选中" +
               (sub.empty() ? std::wstring(L"扫描目录") : L"文件夹 \"" + sub + L"\" ") +
               L"中要替换的第一个文件, 再点击“替扫”.";
    const std::wstring takes = PathFileName(ScanFileNameFor(number, ScanSettingExtension()));
    // The scan naming gives the selected number a name with the current format's extension; when
    // that differs from the selected name, the format differs and the scan is refused. An empty
    // return lets the scan go on.
    if (takes != PathFileName(selected))
        return L"选中的文件 " + PathFileName(selected) + L" 与所选格式 (" +
               (ScanSetting::fileFormat.load() == 1 ? std::wstring(L"Tif") : std::wstring(L"Jpg")) +
               L") 不同, 替扫不能替换它, 未扫描. 请选择与它相同的格式, 再点击“替扫”.";
    return {};
}

std::wstring ScanPathToProcessedPath(const std::wstring& path) {
    const std::wstring scanFolder = ScanSetting::scanFolder.get();
    std::wstring rest;
    if (!Below(path, scanFolder, rest)) return {};
    // The part below the scan folder is placed under the processed folder, inside a folder named
    // by FolderName of the scan folder. A path outside the scan folder gives an empty string.
    return PathJoin(ScanSetting::processedFolder.get(), FolderName(scanFolder), rest);
}

std::wstring ProcessedPathToScanPath(const std::wstring& path) {
    std::wstring rest;
    if (!Below(path, ScanSetting::processedFolder.get(), rest)) return {};
    const std::size_t slash = rest.find(L'/');
    // The inverse drops the first folder below the processed folder and joins the rest under the
    // scan folder; with nothing after that folder it gives an empty string.
    if (slash == std::wstring::npos || slash + 1 >= rest.size()) return {};
    return PathJoin(ScanSetting::scanFolder.get(), rest.substr(slash + 1));
}
