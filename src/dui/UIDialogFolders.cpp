#include "dui/UIDialogFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/win/Debug.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "plenk-dialog-";
// A folder is made under this name, and renamed to its own once its lock is held.
constexpr std::string_view kMakingPrefix = ".plenk-dialog-";
constexpr const char* kOwnerFile = "/owner";
// A folder still being made (between its creation and its rename) is left alone this long.
constexpr auto kMakingTime = std::chrono::minutes(1);

std::vector<std::string> Bases()
{
    std::vector<std::string> bases;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
        bases.emplace_back(run);
    bases.emplace_back("/dev/shm");
    return bases;
}

// Whether the program that made the folder has ended: nobody holds the lock of its owner file.
// A folder without one is stale unless it is still being made.
bool Stale(const std::string& folder, bool making, const struct stat& st)
{
    const int fd = ::open((folder + kOwnerFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (!making)
            return true;
        const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
        return age > kMakingTime;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

std::unique_ptr<DialogFolder> DialogFolder::Make(const std::string& base)
{
    std::string making = base + "/" + std::string(kMakingPrefix) + "XXXXXX";
    if (!::mkdtemp(making.data()))
        return nullptr;
    const int lock = ::open((making + kOwnerFile).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    const std::string path = base + "/" + std::string(kPrefix) + making.substr(making.size() - 6);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), path.c_str()) != 0) {
        if (lock >= 0)
            ::close(lock);
        std::error_code ec;
        fs::remove_all(making, ec);
        return nullptr;
    }
    return std::unique_ptr<DialogFolder>(new DialogFolder(path, lock));
}

DialogFolder::~DialogFolder()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
    ::close(m_lock);
}

void RemoveStaleDialogFolders()
{
    for (const std::string& base : Bases()) {
        std::error_code ec;
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const bool making = name.rfind(kMakingPrefix, 0) == 0;
            if (!making && name.rfind(kPrefix, 0) != 0)
                continue;
            const std::string folder = it->path().string();
            struct stat st {};
            // Only folders of this user (not links to elsewhere).
            if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
                continue;
            if (!Stale(folder, making, st))
                continue;
            std::error_code removed;
            fs::remove_all(folder, removed);
            plenk::DebugPrintf("file dialog: the folder %s of an ended run %s\n", folder.c_str(),
                               removed ? "could not be removed" : "was removed");
        }
    }
}
