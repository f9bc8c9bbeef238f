#pragma once
// JSON files in the program's format: indent 4, keys in byte order, CR LF line ends, written
// through a temporary file and a rename.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace plenk {

enum class JsonReadResult {
    Ok,
    Missing,    // no such file, or it cannot be opened
    Unreadable, // it exists but does not parse; the message says why
};

JsonReadResult ReadJsonFile(std::wstring_view path, nlohmann::json& out, std::string* message = nullptr);
// The exact bytes a document is written as.
std::string SerializeJson(const nlohmann::json& doc);
bool WriteJsonFile(std::wstring_view path, const nlohmann::json& doc);

} // namespace plenk
