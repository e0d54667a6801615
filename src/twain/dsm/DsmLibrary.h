// Loading and unloading data source libraries.
//
// A library is checked and loaded as the same open file. Its path is opened
// once with O_PATH (which opens nothing: a FIFO or a device is never waited
// on), the descriptor must be a regular file, and the dynamic loader is given
// that descriptor by its name "/proc/self/fd/N". A file renamed or replaced
// between the check and the load is therefore never what gets loaded, and the
// load cannot block on a FIFO put in its place.
//
// The loader knows a library by the name it was loaded under. A descriptor
// stays open for as long as a library in memory may carry its name (a
// library marked to stay loaded never leaves), so that number is never
// handed to another file while the loader could take it for the old one;
// loads of the same file share one descriptor. A library therefore sees
// "/proc/self/fd/N" as its own path (dladdr) and as $ORIGIN; the link
// resolves to its file while it is loaded.
#pragma once

#include <functional>
#include <string>

// Loads the library at `path` (RTLD_NOW | RTLD_LOCAL). Null when the path
// does not name a regular file (`notRegularFile` set; links are followed) or
// when the loader refuses it (`error` holds its text).
void* DsmOpenLibrary(const std::string& path, bool& notRegularFile, std::string& error);
// Unloads a library that DsmOpenLibrary loaded; dlclose's result (0: done).
int DsmCloseLibrary(void* module);

// Tests: `hook` runs with the path after the file was checked and before it
// is loaded (null: nothing).
void DsmSetLibraryCheckedHookForTesting(std::function<void(const std::string&)> hook);
