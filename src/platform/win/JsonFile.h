#pragma once
// JSON files in the program's format: indent 4, keys in byte order, CR LF line ends, written
// through a temporary file and a rename.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/win/Files.h"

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
// A callback, when given, sees the document as it is built (nlohmann's parser callback).
bool ParseJsonText(std::string_view text, nlohmann::json& out, std::string* message = nullptr,
                   size_t maxDepth = kMaxJsonDepth, const nlohmann::json::parser_callback_t& callback = nullptr);

JsonReadResult ReadJsonFile(std::wstring_view path, nlohmann::json& out, std::string* message = nullptr,
                            uint64_t maxBytes = kMaxJsonFileBytes);
// What a read of a file (its status and the bytes it gave) holds as a document: parsed into out
// when the read was whole; otherwise the read's failure, whose reason the caller has.
JsonReadResult JsonFromRead(FileReadStatus status, std::string_view bytes, nlohmann::json& out,
                            std::string* message = nullptr);
// The exact bytes a document is written as. A packed array (below) is written as the array it
// holds, on one line without spaces. sizeHint, when known (the size of the file last written), spares a large document the
// buffer's repeated growth.
std::string SerializeJson(const nlohmann::json& doc, size_t sizeHint = 0);

// Packed arrays: a long array of small unsigned integers (or of pairs of them) held as one
// binary value, a few bytes an entry instead of a node each. Only documents in memory hold them;
// written out they are ordinary arrays (each on one line). Each entry is `group` (1 or 2) integers of `width` (1, 2
// or 4) bytes in native byte order; the binary's subtype records both.
nlohmann::json PackedUnsignedArray(const void* data, size_t count, int width, int group = 1);
// Packs an array whose entries are all integers from 0 to 2^32-1, or all arrays of two such
// integers, in place; false (and the array unchanged) otherwise.
bool PackUnsignedArray(nlohmann::json& array);
bool IsPackedArray(const nlohmann::json& value);
// Entries of a packed array, integers in each entry (1 or 2), and part of entry index.
size_t PackedArraySize(const nlohmann::json& packed);
int PackedArrayGroup(const nlohmann::json& packed);
uint32_t PackedArrayValue(const nlohmann::json& packed, size_t index, size_t part = 0);
bool WriteJsonFile(std::wstring_view path, const nlohmann::json& doc);

} // namespace plenk
