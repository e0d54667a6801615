// The settings tables against facts written out by hand from the settings'
// description (start and restore values, the dialogs' limits, the
// configuration file's groups, attribute order and number formats), in a
// notation of their own so that the code's table is not consulted to build
// them; and the operations that read the tables: lookup, restore defaults,
// clamping, typed storing.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "settings/DetectSetting.h"
#include "settings/ProcessSetting.h"
#include "settings/ScanSetting.h"
#include "settings/SettingsTable.h"

namespace {

using PS = ProcessSetting;
using settings::Format;
using settings::Limit;
using settings::Setting;
using settings::ValueType;

// One expected row: the setting's name ("group/key" or its own name), the
// member it must be stored in, its type, its start value, its limits as the
// dialogs apply them ("slider lo..hi", "list lo..hi", "clamped lo..hi",
// "clamped lo..", "refused lo..hi", "bits mask", "" for none) and how the
// configuration file writes it ("flag", "%d", "%.1f", "%.2f", or "" when the
// file does not carry it).
struct Expected {
    // Each Expected row is written in the test's own notation, so the code's table is never read
    // to build it. The name is either "group/key" or a bare key, and the test splits it at the
    // first slash to look the row up.
    const char* name;
    // The address of the stored value. It is compared as a plain pointer with the one the table
    // keeps, so a row that names the right key but writes to another member fails.
    const void* field;
    // One of "flag", "int", "float" or "colour". It is checked apart from the format, which is why
    // "cutwhite/on" can be an int written as a flag, and "rmblackborder/on" a flag written with
    // %d.
    const char* type;
    // Float start values are given as float literals. For example, 0.15f widens to the double
    // nearest that float, not to 0.15, and the table's start must equal it exactly.
    double start;
    // Parsed by ParseLimits. An empty text means no limit, and then the row's min and max are not
    // compared.
    const char* limits;
    // Rows that leave this out get "", which stands for a value the configuration file does not
    // carry.
    const char* format = "";
};

// Every processing setting: the configuration file's 18 groups and their
// attributes in the file's order, then the values the file does not carry.
std::vector<Expected> ProcessRows() {
    // The rows must appear in table order, because row i is compared with table entry i. The 101
    // grouped rows come first, then the 18 ungrouped ones.
    return {
        {"rmbkcolor/on", &PS::rmbkcolor.on, "flag", 1, "", "flag"},
        {"rmbkcolor/bright", &PS::rmbkcolor.bright, "int", 40, "slider -50..255", "%d"},
        {"rmbkcolor/contrast", &PS::rmbkcolor.contrast, "int", 50, "slider -50..255", "%d"},
        {"rmbkcolor/curve", &PS::rmbkcolor.curve, "int", 50, "slider 0..80", "%d"},
        {"rmbkcolor/allpic", &PS::rmbkcolor.allpic, "flag", 1, "", "flag"},
        {"rmbkcolor/colordelta", &PS::rmbkcolor.colordelta, "int", 25, "refused 1..100", "%d"},
        {"rmbkcolor/colorsatuation", &PS::rmbkcolor.colorsatuation, "float", 0.15f, "refused 0..1", "%.2f"},
        {"rmbkcolor/rmcolortype", &PS::rmbkcolor.rmcolortype, "int", 0, "list 0..3", "%d"},
        {"rmbkcolor/illstration", &PS::rmbkcolor.illstration, "int", 0, "list 0..2", "%d"},
        {"rmbkcolor/illstrationcontrast", &PS::rmbkcolor.illstrationcontrast, "int", 0, "slider -50..0", "%d"},
        {"rmbkcolor/illstrationbright", &PS::rmbkcolor.illstrationbright, "int", 0, "slider 0..100", "%d"},

        {"autocontrast/on", &PS::autocontrast.on, "int", 0, "", "%d"},
        {"autocontrast/high", &PS::autocontrast.high, "float", 0.1f, "clamped 0..100", "%.1f"},
        {"autocontrast/low", &PS::autocontrast.low, "float", 0.1f, "clamped 0..100", "%.1f"},

        {"rmblackboard/on", &PS::rmblackboard.on, "int", 0, "", "%d"},
        {"rmblackboard/ratioarea", &PS::rmblackboard.ratioarea, "int", 5, "clamped 1..20", "%d"},
        {"rmblackboard/whiteframewid", &PS::rmblackboard.whiteframewid, "int", 10, "clamped 1..100", "%d"},
        {"rmblackboard/includecolorpixel", &PS::rmblackboard.includecolorpixel, "flag", 0, "", "flag"},

        {"rmblackborder/on", &PS::rmblackborder.on, "flag", 0, "", "%d"},
        {"rmblackborder/ratioarea", &PS::rmblackborder.ratioarea, "float", 4.0f, "", "%.1f"},
        {"rmblackborder/threhold", &PS::rmblackborder.threhold, "int", 160, "clamped 0..254", "%d"},
        {"rmblackborder/type", &PS::rmblackborder.type, "int", 0, "list 0..1", "%d"},
        {"rmblackborder/region", &PS::rmblackborder.region, "int", 0, "list 0..1", "%d"},
        {"rmblackborder/left", &PS::rmblackborder.left, "int", 10, "clamped 0..100", "%d"},
        {"rmblackborder/top", &PS::rmblackborder.top, "int", 10, "clamped 0..100", "%d"},
        {"rmblackborder/right", &PS::rmblackborder.right, "int", 10, "clamped 0..100", "%d"},
        {"rmblackborder/bottom", &PS::rmblackborder.bottom, "int", 10, "clamped 0..100", "%d"},
        {"rmblackborder/ratio", &PS::rmblackborder.ratio, "int", 5, "clamped 0..100", "%d"},

        {"correct/on", &PS::correct.on, "flag", 1, "", "flag"},
        {"correct/method", &PS::correct.method, "int", 0, "list 0..2", "%d"},
        {"correct/angle", &PS::correct.angle, "int", 5, "list 5..30", "%d"},
        {"correct/fillcolor", &PS::correct.fillcolor, "int", 1, "", "%d"},
        {"correct/textdirecthor", &PS::correct.textdirecthor, "flag", 1, "", "flag"},
        {"correct/keepsize", &PS::correct.keepsize, "flag", 0, "", "flag"},

        {"center/on", &PS::center.on, "int", 0, "", "%d"},
        {"center/type", &PS::center.type, "int", 0, "bits 3", "%d"},
        {"center/checkscalehor", &PS::center.checkscalehor, "float", 2.0f, "clamped 0.1..50", "%.1f"},
        {"center/checkscalever", &PS::center.checkscalever, "float", 2.0f, "clamped 0.1..50", "%.1f"},
        {"center/allobj", &PS::center.allobj, "flag", 1, "", "flag"},

        {"cutwhite/on", &PS::cutwhite.on, "int", 0, "list 0..1", "flag"},
        {"cutwhite/checkscale", &PS::cutwhite.checkscale, "float", 2.0f, "clamped 0.1..80", "%.1f"},
        {"cutwhite/threholdtype", &PS::cutwhite.threholdtype, "int", 0, "list 0..1", "%d"},
        {"cutwhite/threhold", &PS::cutwhite.threhold, "int", 128, "clamped 0..255", "%d"},
        {"cutwhite/margin", &PS::cutwhite.margin, "int", 0, "list 0..1", "%d"},

        {"cutbybkcolor/on", &PS::cutbybkcolor.on, "int", 0, "list 0..1", "flag"},
        {"cutbybkcolor/red", &PS::cutbybkcolor.red, "int", 0, "list 0..1", "flag"},
        {"cutbybkcolor/yellow", &PS::cutbybkcolor.yellow, "int", 0, "list 0..1", "flag"},
        {"cutbybkcolor/green", &PS::cutbybkcolor.green, "int", 0, "list 0..1", "flag"},
        {"cutbybkcolor/cyan", &PS::cutbybkcolor.cyan, "int", 0, "list 0..1", "flag"},
        {"cutbybkcolor/blue", &PS::cutbybkcolor.blue, "int", 0, "list 0..1", "flag"},
        {"cutbybkcolor/purple", &PS::cutbybkcolor.purple, "int", 0, "list 0..1", "flag"},
        {"cutbybkcolor/black", &PS::cutbybkcolor.black, "int", 0, "list 0..1", "flag"},
        {"cutbybkcolor/white", &PS::cutbybkcolor.white, "int", 0, "list 0..1", "flag"},
        {"cutbybkcolor/margin", &PS::cutbybkcolor.margin, "float", 0.0f, "clamped 0..", "%.1f"},
        {"cutbybkcolor/contentratio", &PS::cutbybkcolor.contentratio, "float", 50.0f, "clamped 0.1..100", "%.1f"},
        {"cutbybkcolor/skipwhite", &PS::cutbybkcolor.skipwhite, "flag", 0, "", "flag"},
        {"cutbybkcolor/magrinunit", &PS::cutbybkcolor.magrinunit, "int", 0, "list 0..1", "%d"},

        {"bindhole/on", &PS::bindhole.on, "int", 0, "", "%d"},
        {"bindhole/left", &PS::bindhole.left, "int", 10, "clamped 0..100", "%d"},
        {"bindhole/right", &PS::bindhole.right, "int", 10, "clamped 0..100", "%d"},
        {"bindhole/top", &PS::bindhole.top, "int", 0, "clamped 0..100", "%d"},
        {"bindhole/bottom", &PS::bindhole.bottom, "int", 0, "clamped 0..100", "%d"},
        {"bindhole/areamin", &PS::bindhole.areamin, "int", 2, "clamped 0..1000", "%d"},
        {"bindhole/areamax", &PS::bindhole.areamax, "int", 100, "clamped 0..1000", "%d"},
        {"bindhole/radius", &PS::bindhole.radius, "int", 1, "clamped 0..10", "%d"},
        {"bindhole/ignore", &PS::bindhole.ignore, "int", 10, "clamped 0..100", "%d"},
        {"bindhole/backtype", &PS::bindhole.backtype, "int", 0, "", "%d"},
        {"bindhole/colordelta", &PS::bindhole.colordelta, "int", 25, "clamped 0..255", "%d"},

        {"rmstains/on", &PS::rmstains.on, "flag", 0, "", "%d"},
        {"rmstains/areamax", &PS::rmstains.areamax, "float", 4.0f, "clamped 0..", "%.1f"},
        {"rmstains/threhold", &PS::rmstains.threhold, "int", 160, "clamped 0..254", "%d"},

        {"rmredseal/on", &PS::rmredseal.on, "int", 0, "", "%d"},
        {"rmredseal/type", &PS::rmredseal.type, "int", 0, "list 0..1", "%d"},
        {"rmredseal/area", &PS::rmredseal.area, "int", 100, "clamped 0..", "%d"},
        {"rmredseal/erase", &PS::rmredseal.erase, "int", 20, "slider 0..60", "%d"},
        {"rmredseal/textstren", &PS::rmredseal.textstren, "int", 10, "slider 0..30", "%d"},

        {"strenredseal/on", &PS::strenredseal.on, "int", 0, "", "%d"},
        {"strenredseal/type", &PS::strenredseal.type, "int", 0, "list 0..1", "%d"},
        {"strenredseal/area", &PS::strenredseal.area, "int", 100, "clamped 0..", "%d"},
        {"strenredseal/strenvalue", &PS::strenredseal.strenvalue, "int", 30, "slider 1..99", "%d"},

        {"rmblankpage/on", &PS::rmblankpage.on, "int", 0, "", "%d"},
        {"rmblankpage/type", &PS::rmblankpage.type, "int", 2, "list 1..2", "%d"},
        {"rmblankpage/threhold", &PS::rmblankpage.threhold, "int", 128, "clamped 0..255", "%d"},
        {"rmblankpage/contentpercent", &PS::rmblankpage.contentpercent, "float", 1.0f, "clamped 0..100", "%.1f"},
        {"rmblankpage/textpercent", &PS::rmblankpage.textpercent, "float", 0.1f, "clamped 0..100", "%.1f"},

        {"modifycolor/on", &PS::modifycolor.on, "int", 0, "", "%d"},
        // red 254, green 249, blue 197
        {"modifycolor/bkcolor", &PS::modifycolor.bkcolor, "colour", 12974590, "", "%d"},
        {"modifycolor/ignorepic", &PS::modifycolor.ignorepic, "int", 1, "list 0..2", "%d"},

        {"rotatetextdirect/on", &PS::rotatetextdirect.on, "int", 0, "", "%d"},
        {"rotatetextdirect/percent", &PS::rotatetextdirect.percent, "int", 0, "clamped 0..100", "%d"},

        {"output/on", &PS::output.on, "int", 0, "list 0..1", "%d"},
        {"output/sizetype", &PS::output.sizetype, "int", 0, "", "%d"},
        {"output/widpixel", &PS::output.widpixel, "int", 2480, "clamped 1..32768", "%d"},
        {"output/heipixel", &PS::output.heipixel, "int", 3508, "clamped 1..32768", "%d"},
        {"output/fillcolor", &PS::output.fillcolor, "int", 1, "list 0..1", "%d"},
        {"output/maintainhw", &PS::output.maintainhw, "int", 1, "list 0..1", "%d"},

        {"dpi/on", &PS::dpi.on, "int", 0, "list 0..1", "%d"},
        {"dpi/dst", &PS::dpi.dst, "int", 300, "list 96..600", "%d"},

        {"filesave/jpgquality", &PS::filesave.jpgquality, "int", 85, "slider 0..100", "%d"},
        {"filesave/retaincolor", &PS::filesave.retaincolor, "flag", 1, "", "flag"},
        {"filesave/tiffcompress", &PS::filesave.tiffcompress, "int", 0, "list 0..2", "%d"},

        {"keeporigcolor", &PS::keeporigcolor, "flag", 1, ""},
        {"colorradius", &PS::colorradius, "float", 0.1f, "clamped 0..6"},
        {"strokewidth", &PS::strokewidth, "int", 5, "list 0..12"},
        {"tryothers", &PS::tryothers, "flag", 1, ""},
        {"twocolumns", &PS::twocolumns, "flag", 0, ""},
        {"marginleftpx", &PS::marginleftpx, "int", 25, "clamped 0.."},
        {"margintoppx", &PS::margintoppx, "int", 25, "clamped 0.."},
        {"marginrightpx", &PS::marginrightpx, "int", 25, "clamped 0.."},
        {"marginbottompx", &PS::marginbottompx, "int", 25, "clamped 0.."},
        {"marginleftmm", &PS::marginleftmm, "float", 3.0f, "clamped 0.."},
        {"margintopmm", &PS::margintopmm, "float", 3.0f, "clamped 0.."},
        {"marginrightmm", &PS::marginrightmm, "float", 3.0f, "clamped 0.."},
        {"marginbottommm", &PS::marginbottommm, "float", 3.0f, "clamped 0.."},
        {"holethresholdmin", &PS::holethresholdmin, "int", 0, "clamped 0..255"},
        {"holethresholdmax", &PS::holethresholdmax, "int", 128, "clamped 0..255"},
        {"holefillcolor", &PS::holefillcolor, "int", 0, "list 0..1"},
        {"compareimage", &PS::compareimage, "int", 0, "bits 7"},
        {"PlacementMode", &PS::PlacementMode, "int", 0, "list 0..3"},
    };
}

// Restore values where they differ from the start value; PlacementMode is
// not restored at all.
const std::map<std::string, double> kRestoreValues = {
    {"colorradius", 2.0f}, {"bindhole/top", 10}, {"bindhole/bottom", 10}};
// The only row whose keptOnRestore must be true. Every other row's flag must be false.
const char* const kNotRestored = "PlacementMode";

// Lists offering only some values of their range.
const std::map<std::string, std::vector<int>> kChoices = {
    {"correct/angle", {5, 15, 30}},
    {"dpi/dst", {96, 200, 300, 600}},
    {"strokewidth", {0, 5, 8, 12}},
    {"dpi", {72, 96, 100, 200, 300, 600, 1200, 2400}},
    {"bitDepth", {1, 8, 24}},
};

// Messages of the dialogs that refuse a value.
const std::map<std::string, std::wstring> kRefusals = {
    {"rmbkcolor/colordelta", L"色差范围为0到100."},
    {"rmbkcolor/colorsatuation", L"饱和度范围[0,1]."},
    {"minAngle", L"最大角度必须大于最小角度."},
};

// ScanSetting's rows. "g_useDriverUI" is taken by its own address rather than through SS, and
// kChoices narrows "dpi" and "bitDepth" to the values listed there.
std::vector<Expected> ScanRows() {
    using SS = ScanSetting;
    return {
        {"dpi", &SS::dpi, "int", 300, "list 72..2400"},
        {"duplex", &SS::duplex, "int", 0, "list 0..1"},
        {"bitDepth", &SS::bitDepth, "int", 24, "list 1..24"},
        {"pixelType", &SS::pixelType, "int", 2, "list 0..2"},
        {"fileFormat", &SS::fileFormat, "int", 0, "list 0..1"},
        // The compression list's item: two for Jpg, four for Tif.
        {"compression", &SS::compression, "int", 0, "list 0..3"},
        {"jpegQuality", &SS::jpegQuality, "int", 85, "slider 0..100"},
        {"g_useDriverUI", &g_useDriverUI, "int", 0, "list 0..1"},
        // An edit of one character.
        {"codeLength", &SS::codeLength, "int", 6, "list 0..9"},
        {"startCode", &SS::startCode, "int", 1, ""},
        {"disconnectOnClose", &SS::disconnectOnClose, "flag", 1, ""},
        {"stopProcessingOnClose", &SS::stopProcessingOnClose, "flag", 1, ""},
    };
}

// One switch for each file group except "dpi" and "filesave", 16 in all. Every switch starts off,
// with no limit and no file format.
std::vector<Expected> ScanStepRows() {
    using SF = ScanStepFlags;
    return {
        {"rmbkcolor", &SF::rmbkcolor, "flag", 0, ""},
        {"rmblackboard", &SF::rmblackboard, "flag", 0, ""},
        {"rmblackborder", &SF::rmblackborder, "flag", 0, ""},
        {"bindhole", &SF::bindhole, "flag", 0, ""},
        {"rmstains", &SF::rmstains, "flag", 0, ""},
        {"correct", &SF::correct, "flag", 0, ""},
        {"center", &SF::center, "flag", 0, ""},
        {"cutbybkcolor", &SF::cutbybkcolor, "flag", 0, ""},
        {"cutwhite", &SF::cutwhite, "flag", 0, ""},
        {"autocontrast", &SF::autocontrast, "flag", 0, ""},
        {"rmredseal", &SF::rmredseal, "flag", 0, ""},
        {"strenredseal", &SF::strenredseal, "flag", 0, ""},
        {"rmblankpage", &SF::rmblankpage, "flag", 0, ""},
        {"modifycolor", &SF::modifycolor, "flag", 0, ""},
        {"rotatetextdirect", &SF::rotatetextdirect, "flag", 0, ""},
        {"output", &SF::output, "flag", 0, ""},
    };
}

// The detection rows. "minAngle" is clamped to a range and also carries a refusal message in
// kRefusals.
std::vector<Expected> DetectRows() {
    using DS = DetectSetting;
    return {
        {"kind", &DS::kind, "int", 0, "list 0..2"},
        {"correct", &DS::correct, "flag", 0, ""},
        {"red", &DS::red, "int", 0, "list 0..1"},
        {"yellow", &DS::yellow, "int", 0, "list 0..1"},
        {"green", &DS::green, "int", 0, "list 0..1"},
        {"cyan", &DS::cyan, "int", 0, "list 0..1"},
        {"blue", &DS::blue, "int", 0, "list 0..1"},
        {"purple", &DS::purple, "int", 0, "list 0..1"},
        {"black", &DS::black, "int", 0, "list 0..1"},
        {"white", &DS::white, "int", 0, "list 0..1"},
        {"edgePixels", &DS::edgePixels, "int", 10, "clamped 1..1000"},
        {"maxAngle", &DS::maxAngle, "float", 5.0f, "clamped 0.05..30"},
        {"minAngle", &DS::minAngle, "float", 0.2f, "clamped 0.05..30"},
        {"marginPercent", &DS::marginPercent, "float", 5.0f, "clamped 0.1..30"},
    };
}

// The groups of the configuration file's `setting` element, in file order.
const std::vector<std::string> kFileGroups = {
    "rmbkcolor", "autocontrast", "rmblackboard", "rmblackborder", "correct",     "center",
    "cutwhite",  "cutbybkcolor", "bindhole",     "rmstains",      "rmredseal",   "strenredseal",
    "rmblankpage", "modifycolor", "rotatetextdirect", "output",   "dpi",         "filesave"};

// ---- Reading the notation ----

struct Limits {
    // The parsed form of a limits text. The defaults (no limit, unbounded both ways) are what an
    // empty text yields.
    Limit limit = Limit::kNone;
    double min = -std::numeric_limits<double>::infinity();
    // Stays +infinity for an open range such as "clamped 0..", which has no upper number.
    double max = std::numeric_limits<double>::infinity();
};

// Parses a whole decimal number from the text. If the text is not fully used up, the failure is
// recorded and whatever was parsed, 0 if nothing, is returned.
double Number(std::string_view text) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_EQ(r.ec, std::errc()) << text;
    // Checks that from_chars stopped at the end. Otherwise "10x" would pass as 10.
    EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
    return v;
}

// Turns a limits text into a Limits value. For example, "slider -50..255" splits at the space into
// "slider" and "-50..255", then at ".." into -50 and 255.
Limits ParseLimits(std::string_view text) {
    Limits l;
    // An empty text is the no-limit case.
    if (text.empty()) return l;
    const auto space = text.find(' ');
    const std::string_view word = text.substr(0, space), range = text.substr(space + 1);
    // "bits 3" has no range. It becomes a mask with min 0 and max 3, and a clamp is expected to
    // keep only those bits.
    if (word == "bits") {
        l.limit = Limit::kBits;
        l.min = 0;
        l.max = Number(range);
        return l;
    }
    // Sliders and lists both map to the control kind. The two words differ only in how the
    // description names them.
    static const std::map<std::string_view, Limit> kinds = {{"slider", Limit::kControl},
                                                            {"list", Limit::kControl},
                                                            {"clamped", Limit::kClamped},
                                                            {"refused", Limit::kRefused}};
    // An unknown word is reported here first. The at() that follows then throws std::out_of_range,
    // which fails the test.
    EXPECT_TRUE(kinds.count(word)) << text;
    l.limit = kinds.at(word);
    // In "0.." the two dots are the last characters. The check below then skips the upper bound
    // and max stays +infinity.
    const auto dots = range.find("..");
    l.min = Number(range.substr(0, dots));
    if (dots + 2 < range.size()) l.max = Number(range.substr(dots + 2));
    return l;
}

// A type word missing from the map makes at() throw, so a typo in a row fails the test.
ValueType ParseType(std::string_view text) {
    static const std::map<std::string_view, ValueType> types = {{"flag", ValueType::kFlag},
                                                                {"int", ValueType::kInt},
                                                                {"float", ValueType::kFloat},
                                                                {"colour", ValueType::kColour}};
    return types.at(text);
}

// The empty text maps to kNotInFile, which is why rows written without a format count as values
// the file does not carry.
Format ParseFormat(std::string_view text) {
    static const std::map<std::string_view, Format> formats = {{"", Format::kNotInFile},
                                                               {"flag", Format::kFlag},
                                                               {"%d", Format::kDecimal},
                                                               {"%.1f", Format::kOneDecimal},
                                                               {"%.2f", Format::kTwoDecimals}};
    return formats.at(text);
}

// The field is a variant of typed pointers. Visiting it with a generic lambda turns whichever
// pointer it holds into a const void*, so it can be compared with the Expected row's address.
const void* FieldOf(const Setting& s) {
    return std::visit([](auto* f) { return static_cast<const void*>(f); }, s.field);
}

// Compares a table with its expected rows position by position. This checks order as well as
// content.
void ExpectTableMatches(std::span<const Setting> table, const std::vector<Expected>& rows) {
    // Asserted before the loop, so table[i] stays within bounds. On a mismatch only this helper
    // returns, and the caller's other tables are still checked.
    ASSERT_EQ(table.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Expected& e = rows[i];
        const Setting& s = table[i];
        // Tags every failure below with the row's name.
        SCOPED_TRACE(e.name);
        EXPECT_EQ(s.Name(), e.name) << "row " << i;
        EXPECT_EQ(FieldOf(s), e.field);
        EXPECT_EQ(s.type, ParseType(e.type));
        // An exact comparison. Float starts must already equal the float-rounded literal given in
        // the row.
        EXPECT_EQ(s.start, e.start);
        const auto restore = kRestoreValues.find(e.name);
        // A row's restore value is its start unless kRestoreValues lists it. For example,
        // "colorradius" starts at 0.1f but restores to 2.0f.
        EXPECT_EQ(s.restore, restore == kRestoreValues.end() ? e.start : restore->second);
        // True for PlacementMode alone.
        EXPECT_EQ(s.keptOnRestore, std::string(e.name) == kNotRestored);
        const Limits l = ParseLimits(e.limits);
        EXPECT_EQ(s.limit, l.limit);
        // Rows without a limit have no meaningful bounds, so min and max are compared only when a
        // limit is given.
        if (l.limit != Limit::kNone) {
            EXPECT_EQ(s.min, l.min);
            EXPECT_EQ(s.max, l.max);
        }
        const auto choices = kChoices.find(e.name);
        // Most rows have no choices. They are expected to hold an empty list, so a stray choice
        // list on any row fails.
        const std::vector<int> want = choices == kChoices.end() ? std::vector<int>{} : choices->second;
        // The table's choices are copied into a vector<int>, so the two can be compared with ==.
        EXPECT_EQ(std::vector<int>(s.choices.begin(), s.choices.end()), want);
        EXPECT_EQ(s.format, ParseFormat(e.format));
        const auto refusal = kRefusals.find(e.name);
        // Rows without a refusal message must hold a null pointer. The others must hold the exact
        // wide text.
        if (refusal == kRefusals.end()) {
            EXPECT_EQ(s.refusal, nullptr);
        } else {
            ASSERT_NE(s.refusal, nullptr);
            EXPECT_EQ(std::wstring(s.refusal), refusal->second);
        }
    }
}

// Brings all four stores back to their start values. The fixture calls it before and after each
// test, so values written by one test never reach another.
void ResetEverything() {
    ProcessSetting::ResetToStart();
    ScanSetting::ResetToStart();
    ScanStepFlags::ResetToStart();
    DetectSetting::ResetToStart();
}

class SettingsTable : public ::testing::Test {
protected:
    void SetUp() override { ResetEverything(); }
    void TearDown() override { ResetEverything(); }
};

}  // namespace

// Run first in its own process (as ctest runs every test): nothing has
// written a setting yet, so this compares the stores' own start values.
TEST(SettingsTableStart, EveryStoredValueAtProgramStartIsItsStartValue) {
    // Reads every row of every table through Get(). This holds only while no test in the process
    // has set a value yet.
    for (std::span<const Setting> table : settings::AllTables())
        for (const Setting& s : table) EXPECT_EQ(s.Get(), s.start) << s.Name();
}

// Each table is traced under its own label, so a failing row shows which table it came from.
TEST_F(SettingsTable, RowsMatchTheDescriptionOfEverySetting) {
    {
        SCOPED_TRACE("processing settings");
        ExpectTableMatches(settings::ProcessSettingTable(), ProcessRows());
    }
    {
        SCOPED_TRACE("scan settings");
        ExpectTableMatches(settings::ScanSettingTable(), ScanRows());
    }
    {
        SCOPED_TRACE("scan step switches");
        ExpectTableMatches(settings::ScanStepTable(), ScanStepRows());
    }
    {
        SCOPED_TRACE("detection settings");
        ExpectTableMatches(settings::DetectSettingTable(), DetectRows());
    }
}

// The processing table's group layout, as the configuration file writes it.
TEST_F(SettingsTable, TheFileCarriesItsGroupsInOrderAndOneHundredAndOneValues) {
    const auto table = settings::ProcessSettingTable();
    std::vector<std::string> groups;
    // GroupNames lists the table's group names. The ungrouped rows show up as one empty name after
    // the 18 file groups.
    for (std::string_view g : settings::GroupNames(table)) groups.emplace_back(g);
    std::vector<std::string> want = kFileGroups;
    want.emplace_back("");  // the values the file does not carry come last
    EXPECT_EQ(groups, want);
    int inFile = 0;
    for (const Setting& s : table) {
        // The comparison yields 1 for each row the file carries.
        inFile += s.format != Format::kNotInFile;
        // A row has a group exactly when the file carries it. Ungrouped rows are never written to
        // the file.
        EXPECT_EQ(s.group.empty(), s.format == Format::kNotInFile) << s.Name();
    }
    EXPECT_EQ(inFile, 101);
    // 119 rows: the 101 file values plus the 18 values kept outside the file.
    EXPECT_EQ(table.size(), 101u + 18u);
    // A group's rows are the file's attributes in order.
    const auto centre = settings::Group(table, "center");
    std::vector<std::string> keys;
    for (const Setting& s : centre) keys.emplace_back(s.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"on", "type", "checkscalehor", "checkscalever", "allobj"}));
    // A name that is not one of the table's groups yields no rows.
    EXPECT_TRUE(settings::Group(table, "filedir").empty());
}

// Every expected row must be reachable both by name and by address. Both routes must lead to the
// same row.
TEST_F(SettingsTable, EverySettingIsReachableByItsKeyAndItsField) {
    struct Table {
        std::span<const Setting> rows;
        std::vector<Expected> expected;
    };
    const Table tables[] = {{settings::ProcessSettingTable(), ProcessRows()},
                            {settings::ScanSettingTable(), ScanRows()},
                            {settings::ScanStepTable(), ScanStepRows()},
                            {settings::DetectSettingTable(), DetectRows()}};
    for (const Table& t : tables)
        for (const Expected& e : t.expected) {
            const std::string name = e.name;
            const auto slash = name.find('/');
            // "rmbkcolor/on" splits into group "rmbkcolor" and key "on". "dpi" has no slash, so
            // its group is "" and its key is "dpi".
            const std::string group = slash == std::string::npos ? "" : name.substr(0, slash);
            const std::string key = slash == std::string::npos ? name : name.substr(slash + 1);
            const Setting* byKey = settings::Find(t.rows, group, key);
            ASSERT_NE(byKey, nullptr) << name;
            EXPECT_EQ(FieldOf(*byKey), e.field) << name;
            // FindField takes only the address. It must return the very row Find returned, so
            // pointer identity is compared.
            EXPECT_EQ(settings::FindField(e.field), byKey) << name;
        }
    // Names that are not settings, or a key in another group.
    EXPECT_EQ(settings::Find(settings::ProcessSettingTable(), "rmbkcolor", "radius"), nullptr);
    // "bright" is a key in rmbkcolor but not in bindhole, so lookups must respect the group.
    EXPECT_EQ(settings::Find(settings::ProcessSettingTable(), "bindhole", "bright"), nullptr);
    // "on" exists only inside groups, so the empty group does not match it.
    EXPECT_EQ(settings::Find(settings::ProcessSettingTable(), "", "on"), nullptr);
    EXPECT_EQ(settings::Find(settings::ProcessSettingTable(), "other", "concurrent"), nullptr);
    int notASetting = 0;
    // A local int is in no table, so the address lookup must fail.
    EXPECT_EQ(settings::FindField(&notASetting), nullptr);
}

// Checks names within each table, and fields across all tables. One address found in two tables
// fails, because the fields set is shared.
TEST_F(SettingsTable, KeysAreUniqueInEachGroupAndFieldsInEveryTable) {
    std::set<const void*> fields;
    for (std::span<const Setting> table : settings::AllTables()) {
        std::set<std::string> names;
        for (const Setting& s : table) {
            EXPECT_TRUE(names.insert(s.Name()).second) << "twice: " << s.Name();
            // Shared across tables, so a second insert of the same address returns false.
            EXPECT_TRUE(fields.insert(FieldOf(s)).second) << "field stored twice: " << s.Name();
            EXPECT_FALSE(s.key.empty());
        }
        // A group's rows stand together.
        std::set<std::string_view> seen;
        // A group name listed twice by GroupNames fails the insert.
        for (std::string_view g : settings::GroupNames(table)) EXPECT_TRUE(seen.insert(g).second) << g;
    }
}

// Every start and restore value must pass the row's own WithinLimits.
TEST_F(SettingsTable, EveryStartAndRestoreValueLiesWithinItsLimits) {
    for (std::span<const Setting> table : settings::AllTables())
        for (const Setting& s : table) {
            SCOPED_TRACE(s.Name());
            EXPECT_TRUE(s.WithinLimits(s.start));
            EXPECT_TRUE(s.WithinLimits(s.restore));
            EXPECT_LE(s.min, s.max);
            if (!s.choices.empty()) {
                // The start, cast to int, must be one of the offered values. For example, dpi/dst
                // starts at 300, which is in {96, 200, 300, 600}.
                EXPECT_NE(std::find(s.choices.begin(), s.choices.end(), static_cast<int>(s.start)), s.choices.end());
                // The range bounds match the first and last choice. For example, correct/angle
                // runs 5..30 with choices {5, 15, 30}.
                EXPECT_EQ(s.min, s.choices.front());
                EXPECT_EQ(s.max, s.choices.back());
            }
            // Flags start at 0 or 1, which is also why the restore test can flip them with 1 -
            // start.
            if (s.type == ValueType::kFlag) {
                EXPECT_TRUE(s.start == 0 || s.start == 1);
            }
        }
}

// Flags are flipped and every other value is raised by 3, which differs from both start and
// restore. For example, bindhole/top goes 0 to 3, while its restore value is 10.
TEST_F(SettingsTable, RestoreDefaultsGivesEveryValueItsRestoreValue) {
    // Every value moved away from both its start and restore values first.
    for (const Setting& s : settings::ProcessSettingTable())
        s.Set(s.type == ValueType::kFlag ? 1 - s.start : s.start + 3);
    // Restores the processing store. Rows marked keptOnRestore keep what was set.
    ProcessSetting::RestoreDefaults();
    for (const Setting& s : settings::ProcessSettingTable()) {
        // PlacementMode starts at 0, so after the shift it still holds 3.
        if (s.Name() == kNotRestored) {
            EXPECT_EQ(s.Get(), 3) << s.Name();
        } else {
            const auto restore = kRestoreValues.find(s.Name());
            EXPECT_EQ(s.Get(), restore == kRestoreValues.end() ? s.start : restore->second) << s.Name();
        }
    }
    // Resetting the other tables' values takes them back to their start.
    for (auto table : {settings::ScanSettingTable(), settings::ScanStepTable(), settings::DetectSettingTable()}) {
        // A shift of 1 suffices here, since these tables restore to their start values.
        for (const Setting& s : table) s.Set(s.type == ValueType::kFlag ? 1 - s.start : s.start + 1);
        // ResetToStart works on a table span rather than on a store's own static function.
        settings::ResetToStart(table);
        for (const Setting& s : table) EXPECT_EQ(s.Get(), s.start) << s.Name();
    }
}

// The dialogs' clamps, as their descriptions give them, applied through the
// table: typed value -> stored value.
TEST_F(SettingsTable, ClampMapsOutOfRangeValuesToTheBoundsTheDialogsUse) {
    // One typed value and the value the row must store after clamping.
    struct Case {
        std::span<const Setting> table;
        const char* group;
        const char* key;
        double typed, stored;
    };
    const auto P = settings::ProcessSettingTable();
    const auto D = settings::DetectSettingTable();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case names its table, group and key. An empty group means an ungrouped row.
    const Case cases[] = {
        {P, "rmblackboard", "ratioarea", 0, 1},
        {P, "rmblackboard", "ratioarea", 25, 20},
        {P, "rmblackboard", "whiteframewid", 0, 1},
        {P, "rmblackboard", "whiteframewid", 150, 100},
        {P, "rmblackboard", "whiteframewid", 100000, 100},
        {P, "cutwhite", "checkscale", 100, 80},
        {P, "center", "checkscalehor", 0, 0.1},
        {P, "center", "checkscalever", 60, 50},
        {P, "", "colorradius", 7, 6},
        {P, "", "colorradius", -1, 0},
        {P, "output", "widpixel", 0, 1},
        {P, "output", "heipixel", 40000, 32768},
        {P, "rmstains", "threhold", 300, 254},
        {P, "rmstains", "threhold", -5, 0},
        {P, "rmstains", "areamax", -1, 0},
        {P, "rmstains", "areamax", 1e30, 1e30},
        {P, "cutbybkcolor", "contentratio", 0, 0.1},
        {P, "cutbybkcolor", "margin", -2.5, 0},
        // the range the label prints, or the range of the label's unit
        {P, "rmblackborder", "threhold", 300, 254},
        {P, "rmblackborder", "threhold", -1, 0},
        {P, "", "holethresholdmax", 999, 255},
        {P, "autocontrast", "high", -7, 0},
        {P, "autocontrast", "low", 101, 100},
        {P, "rmredseal", "area", -1, 0},
        {P, "", "marginleftpx", -10, 0},
        {P, "", "margintopmm", -0.5, 0},
        {P, "rotatetextdirect", "percent", 500, 100},
        {P, "bindhole", "ignore", 9999, 100},
        // no limit: no dialog edits it
        {P, "output", "sizetype", -9999, -9999},
        // refused by the dialog; a loaded value is clamped
        {P, "rmbkcolor", "colordelta", 0, 1},
        {P, "rmbkcolor", "colordelta", 101, 100},
        {P, "rmbkcolor", "colorsatuation", 1.5, 1},
        // lists and sliders
        {P, "correct", "angle", 1000, 30},
        {P, "correct", "angle", 10, 10},
        {P, "correct", "method", -1, 0},
        {P, "dpi", "dst", 5000, 600},
        {P, "", "strokewidth", 1000000, 12},
        {P, "rmredseal", "erase", 2147483647, 60},
        // bounds that also keep processing short
        {P, "bindhole", "radius", 10000, 10},
        {P, "bindhole", "areamax", 2147483647, 1000},
        {P, "bindhole", "areamin", -3, 0},
        {P, "rmblackborder", "ratio", 1000000, 100},
        // bit sets keep their bits
        {P, "", "compareimage", 8, 0},
        {P, "", "compareimage", 13, 5},
        {P, "", "compareimage", -1, 7},
        {P, "center", "type", 6, 2},
        // no number at all
        {P, "center", "checkscalehor", nan, 0.1},
        // detection dialog
        {D, "", "minAngle", 0, 0.05},
        {D, "", "maxAngle", 45, 30},
        {D, "", "marginPercent", 50, 30},
        {D, "", "edgePixels", 0, 1},
        {D, "", "edgePixels", 5000, 1000},
    };
    for (const Case& c : cases) {
        const Setting* s = settings::Find(c.table, c.group, c.key);
        ASSERT_NE(s, nullptr) << c.group << "/" << c.key;
        SCOPED_TRACE(::testing::Message() << s->Name() << " typed " << c.typed);
        // Clamp returns the bounded value. For example, rmblackboard/whiteframewid typed 150 gives
        // 100, and correct/angle typed 10 stays 10: lists clamp to their range, not to their
        // choices. Bit sets mask: compareimage 13 & 7 gives 5, and -1 gives 7.
        EXPECT_EQ(s->Clamp(c.typed), c.stored);
        // A value lies within limits exactly when clamping leaves it unchanged. NaN is never equal
        // to its clamped 0.1, so it counts as outside.
        EXPECT_EQ(s->WithinLimits(c.typed), c.typed == c.stored);
        // Stored out of range, read clamped; the store keeps what it was given.
        s->Set(c.typed);
        // Set stores the raw typed value, narrowed to the field's width, without clamping.
        const double held = s->Get();
        // Clamped reads the field's current value through the same limits. The read does not write
        // back.
        const double read = std::visit([](auto* f) { return static_cast<double>(settings::Clamped(*f)); }, s->field);
        // What a clamped value looks like once held by the field. Floats round to the nearest
        // float, so contentratio's 0.1 becomes 0.1f; integer fields drop the fraction.
        const double want = s->type == ValueType::kFloat ? static_cast<double>(static_cast<float>(c.stored))
                                                         : std::trunc(c.stored);
        EXPECT_EQ(read, want);
        // NaN is skipped, because it never compares equal to anything, itself included.
        if (!std::isnan(c.typed)) {
            EXPECT_EQ(held, s->type == ValueType::kFloat ? static_cast<double>(static_cast<float>(c.typed))
                                                         : std::trunc(c.typed));
        }
        // Clamping the whole table stores the clamped value.
        settings::ClampAll(c.table);
        // After ClampAll the store holds the clamped value itself.
        EXPECT_EQ(s->Get(), want);
        // Puts this row back to its start, so later cases on the same row begin from a known
        // value.
        s->Set(s->start);
    }
}

// Each value is inside its limits but is not the start value. ClampAll must then store nothing
// different.
TEST_F(SettingsTable, ClampAllLeavesValuesWithinTheirLimitsAlone) {
    // In-range values, none of them the start value.
    PS::rmblackboard.ratioarea = 19;
    PS::center.checkscalehor = 0.5f;
    PS::rmblackborder.threhold = 254;
    PS::output.sizetype = 400;  // no limit
    PS::compareimage = 6;
    // A colour with no limit. It must come back bit for bit.
    PS::modifycolor.bkcolor = 0x00FFFFFFu;
    // Runs over the whole table. This also covers every untouched row, which still holds its start
    // value.
    settings::ClampAll(settings::ProcessSettingTable());
    EXPECT_EQ(PS::rmblackboard.ratioarea.load(), 19);
    EXPECT_EQ(PS::center.checkscalehor.load(), 0.5f);
    EXPECT_EQ(PS::rmblackborder.threhold.load(), 254);
    EXPECT_EQ(PS::output.sizetype.load(), 400);
    EXPECT_EQ(PS::compareimage.load(), 6);
    EXPECT_EQ(PS::modifycolor.bkcolor.load(), 0x00FFFFFFu);
}

// Checks how Set narrows a double into the field's type. Flags become 0 or 1, integers truncate
// and saturate, colours stay unsigned, and floats round to the nearest float.
TEST_F(SettingsTable, SetStoresAValueInTheWidthOfItsField) {
    struct Case {
        const void* field;
        double value, stored;
    };
    const double big = 1e12;
    // Both 1e12 and -1e12 lie outside every integer field's range, so those cases test saturation.
    // For example, ScanSetting::dpi saturates to 65535 at the top and to 0 below.
    const Case cases[] = {
        // flags store 1 for anything but 0
        {&PS::correct.on, 5, 1},
        {&PS::correct.on, -1, 1},
        {&PS::correct.on, 0, 0},
        // ints truncate towards zero and saturate
        {&PS::rmbkcolor.bright, 2.9, 2},
        {&PS::rmbkcolor.bright, -2.9, -2},
        {&PS::rmbkcolor.bright, big, 2147483647},
        {&PS::rmbkcolor.bright, -big, -2147483648.0},
        {&ScanSetting::dpi, 70000, 65535},
        {&ScanSetting::dpi, -1, 0},
        // colours are unsigned 32-bit
        {&PS::modifycolor.bkcolor, 255, 255},
        {&PS::modifycolor.bkcolor, -1, 0},
        {&PS::modifycolor.bkcolor, big, 4294967295.0},
        // floats narrow to the nearest float, and saturate
        {&PS::autocontrast.high, 0.15, static_cast<double>(0.15f)},
        {&PS::autocontrast.high, 1e300, static_cast<double>(std::numeric_limits<float>::max())},
        {&PS::autocontrast.high, -1e300, static_cast<double>(std::numeric_limits<float>::lowest())},
    };
    for (const Case& c : cases) {
        // The row is found by address alone, because the cases name fields directly.
        const Setting* s = settings::FindField(c.field);
        ASSERT_NE(s, nullptr);
        // Set goes through the row's typed pointer. Get widens the stored value back to double for
        // the exact comparison.
        s->Set(c.value);
        EXPECT_EQ(s->Get(), c.stored) << s->Name() << " set to " << c.value;
    }
}
