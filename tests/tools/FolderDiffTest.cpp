/*
 * Tests the folder comparison tool. CheckFolderDiff judges the chosen folders A, B and C.
 * RunFolderDiff copies each image of A that has no file at the same relative path in B into a
 * folder named after A inside C. FolderDiffCheckMessage and FolderDiffDoneMessage word the
 * outcome. The fixture builds every tree in a fresh TempDir and passes absolute wide paths, so
 * each test starts empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/Files.h"
#include "platform/core/Strings.h"
#include "support/Planted.h"
#include "support/RunOutput.h"
#include "support/TempDir.h"
#include "tools/FolderDiff.h"

namespace {

class FolderDiffTest : public ::testing::Test {
protected:
    // Parent folders are created first so a file can sit at any depth; on failure the ASSERT,
    // being in a void helper, ends only this helper, not the calling test.
    void File(const std::string& relative, const std::string& content = "x") {
        const std::string path = dir.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(files::WriteAllAtomic(FromUtf8(path), content.data(), content.size()));
    }
    void Folder(const std::string& relative) { std::filesystem::create_directories(dir.file(relative)); }
    std::wstring W(const std::string& relative) const { return FromUtf8(dir.file(relative)); }
    testdata::TempDir dir;
};

TEST_F(FolderDiffTest, WrongFolderChoicesAreRefusedInOrder) {
    for (const char* f : {"d/box1", "e/box1", "e/box2", "f", "d/ab/box1", "g/box1", "x/boxA", "y/boxa"}) Folder(f);
    // A link to d/box1, so a case can name A by another path and still be caught as the same
    // folder.
    std::filesystem::create_directory_symlink(dir.file("d/box1"), dir.file("link"));
    struct Case {
        const char* what;
        std::wstring a, b, c;
        FolderDiffCheck check;
    };
    // Where several rules are broken, the first one checked wins: in "A directly in C", C is d,
    // which also holds a folder box1, yet kTargetIsParent is expected, not kTargetExists; "names
    // differ in case" shows that names are compared case-sensitively.
    const Case cases[] = {
        {"no C", W("d/box1"), W("e/box1"), L"", FolderDiffCheck::kEmpty},
        {"no A", L"", W("e/box1"), W("f"), FolderDiffCheck::kEmpty},
        {"A is B", W("d/box1"), W("d/box1"), W("f"), FolderDiffCheck::kSameFolder},
        {"A is B through a link", W("link"), W("d/box1"), W("f"), FolderDiffCheck::kSameFolder},
        {"names differ", W("d/box1"), W("e/box2"), W("f"), FolderDiffCheck::kNamesDiffer},
        {"names differ in case", W("x/boxA"), W("y/boxa"), W("f"), FolderDiffCheck::kNamesDiffer},
        {"B inside A", W("d/box1"), W("d/box1/box1"), W("f"), FolderDiffCheck::kNested},
        {"C is A", W("d/box1"), W("e/box1"), W("d/box1"), FolderDiffCheck::kTargetIsSource},
        {"C is B", W("d/box1"), W("e/box1"), W("e/box1"), FolderDiffCheck::kTargetIsSource},
        {"C inside A", W("d/box1"), W("e/box1"), W("d/box1/out"), FolderDiffCheck::kTargetInside},
        {"C inside B", W("d/box1"), W("e/box1"), W("e/box1/x/y"), FolderDiffCheck::kTargetInside},
        {"A directly in C", W("d/box1"), W("e/box1"), W("d"), FolderDiffCheck::kTargetIsParent},
        {"B directly in C", W("d/box1"), W("e/box1"), W("e"), FolderDiffCheck::kTargetIsParent},
        {"C holds a folder named like A", W("d/box1"), W("e/box1"), W("g"), FolderDiffCheck::kTargetExists},
        // On whole components: d/ab/box1 is not inside d/a...; both folders are box1.
        {"ab is not a", W("d/box1"), W("d/ab/box1"), W("f"), FolderDiffCheck::kOk},
        {"fine", W("d/box1"), W("e/box1"), W("f"), FolderDiffCheck::kOk},
    };
    Folder("g/box1");
    for (const auto& c : cases) EXPECT_EQ(CheckFolderDiff(c.a, c.b, c.c), c.check) << c.what;
    const std::pair<FolderDiffCheck, const wchar_t*> messages[] = {
        {FolderDiffCheck::kEmpty, L"目录不能为空."},
        {FolderDiffCheck::kSameFolder, L"A 和 B不能为同一目录."},
        {FolderDiffCheck::kNamesDiffer, L"B必须与A同名."},
        {FolderDiffCheck::kNested, L"A与B不能有互相包含."},
        {FolderDiffCheck::kTargetIsSource, L"C 与B、A 必须为不同的文件夹."},
        {FolderDiffCheck::kTargetInside, L"C 不能位于 B、A 当中."},
        {FolderDiffCheck::kTargetIsParent, L"C 不能位于 B、A 父目录."},
        {FolderDiffCheck::kTargetExists, L"选择的C 下面已存在同名的文件夹."},
    };
    for (const auto& [check, text] : messages) EXPECT_EQ(FolderDiffCheckMessage(check), text);
}

TEST_F(FolderDiffTest, CopiesExactlyTheImagesOfAThatBLacks) {
    File("A/box1/p1.jpg", "1");
    File("A/box1/p2.JPG", "2");
    File("A/box1/a.jpg", "a");          // B has A.JPG: case counts, so a.jpg is missing
    File("A/box1/notes.txt", "t");      // not an image
    File("A/box1/sub/p3.tif", "3");
    File("A/box1/sub/deep/p4.png", "4");
    File("A/box1/sub/p5.tiff", "5");
    File("B/box1/p1.jpg", "other content");  // present: its content does not matter
    File("B/box1/A.JPG", "A");
    File("B/box1/sub/p3.tif", "3");
    File("B/box1/p5.tiff", "5");        // at another depth: no counterpart
    Folder("C");
    ASSERT_EQ(CheckFolderDiff(W("A/box1"), W("B/box1"), W("C")), FolderDiffCheck::kOk);
    const FolderDiffResult r = RunFolderDiff(W("A/box1"), W("B/box1"), W("C"));
    ASSERT_TRUE(r.listed);
    EXPECT_FALSE(r.aEmpty);
    EXPECT_EQ(r.missing.size(), 4u);
    EXPECT_EQ(r.copied, 4);
    EXPECT_TRUE(r.failed.empty());
    std::vector<std::string> copied;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.file("C")))
        if (e.is_regular_file()) copied.push_back(e.path().string().substr(dir.file("C/").size()));
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"box1/a.jpg", "box1/p2.JPG", "box1/sub/deep/p4.png",
                                                "box1/sub/p5.tiff"}));
    EXPECT_EQ(testdata::ReadFileText(W("C/box1/sub/deep/p4.png")), "4");
    EXPECT_EQ(FolderDiffDoneMessage(r), L"执行完成，共发现 4个 文件只存在A中,并复制了它们到目标位置");
}

// A typed with a separator or "." at its end, doubled separators, "." or
// ".." inside, or relative to the working folder: the copies go to C/box1
// whatever the spelling. With A/box1/. they went straight into C, over the
// files there.
TEST_F(FolderDiffTest, TheCopiesGoIntoAFolderNamedAfterAHoweverItIsTyped) {
    File("A/box1/p1.jpg", "1");
    File("A/box1/sub/p2.png", "2");
    File("B/box1/other.jpg", "o");
    // Relative spellings in the list resolve against the temporary folder; the earlier working
    // folder comes back when the test ends.
    const testdata::WorkingFolder working(dir.path());
    ASSERT_TRUE(working.Entered());
    const std::wstring a = W("A/box1");
    const std::wstring spellings[] = {a + L"/", a + L"/.", a + L"//./", W("A/./box1"), a + L"/sub/..", L"A/box1/.",
                                      L"./A/box1/"};
    int n = 0;
    for (const std::wstring& spelling : spellings) {
        SCOPED_TRACE(ToUtf8(spelling));
        // Each spelling gets its own target C1, C2 and so on, so one run's copies cannot satisfy
        // the next.
        const std::string c = "C" + std::to_string(++n);
        // If the copies went straight into C, this file would be overwritten, so it must still
        // read "mine" with box1/p1.jpg beside it.
        File(c + "/p1.jpg", "mine");  // C's own file of the same name
        ASSERT_EQ(CheckFolderDiff(spelling, W("B/box1"), W(c)), FolderDiffCheck::kOk);
        const FolderDiffResult r = RunFolderDiff(spelling, W("B/box1"), W(c));
        EXPECT_EQ(r.copied, 2);
        EXPECT_TRUE(r.failed.empty());
        std::vector<std::string> copied;
        for (auto& e : std::filesystem::recursive_directory_iterator(dir.file(c)))
            if (e.is_regular_file()) copied.push_back(e.path().string().substr(dir.file(c + "/").size()));
        std::sort(copied.begin(), copied.end());
        EXPECT_EQ(copied, (std::vector<std::string>{"box1/p1.jpg", "box1/sub/p2.png", "p1.jpg"}));
        EXPECT_EQ(testdata::ReadFileText(W(c + "/p1.jpg")), "mine");
    }
}

TEST_F(FolderDiffTest, AnEmptyAOrAMissingBAndFailedCopies) {
    Folder("A/box1");
    File("A/box1/readme.txt");
    Folder("B/box1");
    Folder("C");
    // An A holding only a text file counts as empty of images.
    const FolderDiffResult empty = RunFolderDiff(W("A/box1"), W("B/box1"), W("C"));
    EXPECT_TRUE(empty.aEmpty);
    // A B that cannot be listed lacks everything.
    File("A2/box1/p.jpg");
    // B does not exist here, so A2's single image counts as missing and is copied.
    const FolderDiffResult all = RunFolderDiff(W("A2/box1"), W("nowhere/box1"), W("C"));
    EXPECT_EQ(all.copied, 1);
    // Found and copied are told apart.
    FolderDiffResult partial;
    // A result built by hand: 3 found, 2 copied and 1 in failed, so the message adds the failed
    // count.
    partial.missing = {L"/a", L"/b", L"/c"};
    partial.copied = 2;
    partial.failed = {L"/c"};
    EXPECT_EQ(FolderDiffDoneMessage(partial),
              L"执行完成，共发现 3个 文件只存在A中,并复制了它们到目标位置(其中1个复制失败)");
}

}  // namespace

namespace {

// Links and FIFOs put at the next temporary names of the folder the copies
// go to (a folder shared with others): the copies write through none,
// truncate none, wait on none, and are put in place. When every name a copy
// may try is taken, that copy fails and the message counts it.
TEST_F(FolderDiffTest, NothingPlantedAtTheNextTemporaryNamesIsWrittenThroughOrWaitedOn) {
    File("outside.txt", "keep");
    File("A/box1/p1.jpg", "1");
    File("A/box1/p2.jpg", "2");
    Folder("B/box1");
    // Six rounds: each of the three kinds, once at every other name and once at each of the next
    // 16.
    for (const testdata::Planting& planting : testdata::Plantings()) {
        SCOPED_TRACE(planting.Label());
        Folder("C/box1");
        FolderDiffResult r;
        {
            // Count(2) is for two writes: every other name gives 2*2+2 = 6 entries at counters
            // first, first+2 up to first+10; every name gives 16 in a row.
            const testdata::PlantedAtTemporaryNames planted(W("C/box1"), planting.kind, W("outside.txt"),
                                                            planting.Count(2), planting.Stride());
            ASSERT_EQ(planted.PlantError(), "");
            // The run happens while the entries stand; leaving the block removes them and closes
            // the FIFO readers before C's files are read below.
            r = RunFolderDiff(W("A/box1"), W("B/box1"), W("C"));
            // Changes is empty only when the victim still holds its bytes, each entry is still the
            // link or FIFO that was planted, and no FIFO was written into.
            EXPECT_EQ(planted.Changes(), "");
            EXPECT_FALSE(planted.IsPlanted(W("C/box1/p1.jpg")));
            EXPECT_FALSE(planted.IsPlanted(W("C/box1/p2.jpg")));
        }
        // With every name taken, one of the two copies fails and the message counts it as failed.
        EXPECT_EQ(r.copied, planting.everyName ? 1 : 2);
        EXPECT_EQ(FolderDiffDoneMessage(r), planting.everyName
                                                ? L"执行完成，共发现 2个 文件只存在A中,并复制了它们到目标位置(其中1个复制失败)"
                                                : L"执行完成，共发现 2个 文件只存在A中,并复制了它们到目标位置");
        EXPECT_EQ(testdata::ReadFileText(W("C/box1/p2.jpg")), "2");
        // The failed copy is p1.jpg, which ReadFileText reads as "<missing>".
        EXPECT_EQ(testdata::ReadFileText(W("C/box1/p1.jpg")), planting.everyName ? "<missing>" : "1");
        // Cleared so the next round starts from an empty C/box1.
        std::filesystem::remove_all(dir.file("C"));
    }
    // After all six rounds, the file outside C still holds "keep".
    EXPECT_EQ(testdata::ReadFileText(W("outside.txt")), "keep");
}

}  // namespace
