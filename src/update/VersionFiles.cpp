#include "update/VersionFiles.h"

#include "platform/win/Files.h"

namespace plenk {

VersionFileRead ParseVersionJson(const std::string& text, nlohmann::json& out, std::string* error)
{
    const size_t skip = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    try {
        out = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(skip), text.end(),
                                    [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                                        if (depth > kVersionFileMaxDepth)
                                            throw std::length_error("nested too deeply");
                                        return true;
                                    });
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return VersionFileRead::Broken;
    }
    return VersionFileRead::Ok;
}

VersionFileRead ReadVersionJson(const std::string& nativePath, nlohmann::json& out, std::string* error)
{
    // Only a regular file is read (a FIFO in its place would hold the open for ever); a file
    // that exists but cannot be read is broken, never missing.
    std::string text;
    std::string why;
    switch (ReadFileLimited(nativePath, text, kVersionFileMaxBytes, &why)) {
    case FileReadStatus::Ok:
        break;
    case FileReadStatus::Missing:
        if (error)
            *error = "cannot open " + nativePath;
        return VersionFileRead::Missing;
    case FileReadStatus::TooLarge:
    case FileReadStatus::Failed:
        if (error)
            *error = why;
        return VersionFileRead::Broken;
    }
    return ParseVersionJson(text, out, error);
}

} // namespace plenk
