#include "twain/dsm/DsmLibrary.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor whose name a loaded library may carry, and its file.
struct LoadName {
    dev_t device;
    ino_t inode;
    int fd;
};

struct Loader {
    // Held around every load and unload, so that no descriptor is closed
    // while a load under its name is under way.
    std::mutex lock;
    std::vector<LoadName> names;
    std::function<void(const std::string&)> checkedHook;
};

Loader& loader() {
    static Loader* l = new Loader;  // lives until the process ends: libraries may be unloaded at exit
    return *l;
}

std::string NameOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Closes the descriptors that no library in memory is known by any more.
// Called with the lock held.
void ReleaseUnusedNames(Loader& l) {
    for (auto it = l.names.begin(); it != l.names.end();) {
        if (void* still = dlopen(NameOf(it->fd).c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(still);
            ++it;
        } else {
            ::close(it->fd);
            it = l.names.erase(it);
        }
    }
}

}  // namespace

void* DsmOpenLibrary(const std::string& path, bool& notRegularFile, std::string& error) {
    notRegularFile = false;
    error.clear();
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        notRegularFile = true;
        return nullptr;
    }
    Loader& l = loader();
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard guard(l.lock);
        hook = l.checkedHook;
    }
    if (hook) hook(path);

    std::lock_guard guard(l.lock);
    int name = fd;
    const auto same = std::find_if(l.names.begin(), l.names.end(), [&st](const LoadName& n) {
        return n.device == st.st_dev && n.inode == st.st_ino;
    });
    if (same != l.names.end()) {
        // The file is open already (its descriptor keeps it what it was).
        ::close(fd);
        name = same->fd;
    } else {
        l.names.push_back(LoadName{st.st_dev, st.st_ino, fd});
    }
    dlerror();
    void* module = dlopen(NameOf(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error = why ? why : "unknown error";
        ReleaseUnusedNames(l);
    }
    return module;
}

int DsmCloseLibrary(void* module) {
    if (!module) return 0;
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    const int result = dlclose(module);
    ReleaseUnusedNames(l);
    return result;
}

void DsmSetLibraryCheckedHookForTesting(std::function<void(const std::string&)> hook) {
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    l.checkedHook = std::move(hook);
}
