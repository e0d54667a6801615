/*
 * Builds and reads page names from the ScanSetting prefix, counter width and suffix, and keeps the
 * run counters that plain, replace and insert scans draw from. InitScanFileNumber sets
 * g_nextScanNumber past the highest number among the image files lying directly in the target
 * folder, and NextScanFileName hands out names from it, skipping any that already exist. For an
 * insert, FindInsertPosition reads the selected file's number and the files from it upwards.
 * ShiftScanFilesUp then renames that run one number higher, and undoes its own renames through
 * PutBackScanFiles when one fails. The selection arrives only through the provider installed with
 * SetScanSelectionProvider, guarded by a mutex.
 */
#include "scan/core/ScanNaming.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "scan/core/ScanTexts.h"
#include "settings/PathHelpers.h"
#include "settings/RegistryStore.h"
#include "settings/ScanSetting.h"

// Holds 1 only until InitScanFileNumber overwrites it at the start of a run.
int g_nextScanNumber = 1;
int g_replaceNumber = -1;
// InitScanFileNumber sets this back to -1 for every run.
int g_insertNumber = -1;

namespace {

std::mutex g_providerLock;
std::function<std::wstring()> g_selectionProvider;

// An empty or all-white-space text gives an empty string.
std::wstring Trim(const std::wstring& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && std::iswspace(text[a])) ++a;
    while (b > a && std::iswspace(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// atoi on wide text: leading white space, a sign, digits up to the first
// other character; 0 without digits.
int ToNumber(const std::wstring& text) {
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    // Only one sign is read, so "--5" gives 0.
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long v = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        v = v * 10 + (text[i] - L'0');
        // Clamping at every digit keeps v from overflowing on long digit runs, and "-99999999999"
        // gives -2147483647.
        if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    }
    return static_cast<int>(negative ? -v : v);
}

// PathExtension's result is compared bare (no dot) and lower-cased, so "A.JPG" counts, while other
// kinds such as bmp never take part in the numbering.
bool IsImageName(const std::wstring& name) {
    const std::wstring ext = AsciiLower(PathExtension(name));
    return ext == L"jpg" || ext == L"tif" || ext == L"tiff" || ext == L"png";
}

// The image files lying directly in `folder`.
std::vector<std::wstring> DirectImageFiles(const std::wstring& folder) {
    std::vector<files::DirEntry> entries;
    std::vector<std::wstring> names;
    // A folder that cannot be listed yields no names, which the callers treat as no numbered
    // files.
    if (!files::ListDirectory(folder, entries)) return names;
    for (const files::DirEntry& e : entries)
        if (!e.isDirectory && IsImageName(e.name)) names.push_back(e.name);
    return names;
}

// True when both paths name the same folder.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
    // An empty path never matches. Canonical forms are compared so that two spellings of one
    // folder agree.
    return !a.empty() && !b.empty() && files::CanonicalPath(a) == files::CanonicalPath(b);
}

// The number between prefix and suffix of the selected file, or -1. The
// file must lie directly in the target folder; a processed file stands for
// its scanned counterpart. `selectedPath` receives that file's path.
int SelectedNumber(std::wstring* selectedPath = nullptr) {
    std::wstring path = ScanSelectedPath();
    if (path.empty()) return -1;
    const std::wstring target = ScanTargetFolder();
    // A selection outside the target folder can still count when ProcessedPathToScanPath maps it
    // back into that folder.
    if (!SameFolder(PathFolder(path), target)) {
        const std::wstring scanned = ProcessedPathToScanPath(path);
        if (scanned.empty() || !SameFolder(PathFolder(scanned), target)) return -1;
        // The path is rebuilt on the target folder's spelling, so the later IsRegularFile check
        // looks where the numbered files lie.
        path = PathJoin(target, PathFileName(scanned));
    } else {
        path = PathJoin(target, PathFileName(path));
    }
    if (selectedPath) *selectedPath = path;
    std::wstring name = PathFileName(path);
    const std::size_t dot = name.rfind(L'.');
    // Only the last extension goes: "P0012.a.jpg" leaves "P0012.a", which then fails the digit
    // check.
    if (dot != std::wstring::npos) name.resize(dot);
    const std::wstring prefix = ScanSetting::prefix.get();
    const std::wstring suffix = ScanSetting::suffix.get();
    if (!prefix.empty() && name.compare(0, prefix.size(), prefix) != 0) return -1;
    std::size_t end = name.size();
    if (!suffix.empty()) {
        // With prefix "P" and suffix "_a", "P0012_a" finds the suffix at 5, ends exactly at 7, and
        // yields digits "0012", which is 12.
        const std::size_t at = name.find(suffix, prefix.size());
        if (at == std::wstring::npos || at + suffix.size() != name.size()) return -1;
        end = at;
    }
    // Nothing between prefix and suffix means no number.
    if (end <= prefix.size()) return -1;
    // Digits only: a name such as "notes" carries no number (not 0).
    const std::wstring digits = name.substr(prefix.size(), end - prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) return -1;
    return ToNumber(digits);
}

bool HasSeparator(const std::wstring& text) { return text.find_first_of(L"/\\") != std::wstring::npos; }

}  // namespace

void SetScanSelectionProvider(std::function<std::wstring()> provider) {
    std::lock_guard guard(g_providerLock);
    g_selectionProvider = std::move(provider);
}

std::wstring ScanSelectedPath() {
    std::function<std::wstring()> provider;
    {
        std::lock_guard guard(g_providerLock);
        // The provider is copied under the lock and called after it is released, so a provider
        // that calls SetScanSelectionProvider cannot deadlock on the non-recursive mutex.
        provider = g_selectionProvider;
    }
    return provider ? provider() : std::wstring();
}

std::wstring ScanSubFolder() {
    std::wstring sub = Trim(ScanSetting::subFolder.get());
    // Backslashes become slashes, so ScanNameRefusal only has to split on "/".
    std::replace(sub.begin(), sub.end(), L'\\', L'/');
    return sub;
}

std::wstring ScanTargetFolder() {
    const std::wstring sub = ScanSubFolder();
    const std::wstring folder = ScanSetting::scanFolder.get();
    return sub.empty() ? folder : PathJoin(folder, sub);
}

std::wstring ScanCounterText(int number) {
    char text[64];
    int width = ScanSetting::codeLength.load();
    // The clamp keeps the widest output (32 digits and a sign) inside the 64-byte buffer. Width 4
    // turns 7 into "0007", while 12345 stays "12345" with more digits than the width.
    width = std::clamp(width, 0, 32);
    std::snprintf(text, sizeof text, "%0*d", width, number);
    return FromUtf8(text);
}

std::wstring ScanFileNameFor(int number, const std::wstring& extension) {
    return PathJoin(ScanTargetFolder(),
                    ScanSetting::prefix.get() + ScanCounterText(number) + ScanSetting::suffix.get() + extension);
}

const wchar_t* ScanTransferExtension(TW_UINT16 format) { return format == TWFF_JFIF ? L".jpg" : L".tif"; }
const wchar_t* ScanSettingExtension() { return ScanSetting::fileFormat.load() == 1 ? L".tif" : L".jpg"; }

int ParseScanFileNumber(const std::wstring& fileName) {
    std::wstring name = fileName;
    const std::size_t dot = name.rfind(L'.');
    name = dot == std::wstring::npos ? std::wstring() : name.substr(0, dot);
    const std::wstring prefix = ScanSetting::prefix.get();
    const std::wstring suffix = ScanSetting::suffix.get();
    const int code = ScanSetting::codeLength.load();
    // The counter field must be exactly codeLength characters long. With prefix "P", width 4 and
    // no suffix, "P0012.jpg" gives 12 and "P012.jpg" gives -1. A name with no dot leaves an empty
    // base.
    if (code < 0 || name.size() != prefix.size() + static_cast<std::size_t>(code) + suffix.size()) return -1;
    if (!prefix.empty() && name.compare(0, prefix.size(), prefix) != 0) return -1;
    if (!suffix.empty() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return -1;
    return ToNumber(name.substr(prefix.size(), static_cast<std::size_t>(code)));
}

std::wstring ScanNameRefusal() {
    const std::wstring sub = ScanSubFolder();
    if (!sub.empty() && sub.front() == L'/')
        return L"文件夹名不能是绝对路径, 请输入扫描目录下的子目录名.";
    // The test runs to <= size, so the last component (and an empty sub-folder) is also checked.
    // "a/../b" is refused on its second component, while "..." or "a.." pass.
    for (std::size_t at = 0; at <= sub.size();) {
        std::size_t end = sub.find(L'/', at);
        if (end == std::wstring::npos) end = sub.size();
        if (sub.compare(at, end - at, L"..") == 0) return L"文件夹名不能包含 \"..\", 请输入扫描目录下的子目录名.";
        at = end + 1;
    }
    if (HasSeparator(ScanSetting::prefix.get())) return L"前缀不能包含 \"/\" 或 \"\\\".";
    if (HasSeparator(ScanSetting::suffix.get())) return L"后缀不能包含 \"/\" 或 \"\\\".";
    return {};
}

int ScanNameNumber(const std::wstring& fileName) {
    const std::size_t dot = fileName.rfind(L'.');
    if (dot != std::wstring::npos) {
        const std::wstring prefix = ScanSetting::prefix.get();
        const std::wstring suffix = ScanSetting::suffix.get();
        const std::wstring base = fileName.substr(0, dot);
        // This takes any count of digits. With prefix "P" and width 4, "P123456.jpg" gives 123456
        // here, where the length check of ParseScanFileNumber would refuse it.
        if (base.size() > prefix.size() + suffix.size() && base.compare(0, prefix.size(), prefix) == 0 &&
            base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::wstring digits = base.substr(prefix.size(), base.size() - prefix.size() - suffix.size());
            if (std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
                return ToNumber(digits);
        }
    }
    return ParseScanFileNumber(fileName);
}

bool NextScanFileName(char* buffer, TW_UINT16 format) {
    if (!buffer) return false;
    // Zeroing all 256 bytes leaves the copied name NUL-terminated, because at most 255 bytes are
    // copied.
    std::memset(buffer, 0, 256);
    if (!ScanNameRefusal().empty()) return false;
    if (!ScanSubFolder().empty()) CreateFolderPath(ScanTargetFolder());
    // A name already taken (by a folder, or by a file that appeared since the
    // run counted) is passed over: a page never replaces anything.
    std::wstring name = ScanFileNameFor(g_nextScanNumber, ScanTransferExtension(format));
    // The counter never passes INT_MAX. If the INT_MAX name is also taken, the check below fails
    // the call.
    while (files::Exists(name) && g_nextScanNumber < INT_MAX)
        name = ScanFileNameFor(++g_nextScanNumber, ScanTransferExtension(format));
    if (files::Exists(name)) return false;
    // At INT_MAX the counter stays put, so the next call offers the same name and fails once it
    // exists.
    if (g_nextScanNumber < INT_MAX) ++g_nextScanNumber;
    const std::string bytes = ToUtf8(name);
    // The number is already spent when the name turns out too long.
    if (bytes.size() > 255) return false;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return true;
}

int InitScanFileNumber() {
    g_insertNumber = -1;
    const std::wstring target = ScanTargetFolder();
    int highest = -1;
    // Every number taken counts, also one with more digits than the code
    // length (a counter that outgrew it), so the next page never lands on it.
    if (files::IsDirectory(target))
        for (const std::wstring& name : DirectImageFiles(target)) highest = std::max(highest, ScanNameNumber(name));
    if (highest == INT_MAX) highest = INT_MAX - 1;  // the name for INT_MAX is taken: the run names nothing
    // Files "P0003.jpg" and "P0010.tif" make the next number 11. With no numbered image file, the
    // run starts at startCode.
    g_nextScanNumber = highest >= 0 ? highest + 1 : ScanSetting::startCode.load();
    return g_nextScanNumber;
}

std::vector<ScanFileRecord> ScanFilesFrom(int start) {
    std::vector<ScanFileRecord> list;
    const std::wstring target = ScanTargetFolder();
    if (!files::IsDirectory(target)) return list;
    for (const std::wstring& name : DirectImageFiles(target)) {
        const int n = ScanNameNumber(name);
        // Records keep directory-listing order; ShiftScanFilesUp sorts its own copy.
        if (n >= 0 && n >= start) list.push_back({n, name, target});
    }
    return list;
}

int FindInsertPosition(std::vector<ScanFileRecord>& list, std::wstring& path) {
    // Both outputs are cleared first, so a -1 return leaves them empty.
    list.clear();
    path.clear();
    if (!files::IsDirectory(ScanTargetFolder())) return -1;
    std::wstring selectedPath;
    const int selected = SelectedNumber(&selectedPath);
    if (selected < 0) return -1;
    list = ScanFilesFrom(selected);
    if (files::IsRegularFile(selectedPath)) {
        path = selectedPath;
    } else {
        // When no file lies at the rebuilt path, the first listed file of the selected number
        // supplies it. If none has that number, path stays empty while the number is still
        // returned.
        for (const ScanFileRecord& r : list)
            if (r.number == selected) {
                path = PathJoin(r.folder, r.name);
                break;
            }
    }
    return selected;
}

bool ShiftScanFilesUp(std::vector<ScanFileRecord> list, int start, std::vector<ScanFileMove>* moved) {
    // Sorting by value leaves the caller's list untouched, and the stable sort keeps listing order
    // among files of one number.
    std::stable_sort(list.begin(), list.end(),
                     [](const ScanFileRecord& a, const ScanFileRecord& b) { return a.number < b.number; });
    // The run start, start + 1, ... (files of one number with different
    // extensions move together).
    std::map<int, std::vector<const ScanFileRecord*>> run;
    int expect = start;
    for (const ScanFileRecord& r : list) {
        // With start 5 and files 5.jpg, 5.tif, 6.jpg and 8.jpg, the run is {5, 6}. The file 8
        // stays, since 7 is free. A number below start ends the scan at once.
        if (r.number == expect - 1 && !run.empty()) {
            run[r.number].push_back(&r);
            continue;
        }
        if (r.number != expect) break;
        run[r.number].push_back(&r);
        ++expect;
    }
    // A file that cannot move (its new name taken meanwhile, by a folder or
    // a file of another kind or owner) stops the shift: going on would put
    // the lower pages beside it, one number holding files of two pages.
    std::vector<ScanFileMove> done;
    // Highest first, so each target number is vacated before the next lower file moves into it: 6
    // goes to 7 before 5 goes to 6.
    for (auto it = run.rbegin(); it != run.rend(); ++it)
        for (const ScanFileRecord* r : it->second) {
            const std::wstring from = PathJoin(r->folder, r->name);
            const std::wstring to =
                PathJoin(r->folder, ScanSetting::prefix.get() + ScanCounterText(r->number + 1) +
                                        ScanSetting::suffix.get() + L"." + PathExtension(r->name));
            if (files::RenameNoReplace(from, to)) {
                done.push_back({from, to});
                continue;
            }
            // errno is saved because the put-back renames may overwrite it, and restored so that
            // it still tells why the shift stopped.
            const int error = errno;
            PutBackScanFiles(done);
            // PutBackScanFiles has removed what it undid, so `done` now holds only the renames
            // that could not be put back.
            if (moved) *moved = done;
            errno = error;
            return false;
        }
    if (moved) *moved = done;
    return true;
}

bool PutBackScanFiles(std::vector<ScanFileMove>& moves) {
    while (!moves.empty()) {
        // Each rename is reversed without replacing; a failure leaves it and every earlier one in
        // `moves`.
        if (!files::RenameNoReplace(moves.back().to, moves.back().from)) return false;
        moves.pop_back();
    }
    return true;
}

int GetReplaceNumber() {
    if (!files::IsDirectory(ScanTargetFolder())) return -1;
    return SelectedNumber();
}

std::wstring ScanNameExample() {
    std::wstring folder = ScanSetting::processedFolder.get();
    const std::wstring sub = ScanSubFolder();
    if (!sub.empty()) folder = PathJoin(folder, sub);
    // This uses the processed folder and the chosen-format extension, not the scan folder or a
    // transfer format.
    return PathJoin(folder, ScanSetting::prefix.get() + ScanCounterText(ScanSetting::startCode.load()) +
                                ScanSetting::suffix.get() + ScanSettingExtension());
}

bool WriteSavePathRegistry() {
    // Returns what SetRegistryValue reports.
    return SetRegistryValue(L"SOFTWARE\\Archive Imaging Group\\Scan2 Sample", L"SavePath",
                            ScanSetting::scanFolder.get());
}
