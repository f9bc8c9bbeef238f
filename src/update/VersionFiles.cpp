#include "update/VersionFiles.h"

#include <fstream>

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
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + nativePath;
        return VersionFileRead::Missing;
    }
    std::string text;
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<size_t>(in.gcount()));
        if (text.size() > kVersionFileMaxBytes) {
            if (error)
                *error = nativePath + " is larger than allowed";
            return VersionFileRead::Broken;
        }
    }
    if (in.bad()) {
        if (error)
            *error = "cannot read " + nativePath;
        return VersionFileRead::Broken;
    }
    return ParseVersionJson(text, out, error);
}

} // namespace plenk
