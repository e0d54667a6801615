/*
 * Turns the processing settings and the main window's folder choices into the configuration XML
 * and back, and finds, loads and saves the file. BuildConfigText and ApplyConfigDocument both walk
 * the process settings table group by group, so elements and attributes follow table order in both
 * directions. ApplyConfigDocument writes setting values straight into their fields and returns
 * everything else through LoadedConfig. ApplyConfigText and LoadConfigFile both parse the text
 * first and then call it. The folder override is shared state behind a mutex, and ConfigFilePath
 * reads it.
 */
#include "settings/ConfigFile.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "platform/core/Files.h"
#include "platform/core/Numbers.h"
#include "platform/core/Paths.h"
#include "settings/PathHelpers.h"
#include "settings/SettingsTable.h"
#include "settings/XmlDoc.h"

namespace {

using settings::Format;
using settings::Setting;
using settings::ValueType;

// Each byte becomes one wide character, which leaves the table's ASCII group and key names
// unchanged.
std::wstring Wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Chooses the text from the row's format. kDecimal and kNotInFile fall through to the integer
// forms below.
std::wstring FormatValue(const Setting& s) {
    const double v = s.Get();
    switch (s.format) {
        // Any nonzero value is written as "1", so a flag that holds 2 saves as "1".
        case Format::kFlag: return v != 0 ? L"1" : L"0";
        // The field holds a float, so 0.1f comes back as 0.100000001 and prints as "0.1".
        case Format::kOneDecimal: return FormatW(L"%.1f", v);
        case Format::kTwoDecimals: return FormatW(L"%.2f", v);
        case Format::kDecimal:
        case Format::kNotInFile: break;
    }
    // A colour is a COLORREF written as a signed decimal, as every "%d" value.
    if (s.type == ValueType::kColour) return FormatW(L"%d", static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    // A colour is cast to uint32 and then to int32 first, so 0xFFFFFFFF prints as "-1".
    // ReadValue's uint32 cast turns that text back into the same colour.
    return FormatW(L"%d", static_cast<std::int32_t>(v));
}

// The value an attribute's text gives, as the settings dialog would store
// it: inside the setting's limits, and one of its list's values for a list
// that shows any value as one of its items. A missing attribute reads as
// empty text, which gives 0.
double ReadValue(const Setting& s, const std::wstring& text) {
    // Parses by the row's type, then applies the flag rule and the dialog's limits. Text that is
    // not a number reads as 0.
    double v;
    if (s.type == ValueType::kFloat) {
        // "inf", "nan" and numbers beyond a float read as numbers, but no
        // setting means them.
        const double d = _wtof(text);
        // NaN fails the comparison and infinity exceeds FLT_MAX, so both become 0. Rounding
        // through float stores what the field can hold: "0.15" gives 0.150000006.
        v = std::fabs(d) <= FLT_MAX ? static_cast<float>(d) : 0.0f;
    } else if (s.type == ValueType::kColour) {
        // The signed text FormatValue wrote, for example "-1", goes back through uint32 to
        // 4294967295.
        v = static_cast<double>(static_cast<std::uint32_t>(_wtoi(text)));
    } else {
        // _wtoi stops at the first non-digit, so "12.7" gives 12 and empty text gives 0.
        v = _wtoi(text);
    }
    if (s.format == Format::kFlag) v = v != 0 ? 1 : 0;
    // Example: bright "300" with Slider(-50, 255) is clamped to 255. A row with listValue stores
    // its item's value instead.
    return s.AsDialogStores(v);
}

// Collects the results in a local LoadedConfig and assigns it to out only at the end, so a false
// return leaves out as it was. Setting values, though, are stored as they are read.
bool ApplyConfigDocument(CXmlDoc& doc, LoadedConfig& out) {
    if (!doc.FindElement(L"config")) return false;
    doc.IntoElement();
    LoadedConfig loaded;
    if (doc.FindElement(L"filedir")) {
        ConfigFolders f;
        // The file stores this choice inverted. A missing attribute reads as 0, which means save
        // to a new folder.
        f.saveToNewFolder = _wtoi(doc.GetAttribute(L"savetoprevdir")) == 0;
        f.includeSubfolders = _wtoi(doc.GetAttribute(L"includesubdir")) != 0;
        f.reprocessAll = _wtoi(doc.GetAttribute(L"allreprocess")) != 0;
        f.source = doc.GetAttribute(L"pathsrc");
        f.destination = doc.GetAttribute(L"pathdst");
        loaded.folders = std::move(f);
    }
    if (doc.FindElement(L"setting")) {
        loaded.settings = true;
        doc.IntoElement();
        const auto table = settings::ProcessSettingTable();
        for (std::string_view group : settings::GroupNames(table)) {
            // Skips the empty group, which holds the rows the file does not carry. A group not
            // found keeps its current values.
            if (group.empty() || !doc.FindElement(Wide(group))) continue;
            for (const Setting& s : settings::Group(table, group))
                if (s.format != Format::kNotInFile) s.Set(ReadValue(s, doc.GetAttribute(Wide(s.key))));
        }
        // Steps back to config's children so that "other" is searched among them.
        doc.OutOfElement();
    }
    // The thread count is taken as written, with no limit.
    if (doc.FindElement(L"other")) loaded.concurrent = _wtoi(doc.GetAttribute(L"concurrent"));
    out = std::move(loaded);
    return true;
}

}  // namespace

// Writes the elements in the order the layout fixes: filedir, setting and then other. Each
// AddElement adds a sibling at the current level.
std::wstring BuildConfigText(const ConfigFolders* folders, bool withSettings, int concurrent) {
    CXmlDoc doc;
    doc.SetDocument(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    doc.AddElement(L"config");
    doc.IntoElement();
    if (folders) {
        doc.AddElement(L"filedir");
        // The flag is inverted to match savetoprevdir, as ApplyConfigDocument reads it.
        doc.SetAttribute(L"savetoprevdir", folders->saveToNewFolder ? L"0" : L"1");
        doc.SetAttribute(L"includesubdir", folders->includeSubfolders ? L"1" : L"0");
        doc.SetAttribute(L"allreprocess", folders->reprocessAll ? L"1" : L"0");
        doc.SetAttribute(L"pathsrc", folders->source);
        doc.SetAttribute(L"pathdst", folders->destination);
    }
    if (withSettings) {
        doc.AddElement(L"setting");
        doc.IntoElement();
        const auto table = settings::ProcessSettingTable();
        for (std::string_view group : settings::GroupNames(table)) {
            if (group.empty()) continue;
            doc.AddElement(Wide(group));
            for (const Setting& s : settings::Group(table, group))
                if (s.format != Format::kNotInFile) doc.SetAttribute(Wide(s.key), FormatValue(s));
        }
        // Leaves setting so that "other" becomes its sibling under config.
        doc.OutOfElement();
    }
    doc.AddElement(L"other");
    doc.SetAttribute(L"concurrent", FormatW(L"%d", concurrent));
    // Closes config before the text is taken.
    doc.OutOfElement();
    return doc.GetDocument();
}

bool ApplyConfigText(const std::wstring& text, LoadedConfig& out) {
    CXmlDoc doc;
    // Text that does not parse returns false before any value is touched.
    if (!doc.SetDocument(text)) return false;
    return ApplyConfigDocument(doc, out);
}

namespace {

// The error a failed read noted (its <file_error n="..."/>), 0 when none.
int FileErrorOf(const std::wstring& notes) {
    // Wraps the notes in a single root element so that notes holding several elements, or none,
    // still parse. Any parse or search failure means no error, which is 0.
    CXmlDoc doc;
    if (!doc.SetDocument(L"<notes>" + notes + L"</notes>") || !doc.FindElement(L"notes") || !doc.IntoElement() ||
        !doc.FindElement(L"file_error"))
        return 0;
    return _wtoi(doc.GetAttribute(L"n"));
}

}  // namespace

bool LoadConfigFile(const std::wstring& path, LoadedConfig& out, std::wstring* why) {
    CXmlDoc doc;
    const bool read = doc.LoadFile(path);
    std::wstring problem;
    if (!read) {
        // An operating-system error number gives its own text. Otherwise the document's text tells
        // an empty file from a broken one.
        const int error = FileErrorOf(doc.GetResultNotes());
        problem = error != 0                  ? files::ReadErrorText(error)
                  : doc.GetDocument().empty() ? L"文件是空的"
                                              : L"文件不完整或格式不对";
    } else if (!ApplyConfigDocument(doc, out)) {
        // The XML parsed, but it has no config element.
        problem = L"文件中没有配置";
    }
    if (problem.empty()) return true;
    if (why) *why = std::move(problem);
    return false;
}

bool SaveConfigFile(const std::wstring& path, const std::wstring& text) {
    // An empty path is refused before any file is touched.
    if (path.empty()) return false;
    // What a save killed part way left beside the file goes first.
    files::RemoveStaleTemporaries(PathFolder(path));
    // Writes through a temporary file, so a failed write leaves the previous file unchanged.
    return CXmlDoc::SaveTextToFile(path, text);
}

namespace {
// Function-local statics are built on first use, so the mutex and the folder exist before any
// caller needs them, whatever order the program initialises in.
std::mutex& OverrideMutex() {
    static std::mutex m;
    return m;
}
std::wstring& FolderOverride() {
    static std::wstring folder;
    return folder;
}
}  // namespace

void SetConfigFolderOverride(const std::wstring& folder) {
    std::lock_guard lock(OverrideMutex());
    FolderOverride() = folder;
}

// Copies the override under the lock and builds the path after the lock is released.
std::wstring ConfigFilePath() {
    std::wstring folder;
    {
        std::lock_guard lock(OverrideMutex());
        folder = FolderOverride();
    }
    // An empty override falls back to the program's folder. If that is unknown as well, the result
    // is empty, because GetExeFolder leaves folder empty on failure.
    if (folder.empty() && !GetExeFolder(&folder)) return {};
    return PathJoin(folder, kConfigFileName);
}
