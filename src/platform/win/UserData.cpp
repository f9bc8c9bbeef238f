#include "platform/win/UserData.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/Debug.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;

namespace plenk {

namespace {

std::mutex g_folderLock;
std::wstring g_chosenFolder;
std::wstring g_installFolder; // stands in for the executable's folder when set

constexpr const char* kManifestName = ".plenk-copy";
constexpr const char* kTempSuffix = ".plenk-tmp";

struct Stamp {
    long long size = -1;
    long long mtimeNs = -1;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const struct stat& st)
{
    return {static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::map<std::string, Stamp> ReadManifest(const fs::path& file)
{
    std::map<std::string, Stamp> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Stamp s;
        if (!(fields >> s.size >> s.mtimeNs))
            continue;
        std::string rel;
        std::getline(fields, rel);
        if (rel.size() < 2 || rel[0] != ' ')
            continue;
        out[rel.substr(1)] = s;
    }
    return out;
}

bool WriteManifest(const fs::path& file, const std::map<std::string, Stamp>& entries)
{
    const fs::path tmp = file.string() + kTempSuffix;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        for (const auto& [rel, s] : entries)
            out << s.size << ' ' << s.mtimeNs << ' ' << rel << '\n';
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec)
        fs::remove(tmp, ec);
    return !ec;
}

// Copies src over dst through a temporary file beside dst; dst takes src's modification time so
// that a later start can tell an untouched copy from one the user changed.
bool CopyWithStamp(const fs::path& src, const fs::path& dst, const struct stat& srcStat, std::string* error)
{
    const fs::path tmp = dst.string() + kTempSuffix;
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = "cannot read " + src.string() + ": " + std::strerror(errno);
        return false;
    }
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        *error = "cannot write " + tmp.string() + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = "cannot read " + src.string() + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                *error = "cannot write " + tmp.string() + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    if (ok) {
        const struct timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
        ::futimens(out, times);
    }
    if (::close(out) != 0 && ok) {
        *error = "cannot write " + tmp.string() + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(tmp.c_str(), dst.c_str()) != 0) {
        *error = "cannot replace " + dst.string() + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

} // namespace

void UseInstallFolder(std::wstring_view folder)
{
    std::lock_guard lock(g_folderLock);
    g_installFolder.assign(folder);
}

std::wstring InstallFolder()
{
    {
        std::lock_guard lock(g_folderLock);
        if (!g_installFolder.empty())
            return g_installFolder;
    }
    const std::string exe = ExecutablePath();
    if (exe.empty())
        return CurrentDirectory();
    return FromUtf8(fs::path(exe).parent_path().string());
}

std::wstring ChosenProgramFolder()
{
    std::lock_guard lock(g_folderLock);
    return g_chosenFolder;
}

void UseProgramFolder(std::wstring_view folder)
{
    std::lock_guard lock(g_folderLock);
    g_chosenFolder.assign(folder);
}

std::wstring UserDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return FromUtf8((fs::path(xdg) / "plenk").string());
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return FromUtf8((fs::path(home) / ".local" / "share" / "plenk").string());
    return {};
}

bool FolderWritable(std::wstring_view folder)
{
    return !folder.empty() && ::access(NativePath(folder).c_str(), W_OK | X_OK) == 0;
}

UserCopyResult SyncUserCopy(std::wstring_view installFolder, std::wstring_view userFolder)
{
    UserCopyResult result;
    const fs::path srcRoot = fs::path(NativePath(installFolder)) / "res";
    const fs::path dstRoot = fs::path(NativePath(userFolder)) / "res";
    std::error_code ec;
    if (!fs::is_directory(srcRoot, ec)) {
        result.error = "the installed resource folder " + srcRoot.string() + " is missing";
        return result;
    }
    fs::create_directories(dstRoot, ec);
    if (ec || !fs::is_directory(dstRoot)) {
        result.error = "cannot create " + dstRoot.string() + ": " + (ec ? ec.message() : "not a folder");
        return result;
    }

    const fs::path manifestFile = dstRoot / kManifestName;
    std::map<std::string, Stamp> manifest = ReadManifest(manifestFile);
    bool manifestChanged = false;

    fs::recursive_directory_iterator it(srcRoot, fs::directory_options::none, ec);
    if (ec) {
        result.error = "cannot read " + srcRoot.string() + ": " + ec.message();
        return result;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            result.error = "cannot read " + srcRoot.string() + ": " + ec.message();
            return result;
        }
        const fs::path& src = it->path();
        struct stat srcStat {};
        if (::lstat(src.c_str(), &srcStat) != 0)
            continue;
        const std::string rel = fs::relative(src, srcRoot, ec).generic_string();
        if (ec || rel.empty() || rel.find('\n') != std::string::npos || rel == kManifestName)
            continue;
        const fs::path dst = dstRoot / rel;
        if (S_ISDIR(srcStat.st_mode)) {
            fs::create_directories(dst, ec);
            if (ec) {
                result.error = "cannot create " + dst.string() + ": " + ec.message();
                return result;
            }
            continue;
        }
        if (!S_ISREG(srcStat.st_mode))
            continue;   // links and special files are not ours to copy

        const Stamp installed = StampOf(srcStat);
        struct stat dstStat {};
        if (::lstat(dst.c_str(), &dstStat) != 0) {
            if (errno != ENOENT) {
                result.error = "cannot look at " + dst.string() + ": " + std::strerror(errno);
                return result;
            }
            if (!CopyWithStamp(src, dst, srcStat, &result.error))
                return result;
            manifest[rel] = installed;
            manifestChanged = true;
            ++result.copied;
            continue;
        }
        const auto known = manifest.find(rel);
        const bool untouched = S_ISREG(dstStat.st_mode) && known != manifest.end() && StampOf(dstStat) == known->second;
        if (untouched && !(installed == known->second)) {
            if (!CopyWithStamp(src, dst, srcStat, &result.error))
                return result;
            known->second = installed;
            manifestChanged = true;
            ++result.refreshed;
        } else {
            ++result.kept;
        }
    }
    if (manifestChanged && !WriteManifest(manifestFile, manifest)) {
        result.error = "cannot write " + manifestFile.string();
        return result;
    }
    result.ok = true;
    return result;
}

ProgramFolderChoice ChooseProgramFolder()
{
    ProgramFolderChoice choice;
    const std::wstring install = InstallFolder();
    choice.folder = install;
    if (FolderWritable(install)) {
        UseProgramFolder({});
        return choice;
    }
    const std::wstring user = UserDataFolder();
    if (user.empty()) {
        choice.error = "the program folder " + ToUtf8(install) +
                       " cannot be written and there is no home folder for a per-user copy";
        choice.unwritable = install;
        return choice;
    }
    const UserCopyResult copy = SyncUserCopy(install, user);
    if (!copy.ok) {
        choice.error = "the per-user copy in " + ToUtf8(user) + " cannot be prepared: " + copy.error;
        choice.unwritable = user;
        return choice;
    }
    DebugPrintf("program folder: per-user copy %s (%d copied, %d refreshed, %d kept)\n", ToUtf8(user).c_str(),
                copy.copied, copy.refreshed, copy.kept);
    choice.folder = user;
    choice.perUser = true;
    UseProgramFolder(user);
    return choice;
}

std::wstring LauncherPath()
{
    const std::string exe = ExecutablePath();
    if (exe.empty())
        return {};
    const fs::path exePath(exe);
    const fs::path candidate = (exePath.parent_path().parent_path().parent_path() / "bin" / exePath.filename())
                                   .lexically_normal();
    std::error_code ec;
    const fs::path resolved = fs::canonical(candidate, ec);
    if (!ec && resolved == fs::canonical(exePath, ec) && !ec)
        return FromUtf8(candidate.string());
    return FromUtf8(exe);
}

} // namespace plenk
