#pragma once
// Reading the small JSON files of the update (version files, server answers): size and nesting
// are limited, and "cannot be read" is told apart from "missing".
#include <nlohmann/json.hpp>
#include <string>

namespace plenk {

inline constexpr size_t kVersionFileMaxBytes = 1u << 20;
inline constexpr int kVersionFileMaxDepth = 32;

enum class VersionFileRead { Ok, Missing, Broken };

// Parses text: Broken when it is not JSON or nests deeper than the limit.
VersionFileRead ParseVersionJson(const std::string& text, nlohmann::json& out, std::string* error = nullptr);
// Reads and parses a file: Missing when it cannot be opened, Broken when it is larger than the
// limit or does not parse.
VersionFileRead ReadVersionJson(const std::string& nativePath, nlohmann::json& out, std::string* error = nullptr);

} // namespace plenk
