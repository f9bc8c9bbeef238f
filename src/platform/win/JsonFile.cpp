#include "platform/win/JsonFile.h"

#include <algorithm>

#include "platform/win/Files.h"
#include "platform/win/Paths.h"

namespace plenk {

size_t JsonNestingDepth(std::string_view text)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

bool ParseJsonText(std::string_view text, nlohmann::json& out, std::string* message, size_t maxDepth)
{
    // A UTF-8 byte order mark is allowed in front of the document.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (JsonNestingDepth(text) > maxDepth) {
        if (message)
            *message = "nested deeper than " + std::to_string(maxDepth) + " levels";
        return false;
    }
    try {
        out = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        if (message)
            *message = e.what();
        return false;
    }
    return true;
}

JsonReadResult ReadJsonFile(std::wstring_view path, nlohmann::json& out, std::string* message, uint64_t maxBytes)
{
    std::string bytes;
    std::string why;
    switch (ReadFileLimited(NativePath(path), bytes, maxBytes, &why)) {
    case FileReadStatus::Ok:
        break;
    case FileReadStatus::Missing:
        if (message)
            *message = why;
        return JsonReadResult::Missing;
    case FileReadStatus::Failed:
        if (message)
            *message = why;
        return JsonReadResult::CannotRead;
    case FileReadStatus::TooLarge:
        if (message)
            *message = why;
        return JsonReadResult::Unreadable;
    }
    return ParseJsonText(bytes, out, message) ? JsonReadResult::Ok : JsonReadResult::Unreadable;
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
