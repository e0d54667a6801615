/*
 * Exercises a Windows-style dialog layer built on Qt widgets, checking that dialogs, controls,
 * messages, timers, keys and layout behave the way the program's dialog code expects. Tests build
 * a TestDialog or a small subclass that overrides handlers, open it with RunInside or with
 * OnNextModal followed by DoModal, and drive it by control id through a DialogDriver that imitates
 * clicks, typing, key presses, selections and menu choices. Notifications that reach a dialog
 * collect in its notes vector, so a test clears notes just before an action and afterwards
 * compares it with the exact list of messages it expects. The helpers in the anonymous namespaces
 * turn dialog units into pixels for a given font and define the dialogs and the self-painting
 * static that single tests need.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QTreeWidgetItem>
#include <QWheelEvent>
#include <QKeyEvent>
#include <QMenuBar>

#include <atomic>
#include <cmath>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "UiFixture.h"
#include "TestDialogs.h"
#include "platform/core/Numbers.h"
#include "platform/ui/Keys.h"
#include "support/CommaLocale.h"
#include "support/Waits.h"

using namespace std::chrono_literals;
using namespace testui;

namespace {

// The base units of dialog units as Windows defines them for a dialog font:
// the average width of the 52 Latin letters (their width halved over 26 and
// rounded) and the character height, in pixels.
QPoint BaseUnitsOf(const QFont& font) {
    // Qt metrics are in pixels, and horizontalAdvance of the 52-letter string is their total
    // advance, which the next line averages.
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Integer steps round the per-letter average up on a half: a total of 343 gives 343 / 26 = 13,
    // plus 1 is 14, halved is 7, matching the 6.6 pixel average of the program's font. The height
    // is the font's line height.
    return QPoint((letters / 26 + 1) / 2, metrics.height());
}

// `dlu` units in pixels for base unit `base` (4 units across, 8 down make one
// base unit), rounded to the nearest pixel.
int Pixels(int dlu, int base, int unitsPerBase) {
    // Works in double and rounds with lround, so halves go away from zero: 270 units at base 7
    // over 4 is 472.5 and becomes 473, where integer division would give 472.
    return static_cast<int>(std::lround(static_cast<double>(dlu) * base / unitsPerBase));
}

// Reports which of the five radio ids are checked at this moment, so a test can compare the whole
// radio state in one go. Ids outside this list, such as the check box, are ignored.
std::set<int> CheckedRadios(const DialogDriver& driver) {
    std::set<int> out;
    for (int id : {IDC_SAVE_TO_SOURCE, IDC_SAVE_TO_NEW, IDC_STRATEGY_1, IDC_STRATEGY_2, IDC_STRATEGY_3})
        if (driver.IsChecked(id)) out.insert(id);
    return out;
}

}  // namespace

// The radios form two groups: clicking one unchecks only its own group-mates, so
// IDC_SAVE_TO_SOURCE stays checked when a strategy is clicked. Each click reports a single
// BN_CLICKED command.
TEST_F(UiTest, RadioGroupsComeFromTheTableAndCanAllBeUnchecked) {
    TestDialog dlg;
    RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
        EXPECT_TRUE(CheckedRadios(drive).empty()) << "nothing is checked before anyone checks it";
        // Each step pairs the id that is clicked with the complete set expected to be checked
        // afterwards.
        struct Step { int click; std::set<int> checked; };
        const Step steps[] = {
            {IDC_SAVE_TO_SOURCE, {IDC_SAVE_TO_SOURCE}},
            {IDC_STRATEGY_2, {IDC_SAVE_TO_SOURCE, IDC_STRATEGY_2}},
            {IDC_SAVE_TO_NEW, {IDC_SAVE_TO_NEW, IDC_STRATEGY_2}},
            {IDC_SAVE_TO_NEW, {IDC_SAVE_TO_NEW, IDC_STRATEGY_2}},  // a checked radio stays checked
            {IDC_STRATEGY_3, {IDC_SAVE_TO_NEW, IDC_STRATEGY_3}},
        };
        for (const auto& s : steps) {
            // Cleared per step so that the comparison below covers only this click. The repeated
            // click on the already checked IDC_SAVE_TO_NEW must still report its own BN_CLICKED.
            dlg.notes.clear();
            ASSERT_TRUE(drive.Click(s.click));
            EXPECT_EQ(CheckedRadios(drive), s.checked) << "after clicking " << s.click;
            EXPECT_EQ(dlg.notes, (std::vector<Note>{{WM_COMMAND, static_cast<UINT>(s.click), BN_CLICKED, 0}}));
        }
        // Unchecking from code: every radio may be off at once, and nothing
        // is reported.
        dlg.notes.clear();
        // Unlike a click, CheckDlgButton sets one button's state and leaves the rest of its group
        // alone, so after these two calls both groups are left with nothing checked.
        d.CheckDlgButton(IDC_SAVE_TO_NEW, BST_UNCHECKED);
        d.CheckDlgButton(IDC_STRATEGY_3, BST_UNCHECKED);
        EXPECT_TRUE(CheckedRadios(drive).empty());
        // Checking from code touches only the button named ...
        d.CheckDlgButton(IDC_STRATEGY_1, BST_CHECKED);
        d.CheckDlgButton(IDC_STRATEGY_2, BST_CHECKED);
        EXPECT_EQ(CheckedRadios(drive), (std::set<int>{IDC_STRATEGY_1, IDC_STRATEGY_2}));
        // ... and CheckRadioButton sets one of a range of ids (numeric, so
        // 1145..7042 would take in the strategy ids as well).
        d.CheckDlgButton(IDC_SAVE_TO_SOURCE, BST_CHECKED);
        d.CheckRadioButton(IDC_STRATEGY_1, IDC_STRATEGY_3, IDC_STRATEGY_3);
        EXPECT_EQ(CheckedRadios(drive), (std::set<int>{IDC_SAVE_TO_SOURCE, IDC_STRATEGY_3}));
        // The strategy ids lie inside this numeric range, so IDC_STRATEGY_3 is unchecked together
        // with IDC_SAVE_TO_SOURCE and only IDC_SAVE_TO_NEW is left checked.
        d.CheckRadioButton(IDC_SAVE_TO_NEW, IDC_SAVE_TO_SOURCE, IDC_SAVE_TO_NEW);
        EXPECT_EQ(CheckedRadios(drive), (std::set<int>{IDC_SAVE_TO_NEW}));
        // notes was cleared before the first CheckDlgButton, so this covers every change made from
        // code since then.
        EXPECT_TRUE(dlg.notes.empty());
        // A check box toggles on each click.
        ASSERT_TRUE(drive.Click(IDC_SUBFOLDERS));
        EXPECT_TRUE(drive.IsChecked(IDC_SUBFOLDERS));
        ASSERT_TRUE(drive.Click(IDC_SUBFOLDERS));
        EXPECT_FALSE(drive.IsChecked(IDC_SUBFOLDERS));
    });
}

// Pairs each control kind with a change made from code and the same kind of change made by the
// user, and checks the notifications each one produces. The cases run in order on one dialog, so
// the final checks see the state left behind by all of them.
TEST_F(UiTest, ProgrammaticChangesSendNothingUserActionsDo) {
    TestDialog dlg;
    RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
        auto* combo = dynamic_cast<CComboBox*>(d.GetDlgItem(IDC_THREADS));
        auto* slider = dynamic_cast<CSliderCtrl*>(d.GetDlgItem(IDC_SLIDER));
        auto* list = dynamic_cast<CListCtrl*>(d.GetDlgItem(IDC_HISTORY));
        auto* tree = dynamic_cast<CTreeCtrl*>(d.GetDlgItem(IDC_TREE));
        auto* check = dynamic_cast<CButton*>(d.GetDlgItem(IDC_SUBFOLDERS));
        ASSERT_TRUE(combo && slider && list && tree && check);
        // Set by the tree case's byCode step and read by its byUser step and by the final
        // selection check, so they are declared outside the table.
        HTREEITEM first = nullptr;
        HTREEITEM second = nullptr;

        // what names the case in failure messages. codeNotes is the list expected after byCode
        // runs, which is empty for most controls. byUser returns false when the driver could not
        // carry out the action.
        struct Case {
            const char* what;
            std::function<void()> byCode;  // must send nothing (unless `codeNotes`)
            std::vector<Note> codeNotes;
            std::function<bool()> byUser;
            std::vector<Note> userNotes;
        };
        const Case cases[] = {
            {"check box", [&] { check->SetCheck(BST_CHECKED); }, {},
             [&] { return drive.Click(IDC_SUBFOLDERS); }, {{WM_COMMAND, IDC_SUBFOLDERS, BN_CLICKED, 0}}},
            {"drop-down list",
             [&] {
                 // Adding strings and SetCurSel(1) from code are expected to report no
                 // CBN_SELCHANGE, while the user's Choose of index 2 below reports exactly one.
                 for (const wchar_t* t : {L"1", L"2", L"4"}) combo->AddString(t);
                 combo->SetCurSel(1);
             },
             {}, [&] { return drive.Choose(IDC_THREADS, 2); }, {{WM_COMMAND, IDC_THREADS, CBN_SELCHANGE, 0}}},
            {"slider",
             [&] {
                 // Setting the range 0..100 and position 30 from code sends no WM_HSCROLL. The
                 // user's slide to 40 is expected to report a thumb position and then an end of
                 // tracking, both carrying 40.
                 slider->SetRange(0, 100);
                 slider->SetPos(30);
             },
             {}, [&] { return drive.Slide(IDC_SLIDER, 40); },
             {{WM_HSCROLL, IDC_SLIDER, TB_THUMBPOSITION, 40}, {WM_HSCROLL, IDC_SLIDER, TB_ENDTRACK, 40}}},
            // The edit is the exception: its text change is reported either way.
            {"edit", [&] { d.SetDlgItemText(IDC_DELTA, L"20"); }, {{WM_COMMAND, IDC_DELTA, EN_CHANGE, 0}},
             [&] { return drive.Type(IDC_DELTA, L"35"); }, {{WM_COMMAND, IDC_DELTA, EN_CHANGE, 0}}},
            {"list view",
             [&] {
                 // Inserting items and setting the selection mark from code stay silent. A user
                 // click on item 1 reports NM_CLICK with the hit item's index in the last field,
                 // which is -1 for a miss further down.
                 list->InsertItem(0, L"1. 原图");
                 list->InsertItem(1, L"2. 居中(当前项)");
                 list->SetSelectionMark(0);
             },
             {}, [&] { return drive.ClickListItem(IDC_HISTORY, 1); }, {{WM_NOTIFY, IDC_HISTORY, NM_CLICK, 1}}},
            // The tree reports a selection made from code too; inserting and
            // deleting report nothing.
            {"tree view",
             [&] {
                 // A root with two children, expanded so both children can be reached. SelectItem
                 // from code reports TVN_SELCHANGED marked TVC_UNKNOWN, while the user's click
                 // reports TVC_BYMOUSE, so a handler can tell the two apart.
                 HTREEITEM root = tree->InsertItem(L"扫描");
                 first = tree->InsertItem(L"a.jpg", root);
                 second = tree->InsertItem(L"b.jpg", root);
                 tree->Expand(root, TVE_EXPAND);
                 tree->SelectItem(first);
             },
             {{WM_NOTIFY, IDC_TREE, TVN_SELCHANGED, TVC_UNKNOWN}}, [&] { return drive.ClickTreeItem(IDC_TREE, second); },
             {{WM_NOTIFY, IDC_TREE, TVN_SELCHANGED, TVC_BYMOUSE}}},
            {"link", [] {}, {}, [&] { return drive.ClickLink(IDC_LINK, 1); }, {{WM_NOTIFY, IDC_LINK, NM_CLICK, 1}}},
            {"notifying static", [&] { d.SetDlgItemText(IDC_SWATCH, L" "); }, {},
             [&] { return drive.Click(IDC_SWATCH); }, {{WM_COMMAND, IDC_SWATCH, STN_CLICKED, 0}}},
        };
        // byCode runs before byUser in each case, so the user acts on what code set up: for
        // example the drop-down list already holds three items when index 2 is chosen.
        for (const auto& c : cases) {
            dlg.notes.clear();
            c.byCode();
            EXPECT_EQ(dlg.notes, c.codeNotes) << c.what << ", changed from code";
            dlg.notes.clear();
            ASSERT_TRUE(c.byUser()) << c.what;
            EXPECT_EQ(dlg.notes, c.userNotes) << c.what << ", changed by the user";
        }
        // These final states show that the user actions took effect and were not only reported.
        EXPECT_EQ(combo->GetCurSel(), 2);
        EXPECT_EQ(slider->GetPos(), 40);
        EXPECT_EQ(d.GetDlgItemText(IDC_DELTA), L"35");
        EXPECT_EQ(list->GetSelectionMark(), 1);
        EXPECT_EQ(tree->GetSelectedItem(), second);

        // A click that hits no list item reports -1 and keeps the mark.
        dlg.notes.clear();
        ASSERT_TRUE(drive.ClickListItem(IDC_HISTORY, -1));
        EXPECT_EQ(dlg.notes, (std::vector<Note>{{WM_NOTIFY, IDC_HISTORY, NM_CLICK, -1}}));
        EXPECT_EQ(list->GetSelectionMark(), 1);
        // Emptying the tree reports nothing.
        dlg.notes.clear();
        tree->DeleteAllItems();
        EXPECT_TRUE(dlg.notes.empty());
        // Once the tree has no items left, its selection is null.
        EXPECT_EQ(tree->GetSelectedItem(), nullptr);
    });
}

// Checks that the data attached to each item in a drop-down list is kept, and what happens with an
// out-of-range selection, an exact search and a reset.
TEST_F(UiTest, DropDownListsKeepItemDataAndMayHaveNoSelection) {
    TestDialog dlg;
    RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
        auto* combo = dynamic_cast<CComboBox*>(d.GetDlgItem(IDC_THREADS));
        ASSERT_NE(combo, nullptr);
        // AddString returns the new item's index, which goes straight to SetItemData, so each item
        // carries its own number: index 3 is "6" and carries 6.
        for (int n : {1, 2, 4, 6, 8}) combo->SetItemData(combo->AddString(std::to_wstring(n)), static_cast<DWORD_PTR>(n));
        EXPECT_EQ(combo->GetCurSel(), -1) << "adding items selects none";
        EXPECT_EQ(drive.Items(IDC_THREADS), (std::vector<std::wstring>{L"1", L"2", L"4", L"6", L"8"}));
        // On success SetCurSel returns the index it selected.
        EXPECT_EQ(combo->SetCurSel(3), 3);
        EXPECT_EQ(combo->GetItemData(combo->GetCurSel()), 6u);
        // The text of a drop-down list, read by its id, is the string of the selected item.
        EXPECT_EQ(d.GetDlgItemText(IDC_THREADS), L"6");
        // Index 9 is past the five items. SetCurSel returns -1 and leaves no selection at all,
        // rather than keeping index 3.
        EXPECT_EQ(combo->SetCurSel(9), -1);
        EXPECT_EQ(combo->GetCurSel(), -1);
        // A start index of -1 searches the whole list. The exact match "4" is at index 2.
        EXPECT_EQ(combo->FindStringExact(-1, L"4"), 2);
        combo->ResetContent();
        EXPECT_EQ(combo->GetCount(), 0);
        EXPECT_EQ(combo->GetCurSel(), -1);
    });
}

// A page created as a child of the dialog has ids of its own. The same id names a static in the
// dialog and a button in the page, and lookups, checks and text by id stay inside the window they
// are called on.
TEST_F(UiTest, TheSameIdInADialogAndItsPageNamesTwoControls) {
    TestDialog dlg;
    TestPage page;
    // onInit runs while the dialog is being set up, so the page already exists as the dialog's
    // child when the body runs.
    dlg.onInit = [&] { ASSERT_TRUE(page.Create(&dlg)); };
    RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
        CWnd* inDialog = d.GetDlgItem(IDC_SHARED_ID);
        CWnd* inPage = page.GetDlgItem(IDC_SHARED_ID);
        ASSERT_TRUE(inDialog && inPage);
        EXPECT_NE(inDialog, inPage);
        EXPECT_EQ(inDialog->GetClassName(), L"Static");
        EXPECT_EQ(inPage->GetClassName(), L"Button");
        EXPECT_EQ(page.GetParent(), &d);
        page.CheckDlgButton(IDC_SHARED_ID, BST_CHECKED);
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_SHARED_ID), BST_CHECKED);
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_SHARED_ID), BST_UNCHECKED);
        // Setting the dialog's static leaves the page's button with the text it already had.
        d.SetDlgItemText(IDC_SHARED_ID, L"标签");
        EXPECT_EQ(page.GetDlgItemText(IDC_SHARED_ID), L"页面上的 1115");
        EXPECT_EQ(d.GetDlgItem(IDC_PAGE_EDIT), nullptr) << "a page's controls are not the dialog's";

        // The page is a child window of the dialog: enumerating the children
        // finds it, after the controls, and showing every child shows it.
        std::vector<CWnd*> children;
        // GW_CHILD gives the first child and GW_HWNDNEXT each following sibling, so the loop walks
        // the dialog's direct children in order.
        for (CWnd* c = d.GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) children.push_back(c);
        // One child per template control plus the page. The page comes last because it was created
        // after the controls.
        ASSERT_EQ(children.size(), kTestTemplate.controls.size() + 1);
        EXPECT_EQ(children.back(), &page);
        EXPECT_FALSE(page.IsWindowVisible()) << "a page is created hidden";
        for (CWnd* c : children) c->ShowWindow(SW_SHOW);
        EXPECT_TRUE(page.IsWindowVisible());
        EXPECT_TRUE(DialogDriver(page).IsVisible(IDC_PAGE_EDIT));
        page.ShowWindow(SW_HIDE);
        // IsVisible takes the parent page into account: the edit was never hidden itself, yet it
        // reports hidden once the page is.
        EXPECT_FALSE(DialogDriver(page).IsVisible(IDC_PAGE_EDIT));
        EXPECT_TRUE(drive.IsVisible(IDC_SOURCE));
    });
    EXPECT_EQ(page.GetSafeHwnd(), HWND()) << "closing the dialog destroys its pages' windows";
}

namespace {

// A dialog that keeps values in members, as the program's dialogs do.
class ValueDialog : public TestDialog {
public:
    // These values outlive the window. OnInitDialog copies them into the controls and OnOK copies
    // them back, so they change only when the dialog ends with OK.
    std::wstring delta = L"10";
    // An index into threadList's items, not a count: 1 selects the string "2".
    int threads = 1;
    bool subfolders = true;
    CComboBox threadList;
    int startClicks = 0;

    // Registered in the constructor, before any window exists. The test shows that it still fires
    // during a second DoModal, counting Start clicks across both openings.
    ValueDialog() { MapCommand(IDC_START, BN_CLICKED, [this] { ++startClicks; }); }
    // DDX_Control ties threadList to the IDC_THREADS control, so while the window is open the
    // member object is what GetDlgItem returns for that id.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_THREADS, threadList); }
    bool OnInitDialog() override {
        // The base call keeps initCount counting, and it must have tied threadList to its control
        // before the AddString calls below reach it.
        TestDialog::OnInitDialog();
        for (const wchar_t* t : {L"1", L"2", L"4"}) threadList.AddString(t);
        threadList.SetCurSel(threads);
        SetDlgItemText(IDC_DELTA, delta);
        CheckDlgButton(IDC_SUBFOLDERS, subfolders ? BST_CHECKED : BST_UNCHECKED);
        return true;
    }
    // Reads the controls before EndDialog, while the window still exists. Afterwards threadList
    // has no window and its GetCurSel gives -1.
    void OnOK() override {
        delta = GetDlgItemText(IDC_DELTA);
        threads = threadList.GetCurSel();
        subfolders = IsDlgButtonChecked(IDC_SUBFOLDERS) == BST_CHECKED;
        EndDialog(IDOK);
    }
};

}  // namespace

TEST_F(UiTest, TheDialogObjectKeepsItsValuesAfterItsWindowIsGone) {
    ValueDialog dlg;
    EXPECT_EQ(dlg.GetSafeHwnd(), HWND());
    HWND firstHandle;
    // The callback runs once the next modal dialog is open and drives it before DoModal returns.
    OnNextModal([&](CDialog& d) {
        DialogDriver drive(d);
        firstHandle = d.GetSafeHwnd();
        EXPECT_TRUE(IsWindow(firstHandle));
        EXPECT_EQ(d.GetDlgItem(IDC_THREADS), &dlg.threadList) << "the member control serves the id";
        // Type, Choose and Click change only the controls. The members change only when IDOK
        // reaches OnOK.
        ASSERT_TRUE(drive.Type(IDC_DELTA, L"12.5"));
        ASSERT_TRUE(drive.Choose(IDC_THREADS, 2));
        ASSERT_TRUE(drive.Click(IDC_SUBFOLDERS));
        ASSERT_TRUE(drive.Click(IDC_START));
        ASSERT_TRUE(drive.Click(IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetSafeHwnd(), HWND());
    EXPECT_FALSE(IsWindow(firstHandle));
    EXPECT_EQ(dlg.threadList.GetSafeHwnd(), HWND());
    // The member control has outlived its window, and without one it reports no selection.
    EXPECT_EQ(dlg.threadList.GetCurSel(), -1) << "no window, no selection";
    EXPECT_EQ(dlg.delta, L"12.5");
    EXPECT_EQ(dlg.threads, 2);
    EXPECT_FALSE(dlg.subfolders);
    EXPECT_EQ(dlg.startClicks, 1);

    // Reopened: a new window, built again and filled from the members; the
    // handlers still work.
    OnNextModal([&](CDialog& d) {
        DialogDriver drive(d);
        EXPECT_NE(d.GetSafeHwnd(), firstHandle);
        EXPECT_EQ(drive.Text(IDC_DELTA), L"12.5");
        EXPECT_EQ(drive.CurSel(IDC_THREADS), 2);
        EXPECT_FALSE(drive.IsChecked(IDC_SUBFOLDERS));
        ASSERT_TRUE(drive.Click(IDC_START));
        drive.Close();
    });
    // Close goes through cancel, so DoModal returns IDCANCEL and OnOK does not run, leaving the
    // members as they were.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.initCount, 2);
    EXPECT_EQ(dlg.startClicks, 2);
    EXPECT_EQ(dlg.delta, L"12.5") << "cancel keeps what was stored";
}

// A post still queued when the dialog ends is dropped together with the window. Once the window is
// gone, PostMessage fails and SendMessage returns 0.
TEST_F(UiTest, PostingToAClosedDialogFailsAndEarlierPostsAreDropped) {
    TestDialog dlg;
    std::vector<UINT> handled;
    dlg.onUserMessage = [&](UINT msg, WPARAM, LPARAM) {
        handled.push_back(msg);
        return LRESULT(1);
    };
    HWND hwnd;
    RunInside(dlg, [&](CDialog& d, DialogDriver&) {
        hwnd = d.GetSafeHwnd();
        ASSERT_TRUE(::PostMessage(hwnd, WM_USER + 1, 0, 0));
        // Waits until the first post has been handled, so only the second one is still pending
        // when the dialog ends.
        ASSERT_TRUE(PumpUntil([&] { return !handled.empty(); }));
        ASSERT_TRUE(::PostMessage(hwnd, WM_USER + 2, 0, 0));
        d.EndDialog(IDOK);  // closes before the second post is handled
    });
    EXPECT_FALSE(::PostMessage(hwnd, WM_USER + 3, 0, 0));
    EXPECT_EQ(::SendMessage(hwnd, WM_USER + 4, 0, 0), 0);
    // Pumps for 50 ms with a condition that never holds, giving any surviving post the chance to
    // arrive before the check.
    PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(handled, std::vector<UINT>{WM_USER + 1});
}

// A SendMessage from a worker thread is handled on the UI thread even while a nested modal dialog
// is running, and the worker receives the handler's return value.
TEST_F(UiTest, AWorkersSendIsAnsweredWhileAnotherModalDialogIsOpen) {
    constexpr UINT WM_LOAD_FILE = WM_USER + 102;
    TestDialog mainDlg;
    // The settings dialog uses the page template and names mainDlg as its parent.
    TestDialog settings(kPageTemplate, &mainDlg);
    std::thread::id handledOn;
    bool settingsOpenWhileHandled = false;
    mainDlg.onUserMessage = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg != WM_LOAD_FILE) return 0;
        handledOn = std::this_thread::get_id();
        settingsOpenWhileHandled = settings.IsModalRunning();
        // Doubling wParam makes the answer traceable: the worker sends 21 and expects 42 back.
        return static_cast<LRESULT>(w * 2);
    };
    std::atomic<bool> workerDone{false};
    LRESULT answer = 0;
    // Optional so that the thread is started only once the settings dialog is open. has_value
    // afterwards shows whether it ever opened.
    std::optional<testwait::Thread> worker;
    RunInside(mainDlg, [&](CDialog& main, DialogDriver&) {
        OnNextModal(settings.GetTemplateId(), [&](CDialog& s) {
            // The handle is captured by value when the thread starts, so the worker never reads
            // main from its own thread.
            worker.emplace("the sending worker", [&, hwnd = main.GetSafeHwnd()] {
                answer = ::SendMessage(hwnd, WM_LOAD_FILE, 21, 0);
                workerDone = true;
            });
            // The UI thread keeps pumping inside the nested modal loop. That is where the worker's
            // send has to be answered, or the wait times out after 10 s.
            EXPECT_TRUE(PumpUntil([&] { return workerDone.load(); }, 10s));
            s.EndDialog(IDOK);
        });
        EXPECT_EQ(settings.DoModal(), IDOK);
    });
    ASSERT_TRUE(worker.has_value()) << "the settings dialog did not open";
    worker->Join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    EXPECT_TRUE(settingsOpenWhileHandled);
}

TEST_F(UiTest, SetTimerWithARunningIdRestartsItAndTimersRunInNestedLoops) {
    using Clock = std::chrono::steady_clock;
    TestDialog dlg;
    std::vector<Clock::time_point> ticks10;
    int ticks11 = 0;
    dlg.onTimer = [&](UINT_PTR id) {
        if (id == 10) ticks10.push_back(Clock::now());
        if (id == 11) ++ticks11;
    };
    RunInside(dlg, [&](CDialog& d, DialogDriver&) {
        const auto t0 = Clock::now();
        // On success SetTimer returns the id it was given.
        ASSERT_EQ(d.SetTimer(10, 300), 10u);
        // Pumps for 200 ms, short of the 300 ms period, so normally no tick arrives before the
        // restart.
        PumpUntil([&] { return Clock::now() - t0 >= 200ms; }, 5s);
        // (A loaded machine may hand the thread back late: a tick before the
        // restart is then the first start's own, 300 ms after it.)
        for (const auto& tick : ticks10) EXPECT_GE(tick - t0, 295ms);
        ticks10.clear();
        const auto t1 = Clock::now();
        d.SetTimer(10, 300);  // restart: the first tick is now 300 ms after t1
        ASSERT_TRUE(PumpUntil([&] { return !ticks10.empty(); }, 5s));
        // 295 rather than 300 leaves a little slack for ticks that land slightly early.
        EXPECT_GE(ticks10.front() - t1, 295ms);
        EXPECT_TRUE(d.KillTimer(10));
        // A second kill of the same id fails.
        EXPECT_FALSE(d.KillTimer(10));
        const std::size_t after = ticks10.size();
        // 350 ms is longer than one period, so a tick would show here if the timer were still
        // alive.
        PumpUntil([] { return false; }, 350ms);
        EXPECT_EQ(ticks10.size(), after) << "a killed timer stays silent";

        // A timer of this dialog keeps ticking while another dialog is modal.
        d.SetTimer(11, 20);
        // Opened from inside dlg's own modal run, so a second modal loop is nested inside the
        // first.
        TestDialog other(kPageTemplate, &d);
        OnNextModal(other.GetTemplateId(), [&](CDialog& o) {
            const int before = ticks11;
            // At least three ticks of dlg's 20 ms timer must arrive while the other dialog is
            // modal.
            EXPECT_TRUE(PumpUntil([&] { return ticks11 >= before + 3; }, 5s));
            o.EndDialog(IDOK);
        });
        other.DoModal();
    });
    EXPECT_EQ(dlg.SetTimer(12, 10), 0u) << "no window, no timer";
}

// Key messages reach the page's PreTranslate filter first and then the dialog's, and a filter that
// returns true stops them. Each record notes where it was seen, the class of the focused control
// and whether Ctrl was down.
TEST_F(UiTest, KeysReachPreTranslateMessageFromTheFocusOutward) {
    TestDialog dlg;
    TestPage page;
    struct Seen { UINT message; UINT vk; std::wstring where; std::wstring focusClass; bool ctrl; };
    std::vector<Seen> seen;
    // Captures the focus and the Ctrl state at the moment the filter runs, which is what a real
    // filter would see.
    auto record = [&](const wchar_t* where, MSG* msg) {
        CWnd* focus = CWnd::GetFocus();
        seen.push_back({msg->message, static_cast<UINT>(msg->wParam), where,
                        focus ? focus->GetClassName() : L"", GetKeyState(VK_CONTROL) < 0});
    };
    // The page swallows key releases unless the focus is in an edit, as the
    // program's key filters do.
    page.onPreTranslate = [&](MSG* msg) {
        record(L"page", msg);
        if (msg->message != WM_KEYUP) return false;
        CWnd* focus = CWnd::GetFocus();
        // True swallows the message, so a release with the focus on anything but an edit stops at
        // the page.
        return !(focus && focus->GetClassName() == L"Edit");
    };
    dlg.onPreTranslate = [&](MSG* msg) {
        record(L"dialog", msg);
        return false;
    };
    dlg.onInit = [&] {
        page.Create(&dlg);
        page.ShowWindow(SW_SHOW);
    };
    RunInside(dlg, [&](CDialog&, DialogDriver&) {
        DialogDriver onPage(page);
        // Focus on the page's check box: the page sees the release first and
        // keeps it.
        ASSERT_TRUE(onPage.KeyUp('A', false, IDC_SHARED_ID));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, WM_KEYUP);
        EXPECT_EQ(seen[0].vk, static_cast<UINT>('A'));
        EXPECT_EQ(seen[0].where, L"page");
        EXPECT_EQ(seen[0].focusClass, L"Button");

        // Focus in the page's edit: the letter is typed and the release goes
        // on to the dialog.
        seen.clear();
        ASSERT_TRUE(onPage.PressKey('A', false, IDC_PAGE_EDIT));
        EXPECT_EQ(page.GetDlgItemText(IDC_PAGE_EDIT), L"a");
        // The press passes through both filters, and because the focus is in the edit the release
        // reaches the dialog as well.
        ASSERT_EQ(seen.size(), 4u);  // down: page, dialog; up: page, dialog
        EXPECT_EQ(seen[2].message, WM_KEYUP);
        EXPECT_EQ(seen[2].focusClass, L"Edit");
        EXPECT_EQ(seen[3].where, L"dialog");

        // Ctrl is seen through GetKeyState; keypad keys have codes of their own.
        struct KeyCase { UINT vk; bool ctrl; };
        // Puts keypad keys next to their main-keyboard counterparts: VK_SUBTRACT and VK_OEM_MINUS,
        // VK_ADD and VK_OEM_PLUS, VK_NUMPAD1 and '1'. Each must arrive with its own code.
        const KeyCase keys[] = {{'S', true},          {VK_DECIMAL, false}, {VK_SUBTRACT, false},
                                {VK_OEM_MINUS, false}, {VK_ADD, false},     {VK_OEM_PLUS, false},
                                {VK_NUMPAD1, false},   {'1', false},        {VK_F4, true}};
        for (const auto& k : keys) {
            seen.clear();
            ASSERT_TRUE(onPage.KeyUp(k.vk, k.ctrl, IDC_SHARED_ID));
            // With the focus on the page's check box, each release stops at the page, so exactly
            // one record is expected.
            ASSERT_EQ(seen.size(), 1u) << k.vk;
            EXPECT_EQ(seen[0].vk, k.vk);
            EXPECT_EQ(seen[0].ctrl, k.ctrl) << k.vk;
        }
        // A release repeated by auto-repeat is not a release.
        seen.clear();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // The final true marks the event as auto-repeated.
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
        QApplication::sendEvent(QApplication::focusWidget(), &repeat);
        EXPECT_TRUE(seen.empty());
    });
}

// A key release carries the modifier keys held when its key went down, in
// whatever order the keys are let go; GetKeyState stays the state now.
TEST_F(UiTest, KeyReleasesCarryTheModifiersHeldAtTheirPress) {
    using Order = DialogDriver::CtrlOrder;
    TestDialog dlg;
    struct Seen { UINT message; UINT vk; UINT modifiers; bool ctrlNow; };
    std::vector<Seen> seen;
    dlg.onPreTranslate = [&](MSG* msg) {
        // keyModifiers is what the release carries; GetKeyState gives whether Ctrl is down while
        // the message is handled.
        seen.push_back({msg->message, static_cast<UINT>(msg->wParam), msg->keyModifiers, GetKeyState(VK_CONTROL) < 0});
        return false;
    };
    // Returns the first WM_KEYUP recorded for vk, or nullptr if there is none.
    auto releaseOf = [&](UINT vk) -> const Seen* {
        for (const Seen& s : seen)
            if (s.message == WM_KEYUP && s.vk == vk) return &s;
        return nullptr;
    };
    RunInside(dlg, [&](CDialog&, DialogDriver& drive) {
        struct Case { Order order; bool ctrl; bool ctrlAtRelease; const char* name; };
        // ctrl is the modifier expected on the release, taken from its press. ctrlAtRelease is
        // whether Ctrl is still down when the release is handled: Ctrl pressed after the key is
        // not carried, but it is down at the release.
        const Case cases[] = {
            {Order::kNone, false, false, "alone"},
            {Order::kKeyLetGoFirst, true, true, "Ctrl let go last"},
            {Order::kCtrlLetGoFirst, true, false, "Ctrl let go first"},
            {Order::kCtrlAfterKey, false, true, "Ctrl pressed after the key"},
        };
        for (UINT vk : {UINT('S'), VK_F4, VK_F10, VK_NUMPAD1}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << vk << ", " << c.name);
                seen.clear();
                ASSERT_TRUE(drive.TypeKey(vk, c.order, IDC_SHARED_ID));
                const Seen* up = releaseOf(vk);
                ASSERT_NE(up, nullptr);
                EXPECT_EQ(up->modifiers, c.ctrl ? MOD_CONTROL : 0u);
                EXPECT_EQ(up->ctrlNow, c.ctrlAtRelease) << "GetKeyState is the state at the release";
            }
        }
        // Two keys down at once keep their own: Shift+A, then B with Ctrl
        // too, A let go after Shift and Ctrl.
        seen.clear();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Sends a raw Qt key event to the focused widget with no text. The modifiers given are
        // those held during the event.
        auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers m, bool repeat = false) {
            QKeyEvent e(type, key, m, QString(), repeat);
            QApplication::sendEvent(focus, &e);
        };
        send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        send(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
        send(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
        send(QEvent::KeyPress, Qt::Key_B, Qt::ShiftModifier | Qt::ControlModifier);
        // Auto-repeat of A, now with Ctrl too: the first press decides.
        send(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, true);
        send(QEvent::KeyRelease, Qt::Key_B, Qt::ShiftModifier | Qt::ControlModifier);
        send(QEvent::KeyRelease, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
        send(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
        // A is let go last with nothing held, yet it must carry Shift from its press. B was
        // pressed with both Shift and Ctrl and carries both.
        send(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
        ASSERT_NE(releaseOf('A'), nullptr);
        ASSERT_NE(releaseOf('B'), nullptr);
        EXPECT_EQ(releaseOf('A')->modifiers, MOD_SHIFT);
        EXPECT_EQ(releaseOf('B')->modifiers, MOD_SHIFT | MOD_CONTROL);
        // A release whose press the program never saw (pressed in another
        // program) carries the keys held at the release.
        for (bool ctrl : {false, true}) {
            seen.clear();
            send(QEvent::KeyRelease, Qt::Key_N, ctrl ? Qt::ControlModifier : Qt::NoModifier);
            ASSERT_NE(releaseOf('N'), nullptr);
            EXPECT_EQ(releaseOf('N')->modifiers, ctrl ? MOD_CONTROL : 0u);
        }
        // Once let go, a key's press is forgotten: the next release of the
        // same key without a press does not take Ctrl from the last one.
        seen.clear();
        ASSERT_TRUE(drive.TypeKey('S', Order::kCtrlLetGoFirst));
        // TypeKey has already released S, so this stray release has no remembered press and
        // carries only what is held now, which is nothing.
        send(QEvent::KeyRelease, Qt::Key_S, Qt::NoModifier);
        ASSERT_EQ(seen.back().message, static_cast<UINT>(WM_KEYUP));
        EXPECT_EQ(seen.back().modifiers, 0u);
    });
}

// Enter clicks the button that has the focus; from an edit box it clicks the
// window's default button, and in a window without one it clicks nothing
// (not the window's first button).
TEST_F(UiTest, EnterClicksOnlyTheFocusedButtonOrTheDefaultOne) {
    constexpr int kEdit = 2101, kFirst = 2102, kSecond = 2103, kDefault = 2104;
    const DialogTemplate withoutDefault = {
        181, L"没有默认按钮", 200, 80,
        {
            {kEdit, Ctl::Edit, L"", 10, 10, 60, 12},
            {kFirst, Ctl::Button, L"居中 7", 10, 40, 50, 14},
            {kSecond, Ctl::Button, L"校正 5", 70, 40, 50, 14},
        },
    };
    // A copy of the first template with a default button added, so the two templates differ by
    // that button alone.
    DialogTemplate withDefault = withoutDefault;
    withDefault.controls.push_back({kDefault, Ctl::DefButton, L"执行", 130, 40, 50, 14});
    // Keeps only the ids of BN_CLICKED commands from notes, in the order they arrived.
    auto clicked = [](const TestDialog& d) {
        std::vector<UINT> ids;
        for (const Note& n : d.notes)
            if (n.message == WM_COMMAND && n.code == BN_CLICKED) ids.push_back(n.id);
        return ids;
    };
    struct Case {
        const DialogTemplate* dialog;
        int focus;
        std::vector<UINT> clicked;
        const char* name;
    };
    const Case cases[] = {
        {&withoutDefault, kEdit, {}, "edit, no default button"},
        {&withoutDefault, kSecond, {kSecond}, "focused button, no default button"},
        {&withDefault, kEdit, {kDefault}, "edit, default button"},
        {&withDefault, kFirst, {kFirst}, "focused button beside a default one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so notes and focus do not carry over from one case to the
        // next.
        TestDialog dlg(*c.dialog);
        RunInside(dlg, [&](CDialog&, DialogDriver& drive) {
            dlg.notes.clear();
            ASSERT_TRUE(drive.PressKey(VK_RETURN, false, c.focus));
            EXPECT_EQ(clicked(dlg), c.clicked);
        });
    }
}

// With a comma-decimal locale active, number conversions in controls still write and read a point.
TEST_F(UiTest, NumbersInControlsStayInTheCLocale) {
    testdata::CommaLocale comma;
    ASSERT_TRUE(comma.active());
    TestDialog dlg;
    RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
        // The format follows printf rules, so %.1f of 0.5 gives "0.5" rather than "0,5".
        d.SetDlgItemFloat(IDC_DELTA, 0.5, L"%.1f");
        EXPECT_EQ(drive.Text(IDC_DELTA), L"0.5");
        d.SetDlgItemFloat(IDC_DELTA, 2.0, L"%.2f");
        EXPECT_EQ(drive.Text(IDC_DELTA), L"2.00");
        ASSERT_TRUE(drive.Type(IDC_DELTA, L"0.1"));
        EXPECT_DOUBLE_EQ(d.GetDlgItemFloat(IDC_DELTA), 0.1);
        // The leading space is skipped and parsing stops at the first non-digit, giving 12.
        ASSERT_TRUE(drive.Type(IDC_DELTA, L" 12abc"));
        EXPECT_EQ(d.GetDlgItemInt(IDC_DELTA), 12);
        d.SetDlgItemInt(IDC_DELTA, -7);
        EXPECT_EQ(drive.Text(IDC_DELTA), L"-7");
    });
}

TEST_F(UiTest, PositionsComeFromDialogUnits) {
    TestDialog dlg;
    RunInside(dlg, [&](CDialog& d, DialogDriver&) {
        RECT client;
        d.GetClientRect(&client);
        // Maps the template's size in dialog units to pixels, and the client area must match that
        // mapping.
        RECT expected{0, 0, kTestTemplate.cx, kTestTemplate.cy};
        CWnd::MapDialogRect(&expected);
        EXPECT_EQ(client.right, expected.right);
        EXPECT_EQ(client.bottom, expected.bottom);
        // Edit 1000 lies at (10, 12), 150 x 12 units; each value is
        // converted on its own.
        // The units are those of the dialog font (the application's).
        const QPoint base = BaseUnitsOf(QApplication::font());
        EXPECT_EQ(CWnd::DialogBaseUnits().x, base.x());
        EXPECT_EQ(CWnd::DialogBaseUnits().y, base.y());
        // Exact numbers are checked only when this font is the one actually in use, since other
        // fonts give other units.
        if (QFontInfo(QApplication::font()).family() == QStringLiteral("WenQuanYi Micro Hei")) {
            // The program's font at 12 pixels: letters 6.6 pixels wide on
            // average (7 by the rule), lines 14 high.
            EXPECT_EQ(base, QPoint(7, 14));
        }
        const QRect g = d.GetDlgItem(IDC_SOURCE)->Widget()->geometry();
        // x values scale by base.x / 4 and y values by base.y / 8. With base (7, 14), left 10
        // becomes 17.5 and then 18, top 12 is 21, and width 150 becomes 262.5 and then 263.
        EXPECT_EQ(g.left(), Pixels(10, base.x(), 4));
        EXPECT_EQ(g.top(), Pixels(12, base.y(), 8));
        EXPECT_EQ(g.width(), Pixels(150, base.x(), 4));
        EXPECT_EQ(g.height(), Pixels(12, base.y(), 8));
        RECT r{270, 40, 825, 410};
        CWnd::MapDialogRect(&r);
        EXPECT_EQ(r.left, Pixels(270, base.x(), 4));
        EXPECT_EQ(r.top, Pixels(40, base.y(), 8));
        EXPECT_EQ(r.right, Pixels(825, base.x(), 4));
        EXPECT_EQ(r.bottom, Pixels(410, base.y(), 8));
        if (base == QPoint(7, 14)) {
            // Halves round away from zero: 472.5 and 717.5.
            EXPECT_EQ(r.left, 473);
            EXPECT_EQ(r.bottom, 718);
        }
        // A control moved in client coordinates lands there.
        CWnd* status = d.GetDlgItem(IDC_STATUS);
        // MoveWindow takes client coordinates of the parent: a width of 70 and a height of 20 give
        // a right edge of 75 and a bottom of 26.
        status->MoveWindow(5, 6, 70, 20);
        RECT s;
        status->GetWindowRect(&s);
        // GetWindowRect returns screen coordinates, so they are converted back into the dialog's
        // client space before comparing.
        d.ScreenToClient(&s);
        EXPECT_EQ(s.left, 5);
        EXPECT_EQ(s.top, 6);
        EXPECT_EQ(s.right, 75);
        EXPECT_EQ(s.bottom, 26);
    });
}

// A dialog laid out after the application's font changed takes the new
// font's units: a line of text is 8 units high, 4 units across are one
// average letter.
TEST_F(UiTest, DialogUnitsFollowTheApplicationFont) {
    // Kept so the font can be restored, leaving later tests with their usual units.
    const QFont before = QApplication::font();
    for (int pixels : {12, 24, 9}) {
        QFont font = before;
        font.setPixelSize(pixels);
        QApplication::setFont(font);
        const QPoint base = BaseUnitsOf(font);
        // 8 units down is one line and 4 across is one average letter. 400 across is exactly 100
        // letters, so no rounding comes into it.
        EXPECT_EQ(CWnd::DluToPixelsY(8), base.y()) << pixels;
        EXPECT_EQ(CWnd::DluToPixelsX(4), base.x()) << pixels;
        EXPECT_EQ(CWnd::DluToPixelsX(400), 100 * base.x()) << pixels;
        TestDialog dlg;
        RunInside(dlg, [&](CDialog& d, DialogDriver&) {
            RECT client;
            d.GetClientRect(&client);
            EXPECT_EQ(client.right, Pixels(kTestTemplate.cx, base.x(), 4)) << pixels;
            EXPECT_EQ(client.bottom, Pixels(kTestTemplate.cy, base.y(), 8)) << pixels;
        });
    }
    // Restores the font, and the units must follow it back.
    QApplication::setFont(before);
    EXPECT_EQ(CWnd::DialogBaseUnits().y, BaseUnitsOf(before).y());
}

TEST_F(UiTest, StatesByIdAsTheUserSeesThem) {
    TestDialog dlg;
    RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
        // Hidden or disabled controls cannot be used.
        d.GetDlgItem(IDC_START)->EnableWindow(false);
        EXPECT_FALSE(drive.IsEnabled(IDC_START));
        EXPECT_FALSE(drive.Click(IDC_START));
        // EnableWindow returns nonzero when the window was disabled before the call.
        EXPECT_TRUE(d.GetDlgItem(IDC_START)->EnableWindow(true)) << "it was disabled";
        d.GetDlgItem(IDC_SUBFOLDERS)->ShowWindow(SW_HIDE);
        EXPECT_FALSE(drive.IsVisible(IDC_SUBFOLDERS));
        EXPECT_FALSE(drive.Click(IDC_SUBFOLDERS));
        // The source edit is read-only, so typing into it fails.
        EXPECT_FALSE(drive.Type(IDC_SOURCE, L"x")) << "read-only";
        dlg.notes.clear();
        EXPECT_TRUE(drive.Click(IDC_START));
        // Once enabled again, Start reports exactly one notification for one click.
        EXPECT_EQ(dlg.notes.size(), 1u);

        // Path ellipsis shortens what is shown, never the text.
        const std::wstring longPath = L"/home/user/扫描/很长很长的文件夹名称/另一个很长的文件夹/页面_0001.jpg";
        d.SetDlgItemText(IDC_STATUS, longPath);
        EXPECT_EQ(drive.Text(IDC_STATUS), longPath);
        // ShownText is what is drawn, whereas Text returns the stored string.
        const std::wstring shown = drive.ShownText(IDC_STATUS);
        EXPECT_NE(shown, longPath);
        EXPECT_NE(shown.find(L"..."), std::wstring::npos) << std::string(shown.begin(), shown.end());
        // The ellipsis replaces part of the middle and keeps the file name at the end.
        EXPECT_TRUE(shown.ends_with(L"/页面_0001.jpg"));
        d.SetDlgItemText(IDC_STATUS, L"/a.jpg");
        // A path short enough to fit is shown whole.
        EXPECT_EQ(drive.ShownText(IDC_STATUS), L"/a.jpg");

        // Tooltips and the link's markup.
        CToolTipCtrl tips;
        tips.Create(&d);
        tips.AddTool(d.GetDlgItem(IDC_SUBFOLDERS), L"勾选：重新处理所有文件");
        EXPECT_EQ(drive.ToolTip(IDC_SUBFOLDERS), L"勾选：重新处理所有文件");
        // The stored text keeps the link markup, and the shown text has the tags removed.
        EXPECT_EQ(drive.Text(IDC_LINK), L"<a>批量处理设置</a> 与 <a>第二个链接</a>");
        EXPECT_EQ(drive.ShownText(IDC_LINK).find(L"<a>"), std::wstring::npos);

        // Item colours of the list view.
        auto* list = dynamic_cast<CListCtrl*>(d.GetDlgItem(IDC_HISTORY));
        list->InsertItem(0, L"1. 原图(当前项)");
        list->SetItemTextColor(0, RGB(0, 0, 255));
        EXPECT_EQ(list->GetItemTextColor(0), RGB(0, 0, 255));
        // CLR_DEFAULT puts the item back to the default colour, and the getter returns CLR_DEFAULT
        // itself.
        list->SetItemTextColor(0, CLR_DEFAULT);
        EXPECT_EQ(list->GetItemTextColor(0), CLR_DEFAULT);
    });
}

namespace {

class RefusingDialog : public TestDialog {
public:
    bool busy = true;
    int refusals = 0;
    // While busy, a close is refused: the refusal is counted and a message is shown. Only once
    // busy is false does the base OnCancel end the dialog.
    void OnCancel() override {
        if (busy) {
            ++refusals;
            // The fixture records the text of this box, and the test reads it back through
            // MessageTexts.
            MessageBox(L"正在处理图片不能关闭.");
            return;
        }
        TestDialog::OnCancel();
    }
};

class EndsEarlyDialog : public TestDialog {
public:
    // Ends the dialog from inside its own initialisation. DoModal then returns 7 without the
    // dialog ever being driven.
    bool OnInitDialog() override {
        TestDialog::OnInitDialog();
        EndDialog(7);
        return true;
    }
};

}  // namespace

TEST_F(UiTest, ClosingGoesThroughOnCancelWhichMayRefuse) {
    RefusingDialog dlg;
    OnNextModal([&](CDialog& d) {
        DialogDriver drive(d);
        drive.Close();
        // After the refusal the dialog is still modal and still visible.
        EXPECT_TRUE(d.IsModalRunning());
        EXPECT_TRUE(d.IsWindowVisible());
        dlg.busy = false;
        drive.Close();
        EXPECT_FALSE(d.IsModalRunning());
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.refusals, 1);
    // One refusal means one message box.
    EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::wstring>{L"正在处理图片不能关闭."});

    EndsEarlyDialog early;
    EXPECT_EQ(early.DoModal(), 7);
    // Initialisation ran once even though the dialog ended within it.
    EXPECT_EQ(early.initCount, 1);
    EXPECT_EQ(early.GetSafeHwnd(), HWND());
}

TEST_F(UiTest, MenuCommandsArriveAsCommandMessages) {
    TestDialog dlg;
    CMenu menu;
    // Each entry is an id, a text and a submenu. Entries with submenus have id 0, while 32798 sits
    // directly on the bar as a command.
    menu.LoadMenu({{32798, L"扫描", {}},
                   {0, L"更多功能", {{32784, L"检测", {}}, {32796, L"求两个文件夹的差", {}}}},
                   {0, L"帮助", {{32774, L"版本信息", {}}}}});
    dlg.onInit = [&] { EXPECT_TRUE(dlg.SetMenu(&menu)); };
    RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
        // The menu is shown as a QMenuBar inside the dialog's widget, one action for each
        // top-level entry.
        auto* bar = d.Widget()->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->actions().size(), 3);
        EXPECT_EQ(bar->actions()[1]->text(), QStringLiteral("更多功能"));
        // Covers nested items and the command placed directly on the bar.
        for (UINT id : {32784u, 32774u, 32798u}) {
            dlg.notes.clear();
            ASSERT_TRUE(drive.ChooseMenu(id));
            // Menu commands arrive as WM_COMMAND with notification code 0.
            EXPECT_EQ(dlg.notes, (std::vector<Note>{{WM_COMMAND, id, 0, 0}}));
        }
        // An id that is not in the menu cannot be chosen.
        EXPECT_FALSE(drive.ChooseMenu(4242));
    });
}

// Control calls made from a worker thread are carried out through the UI thread. The worker's
// reads return the current values, and its writes show in the controls afterwards.
TEST_F(UiTest, WorkersReachControlsThroughTheUiThread) {
    TestDialog dlg;
    RunInside(dlg, [&](CDialog& d, DialogDriver& drive) {
        d.SetDlgItemText(IDC_SOURCE, L"/data/源");
        d.CheckDlgButton(IDC_SUBFOLDERS, BST_CHECKED);
        std::atomic<bool> done{false};
        std::wstring source;
        UINT checked = 0;
        std::thread worker([&] {
            d.SetDlgItemText(IDC_STATUS, L"/data/源/a.jpg");
            source = d.GetDlgItemText(IDC_SOURCE);
            checked = d.IsDlgButtonChecked(IDC_SUBFOLDERS);
            d.GetDlgItem(IDC_START)->SetWindowText(L"处理中...");
            d.GetDlgItem(IDC_START)->EnableWindow(false);
            done = true;
        });
        // The main thread keeps pumping until the worker is done, and only then joins it, so calls
        // served on the UI thread can run.
        ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_EQ(source, L"/data/源");
        EXPECT_EQ(checked, BST_CHECKED);
        EXPECT_EQ(drive.Text(IDC_STATUS), L"/data/源/a.jpg");
        EXPECT_EQ(drive.Text(IDC_START), L"处理中...");
        EXPECT_FALSE(drive.IsEnabled(IDC_START));
    });
}

namespace {

// A static that paints and handles the mouse itself, as the image view does.
class ViewStatic : public CStatic {
public:
    // Each mouse message is recorded with its client point. wheelDelta adds up the wheel steps,
    // and wheelAt holds the point of the last one.
    std::vector<std::pair<UINT, POINT>> mouse;
    int wheelDelta = 0;
    POINT wheelAt{};
    int paints = 0;

protected:
    // Fills the whole client area in one colour, which the test then samples in the middle of the
    // grabbed image.
    void OnPaint(CDC& dc) override {
        ++paints;
        RECT r;
        GetClientRect(&r);
        dc.FillSolidRect(r, RGB(0, 128, 0));
    }
    void OnLButtonDown(UINT, POINT p) override { mouse.emplace_back(WM_LBUTTONDOWN, p); }
    void OnMouseMove(UINT, POINT p) override { mouse.emplace_back(WM_MOUSEMOVE, p); }
    void OnLButtonUp(UINT, POINT p) override { mouse.emplace_back(WM_LBUTTONUP, p); }
    // Returns true to mark the wheel as handled.
    bool OnMouseWheel(UINT, short delta, POINT p) override {
        wheelDelta += delta;
        wheelAt = p;
        return true;
    }
};

class ViewDialog : public TestDialog {
public:
    ViewStatic view;
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_SWATCH, view); }
};

// Builds a mouse event at a widget-local point, with its screen position. Moves carry no changing
// button; presses and releases name the left button.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// A static tied to a member object that overrides its handlers paints itself and takes the mouse,
// so the dialog never sees STN_CLICKED.
TEST_F(UiTest, SubclassedControlsPaintAndHearTheMouseThemselves) {
    ViewDialog dlg;
    TestPage page;
    dlg.onInit = [&] { page.Create(&dlg); };
    RunInside(dlg, [&](CDialog& d, DialogDriver&) {
        QWidget* w = dlg.view.Widget();
        ASSERT_NE(w, nullptr);
        // Painting goes to the override; what it draws is what shows.
        const QImage shown = w->grab().toImage();
        EXPECT_GT(dlg.view.paints, 0);
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0, 128, 0));

        SendMouse(w, QEvent::MouseButtonPress, QPoint(3, 4), Qt::LeftButton);
        SendMouse(w, QEvent::MouseMove, QPoint(9, 7), Qt::LeftButton);
        SendMouse(w, QEvent::MouseButtonRelease, QPoint(10, 8), Qt::NoButton);
        ASSERT_EQ(dlg.view.mouse.size(), 3u);
        EXPECT_EQ(dlg.view.mouse[0].first, WM_LBUTTONDOWN);
        EXPECT_EQ(dlg.view.mouse[0].second.x, 3);
        EXPECT_EQ(dlg.view.mouse[0].second.y, 4);
        EXPECT_EQ(dlg.view.mouse[1].first, WM_MOUSEMOVE);
        EXPECT_EQ(dlg.view.mouse[2].second.x, 10);
        EXPECT_TRUE(dlg.notes.empty()) << "the subclass took the click: no STN_CLICKED";

        const QPoint local(5, 6);
        const QPoint global = w->mapToGlobal(local);
        // An angle delta of (0, 120) is one wheel notch. The pixel delta is left empty.
        QWheelEvent wheel(QPointF(local), QPointF(global), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
        EXPECT_EQ(dlg.view.wheelDelta, 120);
        EXPECT_EQ(dlg.view.wheelAt.x, global.x()) << "the wheel point is in screen coordinates";
        EXPECT_EQ(dlg.view.wheelAt.y, global.y());

        // The view tells a page to set its cursor by a posted message.
        CWnd* from = nullptr;
        UINT hit = 0, message = 0;
        page.onSetCursor = [&](CWnd* window, UINT h, UINT m) {
            from = window;
            hit = h;
            message = m;
            return true;
        };
        // wParam carries the view's handle, and lParam holds hit code 1 in the low word and the
        // mouse message in the high word. onSetCursor receives them unpacked.
        ASSERT_TRUE(::PostMessage(page.GetSafeHwnd(), WM_SETCURSOR, dlg.view.GetSafeHwnd().value,
                                  MAKELPARAM(1, static_cast<WORD>(WM_MOUSEMOVE))));
        ASSERT_TRUE(PumpUntil([&] { return from != nullptr; }));
        EXPECT_EQ(from, &dlg.view);
        EXPECT_EQ(hit, 1u);
        EXPECT_EQ(message, WM_MOUSEMOVE);
        (void)d;
    });
}

TEST_F(UiTest, ImagesOnButtonsPicturesAndTreeItems) {
    TestDialog dlg;
    RunInside(dlg, [&](CDialog& d, DialogDriver&) {
        QPixmap start(24, 24);
        start.fill(Qt::red);
        auto* button = dynamic_cast<CButton*>(d.GetDlgItem(IDC_START));
        // The 24 by 24 image becomes the button's icon at its own size.
        button->SetBitmap(start);
        auto* qb = dynamic_cast<QAbstractButton*>(button->Widget());
        EXPECT_FALSE(qb->icon().isNull());
        EXPECT_EQ(qb->iconSize(), QSize(24, 24));
        // Setting the image leaves the button's text, leading space included, as it was.
        EXPECT_EQ(button->GetWindowText(), L" 开始处理") << "the text stays beside the image";

        d.SetIcon(QIcon(start), true);
        EXPECT_FALSE(d.Widget()->windowIcon().isNull());

        auto* picture = dynamic_cast<CStatic*>(d.GetDlgItem(IDC_SWATCH));
        picture->SetBitmap(start);
        // On a static, SetBitmap shows the image as the label's pixmap.
        EXPECT_EQ(dynamic_cast<QLabel*>(picture->Widget())->pixmap().size(), QSize(24, 24));

        CImageList images;
        images.Create(16, 16, 0, 2, 0);
        QPixmap folder(16, 16), file(16, 16);
        folder.fill(Qt::yellow);
        file.fill(Qt::blue);
        // Add returns the index of each image in turn: the folder is 0 and the file is 1.
        EXPECT_EQ(images.Add(QIcon(folder)), 0);
        EXPECT_EQ(images.Add(QIcon(file)), 1);
        auto* tree = dynamic_cast<CTreeCtrl*>(d.GetDlgItem(IDC_TREE));
        tree->SetImageList(&images, TVSIL_NORMAL);
        HTREEITEM root = tree->InsertItem(L"扫描", 0, 0);
        HTREEITEM a = tree->InsertItem(L"a.jpg", 1, 1, root);
        // TVI_FIRST puts this child before a.jpg even though it is inserted later, which is why
        // GetChildItem(root) returns it.
        HTREEITEM sub = tree->InsertItem(L"子目录", 0, 0, root, TVI_FIRST);
        tree->SetItemData(a, 77);
        EXPECT_EQ(tree->GetItemImage(a), 1);
        // Image index 1 is the blue one, and the item's first column shows it.
        EXPECT_EQ(a->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
        EXPECT_EQ(tree->GetChildItem(root), sub);
        EXPECT_EQ(tree->GetNextSiblingItem(sub), a);
        EXPECT_EQ(tree->GetPrevSiblingItem(a), sub);
        EXPECT_EQ(tree->GetParentItem(a), root);
        EXPECT_EQ(tree->GetItemData(a), 77u);
        EXPECT_TRUE(tree->ItemHasChildren(root));
        EXPECT_FALSE(tree->ItemHasChildren(a));
        // The count covers every item, root included: root, sub and a make 3.
        EXPECT_EQ(tree->GetCount(), 3u);
        tree->Expand(root, TVE_EXPAND);
        EXPECT_TRUE(tree->IsExpanded(root));
        tree->Expand(root, TVE_COLLAPSE);
        EXPECT_FALSE(tree->IsExpanded(root));

        // Fonts chosen by name reach the control.
        CFont linkFont;
        // Height 15, weight 500 and a face name. The name is not expected to appear as is; the
        // family the control ends up with must equal gdi::CjkFontFamily().
        linkFont.CreateFont(15, 0, 0, 0, 500, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"宋体");
        d.GetDlgItem(IDC_LINK)->SetFont(&linkFont);
        EXPECT_EQ(QFontInfo(d.GetDlgItem(IDC_LINK)->Widget()->font()).family(), gdi::CjkFontFamily());
    });
}
