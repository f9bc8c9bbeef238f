/*
 * Reads a macro list from a JSON file and keeps the entries that come before the first fault. The
 * result of ReadJsonFile decides whether there is a document to work on; each entry of "MacroInfo"
 * is then reduced to three members and handed to MacroRecordFromJson. JSON exceptions end here as
 * a log line.
 */
#include "macro/MacroListFile.h"

#include "macro/MacroJson.h"
#include "platform/win/Debug.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"

std::vector<MacroRecord> LoadMacroListFile(CDuiString path)
{
    std::vector<MacroRecord> list;
    nlohmann::json doc;
    std::string message;
    switch (plenk::ReadJsonFile(path.str(), doc, &message)) {
    case plenk::JsonReadResult::Missing:
        return list;
    case plenk::JsonReadResult::CannotRead:
    case plenk::JsonReadResult::Unreadable:
        plenk::DebugPrintf("%s: %s\n", plenk::ToUtf8(path.str()).c_str(), message.c_str());
        return list;
    case plenk::JsonReadResult::Ok:
        break;
    }
    try {
        if (!doc.is_object())
            throw nlohmann::json::type_error::create(302, "the document must be an object", &doc);
        auto it = doc.find("MacroInfo");
        if (it == doc.end())
            return list;
        if (!it->is_array())
            throw nlohmann::json::type_error::create(302, "\"MacroInfo\" must be an array", &*it);
        for (const nlohmann::json& entry : *it) {
            // Only the GUID, the name and the steps are read; other members are ignored.
            nlohmann::json used = nlohmann::json::object();
            if (entry.is_object()) {
                for (const char* key : {"MacroGuid", "MacroName", "macData"})
                    if (auto m = entry.find(key); m != entry.end())
                        used[key] = *m;
            } else {
                // Passed on as it is, so that MacroRecordFromJson rejects it with its own message.
                used = entry;
            }
            list.push_back(MacroRecordFromJson(used));
        }
    } catch (const nlohmann::json::exception& e) {
        // An entry is appended only once it is converted, so the list size is the zero-based index
        // of the failing one: 2 for the third.
        plenk::DebugPrintf("%s: entry %zu: %s\n", plenk::ToUtf8(path.str()).c_str(), list.size(), e.what());
    }
    return list;
}
