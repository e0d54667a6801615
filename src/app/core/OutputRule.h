// Where a run's results may go: the rule that keeps the user's files safe.
//
// An output path is never one of the run's source files, never inside the
// tree the run takes its inputs from, and never the output of another
// source (of this run, or of another source folder in an earlier run into
// the same destination). The rule is applied in these places:
// - when a run starts: the layout is refused, with a message naming the
//   folders, when it maps an output onto a source, into the source tree or
//   onto the results of another source folder, or when the results cannot
//   be written at all (CheckOutputFolders, CheckOutputFiles, PrepareOutputs),
//   and a detection run when a copy would land on an existing file
//   (CheckDetectionCopies);
// - when a file is taken up during the run (auto-detection's rescan, and
//   every worker as it begins a file): a file whose result would land on
//   another source's, as the links are then, fails with the reason the
//   start gives (RunLandings);
// - when the source tree is enumerated: the program's own result folders
//   and the destination tree are not inputs (CResultsFolders, and the
//   destination skip of CollectRunFiles);
// - when a result is written: a file that is one of the run's inputs (also
//   one moved during the run) is never replaced or removed, a file
//   processed again during the run replaces only the result the run made of
//   it (CRunOutputGuard with the run's RunLandings), a folder of the user's
//   that has taken a result folder's place takes nothing, and a detection
//   copy never replaces anything.
//
// The program's own result folders carry a marker file (kResultsMarker):
// in the source-folder layout each folder's sub-folder of the same name,
// in the new-folder layout the output root destination/<source name>,
// whose marker names the source folder the results belong to. A sub-folder
// named like its parent without the marker is an ordinary folder of the
// user's: it takes results only when it is empty (it is then marked).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/core/RunLayout.h"
#include "platform/core/Files.h"
#include "processing/processor/OutputGuard.h"

// The marker file of a result folder (hidden; no run takes it).
inline constexpr wchar_t kResultsMarker[] = L".tessavan-results";

// The source folder text without trailing separators ("/" stays "/").
std::wstring NormaliseSourceFolder(const std::wstring& folder);

// True when `folder` carries the result-folder marker: a regular file of
// that name, as the program writes it (a link of that name is no marker).
bool IsResultsFolder(const std::wstring& folder);
// Makes `folder` (every level) a result folder: creates it and, unless it
// has one, writes the marker naming `source`. False when either fails, also
// when something else (a link, a folder) has the marker's name: it is left
// as it is.
bool MarkResultsFolder(const std::wstring& folder, const std::wstring& source);

// The folder the new-folder layout's results of a whole run go into:
// destination/<source name>.
std::wstring OutputRootOf(const RunLayout& layout);

// The input files of a run (and the folders holding them), by identity, so
// that a link or another spelling of a path is the same file. An input file
// stays one where it is moved (or reached by another name) during the run:
// its identity with the stamp (size and time) it had when it was last
// added. It stays one at the path it was found at while that path has its
// identity (also when its time changes); an input replaced by a new file
// gives up its old identity, which the file system may give to another file
// (a result, for one), and such a file almost surely differs in its stamp.
// An input folder is one while a path it was found at has its identity, or,
// moved elsewhere (its time is no mark: it changes with every entry made in
// it), while it holds an input file. Safe to use from several threads;
// auto-detection adds the files it finds, and each file as it is taken (a
// file written anew is the input it is then).
class RunInputs {
public:
    void Add(const std::wstring& path);
    void Add(const std::vector<std::wstring>& paths);
    // True when the file or folder at `path` is one of the inputs or holds
    // one directly.
    bool IsInputFile(const std::wstring& path) const;
    bool IsInputFolder(const std::wstring& path) const;

private:
    struct IdHash {
        std::size_t operator()(const files::FileId& id) const { return std::hash<std::uint64_t>()(id.inode ^ (id.device << 32)); }
    };
    // What the run knows of one identity: the input paths (files, or their
    // folders) that had it and, for a file, its stamp when last added (no
    // size: none known).
    struct Known {
        std::vector<std::wstring> paths;
        files::FileStamp stamp;
    };
    using Ids = std::unordered_map<files::FileId, Known, IdHash>;
    static void Note(Ids& ids, const files::FileId& id, const std::wstring& path, const files::FileStamp* stamp);
    // What the run knows of `id` in `ids`; false when nothing.
    bool Find(const Ids& ids, const files::FileId& id, Known& known) const;
    // True when one of `paths` still has the identity `id`.
    static bool StillAt(const std::vector<std::wstring>& paths, const files::FileId& id);
    mutable std::mutex mutex_;
    Ids files_;
    Ids folders_;
};

// Where the results of a run land: each output file, its folder with links
// resolved, with the source file it belongs to. Filled when the run starts
// and by every file taken up later (by a rescan of auto-detection, and by a
// worker as it begins a file, where the links are what they are then), so
// that two sources never write one file, however the links change during
// the run. Safe to use from several threads.
class RunLandings {
public:
    // The landing place of the output `name` in `folder`:
    // PlaceIn(ResolvedFolder(folder), name).
    static std::wstring PlaceOf(const std::wstring& folder, const std::wstring& name);
    // An output folder with its links resolved, and the landing place of
    // the output `name` in a folder so resolved (for callers that place
    // many outputs of one folder).
    static std::wstring ResolvedFolder(const std::wstring& folder);
    static std::wstring PlaceIn(const std::wstring& resolvedFolder, const std::wstring& name);
    // Books `place` for `source`; false when another source has it.
    bool Claim(const std::wstring& place, const std::wstring& source);
    // Notes that what stands at the result path `output` now (what a look
    // finds; nothing, when nothing is there) is the run's own result at
    // that place.
    void NoteResult(const std::wstring& output);
    // True when a result may replace what stands at `output`: the run has
    // noted no result at its place, or what stands there is still the
    // result it noted, or nothing does.
    bool MayReplace(const std::wstring& output) const;

private:
    // What a look at a result path found: the file, by identity and stamp.
    struct Made {
        bool exists = false;
        files::FileId id;
        files::FileStamp stamp;
        static Made At(const std::wstring& output);
    };
    static std::wstring PlaceOfOutput(const std::wstring& output);
    mutable std::mutex mutex_;
    std::unordered_map<std::wstring, std::wstring> owners_;  // place -> source
    std::unordered_map<std::wstring, Made> made_;            // place -> the run's own result there
};

// The refusal of a file whose result would land on another source's:
// `output` as the layout writes it.
std::wstring SharedOutputRefusal(const std::wstring& output);

// Folder-level checks, before the source tree is enumerated. Returns the
// refusal (a message naming the folders) or an empty text.
std::wstring CheckOutputFolders(const RunLayout& layout);
// Checks every queued file's output against the run's inputs and against
// the other outputs of the run (`landings`, or those of `queued` alone when
// none is given; where they land, links resolved: two outputs in one folder
// reached through a link are one file). The outputs that pass are booked in
// `landings`. Returns the refusal or an empty text.
std::wstring CheckOutputFiles(const RunLayout& layout, const std::vector<QueuedFile>& queued,
                              const RunInputs& inputs, RunLandings* landings = nullptr);
// A detection run copies pages into the output tree and replaces nothing
// there: it is refused, naming the folder, when anything already stands
// where one of the queued files would be copied (the results of an earlier
// run, for example). Returns the refusal or an empty text.
std::wstring CheckDetectionCopies(const RunLayout& layout, const std::vector<QueuedFile>& queued);
// Makes sure the results can be written before anything is processed: the
// new-folder layout's output root is created and marked; in the
// source-folder layout the first queued file's result folder is (or, with
// nothing queued, the source folder must take a file). Returns the refusal
// or an empty text.
std::wstring PrepareOutputs(const RunLayout& layout, const std::vector<QueuedFile>& queued);

// The write-time side of the rule for one file of a run.
class CRunOutputGuard final : public IOutputGuard {
public:
    // `sweep`, when given, is the run's: each folder the run writes into is
    // cleared of the temporary files that killed processes left there, the
    // first time the run writes into it.
    CRunOutputGuard(bool sourceFolderLayout, std::shared_ptr<const RunInputs> inputs,
                    std::shared_ptr<files::TemporarySweep> sweep = nullptr)
        : sourceFolderLayout_(sourceFolderLayout), inputs_(std::move(inputs)), sweep_(std::move(sweep)) {}
    // In the new-folder layout: the run's output root (OutputRootOf) and the
    // source folder its marker names (canonical). A folder made at or below
    // the root leaves the root marked, also when the root had to be made
    // again.
    void SetResultsRoot(std::wstring root, std::wstring source) {
        resultsRoot_ = std::move(root);
        resultsSource_ = std::move(source);
    }
    // False for a folder that is the user's where a result folder should
    // be: in the source-folder layout an existing folder without the marker
    // that holds inputs or any other files; in the new-folder layout a
    // folder at or below an output root that is such a folder.
    bool MayWriteInto(const std::wstring& folder) const;
    // In the source-folder layout the folder becomes a marked result folder
    // (an empty one too). A folder the run may not write into (MayWriteInto)
    // is refused with errno EEXIST, and nothing is made or marked.
    bool MakeOutputFolder(const std::wstring& folder) const override;
    // The run's landing places: a file that already has a result of the
    // run replaces only that result.
    void SetLandings(std::shared_ptr<const RunLandings> landings) { landings_ = std::move(landings); }
    // False for a file that is one of the run's inputs, and for a file that
    // stands where the run made a result but is not that result.
    bool MayReplace(const std::wstring& path) const override;

private:
    bool sourceFolderLayout_;
    std::shared_ptr<const RunInputs> inputs_;
    std::shared_ptr<files::TemporarySweep> sweep_;
    std::wstring resultsRoot_;
    std::wstring resultsSource_;
    std::shared_ptr<const RunLandings> landings_;
};
