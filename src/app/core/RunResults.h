// The texts a run shows and the failed-file list it writes.
#pragma once

#include <string>
#include <vector>

#include "platform/core/CodePages.h"
#include "platform/core/System.h"

// Progress line texts.
std::wstring AutoDetectProgressText(int done, int total, int failed);
std::wstring RunningProgressText(int done, int total, int failed);
// `seconds` is the elapsed time in whole seconds; `note`, when given, follows
// (FailedListProblemText).
std::wstring FinishedProgressText(int done, int failed, unsigned seconds, const std::wstring& note = {});
// Status line text while a file is being processed.
std::wstring ProcessingStatusText(const std::wstring& path);

// "image_failed_YYYY-MM-DD_HHMM.txt" for the given local time; a later list
// of the same minute (`number` 2, 3, ...) "image_failed_YYYY-MM-DD_HHMM_2.txt".
std::wstring FailedListFileName(const SYSTEMTIME& time, int number = 1);

// Writes the failed-file list into `folder` under the first free name for
// `time` (FailedListFileName): one line per path, in the system's code page
// (or `codePage`) (characters it cannot represent become '?'), each ending
// "\r\n"; no header, no byte-order mark. A list never replaces a file, an
// earlier list of the same minute included. Nothing is written for an empty
// list or an empty folder. Returns the path written, or empty when nothing
// was written; `error`, when given, then receives why (an errno value, 0
// for an empty list).
std::wstring WriteFailedListFile(const std::wstring& folder, const std::vector<std::wstring>& paths,
                                 const SYSTEMTIME& time, UINT codePage = CP_ACP, int* error = nullptr);
// Writes the list the same way to the file `path`, replacing it (a run's own
// list written again). False when it cannot be written; `error` as above.
bool WriteFailedListAt(const std::wstring& path, const std::vector<std::wstring>& paths, UINT codePage = CP_ACP,
                       int* error = nullptr);
// What a run's end says when its failed-file list could not be written into
// `folder` for the reason `error` (an errno value).
std::wstring FailedListProblemText(const std::wstring& folder, int error);
