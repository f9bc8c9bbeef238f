#include "platform/win/KeepCopy.h"

#include <filesystem>

#include "platform/win/Files.h"

namespace plenk {

std::string KeepCopyOfFile(const std::string& nativePath)
{
    std::string bytes;
    if (!ReadFileBytes(nativePath, bytes))
        return {};
    // A file that is loaded again and again (several devices share a model folder) is copied
    // once: a copy with the same bytes is already there.
    std::error_code ec;
    std::string target = nativePath + ".unreadable";
    for (int i = 1; std::filesystem::exists(target, ec) && i < 1000; ++i) {
        std::string kept;
        if (ReadFileBytes(target, kept) && kept == bytes)
            return target;
        target = nativePath + ".unreadable." + std::to_string(i);
    }
    std::string kept;
    if (std::filesystem::exists(target, ec) && ReadFileBytes(target, kept) && kept == bytes)
        return target;
    return WriteFileAtomic(target, bytes) ? target : std::string();
}

} // namespace plenk
