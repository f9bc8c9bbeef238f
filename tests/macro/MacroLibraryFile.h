#pragma once
// The macro library's file below a scratch program folder.
#include <string>

#include <nlohmann/json.hpp>

#include "macro/MacroJson.h"
#include "platform/win/JsonFile.h"

namespace macrotest {

inline constexpr char kLibrary[] = "res/MacroVand/MacroData/macroConfig.json";

// The bytes the program writes for a library document: its step arrays and names packed as the
// store holds them, each of them on one line.
inline std::string LibraryBytes(nlohmann::json doc)
{
    struct Pack {
        static void Walk(nlohmann::json& node)
        {
            if (node.is_object()) {
                for (auto& [key, value] : node.items())
                    Walk(value);
                PackLibraryArrays(node);
            } else if (node.is_array()) {
                for (auto& value : node)
                    Walk(value);
            }
        }
    };
    Pack::Walk(doc);
    return plenk::SerializeJson(doc);
}

} // namespace macrotest
