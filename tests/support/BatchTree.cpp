/*
 * Builds a fixed tree of images and non-images on disk, and checks a batch run's outputs against
 * it. WriteBatchTree makes the folders and writes each file through the testimg writers at 150
 * dpi. BatchTreeOutputProblems walks the same seven image paths and asks the caller's outputOf
 * where each output should be. It reads each output back with the testimg readers and compares its
 * format, size, page count and resolution with what was written. The queue functions list the
 * paths a run is expected to take. WriteBatchTree has to run before the batch run, and the check
 * after it.
 */
#include "support/BatchTree.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/ImageFiles.h"

namespace testdata {

namespace {

// Binary mode writes the text byte for byte, with no newline translation. The result is the stream
// state after the write, so a failed open or write gives false.
bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

bool WriteBatchTree(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The empty entry creates the root itself. create_directories makes any missing parents and
    // sets no error for a folder that already exists, so the tree can be rewritten over an earlier
    // one.
    for (const char* d : {"", "/sub", "/sub/deep", "/sub/sub", "/sub/x_tmpformultiframe"}) {
        fs::create_directories(root + d, ec);
        if (ec) return false;
    }
    using testimg::Pattern;
    using testimg::TiffPage;
    // Each picture gets its own seed (1 to 8), so no two sources share pixels.
    bool ok = testimg::WriteJpeg(root + "/a.jpg", Pattern(64, 48, 3, 1), 90, 150);
    ok = ok && testimg::WritePng(root + "/B.PNG", Pattern(40, 30, 1, 2), 0, 8, {}, 150);
    ok = ok && WriteText(root + "/bad.jpg", "this is not a JPEG file");
    ok = ok && WriteText(root + "/notes.txt", "notes");
    std::vector<TiffPage> pages{TiffPage(Pattern(32, 24, 1, 3), 8, 1, 1), TiffPage(Pattern(36, 20, 3, 4), 8, 2, 1),
                                TiffPage(Pattern(30, 30, 1, 5), 8, 1, 1)};
    // Every page carries 150 dpi, so each TIFF page has a source resolution for the check to
    // compare against.
    for (auto& p : pages) p.dpi = 150;
    ok = ok && testimg::WriteTiff(root + "/sub/c.tif", pages);
    TiffPage lzw(Pattern(50, 40, 3, 6), 8, 2, 5);
    lzw.dpi = 150;
    ok = ok && testimg::WriteTiff(root + "/sub/deep/d.Tif", {lzw});
    ok = ok && testimg::WriteJpeg(root + "/sub/sub/f.jpg", Pattern(20, 20, 3, 7), 90, 150);
    // sub/sub is the result folder of an earlier run: it carries the marker
    // the batch engine puts into the result folders it makes.
    ok = ok && WriteText(root + "/sub/sub/.tessavan-results", root + "/sub");
    ok = ok && testimg::WriteJpeg(root + "/sub/x_tmpformultiframe/e.jpg", Pattern(20, 20, 3, 8), 90, 150);
    // Because the steps are chained with &&, the first failed write skips all later ones and the
    // result is false.
    return ok;
}

std::vector<std::string> BatchTreeQueueSourceLayout() {
    return {"a.jpg", "B.PNG", "bad.jpg", "sub/c.tif", "sub/deep/d.Tif"};
}

std::vector<std::string> BatchTreeQueueNewFolder() { return BatchTreeQueueSourceLayout(); }

// Each path is judged from whether it is in `taken` and whether outputOf(path) exists. Existing
// outputs are then read back by format and compared field by field; every mismatch adds one "path:
// reason" line.
std::vector<std::string> BatchTreeOutputProblems(const std::vector<std::string>& taken,
                                                 const std::function<std::string(const std::string&)>& outputOf,
                                                 int dpi) {
    namespace fs = std::filesystem;
    std::vector<std::string> problems;
    auto problem = [&](const std::string& rel, const std::string& what) { problems.push_back(rel + ": " + what); };
    // At 150 dpi this is 5905.5 pixels per metre. The tolerance of 1 below accepts both 5905 and
    // 5906, since a PNG stores a whole number.
    const double pixelsPerMetre = dpi / 0.0254;
    // An open interval of plus or minus 1 around dpi, so a resolution stored as a float, such as
    // 150.0, still matches.
    auto dpiNear = [&](double v) { return v > dpi - 1 && v < dpi + 1; };
    // All seven image paths are walked, including the two that runs skip. notes.txt is never
    // checked.
    for (const std::string& rel : {std::string("a.jpg"), std::string("B.PNG"), std::string("bad.jpg"),
                                   std::string("sub/c.tif"), std::string("sub/deep/d.Tif"),
                                   std::string("sub/sub/f.jpg"), std::string("sub/x_tmpformultiframe/e.jpg")}) {
        const bool isTaken = std::find(taken.begin(), taken.end(), rel) != taken.end();
        const std::string out = outputOf(rel);
        const bool exists = fs::exists(out);
        // bad.jpg fails even when it is taken, so it must have no output, just like the skipped
        // files.
        if (!isTaken || rel == kBatchTreeBadFile) {
            if (exists) problem(rel, "has an output at " + out);
            continue;
        }
        if (!exists) {
            problem(rel, "no output at " + out);
            continue;
        }
        if (rel == "a.jpg" || rel == "sub/sub/f.jpg") {
            const auto j = testimg::ReadJpeg(out);
            // Only the width is compared: 64 for a.jpg, 20 for f.jpg. Both sources have 3
            // channels.
            const int side = rel == "a.jpg" ? 64 : 20;
            if (!j.ok) problem(rel, "output is not a JPEG");
            else if (j.width != side || j.components != 3) problem(rel, "JPEG of the wrong size or colour");
            else if (j.densityUnit != 1 || j.xDensity != dpi) problem(rel, "JPEG density " + std::to_string(j.xDensity));
        } else if (rel == "B.PNG") {
            const auto p = testimg::ReadPng(out);
            if (!p.ok) problem(rel, "output is not a PNG");
            else if (p.width != 40 || p.height != 30) problem(rel, "PNG of the wrong size");
            else if (!p.hasPhys || p.physUnit != 1 || std::abs(p.physX - pixelsPerMetre) > 1)
                problem(rel, "PNG without the resolution");
        } else {
            const auto pages = testimg::ReadTiff(out);
            // c.tif was written with three pages, d.Tif with one.
            const std::size_t expectedPages = rel == "sub/c.tif" ? 3 : 1;
            if (pages.size() != expectedPages) {
                problem(rel, "TIFF with " + std::to_string(pages.size()) + " pages");
                // Skipping the rest avoids indexing pages that are not there when the count is
                // wrong.
                continue;
            }
            if (rel == "sub/c.tif") {
                const int widths[] = {32, 36, 30};
                for (std::size_t i = 0; i < 3; ++i)
                    if (pages[i].width != widths[i]) problem(rel, "page " + std::to_string(i) + " of the wrong size");
            } else if (pages[0].width != 50 || pages[0].compression != 5) {
                problem(rel, "TIFF of the wrong size or compression");
            }
            for (const auto& pg : pages)
                if (!dpiNear(pg.xResolution) || pg.resolutionUnit != 2) problem(rel, "TIFF page without the resolution");
        }
        // With the error_code overload, a folder that cannot be listed yields an end iterator and
        // nothing is reported. Any leftover page folder beside an output is one problem per output
        // checked.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(out).parent_path(), ec))
            if (e.path().filename().string().find("_tmpformultiframe") != std::string::npos)
                problem(rel, "page folder left: " + e.path().string());
    }
    return problems;
}

}  // namespace testdata
