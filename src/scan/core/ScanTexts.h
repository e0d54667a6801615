// Texts and path mappings of the scan window that need no window: the step
// chain, the processing status, the scan state, and the mapping between a
// scanned file and the file the scan-and-process run wrote for it.
#pragma once

#include <functional>
#include <string>

#include "scan/core/ScanRoad.h"

// "处理:  " + the chain texts of the switches that are on, joined by " -> ",
// or "无" when none is on.
std::wstring ScanStepChainText();
// The processing status line: n queued, d done, f failed, whether a
// scan-and-process run is going.
std::wstring ScanProcessStatusText(int queued, int done, int failed, bool running);
// The scan state text of g_scanMode 0..3.
std::wstring ScanStateText(int mode);
// What a scan came to, for the scan state line once it is over: why it
// failed ("扫描失败: 扫描仪没有准备好", with the source's condition code in
// brackets where it tells more, "扫描中断: ..., 已保存 3 张" after pages
// were written), that the user stopped it ("扫描已停止, 已保存 5 张"), then,
// each after "; ", where the file a source wrote that was not taken is
// kept ("原文件保留在扫描目录: <path below the scan folder>", or
// "原文件保留在 <path>" for one elsewhere) and how many pages of an insert-scan were
// appended instead ("2 张未能插入, 已追加在末尾"), and of a replace-scan
// ("2 张未能替换, 已追加在末尾"); empty for a run that ended as it should.
// With `fits`, for a line that shows only what `fits` accepts: the path of
// the kept file is shortened until the line fits, the middle of its folders
// first ("原文件保留在扫描目录: archive_b…/.scan-1.jpg", down to
// "…/.scan-1.jpg"), then the middle of its name, its start and extension
// kept; the shortest form when none fits.
std::wstring ScanOutcomeText(const ScanOutcome& outcome,
                             const std::function<bool(const std::wstring&)>& fits = {});
// Why a replace-scan cannot start with the selection of the scan window's
// tree (a message for the user), or empty when it can: it replaces the
// selected file and the ones after it, so it needs a numbered file of the
// folder pages go to selected, of the format chosen (a page of another
// format would be a file beside it, not in its place).
std::wstring ScanReplaceRefusal();
// The reason a failure gives; "" for none.
std::wstring ScanFailureText(ScanFailure kind, TW_UINT16 conditionCode = 0);

// The processed counterpart of a file below the scan folder: processed
// folder / the scan folder's last component / the path below the scan
// folder. Empty when the path does not lie below the scan folder.
std::wstring ScanPathToProcessedPath(const std::wstring& path);
// The scanned file of a processed file: scan folder / the path below the
// processed folder without its first component. Empty when the path does not
// lie below the processed folder with a component to drop.
std::wstring ProcessedPathToScanPath(const std::wstring& path);
