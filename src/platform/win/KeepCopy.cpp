#include "platform/win/KeepCopy.h"

#include <filesystem>

#include "platform/win/Files.h"

namespace plenk {

std::string KeepCopyOfFile(const std::string& nativePath)
{
    std::string bytes;
    if (!ReadFileBytes(nativePath, bytes))
        return {};
    std::error_code ec;
    std::string target = nativePath + ".unreadable";
    for (int i = 1; std::filesystem::exists(target, ec) && i < 1000; ++i)
        target = nativePath + ".unreadable." + std::to_string(i);
    return WriteFileAtomic(target, bytes) ? target : std::string();
}

} // namespace plenk
