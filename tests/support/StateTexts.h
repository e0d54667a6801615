// What the scan window's state line may have to show at its longest: each
// reason a scan fails for (with the longest condition code text, and
// without), before and after pages were saved, or a scan stopped, each with
// no kept file, one in the scan folder and one in a deep sub-folder of long
// names, and with pages an insert or a replace appended.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Paths.h"
#include "scan/core/ScanRoad.h"

namespace testdata {

inline std::vector<ScanOutcome> LongestScanOutcomes(const std::wstring& scanFolder) {
    std::wstring deep = scanFolder;
    for (const wchar_t* level : {L"archive_box_2024_volume_07", L"section_b", L"register_of_deeds_1950_to_1999_part_two",
                                 L"batch_000123_returned_for_rescanning"})
        deep = PathJoin(deep, level);
    const std::wstring kept[] = {L"", PathJoin(scanFolder, L".scan-0000abcd00000001.jpg"),
                                 PathJoin(deep, L".scan-0000abcd0000ffff.tif")};
    std::vector<ScanOutcome> outcomes;
    for (int kind = static_cast<int>(ScanFailure::None); kind <= static_cast<int>(ScanFailure::PageRefused); ++kind)
        for (const TW_UINT16 code : {TW_UINT16(0), TW_UINT16(TWCC_MAXCONNECTIONS)})
            for (const int pages : {0, 9999})
                for (const std::wstring& file : kept)
                    for (int tail = 0; tail < 3; ++tail) {
                        ScanOutcome o;
                        o.failure = static_cast<ScanFailure>(kind);
                        o.conditionCode = code;
                        o.pages = pages;
                        o.stopped = o.failure == ScanFailure::None;
                        o.keptFile = file;
                        o.appended = tail == 1 ? 99 : 0;
                        o.notReplaced = tail == 2 ? 99 : 0;
                        outcomes.push_back(o);
                    }
    return outcomes;
}

}  // namespace testdata
