#include "platform/win/Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

bool ReadFileBytes(const std::string& nativePath, std::string& out)
{
    out.clear();
    FILE* f = std::fopen(nativePath.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteFileAtomic(const std::string& nativePath, std::string_view bytes)
{
    namespace fs = std::filesystem;
    fs::path target(nativePath);
    fs::path dir = target.parent_path();
    std::string tmpl = (dir.empty() ? fs::path(".") : dir).string() + "/." + target.filename().string() + ".tmp.XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    // Keep the old file's permissions; a new file gets the usual 0644 less the umask.
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) == 0) {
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
    if (ok && ::rename(tmpl.c_str(), nativePath.c_str()) != 0)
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

} // namespace plenk
