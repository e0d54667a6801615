// The batch settings dialog driven by control id as a user drives it: typed
// values through the save's limits, the refusals (a refused save stores
// nothing), cancel, restore defaults against the settings table, the
// placement and exclusion rules, the scan variant, page navigation and the
// values some controls show for stored values outside their lists.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "SettingDlgFixture.h"
#include "platform/core/Numbers.h"
#include "platform/core/Strings.h"
#include "settings/ConfigFile.h"
#include "settings/SettingKinds.h"
#include "settings/SettingsTable.h"

namespace {

using PS = ProcessSetting;
// The only message a successful save shows. Every test that saves compares the whole message list
// against this one entry, so any extra box, such as a refusal or a warning, fails that comparison.
constexpr const wchar_t* kSaved = L"保存完毕,可以用这设置进行批量处理了";

// Every stored value of the processing settings, in table order.
std::vector<double> Snapshot() {
    // Each row is read through Get as a double, so float, int and colour settings share one
    // vector. The order is the table's order, which Differences relies on when it compares by
    // index.
    std::vector<double> out;
    for (const settings::Setting& s : settings::ProcessSettingTable()) out.push_back(s.Get());
    return out;
}

// Lists rows whose stored value differs from `expected` (for messages).
std::string Differences(const std::vector<double>& expected) {
    // Returns an empty string when every row matches, so EXPECT_EQ against "" passes silently and
    // otherwise prints each changed row with its old and new value.
    std::string out;
    // `expected` is indexed by table position, so it must come from Snapshot over the same table;
    // the comparison is exact because both sides come from Get.
    const auto table = settings::ProcessSettingTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].Get() != expected[i])
            out += table[i].Name() + "=" + std::to_string(table[i].Get()) + " (expected " +
                   std::to_string(expected[i]) + ") ";
    return out;
}

// One typed-value case: a zero-based page index, the control id, the text typed into it, a reader
// for the setting it feeds, and the value the save must leave there.
struct TypedCase {
    int page;
    int id;
    const wchar_t* typed;
    // A lambda rather than a value, so the setting is read only after the dialog has closed and
    // the save has run.
    std::function<double()> stored;
    double expected;
};

}  // namespace

// One table: control -> setting, with the limit the save applies (clamp or
// at least) and the value it stores; text that is no number stores 0.
TEST_F(SettingDlgTest, TypedValuesAreStoredWithinTheirLimits) {
    // The float limits are written as 0.1f because a float setting holds 0.1f, which widens to
    // about 0.1000000015. A plain 0.1 would never compare equal. Worked examples: radius 0 stores
    // 1 and 25 stores 20; colour radius 7 stores 6 and -1 stores 0; "abc" stores 0.
    const std::vector<TypedCase> cases = {
        // Page 1.
        {0, IDC_BLACKBOARD_RADIUS, L"0", [] { return double(PS::rmblackboard.ratioarea); }, 1},
        {0, IDC_BLACKBOARD_RADIUS, L"25", [] { return double(PS::rmblackboard.ratioarea); }, 20},
        {0, IDC_BLACKBOARD_RADIUS, L"7", [] { return double(PS::rmblackboard.ratioarea); }, 7},
        {0, IDC_BLACKBOARD_WIDTH, L"0", [] { return double(PS::rmblackboard.whiteframewid); }, 1},
        {0, IDC_BLACKBOARD_WIDTH, L"150", [] { return double(PS::rmblackboard.whiteframewid); }, 100},
        {0, IDC_CUTWHITE_SCALE, L"100", [] { return double(PS::cutwhite.checkscale); }, 80},
        {0, IDC_CUTWHITE_SCALE, L"0", [] { return double(PS::cutwhite.checkscale); }, 0.1f},
        {0, IDC_CENTER_SCALE_HOR, L"0", [] { return double(PS::center.checkscalehor); }, 0.1f},
        {0, IDC_CENTER_SCALE_VER, L"60", [] { return double(PS::center.checkscalever); }, 50},
        {0, IDC_COLOUR_RADIUS, L"7", [] { return double(PS::colorradius); }, 6},
        {0, IDC_COLOUR_RADIUS, L"-1", [] { return double(PS::colorradius); }, 0},
        {0, IDC_COLOUR_RADIUS, L"1.5", [] { return double(PS::colorradius); }, 1.5},
        {0, IDC_COLOUR_DELTA, L"100", [] { return double(PS::rmbkcolor.colordelta); }, 100},
        {0, IDC_SATURATION, L"0", [] { return double(PS::rmbkcolor.colorsatuation); }, 0},
        {0, IDC_BLACKBORDER_THRESHOLD, L"300", [] { return double(PS::rmblackborder.threhold); }, 254},
        {0, IDC_AUTOCONTRAST_LOW, L"3.5", [] { return double(PS::autocontrast.low); }, 3.5},
        {0, IDC_CUTWHITE_THRESHOLD, L"abc", [] { return double(PS::cutwhite.threhold); }, 0},
        {0, IDC_BLACKBORDER_RATIO, L"12", [] { return double(PS::rmblackborder.ratio); }, 12},
        // Page 2.
        {1, IDC_P2_STAIN_THRESHOLD, L"300", [] { return double(PS::rmstains.threhold); }, 254},
        {1, IDC_P2_STAIN_THRESHOLD, L"-5", [] { return double(PS::rmstains.threhold); }, 0},
        {1, IDC_P2_STAIN_AREA, L"-1", [] { return double(PS::rmstains.areamax); }, 0},
        {1, IDC_P2_STAIN_AREA, L"2.25", [] { return double(PS::rmstains.areamax); }, 2.25},
        {1, IDC_P2_CUT_RATIO, L"0", [] { return double(PS::cutbybkcolor.contentratio); }, 0.1f},
        {1, IDC_P2_CUT_RATIO, L"150", [] { return double(PS::cutbybkcolor.contentratio); }, 100},
        {1, IDC_P2_CUT_MARGIN, L"-2", [] { return double(PS::cutbybkcolor.margin); }, 0},
        {1, IDC_P2_HOLE_AREA_MAX, L"5000", [] { return double(PS::bindhole.areamax); }, 1000},
        {1, IDC_P2_HOLE_THRESHOLD_MAX, L"200", [] { return double(PS::holethresholdmax); }, 200},
        {1, IDC_P2_RMSEAL_AREA, L"250", [] { return double(PS::rmredseal.area); }, 250},
        {1, IDC_P2_ROTATE_PERCENT, L"30", [] { return double(PS::rotatetextdirect.percent); }, 30},
        // Page 3.
        {2, IDC_P3_WIDTH, L"0", [] { return double(PS::output.widpixel); }, 1},
        {2, IDC_P3_WIDTH, L"40000", [] { return double(PS::output.widpixel); }, 32768},
        {2, IDC_P3_HEIGHT, L"-3", [] { return double(PS::output.heipixel); }, 1},
        {2, IDC_P3_HEIGHT, L"1754", [] { return double(PS::output.heipixel); }, 1754},
    };
    // Each case starts from the start values and an empty message list, so an earlier case's save
    // or message cannot satisfy a later one.
    for (const TypedCase& c : cases) {
        // The page is printed one-based, as the dialog's own page label counts it.
        SCOPED_TRACE(testing::Message() << "control " << c.id << " on page " << c.page + 1 << " typed "
                                        << ToUtf8(c.typed));
        ProcessSetting::ResetToStart();
        dialogs->Clear();
        // Open runs the lambda against the live dialog. An ASSERT failing inside it returns only
        // from the lambda, so the checks after Open still run and report the stored state.
        Open([&](SettingDrivers& d) {
            // The colour-strategy edits and the fixed threshold are enabled
            // by these choices.
            ASSERT_TRUE(d.page1.Click(IDC_COLOUR_STRATEGY));
            // Item 1 of the threshold-type list is the fixed threshold, which enables
            // IDC_CUTWHITE_THRESHOLD and is saved as threholdtype 1.
            ASSERT_TRUE(d.page1.Choose(IDC_CUTWHITE_THRESHOLD_TYPE, 1));
            // Switch pages before typing, since the box lives on that page's window.
            d.GoTo(c.page);
            ASSERT_TRUE(d.Page(c.page).Type(c.id, c.typed));
            // The save button is reached through page1's driver whatever page is showing; every
            // save in these tests goes this way.
            ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
        });
        // Exact comparison works here because 1.5, 2.25 and 3.5 are exact in float as well as in
        // double.
        EXPECT_EQ(c.stored(), c.expected);
        EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::wstring>{kSaved});
    }
}

// A refused value refuses the whole save: nothing is stored (neither what
// comes before the refused box nor what comes after it, pages 2 and 3
// included), no success message, and the dialog keeps what was typed so
// that the user can correct it; the corrected save then stores everything.
// The scan form saves the same way.
TEST_F(SettingDlgTest, ARefusedSaveStoresNothingAndKeepsWhatWasTyped) {
    // A refusal case: the box, what is typed into it, and the single message the refused save must
    // show.
    struct Case {
        int id;
        const wchar_t* typed;
        const wchar_t* message;
    };
    // Colour delta 0 and 101 are refused, while 100 is stored in the table above. Saturation 1.5
    // and -0.1 are refused, while 0 is stored.
    const Case cases[] = {
        {IDC_COLOUR_DELTA, L"0", L"色差范围为0到100."},
        {IDC_COLOUR_DELTA, L"101", L"色差范围为0到100."},
        {IDC_SATURATION, L"1.5", L"饱和度范围[0,1]."},
        {IDC_SATURATION, L"-0.1", L"饱和度范围[0,1]."},
    };
    // Variant 0 is the batch form and variant 1 the scan form; the variant is passed to Open after
    // the lambda.
    for (int variant : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (variant ? "scan form, " : "batch form, ") << ToUtf8(c.typed));
            ProcessSetting::ResetToStart();
            // Moved away from 43 so that the slider's 48 is a real change. An unchanged value
            // could not show whether the refused save wrote it.
            PS::rmbkcolor.bright = 43;
            // Taken after the tweak, so it is the exact state a refused save must leave behind.
            const std::vector<double> before = Snapshot();
            dialogs->Clear();
            Open(
                [&](SettingDrivers& d) {
                    ASSERT_TRUE(d.page1.Click(IDC_COLOUR_STRATEGY));
                    // Boxes the save reads before the refused one.
                    ASSERT_TRUE(d.page1.Click(IDC_CORRECT_ON));  // off
                    // Item 2 of the angle list stores 30, which is checked once the dialog has
                    // closed.
                    ASSERT_TRUE(d.page1.Choose(IDC_CORRECT_ANGLE, 2));
                    ASSERT_TRUE(d.page1.Choose(IDC_CORRECT_METHOD, 1));
                    // Ticking vertical text makes the save store textdirecthor 0.
                    ASSERT_TRUE(d.page1.Click(IDC_TEXT_VERTICAL));
                    ASSERT_TRUE(d.page1.Click(IDC_RMBK_ON));  // off
                    ASSERT_TRUE(d.page1.Slide(IDC_BRIGHT_SLIDER, 48));
                    // Fill black is stored as correct.fillcolor 0.
                    ASSERT_TRUE(d.page1.Click(IDC_FILL_BLACK));
                    ASSERT_TRUE(d.page1.Click(IDC_TWO_COLUMNS));
                    ASSERT_TRUE(d.page1.Click(IDC_TRY_OTHERS));  // off
                    ASSERT_TRUE(d.page1.Type(IDC_COLOUR_DELTA, L"40"));
                    ASSERT_TRUE(d.page1.Type(IDC_SATURATION, L"0.5"));
                    // And after it.
                    ASSERT_TRUE(d.page1.Type(IDC_COLOUR_RADIUS, L"3"));
                    ASSERT_TRUE(d.page1.Type(IDC_BLACKBORDER_THRESHOLD, L"99"));
                    // Changes on pages 2 and 3 prove that a refusal on page 1 also keeps the later
                    // pages from being stored.
                    d.GoTo(1);
                    ASSERT_TRUE(d.page2.Click(IDC_P2_SKIP_WHITE));
                    d.GoTo(2);
                    ASSERT_TRUE(d.page3.Type(IDC_P3_WIDTH, L"1000"));
                    // The refused value last.
                    d.GoTo(0);
                    // Typed last, so every other box already holds its new value when the save is
                    // refused.
                    ASSERT_TRUE(d.page1.Type(c.id, c.typed));
                    ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
                    // Exactly one message, the refusal; the success message must not follow it.
                    EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::wstring>{c.message});
                    // The caption is taken from the last dialog shown, which is the refusal box.
                    EXPECT_EQ(dialogs->Shown().back().caption, L"提示");
                    // Any row the refused save wrote appears here by name with its old and new
                    // value.
                    EXPECT_EQ(Differences(before), "") << "a refused save stored these";
                    // The dialog shows what the user typed, ready to be corrected.
                    EXPECT_EQ(d.page1.Text(c.id), c.typed);
                    EXPECT_FALSE(d.page1.IsChecked(IDC_CORRECT_ON));
                    EXPECT_EQ(d.page1.Text(IDC_BRIGHT_VALUE), L"48");
                    EXPECT_EQ(d.page1.Text(IDC_COLOUR_RADIUS), L"3");
                    EXPECT_EQ(d.page3.Text(IDC_P3_WIDTH), L"1000");
                    // Corrected, the save stores everything.
                    ASSERT_TRUE(d.page1.Type(c.id, c.id == IDC_COLOUR_DELTA ? L"40" : L"0.5"));
                    // Cleared so that the list then holds only the second save's message.
                    dialogs->Clear();
                    ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
                    EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::wstring>{kSaved});
                },
                variant);
            // Each value follows from one edit above. For example, the slider at 48 replaces the
            // bright value of 43, and the angle item 2 gives 30.
            EXPECT_EQ(PS::correct.on, 0);
            EXPECT_EQ(PS::correct.angle, 30);
            EXPECT_EQ(PS::correct.method, 1);
            EXPECT_EQ(PS::correct.textdirecthor, 0);
            EXPECT_EQ(PS::rmbkcolor.on, 0);
            EXPECT_EQ(PS::rmbkcolor.bright, 48);
            EXPECT_EQ(PS::correct.fillcolor, 0);
            EXPECT_EQ(PS::twocolumns, 1);
            EXPECT_EQ(PS::tryothers, 0);
            EXPECT_EQ(PS::rmbkcolor.colordelta, 40);
            EXPECT_FLOAT_EQ(PS::rmbkcolor.colorsatuation, 0.5f);
            EXPECT_FLOAT_EQ(PS::colorradius, 3.0f);
            EXPECT_EQ(PS::rmblackborder.threhold, 99);
            EXPECT_EQ(PS::cutbybkcolor.skipwhite, 1);
            EXPECT_EQ(PS::output.widpixel, 1000);
        }
    }
}

namespace {

// Marks a box with no upper end. isfinite is false for it, so the above-the-range pass skips such
// boxes and never types or expects infinity.
constexpr double kNoTop = std::numeric_limits<double>::infinity();

// One number box of the dialog with the range its label prints, or, where
// the label gives only a unit, the range of that unit: a percentage 0 to
// 100, a grey level 0 to 255 (the hole colour difference too: the largest
// difference of two channels), an area, length or margin of at least 0.
// Written out from the dialog's labels, not from the settings table.
struct NumberBox {
    // Zero-based page holding the box.
    int page;
    int id;
    const char* setting;  // the setting's name ("group/key", or its own name)
    // The nearest end the save must store: typed below `low` stores `low`, typed above `high`
    // stores `high`.
    double low, high;
    const wchar_t* format;  // how the box shows a value
    int round;              // -1: every round; else only in that round (see below)
};

// Round 0: margins of 【７】 in pixels, blank pages by threshold; round 1:
// margins in millimetres, blank pages by text.
const NumberBox kNumberBoxes[] = {
    {0, IDC_COLOUR_RADIUS, "colorradius", 0, 6, L"%.1f", -1},                        // ([0, 6])
    {0, IDC_AUTOCONTRAST_LOW, "autocontrast/low", 0, 100, L"%.1f", -1},              // %
    {0, IDC_AUTOCONTRAST_HIGH, "autocontrast/high", 0, 100, L"%.1f", -1},            // %
    {0, IDC_BLACKBOARD_RADIUS, "rmblackboard/ratioarea", 1, 20, L"%d", -1},          // ([0,20]), 0 stores 1
    {0, IDC_BLACKBOARD_WIDTH, "rmblackboard/whiteframewid", 1, 100, L"%d", -1},      // 像素
    {0, IDC_BLACKBORDER_THRESHOLD, "rmblackborder/threhold", 0, 254, L"%d", -1},     // 范围[0, 254]
    {0, IDC_BLACKBORDER_LEFT, "rmblackborder/left", 0, 100, L"%d", -1},              // %宽或高
    {0, IDC_BLACKBORDER_TOP, "rmblackborder/top", 0, 100, L"%d", -1},
    {0, IDC_BLACKBORDER_RIGHT, "rmblackborder/right", 0, 100, L"%d", -1},
    {0, IDC_BLACKBORDER_BOTTOM, "rmblackborder/bottom", 0, 100, L"%d", -1},
    {0, IDC_BLACKBORDER_RATIO, "rmblackborder/ratio", 0, 100, L"%d", -1},            // 像素, at most 100
    {0, IDC_CENTER_SCALE_HOR, "center/checkscalehor", 0.1, 50, L"%.1f", -1},         // [0.1, 50]
    {0, IDC_CENTER_SCALE_VER, "center/checkscalever", 0.1, 50, L"%.1f", -1},         // [0.1, 50]
    {0, IDC_CUTWHITE_SCALE, "cutwhite/checkscale", 0.1, 80, L"%.1f", -1},            // [0.1，80]
    {0, IDC_CUTWHITE_THRESHOLD, "cutwhite/threhold", 0, 255, L"%d", -1},             // grey level
    {0, IDC_MARGIN_LEFT, "marginleftpx", 0, kNoTop, L"%d", 0},
    {0, IDC_MARGIN_TOP, "margintoppx", 0, kNoTop, L"%d", 0},
    {0, IDC_MARGIN_RIGHT, "marginrightpx", 0, kNoTop, L"%d", 0},
    {0, IDC_MARGIN_BOTTOM, "marginbottompx", 0, kNoTop, L"%d", 0},
    {0, IDC_MARGIN_LEFT, "marginleftmm", 0, kNoTop, L"%.1f", 1},
    {0, IDC_MARGIN_TOP, "margintopmm", 0, kNoTop, L"%.1f", 1},
    {0, IDC_MARGIN_RIGHT, "marginrightmm", 0, kNoTop, L"%.1f", 1},
    {0, IDC_MARGIN_BOTTOM, "marginbottommm", 0, kNoTop, L"%.1f", 1},
    {1, IDC_P2_CUT_MARGIN, "cutbybkcolor/margin", 0, kNoTop, L"%.1f", -1},
    {1, IDC_P2_CUT_RATIO, "cutbybkcolor/contentratio", 0.1, 100, L"%.1f", -1},       // [0.1, 100]
    {1, IDC_P2_HOLE_LEFT, "bindhole/left", 0, 100, L"%d", -1},                       // %宽或高
    {1, IDC_P2_HOLE_RIGHT, "bindhole/right", 0, 100, L"%d", -1},
    {1, IDC_P2_HOLE_TOP, "bindhole/top", 0, 100, L"%d", -1},
    {1, IDC_P2_HOLE_BOTTOM, "bindhole/bottom", 0, 100, L"%d", -1},
    {1, IDC_P2_HOLE_AREA_MIN, "bindhole/areamin", 0, 1000, L"%d", -1},               // 平方毫米, at most 1000
    {1, IDC_P2_HOLE_AREA_MAX, "bindhole/areamax", 0, 1000, L"%d", -1},
    {1, IDC_P2_HOLE_THRESHOLD_MIN, "holethresholdmin", 0, 255, L"%d", -1},           // 范围[0, 255]
    {1, IDC_P2_HOLE_THRESHOLD_MAX, "holethresholdmax", 0, 255, L"%d", -1},
    {1, IDC_P2_HOLE_RADIUS, "bindhole/radius", 0, 10, L"%d", -1},                    // 毫米, at most 10
    {1, IDC_P2_HOLE_IGNORE, "bindhole/ignore", 0, 100, L"%d", -1},                   // % 宽或高
    {1, IDC_P2_HOLE_COLOUR_DELTA, "bindhole/colordelta", 0, 255, L"%d", -1},
    {1, IDC_P2_STAIN_AREA, "rmstains/areamax", 0, kNoTop, L"%.2f", -1},              // 平方毫米
    {1, IDC_P2_STAIN_THRESHOLD, "rmstains/threhold", 0, 254, L"%d", -1},             // 范围[0, 254]
    {1, IDC_P2_RMSEAL_AREA, "rmredseal/area", 0, kNoTop, L"%d", -1},                 // 平方毫米
    {1, IDC_P2_STRENSEAL_AREA, "strenredseal/area", 0, kNoTop, L"%d", -1},
    {1, IDC_P2_BLANK_PERCENT, "rmblankpage/contentpercent", 0, 100, L"%.1f", 0},     // %
    {1, IDC_P2_BLANK_THRESHOLD, "rmblankpage/threhold", 0, 255, L"%d", 0},           // grey level
    {1, IDC_P2_BLANK_PERCENT, "rmblankpage/textpercent", 0, 100, L"%.1f", 1},        // %
    {1, IDC_P2_ROTATE_PERCENT, "rotatetextdirect/percent", 0, 100, L"%d", -1},       // %
    {2, IDC_P3_WIDTH, "output/widpixel", 1, 32768, L"%d", -1},
    {2, IDC_P3_HEIGHT, "output/heipixel", 1, 32768, L"%d", -1},
};

// A linear search by the row's name. On a miss it records a failure and returns the first row, so
// the caller keeps running with the failure already reported.
const settings::Setting& RowNamed(const char* name) {
    for (const settings::Setting& s : settings::ProcessSettingTable())
        if (s.Name() == name) return s;
    ADD_FAILURE() << "no setting " << name;
    return settings::ProcessSettingTable().front();
}

// The value the store holds for `v` (a float setting holds a float).
double Held(const settings::Setting& s, double v) {
    // A float setting narrows its value. For example, 0.1 is held as about 0.1000000015, so an
    // expectation must be narrowed the same way before it is compared with Get.
    return s.type == settings::ValueType::kFloat ? static_cast<double>(static_cast<float>(v)) : v;
}

// A box counts as an integer box only when its format is exactly %d.
bool IntegerBox(const NumberBox& b) { return std::wstring(b.format) == L"%d"; }

// A number as the user types it into the box.
std::wstring Typed(const NumberBox& b, double v) {
    // Integer boxes get the truncated whole number, for example 105 for 100+5. Others use %g, so
    // 0.1-5 is typed as -4.9.
    return IntegerBox(b) ? FormatW(L"%d", static_cast<int>(v)) : FormatW(L"%g", v);
}

// A stored number as the box shows it.
std::wstring Shown(const NumberBox& b, double v) {
    // Integer boxes print the truncated held value. Others use the box's own format, so a held
    // 0.1f shows as 0.1 with %.1f and a stain area of 0 shows as 0.00 with %.2f.
    return IntegerBox(b) ? FormatW(L"%d", static_cast<int>(v)) : FormatW(b.format, v);
}

}  // namespace

// Every number box, typed below and above the range its label gives: the
// save stores the nearest end of the range (no message but the success),
// the box then shows the stored value, and the dialog opened again shows it
// too. The same numbers loaded from a configuration file come in at the
// same ends of the range.
TEST_F(SettingDlgTest, EveryNumberIsKeptInTheRangeItsLabelGives) {
    // The margin boxes and the blank percent box each edit one of two settings. Round 0 picks
    // pixels and blank-by-threshold, round 1 millimetres and blank-by-text, and the round field
    // picks the matching rows.
    for (int round : {0, 1}) {
        for (bool above : {false, true}) {
            SCOPED_TRACE(testing::Message() << "round " << round << (above ? ", above the range" : ", below it"));
            ProcessSetting::ResetToStart();
            dialogs->Clear();
            std::vector<const NumberBox*> boxes;
            for (const NumberBox& b : kNumberBoxes)
                if ((b.round < 0 || b.round == round) && (!above || std::isfinite(b.high))) boxes.push_back(&b);
            // The end of the range the save must clamp to for this pass.
            auto expected = [&](const NumberBox& b) { return above ? b.high : b.low; };
            // Run twice: once inside the dialog right after the save, and once more as the whole
            // callback of a fresh Open that loads the stored values.
            auto shows = [&](SettingDrivers& d) {
                for (const NumberBox* b : boxes) {
                    d.GoTo(b->page);
                    EXPECT_EQ(d.Page(b->page).Text(b->id), Shown(*b, Held(RowNamed(b->setting), expected(*b))))
                        << b->setting;
                }
            };
            Open([&](SettingDrivers& d) {
                ASSERT_TRUE(d.page1.Click(IDC_COLOUR_STRATEGY));
                ASSERT_TRUE(d.page1.Choose(IDC_CUTWHITE_THRESHOLD_TYPE, 1));
                // The margin-unit list item equals the round: 0 for pixels, 1 for millimetres.
                ASSERT_TRUE(d.page1.Choose(IDC_MARGIN_UNIT, round));
                d.GoTo(1);
                // Which blank-page radio is checked decides the setting that the shared percent
                // box edits.
                ASSERT_TRUE(d.page2.Click(round == 0 ? IDC_P2_BLANK_BY_THRESHOLD : IDC_P2_BLANK_BY_TEXT));
                for (const NumberBox* b : boxes) {
                    d.GoTo(b->page);
                    // Typed 5 beyond an end. For example, blackboard radius gets -4 below its low
                    // of 1 and 25 above its high of 20, and it stores 1 and 20.
                    ASSERT_TRUE(d.Page(b->page).Type(b->id, Typed(*b, above ? b->high + 5 : b->low - 5))) << b->setting;
                }
                ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
                // Out-of-range numbers are clamped silently. Colour delta and saturation, which
                // the save refuses instead of clamping, are absent from the table.
                EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::wstring>{kSaved});
                shows(d);
            });
            for (const NumberBox* b : boxes) {
                const settings::Setting& s = RowNamed(b->setting);
                // Read after the dialog has closed, with float rows compared in their narrowed
                // form.
                EXPECT_EQ(s.Get(), Held(s, expected(*b))) << b->setting;
            }
            Open(shows);

            // From a configuration file: just beyond the end, and far beyond.
            for (const NumberBox* b : boxes) {
                const settings::Setting& s = RowNamed(b->setting);
                // The file sets a value as an attribute named by the key on an element named by
                // the group, so a row without a group cannot be written this way.
                if (s.group.empty()) continue;  // the file does not carry it
                // 9999 checks that the load clamps however far out the value is, not only just
                // past the end.
                for (double beyond : {5.0, 9999.0}) {
                    // Reset before each load, so a value left by an earlier load cannot pass the
                    // check.
                    ProcessSetting::ResetToStart();
                    LoadedConfig loaded;
                    const std::wstring value = Typed(*b, above ? b->high + beyond : b->low - beyond);
                    // A file with one element. For example, output/widpixel above its range
                    // becomes <output widpixel="42767"/>, from 32768+9999, and must load as 32768.
                    ASSERT_TRUE(ApplyConfigText(L"<?xml version=\"1.0\"?><config><setting><" + FromUtf8(s.group) +
                                                    L" " + FromUtf8(s.key) + L"=\"" + value + L"\"/></setting></config>",
                                                loaded));
                    // The loaded value must equal what the dialog's save stores for the same
                    // number.
                    EXPECT_EQ(s.Get(), Held(s, expected(*b))) << b->setting << " = " << ToUtf8(value) << " in the file";
                }
            }
        }
    }
}

// Closing without saving: edits on all three pages must leave the store as it was.
TEST_F(SettingDlgTest, ClosingWithoutSavingKeepsEveryStoredValue) {
    const std::vector<double> before = Snapshot();
    Open([&](SettingDrivers& d) {
        ASSERT_TRUE(d.page1.Click(IDC_CORRECT_ON));
        ASSERT_TRUE(d.page1.Click(IDC_COLOUR_STRATEGY));
        ASSERT_TRUE(d.page1.Type(IDC_COLOUR_DELTA, L"60"));
        ASSERT_TRUE(d.page1.Slide(IDC_CURVE_SLIDER, 10));
        ASSERT_TRUE(d.page1.Click(IDC_CENTER_ON));
        d.GoTo(1);
        ASSERT_TRUE(d.page2.Click(IDC_P2_BLANK_ON));
        ASSERT_TRUE(d.page2.Type(IDC_P2_STAIN_AREA, L"9"));
        d.GoTo(2);
        ASSERT_TRUE(d.page3.Click(IDC_P3_DPI_ON));
        ASSERT_TRUE(d.page3.Slide(IDC_P3_JPEG_QUALITY, 40));
    });
    // Ticking a placement step sets the placement mode at once; nothing else
    // reaches the store.
    EXPECT_EQ(PS::PlacementMode, 1);
    // Put back to 0 before the comparison, so that its immediate write does not count as a
    // difference.
    PS::PlacementMode = 0;
    // Apart from the placement mode, none of the typed, slid or ticked values reached the store.
    EXPECT_EQ(Differences(before), "");
    EXPECT_TRUE(dialogs->MessageTexts().empty());
    // Reopening shows the stored values, not the abandoned ones.
    Open([&](SettingDrivers& d) {
        EXPECT_TRUE(d.page1.IsChecked(IDC_CORRECT_ON));
        // 25, 50 and 85 are the start values. The typed 60, the curve at 10 and the quality at 40
        // were dropped with the dialog.
        EXPECT_EQ(d.page1.Text(IDC_COLOUR_DELTA), L"25");
        EXPECT_EQ(d.page1.Text(IDC_CURVE_VALUE), L"50");
        EXPECT_EQ(d.page3.Text(IDC_P3_JPEG_QUALITY_VALUE), L"85");
    });
}

// Opening and saving changes nothing: every control shows its value in a
// form the save reads back, for the start values and for a second set.
TEST_F(SettingDlgTest, SavingUnchangedControlsStoresTheSameValues) {
    // The first setup keeps the start values. The second moves list items, radios, floats such as
    // 0.42f and a colour away from them, so each must survive the trip from store to control text
    // and back.
    const std::function<void()> setups[] = {
        [] {},
        [] {
            PS::correct.method = 2;
            PS::correct.angle = 30;
            PS::rmbkcolor.colordelta = 77;
            PS::rmbkcolor.colorsatuation = 0.42f;
            PS::rmbkcolor.rmcolortype = 2;
            PS::rmbkcolor.illstration = 1;
            PS::rmbkcolor.illstrationbright = 30;
            PS::rmbkcolor.illstrationcontrast = -20;
            PS::rmbkcolor.allpic = 0;
            PS::keeporigcolor = 0;
            PS::colorradius = 4.5f;
            PS::strokewidth = 12;
            PS::cutwhite.on = 1;
            PS::cutwhite.margin = 1;
            PS::marginleftmm = 2.5f;
            PS::cutwhite.threholdtype = 1;
            PS::cutwhite.threhold = 99;
            PS::center.type = 3;
            PS::center.allobj = 0;
            PS::autocontrast.on = 1;
            PS::autocontrast.low = 1.5f;
            PS::rmblackborder.on = 1;
            PS::rmblackborder.region = 1;
            PS::compareimage = 7;
            PS::rmredseal.on = 1;
            PS::rmredseal.type = 1;
            PS::rmredseal.erase = 45;
            PS::rmblankpage.on = 1;
            PS::rmblankpage.type = 1;
            PS::rmblankpage.contentpercent = 2.5f;
            PS::rmblankpage.threhold = 90;
            // A colour is stored as one packed value, so the round trip must keep all three
            // channels.
            PS::modifycolor.bkcolor = RGB(10, 20, 30);
            PS::modifycolor.ignorepic = 2;
            PS::bindhole.top = 7;
            PS::holefillcolor = 1;
            PS::output.on = 1;
            PS::output.fillcolor = 0;
            PS::output.maintainhw = 0;
            PS::dpi.dst = 600;
            PS::filesave.jpgquality = 60;
            PS::filesave.retaincolor = 0;
            PS::filesave.tiffcompress = 2;
            // Placement mode 2 is the cut-white mode, as the exclusion cases below show.
            PS::PlacementMode = 2;
        },
    };
    for (const auto& setup : setups) {
        ProcessSetting::ResetToStart();
        setup();
        const std::vector<double> before = Snapshot();
        dialogs->Clear();
        // The only action is the save, so any difference comes from the load-and-save round trip.
        Open([&](SettingDrivers& d) { ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON)); });
        EXPECT_EQ(Differences(before), "");
        EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::wstring>{kSaved});
    }
}

// "恢复默认" puts every value at the settings table's restore value (the
// placement mode keeps its own), and the controls then save exactly those.
TEST_F(SettingDlgTest, RestoreDefaultsGivesTheTablesRestoreValues) {
    // Each value is set away from its restore value, so restoring has to change it.
    PS::colorradius = 5.0f;
    PS::rmbkcolor.bright = -10;
    PS::bindhole.top = 3;
    PS::dpi.dst = 96;
    PS::output.widpixel = 100;
    PS::modifycolor.bkcolor = RGB(1, 2, 3);
    PS::PlacementMode = 2;
    Open([&](SettingDrivers& d) {
        // Moved to page 3 first, to show that restoring does not switch pages.
        d.GoTo(2);
        ASSERT_TRUE(d.page1.Click(IDC_RESTORE_DEFAULTS));
        // The page and the view stay.
        EXPECT_EQ(d.dlg.CurrentPage(), 2);
        EXPECT_EQ(d.dlg.View(), 0);
        // Restore value 2 for colour radius, shown with the box's %.1f format.
        EXPECT_EQ(d.page1.Text(IDC_COLOUR_RADIUS), L"2.0");
        EXPECT_EQ(d.page3.Text(IDC_P3_WIDTH), L"2480");
        ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
    });
    for (const settings::Setting& s : settings::ProcessSettingTable()) {
        // Rows marked to keep their value on restore are not checked.
        if (s.keptOnRestore) continue;
        // Exact comparison with the table's restore column, through the values the controls saved
        // back.
        EXPECT_EQ(s.Get(), s.restore) << s.Name();
    }
    // The mode was set to 2 before opening; restoring unticks every placement step, and the save
    // then stores 0.
    EXPECT_EQ(PS::PlacementMode, 0) << "no placement step is on after restoring";
    EXPECT_EQ(PS::bindhole.top, 10);
    EXPECT_FLOAT_EQ(PS::colorradius, 2.0f);
}

// Centre wins over cut-by-colour, and cut-by-colour wins over cut white. The stored flags 1,1,1
// load as centre only, with mode 1; 0,1,1 loads as cut-by-colour with mode 3; 0,0,1 loads as cut
// white with mode 2.
TEST_F(SettingDlgTest, PlacementStepsLoadWithAtMostOneTickedInPriority) {
    struct Case {
        int centre, cutByColour, cutWhite;
        bool centreTicked, cutByColourTicked, cutWhiteTicked;
        int mode;
    };
    const Case cases[] = {
        {0, 0, 0, false, false, false, 0}, {1, 0, 0, true, false, false, 1}, {1, 1, 1, true, false, false, 1},
        {1, 0, 1, true, false, false, 1},  {0, 1, 1, false, true, false, 3}, {0, 0, 1, false, false, true, 2},
        {0, 1, 0, false, true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre << c.cutByColour << c.cutWhite);
        ProcessSetting::ResetToStart();
        PS::center.on = c.centre;
        PS::cutbybkcolor.on = c.cutByColour;
        PS::cutwhite.on = c.cutWhite;
        Open([&](SettingDrivers& d) {
            EXPECT_EQ(d.page1.IsChecked(IDC_CENTER_ON), c.centreTicked);
            EXPECT_EQ(d.page2.IsChecked(IDC_P2_CUTBYCOLOUR_ON), c.cutByColourTicked);
            EXPECT_EQ(d.page1.IsChecked(IDC_CUTWHITE_ON), c.cutWhiteTicked);
            // Set by the load itself, before any click or save.
            EXPECT_EQ(PS::PlacementMode, c.mode);
            ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
        });
        // The save writes back only the ticked step, so stored flags 1,1,1 come back as 1,0,0.
        EXPECT_EQ(PS::center.on, c.centreTicked ? 1 : 0);
        EXPECT_EQ(PS::cutbybkcolor.on, c.cutByColourTicked ? 1 : 0);
        EXPECT_EQ(PS::cutwhite.on, c.cutWhiteTicked ? 1 : 0);
    }
}

// Each case ticks some steps, clicks one more, and then checks which ticks were cleared, which
// stayed, and the resulting placement mode.
TEST_F(SettingDlgTest, TickingOneStepUnticksTheStepsItExcludes) {
    struct Case {
        const char* name;
        int page, id;                           // the click
        // Ticked directly, without a click, so no exclusion handler runs for these ticks.
        std::vector<std::pair<int, int>> before;  // (page, id) ticked first
        std::vector<std::pair<int, int>> unticked;
        std::vector<std::pair<int, int>> kept;
        int mode;  // PlacementMode afterwards
    };
    const Case cases[] = {
        {"cut white", 0, IDC_CUTWHITE_ON, {{0, IDC_CENTER_ON}}, {{0, IDC_CENTER_ON}, {1, IDC_P2_CUTBYCOLOUR_ON}}, {}, 2},
        {"centre", 0, IDC_CENTER_ON, {{0, IDC_CUTWHITE_ON}, {1, IDC_P2_CUTBYCOLOUR_ON}},
         {{0, IDC_CUTWHITE_ON}, {1, IDC_P2_CUTBYCOLOUR_ON}}, {}, 1},
        {"centre direction", 0, IDC_CENTER_VERTICAL, {{0, IDC_CUTWHITE_ON}}, {{0, IDC_CUTWHITE_ON}}, {}, 1},
        {"cut by colour", 1, IDC_P2_CUTBYCOLOUR_ON, {{0, IDC_CENTER_ON}}, {{0, IDC_CENTER_ON}, {0, IDC_CUTWHITE_ON}}, {},
         3},
        {"black board", 0, IDC_BLACKBOARD_ON, {{0, IDC_BLACKBORDER_ON}, {1, IDC_P2_STAINS_ON}},
         {{0, IDC_BLACKBORDER_ON}, {1, IDC_P2_STAINS_ON}}, {}, 0},
        {"black border", 0, IDC_BLACKBORDER_ON, {{0, IDC_BLACKBOARD_ON}, {1, IDC_P2_STAINS_ON}},
         {{0, IDC_BLACKBOARD_ON}, {1, IDC_P2_STAINS_ON}}, {}, 0},
        {"stains", 1, IDC_P2_STAINS_ON, {{0, IDC_BLACKBORDER_ON}, {0, IDC_BLACKBOARD_ON}},
         {{0, IDC_BLACKBORDER_ON}, {0, IDC_BLACKBOARD_ON}}, {}, 0},
        {"strengthen seals", 1, IDC_P2_STRENSEAL_ON, {{1, IDC_P2_RMSEAL_ON}}, {{1, IDC_P2_RMSEAL_ON}}, {}, 0},
        {"remove seals", 1, IDC_P2_RMSEAL_ON, {{1, IDC_P2_STRENSEAL_ON}}, {{1, IDC_P2_STRENSEAL_ON}}, {}, 0},
        {"holes", 1, IDC_P2_HOLES_ON, {{0, IDC_BLACKBORDER_ON}}, {}, {{0, IDC_BLACKBORDER_ON}}, 0},
    };
    // Every case starts from the start values, with placement mode 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessSetting::ResetToStart();
        Open([&](SettingDrivers& d) {
            for (auto [page, id] : c.before) {
                // Ticked from code, as a loaded value would be.
                CWnd& w = page == 0 ? static_cast<CWnd&>(d.dlg) : static_cast<CWnd&>(d.dlg.Page2());
                w.CheckDlgButton(id, BST_CHECKED);
            }
            d.GoTo(c.page);
            // Going to the page first, since the click goes to that page's window.
            ASSERT_TRUE(d.Page(c.page).Click(c.id));
            EXPECT_TRUE(d.Page(c.page).IsChecked(c.id));
            for (auto [page, id] : c.unticked) EXPECT_FALSE(d.Page(page).IsChecked(id)) << id;
            for (auto [page, id] : c.kept) EXPECT_TRUE(d.Page(page).IsChecked(id)) << id;
            // Only the placement steps set a mode (centre 1, cut white 2, cut by colour 3). The
            // other cases leave 0, and clicking the centre direction counts as centre.
            EXPECT_EQ(PS::PlacementMode, c.mode);
        });
    }
}

// Cut white ticked over a stored centre: the save stores cut white alone.
TEST_F(SettingDlgTest, CutWhiteOverCentreSavesOnlyCutWhite) {
    PS::center.on = 1;
    Open([&](SettingDrivers& d) {
        // Ticking cut white clears the loaded centre tick.
        ASSERT_TRUE(d.page1.Click(IDC_CUTWHITE_ON));
        EXPECT_FALSE(d.page1.IsChecked(IDC_CENTER_ON));
        // Unticking a placement step leaves the mode as it was.
        ASSERT_TRUE(d.page1.Click(IDC_CUTWHITE_ON));
        EXPECT_EQ(PS::PlacementMode, 2);
        // Ticked again so that the save stores cut white on.
        ASSERT_TRUE(d.page1.Click(IDC_CUTWHITE_ON));
        ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
    });
    EXPECT_EQ(PS::center.on, 0);
    EXPECT_EQ(PS::cutwhite.on, 1);
    // The mode set by the first tick survives the untick and the save.
    EXPECT_EQ(PS::PlacementMode, 2);
}

// Batch versus scan form: each page's on/off switches for steps show only in the batch form, while
// the option controls show in both.
TEST_F(SettingDlgTest, ScanVariantHidesTheStepSwitchesOnEveryPage) {
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        Open(
            [&](SettingDrivers& d) {
                const bool batch = variant == 0;
                // The window title differs between the two forms.
                EXPECT_EQ(d.dlg.GetWindowText(), batch ? L"批量操作设置" : L"扫描处理设置");
                // Both forms open on page 2 here, with the label reading 2/3.
                EXPECT_EQ(d.dlg.CurrentPage(), 1);
                EXPECT_EQ(d.page1.Text(IDC_PAGE_LABEL), L"2/3");
                EXPECT_TRUE(d.dlg.Page2().IsWindowVisible());
                for (int id : {IDC_P2_CUTBYCOLOUR_ON, IDC_P2_HOLES_ON, IDC_P2_STAINS_ON, IDC_P2_RMSEAL_ON,
                               IDC_P2_STRENSEAL_ON, IDC_P2_BLANK_ON, IDC_P2_MODIFYCOLOUR_ON, IDC_P2_ROTATE_ON})
                    EXPECT_EQ(d.page2.IsVisible(id), batch) << id;
                // The seal type list stays visible in the scan form, although its step switch is
                // hidden.
                EXPECT_TRUE(d.page2.IsVisible(IDC_P2_RMSEAL_TYPE));
                d.GoTo(2);
                EXPECT_EQ(d.page3.IsVisible(IDC_P3_OUTPUT_ON), batch);
                // The dpi switch stays in both forms, while the output switch is batch-only.
                EXPECT_TRUE(d.page3.IsVisible(IDC_P3_DPI_ON));
                d.GoTo(0);
                for (int id : {IDC_AUTOCONTRAST_ON, IDC_BLACKBOARD_ON, IDC_BLACKBORDER_ON, IDC_CENTER_ON,
                               IDC_CUTWHITE_ON})
                    EXPECT_EQ(d.page1.IsVisible(id), batch) << id;
                // Background removal and correction keep their switches in the scan form.
                EXPECT_TRUE(d.page1.IsVisible(IDC_RMBK_ON));
                EXPECT_TRUE(d.page1.IsVisible(IDC_CORRECT_ON));
            },
            variant, 1);
    }
}

// Page navigation wraps: previous from page 1 goes to page 3, and next from page 3 goes back to
// page 1. The preview view swaps the settings controls for the preview ones.
TEST_F(SettingDlgTest, PagesWrapAroundAndTheViewsShowTheirControls) {
    Open([&](SettingDrivers& d) {
        EXPECT_EQ(d.page1.Text(IDC_PAGE_LABEL), L"1/3");
        EXPECT_FALSE(d.dlg.Page2().IsWindowVisible());
        EXPECT_FALSE(d.page1.IsVisible(IDC_PREVIEW_PANNEL));
        EXPECT_TRUE(d.page1.IsVisible(IDC_GROUP_CORRECT));
        // Previous from the first page wraps to the last page, index 2.
        ASSERT_TRUE(d.page1.Click(IDC_PREV_PAGE));
        EXPECT_EQ(d.dlg.CurrentPage(), 2);
        EXPECT_EQ(d.page1.Text(IDC_PAGE_LABEL), L"3/3");
        EXPECT_TRUE(d.dlg.Page3().IsWindowVisible());
        EXPECT_FALSE(d.page1.IsVisible(IDC_GROUP_CORRECT));
        EXPECT_TRUE(d.page1.IsVisible(IDC_NEXT_PAGE));
        // Next from the last page wraps to the first page, index 0.
        ASSERT_TRUE(d.page1.Click(IDC_NEXT_PAGE));
        EXPECT_EQ(d.dlg.CurrentPage(), 0);
        EXPECT_FALSE(d.dlg.Page3().IsWindowVisible());
        ASSERT_TRUE(d.page1.Click(IDC_NEXT_PAGE));
        EXPECT_EQ(d.dlg.CurrentPage(), 1);
        // The page sits below the frame line.
        RECT frame{}, page{};
        d.dlg.GetDlgItem(IDC_PAGE_FRAME)->GetWindowRect(&frame);
        d.dlg.Page2().GetWindowRect(&page);
        // The shown page's top edge sits one pixel below the frame's bottom, in screen
        // coordinates.
        EXPECT_EQ(page.top, frame.bottom + 1);

        // The preview view hides the page windows and the settings groups, but keeps a few colour
        // controls and the save button.
        ASSERT_TRUE(d.page1.Click(IDC_PREVIEW_VIEW));
        EXPECT_EQ(d.dlg.View(), 1);
        EXPECT_FALSE(d.dlg.Page2().IsWindowVisible());
        for (int id : {IDC_PREVIEW_PANNEL, IDC_OPEN_PREVIEW, IDC_REFRESH_PREVIEW, IDC_GREY_PREVIEW, IDC_BRIGHT_SLIDER,
                       IDC_COLOUR_DELTA, IDC_BRIGHT_UP, IDC_ORIGINAL_TONES, IDC_SAVE_SETTINGS_BUTTON})
            EXPECT_TRUE(d.page1.IsVisible(id)) << id;
        for (int id : {IDC_CORRECT_ON, IDC_GROUP_CORRECT, IDC_CUTWHITE_ON, IDC_NEXT_PAGE, IDC_RMBK_ON})
            EXPECT_FALSE(d.page1.IsVisible(id)) << id;
        RECT view{};
        d.dlg.PreviewPannel().GetWindowRect(&view);
        // Converted to the dialog's client coordinates, so the expected edges are dialog units
        // turned into pixels.
        d.dlg.ScreenToClient(&view);
        EXPECT_EQ(view.left, CWnd::DluToPixelsX(270));
        EXPECT_EQ(view.top, CWnd::DluToPixelsY(40));
        EXPECT_EQ(view.right, CWnd::DluToPixelsX(825));
        EXPECT_EQ(view.bottom, CWnd::DluToPixelsY(410));

        ASSERT_TRUE(d.page1.Click(IDC_SETTINGS_VIEW));
        EXPECT_EQ(d.dlg.View(), 0);
        EXPECT_TRUE(d.dlg.Page2().IsWindowVisible());
    });
}

// Each case stores a value, opens the dialog, checks which list item is selected (-1 for none) and
// saves, then checks the stored result.
TEST_F(SettingDlgTest, ListsShowStoredValuesOutsideTheirItems) {
    struct Case {
        const char* name;
        std::function<void()> store;
        int page, id, selection;
        std::function<double()> saved;
        double expected;
    };
    // Traced from the cases: angle 3 and 45 select item 0 and save 5; 10 selects item 1 and saves
    // 15; 20 selects item 2 and saves 30. Dpi 150 selects item 3 and saves 600. Stroke width 7
    // selects nothing, yet 7 is saved.
    const Case cases[] = {
        {"angle 10", [] { PS::correct.angle = 10; }, 0, IDC_CORRECT_ANGLE, 1, [] { return double(PS::correct.angle); },
         15},
        {"angle 3", [] { PS::correct.angle = 3; }, 0, IDC_CORRECT_ANGLE, 0, [] { return double(PS::correct.angle); },
         5},
        {"angle 45", [] { PS::correct.angle = 45; }, 0, IDC_CORRECT_ANGLE, 0, [] { return double(PS::correct.angle); },
         5},
        {"angle 20", [] { PS::correct.angle = 20; }, 0, IDC_CORRECT_ANGLE, 2, [] { return double(PS::correct.angle); },
         30},
        {"dpi 150", [] { PS::dpi.dst = 150; }, 2, IDC_P3_DPI_LIST, 3, [] { return double(PS::dpi.dst); }, 600},
        {"dpi 200", [] { PS::dpi.dst = 200; }, 2, IDC_P3_DPI_LIST, 1, [] { return double(PS::dpi.dst); }, 200},
        {"stroke 7", [] { PS::strokewidth = 7; }, 0, IDC_STROKE_WIDTH, -1, [] { return double(PS::strokewidth); }, 7},
        {"stroke 8", [] { PS::strokewidth = 8; }, 0, IDC_STROKE_WIDTH, 2, [] { return double(PS::strokewidth); }, 8},
        // A method outside the list selects nothing and the save keeps it.
        {"method 5", [] { PS::correct.method = 5; }, 0, IDC_CORRECT_METHOD, -1,
         [] { return double(PS::correct.method); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessSetting::ResetToStart();
        c.store();
        Open([&](SettingDrivers& d) {
            d.GoTo(c.page);
            EXPECT_EQ(d.Page(c.page).CurSel(c.id), c.selection);
            ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
        });
        // Read after the dialog has closed and the save has run.
        EXPECT_EQ(c.saved(), c.expected);
    }
}

// A value loaded from the configuration file is what this dialog would
// store for it: opening the dialog and saving changes nothing.
TEST_F(SettingDlgTest, ListValuesLoadedFromTheConfigurationAreWhatTheDialogStores) {
    // Paired by index; the loop runs over the angles, so the dpi list must be at least as long.
    const int angles[] = {-1, 0, 4, 5, 6, 10, 15, 16, 20, 30, 31, 40};
    const int dpis[] = {0, 95, 96, 150, 200, 250, 300, 599, 600, 601, 1200, -300};
    for (std::size_t i = 0; i < std::size(angles); ++i) {
        SCOPED_TRACE(::testing::Message() << "angle " << angles[i] << ", dpi " << dpis[i]);
        ProcessSetting::ResetToStart();
        LoadedConfig loaded;
        ASSERT_TRUE(ApplyConfigText(FormatW(L"<?xml version=\"1.0\"?><config><setting><correct angle=\"%d\"/>"
                                            L"<dpi dst=\"%d\"/></setting></config>",
                                            angles[i], dpis[i]),
                                    loaded));
        // Whatever the loader made of the file's numbers becomes the baseline; opening and saving
        // must leave it as it is.
        const int angle = PS::correct.angle, dpi = PS::dpi.dst;
        Open([&](SettingDrivers& d) { ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON)); });
        EXPECT_EQ(PS::correct.angle.load(), angle);
        EXPECT_EQ(PS::dpi.dst.load(), dpi);
    }
}

TEST_F(SettingDlgTest, MarginUnitIsStoredAtOnceAndShowsTheUnitsValues) {
    Open([&](SettingDrivers& d) {
        // 25 is the start pixel margin, shown while the unit is pixels.
        EXPECT_EQ(d.page1.Text(IDC_MARGIN_LEFT), L"25");
        // Item 1 switches to millimetres, and every margin box then shows the start millimetre
        // value of 3.0.
        ASSERT_TRUE(d.page1.Choose(IDC_MARGIN_UNIT, 1));
        for (int id : {IDC_MARGIN_LEFT, IDC_MARGIN_TOP, IDC_MARGIN_RIGHT, IDC_MARGIN_BOTTOM})
            EXPECT_EQ(d.page1.Text(id), L"3.0");
    });
    // Stored although this dialog closed without saving.
    EXPECT_EQ(PS::cutwhite.margin, 1);
    // Typed millimetres go to the millimetre values only.
    Open([&](SettingDrivers& d) {
        // The second opening loads the stored unit.
        EXPECT_EQ(d.page1.CurSel(IDC_MARGIN_UNIT), 1);
        ASSERT_TRUE(d.page1.Type(IDC_MARGIN_LEFT, L"4.5"));
        ASSERT_TRUE(d.page1.Type(IDC_MARGIN_BOTTOM, L"1.2"));
        ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
    });
    EXPECT_FLOAT_EQ(PS::marginleftmm, 4.5f);
    EXPECT_FLOAT_EQ(PS::marginbottommm, 1.2f);
    // The pixel margins keep their start value of 25.
    EXPECT_EQ(PS::marginleftpx, 25);
    EXPECT_EQ(PS::marginbottompx, 25);
}

TEST_F(SettingDlgTest, ChoicesEnableTheirDependentControls) {
    Open([&](SettingDrivers& d) {
        // Start: all images, keep colours: the strategy controls are off.
        EXPECT_TRUE(d.page1.IsChecked(IDC_ALL_IMAGES));
        EXPECT_TRUE(d.page1.IsChecked(IDC_KEEP_ORIG_COLOUR));
        EXPECT_FALSE(d.page1.IsEnabled(IDC_COLOUR_DELTA));
        ASSERT_TRUE(d.page1.Click(IDC_COLOUR_STRATEGY));
        for (int id : {IDC_COLOUR_DELTA, IDC_SATURATION, IDC_KEEP_RED, IDC_KEEP_COLOUR, IDC_ALL_GREY, IDC_KEEP_DIRECT,
                       IDC_COLOUR_RADIUS})
            EXPECT_TRUE(d.page1.IsEnabled(id)) << id;
        // Only grey images: the colour choices are off.
        ASSERT_TRUE(d.page1.Click(IDC_ONLY_GREY_IMAGES));
        EXPECT_FALSE(d.page1.IsChecked(IDC_ALL_IMAGES));
        EXPECT_FALSE(d.page1.IsEnabled(IDC_KEEP_ORIG_COLOUR));
        EXPECT_FALSE(d.page1.IsEnabled(IDC_COLOUR_DELTA));
        ASSERT_TRUE(d.page1.Click(IDC_ALL_IMAGES));
        EXPECT_TRUE(d.page1.IsEnabled(IDC_COLOUR_DELTA));

        // Pictures: sliders and stroke width follow the list.
        EXPECT_FALSE(d.page1.IsEnabled(IDC_PICTURE_BRIGHT_SLIDER));
        // Picture item 1 enables the sliders and the stroke width and selects stroke item 2; item
        // 2 selects stroke item 1; item 0 disables the sliders again.
        ASSERT_TRUE(d.page1.Choose(IDC_PICTURE_LIST, 1));
        EXPECT_TRUE(d.page1.IsEnabled(IDC_PICTURE_BRIGHT_SLIDER));
        EXPECT_TRUE(d.page1.IsEnabled(IDC_STROKE_WIDTH));
        EXPECT_EQ(d.page1.CurSel(IDC_STROKE_WIDTH), 2);
        ASSERT_TRUE(d.page1.Choose(IDC_PICTURE_LIST, 2));
        EXPECT_EQ(d.page1.CurSel(IDC_STROKE_WIDTH), 1);
        ASSERT_TRUE(d.page1.Choose(IDC_PICTURE_LIST, 0));
        EXPECT_FALSE(d.page1.IsEnabled(IDC_PICTURE_CONTRAST_SLIDER));

        // Fixed threshold.
        EXPECT_FALSE(d.page1.IsEnabled(IDC_CUTWHITE_THRESHOLD));
        ASSERT_TRUE(d.page1.Choose(IDC_CUTWHITE_THRESHOLD_TYPE, 1));
        EXPECT_TRUE(d.page1.IsEnabled(IDC_CUTWHITE_THRESHOLD));
        ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
    });
    // Clicking the strategy stored keeporigcolor 0, all images stored allpic 1, and picture item 0
    // stored illstration 0.
    EXPECT_EQ(PS::keeporigcolor, 0);
    EXPECT_EQ(PS::rmbkcolor.allpic, 1);
    EXPECT_EQ(PS::rmbkcolor.illstration, 0);
    EXPECT_EQ(PS::cutwhite.threholdtype, 1);
}

// The blank percent box shows the percent of whichever type is chosen, reloaded from the store on
// each switch.
TEST_F(SettingDlgTest, BlankPageTypesShowTheStoredValues) {
    PS::rmblankpage.contentpercent = 2.5f;
    PS::rmblankpage.textpercent = 0.3f;
    PS::rmblankpage.threhold = 77;
    Open([&](SettingDrivers& d) {
        d.GoTo(1);
        // With the start values, the text type is the one checked.
        EXPECT_TRUE(d.page2.IsChecked(IDC_P2_BLANK_BY_TEXT));
        EXPECT_EQ(d.page2.Text(IDC_P2_BLANK_PERCENT), L"0.3");
        EXPECT_FALSE(d.page2.IsEnabled(IDC_P2_BLANK_THRESHOLD));
        // Switching to the threshold type shows the stored content percent and threshold and
        // enables the threshold box.
        ASSERT_TRUE(d.page2.Click(IDC_P2_BLANK_BY_THRESHOLD));
        EXPECT_EQ(d.page2.Text(IDC_P2_BLANK_PERCENT), L"2.5");
        EXPECT_EQ(d.page2.Text(IDC_P2_BLANK_THRESHOLD), L"77");
        EXPECT_TRUE(d.page2.IsEnabled(IDC_P2_BLANK_THRESHOLD));
        ASSERT_TRUE(d.page2.Type(IDC_P2_BLANK_PERCENT, L"9.9"));
        ASSERT_TRUE(d.page2.Click(IDC_P2_BLANK_BY_TEXT));
        ASSERT_TRUE(d.page2.Click(IDC_P2_BLANK_BY_THRESHOLD));
        // Switching away and back reloads the stored 2.5, so the unsaved 9.9 is lost.
        EXPECT_EQ(d.page2.Text(IDC_P2_BLANK_PERCENT), L"2.5") << "unsaved typing is dropped";
        ASSERT_TRUE(d.page2.Type(IDC_P2_BLANK_PERCENT, L"4"));
        ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
    });
    // Type 1 is the threshold choice, which was the last one clicked.
    EXPECT_EQ(PS::rmblankpage.type, 1);
    EXPECT_FLOAT_EQ(PS::rmblankpage.contentpercent, 4.0f);
    // The text percent is saved unchanged, because the box never showed it after the switch.
    EXPECT_FLOAT_EQ(PS::rmblankpage.textpercent, 0.3f);
}

TEST_F(SettingDlgTest, ChosenBackgroundColourIsStoredAtOnceAndShownGreenRedBlue) {
    PS::modifycolor.bkcolor = RGB(255, 0, 0);
    Open([&](SettingDrivers& d) {
        d.GoTo(1);
        // The stored colour is red 255, shown green first, so the text reads 0, 255, 0.
        EXPECT_EQ(d.page2.Text(IDC_P2_COLOUR_TEXT), L"0, 255, 0");
        // The next colour dialog answers with this colour; nullopt stands for cancel.
        dialogs->AnswerColor(RGB(10, 200, 30));
        ASSERT_TRUE(d.page2.Click(IDC_P2_COLOUR_SWATCH));
        // Green, red, blue order: the colour 10,200,30 shows as 200, 10, 30.
        EXPECT_EQ(d.page2.Text(IDC_P2_COLOUR_TEXT), L"200, 10, 30");
        // Cancel in the colour dialog changes nothing.
        dialogs->AnswerColor(std::nullopt);
        ASSERT_TRUE(d.page2.Click(IDC_P2_COLOUR_SWATCH));
        EXPECT_EQ(d.page2.Text(IDC_P2_COLOUR_TEXT), L"200, 10, 30");
    });
    // Closed without saving: the colour is stored all the same.
    EXPECT_EQ(PS::modifycolor.bkcolor, RGB(10, 200, 30));
}

// Choices on pages 2 and 3, each checked in the store after one save.
TEST_F(SettingDlgTest, PageTwoAndThreeChoicesAreSaved) {
    Open([&](SettingDrivers& d) {
        d.GoTo(1);
        ASSERT_TRUE(d.page2.Click(IDC_P2_RMSEAL_ON));
        // Ticking strengthen clears remove, so the save stores rmredseal.on 0.
        ASSERT_TRUE(d.page2.Click(IDC_P2_STRENSEAL_ON));
        ASSERT_TRUE(d.page2.Slide(IDC_P2_STRENSEAL_VALUE, 64));
        // The label follows the slider at once, before any save.
        EXPECT_EQ(d.page2.Text(IDC_P2_STRENSEAL_VALUE_LABEL), L"64");
        ASSERT_TRUE(d.page2.Click(IDC_P2_YELLOW));
        ASSERT_TRUE(d.page2.Click(IDC_P2_HOLE_COMPARE));
        ASSERT_TRUE(d.page2.Choose(IDC_P2_COLOUR_PICTURES, 0));
        d.GoTo(2);
        ASSERT_TRUE(d.page3.Click(IDC_P3_FILL_BLACK));
        ASSERT_TRUE(d.page3.Click(IDC_P3_AS_SET));
        ASSERT_TRUE(d.page3.Click(IDC_P3_TO_GREY));
        ASSERT_TRUE(d.page3.Click(IDC_P3_TIFF_JPEG));
        // Dpi item 0 is stored as 96.
        ASSERT_TRUE(d.page3.Choose(IDC_P3_DPI_LIST, 0));
        ASSERT_TRUE(d.page3.Slide(IDC_P3_JPEG_QUALITY, 33));
        EXPECT_EQ(d.page3.Text(IDC_P3_JPEG_QUALITY_VALUE), L"33");
        ASSERT_TRUE(d.page1.Click(IDC_SAVE_SETTINGS_BUTTON));
    });
    EXPECT_EQ(PS::rmredseal.on, 0);
    EXPECT_EQ(PS::strenredseal.on, 1);
    EXPECT_EQ(PS::strenredseal.strenvalue, 64);
    EXPECT_EQ(PS::cutbybkcolor.yellow, 1);
    // The hole compare choice stores kCompareHoles.
    EXPECT_EQ(PS::compareimage, settings::kCompareHoles);
    EXPECT_EQ(PS::modifycolor.ignorepic, 0);
    EXPECT_EQ(PS::output.fillcolor, 0);
    EXPECT_EQ(PS::output.maintainhw, 0);
    EXPECT_EQ(PS::filesave.retaincolor, 0);
    // The TIFF JPEG choice is stored as tiffcompress 1.
    EXPECT_EQ(PS::filesave.tiffcompress, 1);
    EXPECT_EQ(PS::dpi.dst, 96);
    EXPECT_EQ(PS::filesave.jpgquality, 33);
}
