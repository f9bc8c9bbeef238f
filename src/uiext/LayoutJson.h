#pragma once
// Reading the members of layout files: a wrong type is a JSON error like a missing member.
#include <nlohmann/json.hpp>
#include <string>

#include "platform/win/CDuiString.h"
#include "platform/win/Utf.h"

namespace plenk::layout {

inline std::string RequiredString(const nlohmann::json& obj, const char* key)
{
    const nlohmann::json& v = obj.at(key);
    if (!v.is_string())
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not a string", &v);
    return v.get<std::string>();
}

inline int RequiredInt(const nlohmann::json& obj, const char* key)
{
    const nlohmann::json& v = obj.at(key);
    if (!v.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not an integer", &v);
    return v.get<int>();
}

// Layout texts are held as their bytes and become wide text when used.
inline CDuiString Wide(const std::string& s)
{
    return CDuiString(plenk::FromUtf8(s));
}

} // namespace plenk::layout
