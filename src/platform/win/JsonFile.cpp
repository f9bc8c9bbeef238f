#include "platform/win/JsonFile.h"

#include "platform/win/Files.h"
#include "platform/win/Paths.h"

namespace plenk {

JsonReadResult ReadJsonFile(std::wstring_view path, nlohmann::json& out, std::string* message)
{
    std::string bytes;
    if (!ReadFileBytes(NativePath(path), bytes)) {
        if (message)
            *message = "cannot open " + NativePath(path);
        return JsonReadResult::Missing;
    }
    // A UTF-8 byte order mark is allowed in front of the document.
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        bytes.erase(0, 3);
    try {
        out = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        if (message)
            *message = e.what();
        return JsonReadResult::Unreadable;
    }
    return JsonReadResult::Ok;
}

std::string SerializeJson(const nlohmann::json& doc)
{
    std::string text = doc.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool WriteJsonFile(std::wstring_view path, const nlohmann::json& doc)
{
    return WriteFileAtomic(NativePath(path), SerializeJson(doc));
}

} // namespace plenk
