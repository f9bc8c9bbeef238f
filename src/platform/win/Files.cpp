#include "platform/win/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/Debug.h"

namespace plenk {

namespace {

std::function<void(const std::string&)>& AtomicWriteHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::mutex& ProblemLock()
{
    static std::mutex lock;
    return lock;
}

struct FileProblem {
    std::string path;
    std::string text;
};

std::vector<FileProblem>& Problems()
{
    static std::vector<FileProblem> problems;
    return problems;
}

bool ReadAll(int fd, std::string& out, uint64_t maxBytes)
{
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > maxBytes) {
            errno = EFBIG; // the file grew while it was read
            return false;
        }
    }
}

} // namespace

bool IsRegularFile(const std::string& nativePath)
{
    struct stat st {};
    return ::stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadFileBytes(const std::string& nativePath, std::string& out)
{
    return ReadFileLimited(nativePath, out, UINT64_MAX) == FileReadStatus::Ok;
}

FileReadStatus ReadFileLimited(const std::string& nativePath, std::string& out, uint64_t maxBytes, std::string* why)
{
    if (const std::shared_ptr<const std::string> queued = QueuedFileBytes(nativePath)) {
        if (queued->size() > maxBytes) {
            out.clear();
            if (why)
                *why = nativePath + " is too large (" + std::to_string(queued->size()) + " bytes, at most " +
                       std::to_string(maxBytes) + ")";
            return FileReadStatus::TooLarge;
        }
        out = *queued;
        return FileReadStatus::Ok;
    }
    return ReadDiskFileLimited(nativePath, out, maxBytes, why);
}

FileReadStatus ReadDiskFileLimited(const std::string& nativePath, std::string& out, uint64_t maxBytes, std::string* why)
{
    out.clear();
    auto fail = [&](FileReadStatus status, const std::string& text) {
        out.clear();
        if (why)
            *why = text;
        return status;
    };
    // Opened without blocking: a FIFO or a device in the file's place would otherwise hold the
    // open (and the program) until something writes to it. Only a regular file is read.
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT)
            return fail(FileReadStatus::Missing, nativePath + " does not exist");
        return fail(FileReadStatus::Failed, nativePath + " cannot be opened: " + std::strerror(e));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(FileReadStatus::Failed, nativePath + " cannot be read: it is not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(FileReadStatus::TooLarge, nativePath + " is too large (" + std::to_string(st.st_size) +
                                                  " bytes, at most " + std::to_string(maxBytes) + ")");
    }
    out.reserve(static_cast<size_t>(st.st_size));
    const bool ok = ReadAll(fd, out, maxBytes);
    const int e = errno;
    ::close(fd);
    if (!ok)
        return fail(FileReadStatus::Failed, nativePath + " cannot be read: " + std::strerror(e));
    return FileReadStatus::Ok;
}

namespace {

// The file a write of path replaces: a symbolic link (into a synchronised folder, say) is
// followed to the file it names, so that the link stays and its target gets the new bytes.
// A path that is no link, a chain too long and a link that names nothing readable are written
// as they are.
std::filesystem::path WriteTarget(const std::string& nativePath)
{
    namespace fs = std::filesystem;
    fs::path target(nativePath);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(target, ec))
            return target;
        fs::path next = fs::read_symlink(target, ec);
        if (ec)
            return target;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return fs::path(nativePath);
}

} // namespace

bool WriteFileAtomic(const std::string& nativePath, std::string_view bytes)
{
    namespace fs = std::filesystem;
    const fs::path target = WriteTarget(nativePath);
    fs::path dir = target.parent_path();
    // A name holds at most 255 bytes: the temporary one takes as much of the target's name as
    // fits beside its "." and ".tmp.XXXXXX" (cut at a character's start).
    constexpr size_t kNameMax = 255;
    constexpr size_t kTemporaryAdds = 1 + 11;
    std::string name = target.filename().string();
    if (name.size() > kNameMax - kTemporaryAdds) {
        size_t keep = kNameMax - kTemporaryAdds;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name.resize(keep);
    }
    std::string tmpl = (dir.empty() ? fs::path(".") : dir).string() + "/." + name + ".tmp.XXXXXX";
    int fd = CreateTemporaryFile(tmpl);
    if (fd < 0)
        return false;
    struct Forget {
        const std::string& path;
        ~Forget() { ForgetTemporaryFile(path); }
    } forget{tmpl};
    // Keep the old file's permissions; a new file gets the usual 0644 less the umask.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && AtomicWriteHook())
        AtomicWriteHook()(tmpl);
    if (ok && ::rename(tmpl.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmpl.c_str());
    return ok;
}

std::string KeepUnreadableFile(const std::string& nativePath)
{
    std::error_code ec;
    if (!std::filesystem::exists(nativePath, ec))
        return {};
    std::string target = nativePath + ".unreadable";
    for (int i = 1; std::filesystem::exists(target, ec) && i < 1000; ++i)
        target = nativePath + ".unreadable." + std::to_string(i);
    if (::rename(nativePath.c_str(), target.c_str()) != 0)
        return {};
    return target;
}

bool IsOurTemporaryFileName(std::string_view name)
{
    // "." + a name of at least one character + ".tmp." or ".part.", or ".download-", then the six
    // characters mkstemp puts in place of XXXXXX.
    constexpr size_t kRandom = 6;
    if (name.size() < 1 + 1 + 5 + kRandom || name.front() != '.')
        return false;
    const std::string_view tail = name.substr(name.size() - kRandom);
    for (char c : tail)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    const std::string_view head = name.substr(0, name.size() - kRandom);
    if (head == ".download-")
        return true;   // a download that had not ended
    for (std::string_view kind : {std::string_view(".tmp."), std::string_view(".part.")})
        if (head.size() > kind.size() + 1 && head.substr(head.size() - kind.size()) == kind)
            return true;
    return false;
}

namespace {

// The temporary files this run is writing, by path, with the device and inode each was made
// with (the sweep sees other spellings of the same path). Creation and removal both hold the
// lock, so a file is never seen between its creation and its registration.
// Never destroyed: a writer thread still at work as the process ends uses them after the
// statics are gone.
std::mutex& OwnTemporaryLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<std::string, std::pair<dev_t, ino_t>>& OwnTemporaryFiles()
{
    static auto* files = new std::map<std::string, std::pair<dev_t, ino_t>>;
    return *files;
}

} // namespace

int CreateTemporaryFile(std::string& tmpl)
{
    std::lock_guard<std::mutex> guard(OwnTemporaryLock());
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return fd;
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        OwnTemporaryFiles()[tmpl] = {st.st_dev, st.st_ino};
    return fd;
}

void ForgetTemporaryFile(const std::string& path)
{
    std::lock_guard<std::mutex> guard(OwnTemporaryLock());
    OwnTemporaryFiles().erase(path);
}

size_t RemoveStaleTemporaryFiles(const std::string& nativeFolder, bool recursive)
{
    namespace fs = std::filesystem;
    size_t removed = 0;
    std::error_code ec;
    auto consider = [&](const fs::directory_entry& e) {
        std::error_code ec2;
        if (!e.is_regular_file(ec2) || e.is_symlink(ec2))
            return;
        if (!IsOurTemporaryFileName(e.path().filename().string()))
            return;
        std::lock_guard<std::mutex> guard(OwnTemporaryLock());
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0)
            return;
        for (const auto& [path, id] : OwnTemporaryFiles())
            if (id.first == st.st_dev && id.second == st.st_ino)
                return; // this run's own, still being written
        if (fs::remove(e.path(), ec2)) {
            ++removed;
            DebugPrintf("removed %s, left by an interrupted write\n", e.path().string().c_str());
        }
    };
    if (recursive) {
        fs::recursive_directory_iterator it(nativeFolder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec))
            consider(*it);
    } else {
        fs::directory_iterator it(nativeFolder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec))
            consider(*it);
    }
    return removed;
}

void NoteFileProblem(const std::string& nativePath, const std::string& why)
{
    const std::string text = why.compare(0, nativePath.size(), nativePath) == 0 ? why : nativePath + ": " + why;
    {
        std::lock_guard<std::mutex> guard(ProblemLock());
        for (const FileProblem& p : Problems())
            if (p.text == text)
                return; // already waiting to be shown
        Problems().push_back(FileProblem{nativePath, text});
    }
    DebugPrintf("%s\n", text.c_str());
}

std::vector<std::string> TakeFileProblems(std::vector<std::string>* paths)
{
    std::vector<FileProblem> taken;
    {
        std::lock_guard<std::mutex> guard(ProblemLock());
        taken.swap(Problems());
    }
    std::vector<std::string> out;
    for (FileProblem& p : taken) {
        out.push_back(std::move(p.text));
        if (paths)
            paths->push_back(std::move(p.path));
    }
    return out;
}

void SetAtomicWriteHookForTests(std::function<void(const std::string&)> hook)
{
    AtomicWriteHook() = std::move(hook);
}

} // namespace plenk
