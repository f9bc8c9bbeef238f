/*
 * Reads a JSON list of font names and paths, registers those files as font resources and later
 * releases them, and rewrites the face name on the skin's fonts. The map filled by
 * ReadExtraFontList is the input of RegisterExtraFonts. The second map that call fills is what
 * RemoveExtraFonts works from, so it must be kept until then. A broken list or a font that does
 * not register is written to the debug output.
 */
#include "shell/Fonts.h"

#include <nlohmann/json.hpp>
#include <string>

#include "dui/UIManager.h"
#include "platform/win/Debug.h"
#include "platform/win/FontResources.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

using nlohmann::json;

bool ReadExtraFontList(const CDuiString& path, std::map<CDuiString, CDuiString>& list)
{
    json doc;
    std::string message;
    switch (plenk::ReadJsonFile(path.str(), doc, &message)) {
    case plenk::JsonReadResult::Missing:
        return false;   // no private fonts
    case plenk::JsonReadResult::CannotRead:
    case plenk::JsonReadResult::Unreadable:
        plenk::DebugPrintf("ExFont.json: %s\n", message.c_str());
        return false;
    case plenk::JsonReadResult::Ok:
        break;
    }
    try {
        // at() throws on a missing key and get() on a value that is not a string, so one malformed
        // entry ends the whole loop through the catch below.
        for (const json& font : doc.at("Font")) {
            const CDuiString name(plenk::FromUtf8(font.at("FontName").get<std::string>()));
            const CDuiString file(plenk::FromUtf8(font.at("FontPath").get<std::string>()));
            list.emplace(name, file);
        }
    } catch (const json::exception& e) {
        plenk::DebugPrintf("ExFont.json: %s\n", e.what());
        return false;
    }
    return true;
}

int RegisterExtraFonts(const std::map<CDuiString, CDuiString>& list, const CDuiString& programFolder,
                       std::map<CDuiString, CDuiString>& registered)
{
    int count = 0;
    for (const auto& [name, fontPath] : list) {
        const std::wstring& p = fontPath.str();
        const bool absolute = !p.empty() && (p[0] == L'/' || p[0] == L'\\');
        const CDuiString file = absolute ? fontPath : CDuiString(plenk::JoinPath(programFolder.str(), p));
        if (plenk::AddFontResourceW(file.str()) == 0) {
            plenk::DebugPrintf("font %s: %s is not a font file\n", plenk::ToUtf8(name.str()).c_str(),
                               plenk::ToUtf8(file.str()).c_str());
            // A file that failed stays out of registered, so RemoveExtraFonts does not release
            // what was not added.
            continue;
        }
        registered.emplace(CDuiString(L"./res/Font/") + name, file);
        ::PostMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
        ++count;
    }
    return count;
}

void RemoveExtraFonts(std::map<CDuiString, CDuiString>& registered)
{
    for (const auto& [key, file] : registered)
        if (plenk::RemoveFontResourceW(file.str()))
            ::PostMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    registered.clear();
}

void ApplyFontFaceTo(CPaintManagerUI& pm, const CDuiString& face)
{
    for (int id = 0; id < 100; ++id) {
        // The handle only tells whether the font has been created. RebuildFont gets the info, so
        // the new face must be stored in it first.
        const HFONT font = pm.GetFont(id);
        if (TFontInfo* info = pm.GetFontInfo(id)) {
            info->sFontName = face;
            if (font)
                pm.RebuildFont(info);
        }
    }
}
