#pragma once
// JSON files in the program's format: indent 4, keys in byte order, CR LF line ends, written
// through a temporary file and a rename.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace plenk {

// Deeper than any document of ours; deeper input is refused before it is parsed, so that no
// later walk over a document (writing it included) can run out of stack.
inline constexpr size_t kMaxJsonDepth = 64;
// Larger than any file of ours by far.
inline constexpr uint64_t kMaxJsonFileBytes = 32u * 1024 * 1024;

enum class JsonReadResult {
    Ok,
    Missing,    // there is no such file
    CannotRead, // it exists but cannot be opened or read; it must not be saved over
    Unreadable, // it was read but is not a document we take (syntax, nesting, size)
};

// The deepest nesting of arrays and objects in a JSON text (strings skipped).
size_t JsonNestingDepth(std::string_view text);
// Parses a JSON text (a UTF-8 byte order mark allowed in front) of at most maxDepth levels.
// False with the reason in *message when it does not parse or is nested too deeply.
bool ParseJsonText(std::string_view text, nlohmann::json& out, std::string* message = nullptr,
                   size_t maxDepth = kMaxJsonDepth);

JsonReadResult ReadJsonFile(std::wstring_view path, nlohmann::json& out, std::string* message = nullptr,
                            uint64_t maxBytes = kMaxJsonFileBytes);
// The exact bytes a document is written as.
std::string SerializeJson(const nlohmann::json& doc);
bool WriteJsonFile(std::wstring_view path, const nlohmann::json& doc);

} // namespace plenk
