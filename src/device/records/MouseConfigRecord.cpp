/*
 * Gives a mouse record the fixed shape that other code indexes and turns button function codes
 * into display texts. EnsureFullShape only adds what is missing, cuts what is surplus and resets
 * indexes out of range. LoadFunctionText fills the table that RefreshFunctionNames and both
 * getters read, so the texts must be loaded before the names are refreshed.
 */
#include "device/records/MouseConfigRecord.h"

#include <cstdio>
#include <algorithm>

#include "device/records/RecordNumbers.h"
#include "platform/win/Debug.h"
#include "platform/win/Utf.h"

namespace {

const wchar_t kButtonPrefix[] = L"btn_MouseKey_Click";
constexpr int kButtonPrefixLength = 18;
const wchar_t kUnknownKey[] = L"Unknown Key";

} // namespace

CDuiString MouseConfigRecord::ButtonKeyName(int n)
{
    return CDuiString(std::wstring(kButtonPrefix) + std::to_wstring(n));
}

void MouseConfigRecord::EnsureFullShape()
{
    // The template comes first because the button maps below are filled from it, both as whole new
    // maps and key by key.
    if (buttonTemplate.size() != size_t(kMaxKeys)) {
        buttonTemplate.clear();
        for (int n = 0; n < kMaxKeys; ++n) {
            KeyAssignInfo info;
            info.text = L"InitNull";
            buttonTemplate.emplace(ButtonKeyName(n), info);
        }
    }
    if (buttonMaps.size() > size_t(kButtonSlots))
        buttonMaps.resize(kButtonSlots);
    while (buttonMaps.size() < size_t(kButtonSlots))
        buttonMaps.push_back(buttonTemplate);
    for (auto& map : buttonMaps)
        for (const auto& [key, info] : buttonTemplate)
            map.emplace(key, info); // keeps the entries that are there

    for (DpiProfileInfo& profile : dpiProfiles) {
        if (profile.levels.size() > size_t(kDpiLevels))
            profile.levels.resize(kDpiLevels);
        while (profile.levels.size() < size_t(kDpiLevels))
            profile.levels.push_back(DpiLevelInfo{0, 1, 0xFFFFFFFFu});
        if (profile.cruseldpi < 0 || profile.cruseldpi >= kDpiLevels)
            profile.cruseldpi = 0;
    }
    for (int i = 0; i < kProfiles * kLedModesPerProfile; ++i) {
        LedModeInfo& mode = ledModes[i];
        if (mode.colours.size() > size_t(kLedColours))
            mode.colours.resize(kLedColours);
        while (mode.colours.size() < size_t(kLedColours))
            mode.colours.push_back(LedColorInfo{0, 0xFFFFFFFFu});
        // Only entries 0, 14 and 28 hold a profile's selected mode, so curselmode is checked just
        // there.
        if (i % kLedModesPerProfile == 0 && (mode.curselmode < 0 || mode.curselmode >= kLedModesPerProfile))
            mode.curselmode = 0;
    }
    if (curporfile < 0 || curporfile >= kProfiles)
        curporfile = 0;
    if (KeyNum < 0)
        KeyNum = 0;
    if (KeyNum > kMaxKeys)
        KeyNum = kMaxKeys;
}

// ---- function texts ---------------------------------------------------------------------

void MouseConfigRecord::LoadFunctionText(const nlohmann::json& doc)
{
    nlohmann::json table;
    if (doc.is_object()) {
        if (auto it = doc.find("MouseFunctionText"); it != doc.end())
            table = *it;
    }
    // The old texts go before anything is parsed; a failure later on keeps the codes read up to
    // that point.
    functionTexts.clear();
    try {
        // A document without the section leaves the table null, which iterates as empty: no texts
        // and no error.
        if (!table.is_null() && !table.is_object())
            throw nlohmann::json::type_error::create(302, "\"MouseFunctionText\" must be an object", &table);
        for (const auto& [key, value] : table.items()) {
            if (!value.is_array())
                throw nlohmann::json::type_error::create(302, "the texts of code " + key + " must be an array", &value);
            // Element 1 is the list name and element 3 the button label. at() throws on a shorter
            // array, which ends the loading at this code.
            const nlohmann::json& list = value.at(1);
            const nlohmann::json& label = value.at(3);
            FunctionTextInfo info;
            info.listName = CDuiString(plenk::FromUtf8(list.get<std::string>()));
            info.labelText = CDuiString(plenk::FromUtf8(label.get<std::string>()));
            functionTexts.emplace(TextToInt(plenk::FromUtf8(key)), std::move(info)); // the first entry stays
        }
    } catch (const nlohmann::json::exception& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        plenk::DebugPrintf("LanguageText.json: function texts end after %zu codes: %s\n", functionTexts.size(), e.what());
    }
}

void MouseConfigRecord::RefreshFunctionNames()
{
    for (auto& map : buttonMaps) {
        for (auto& [key, info] : map) {
            // Codes from 120 up stand for macros and keyboard keys, whose texts are not in this
            // table; they keep the text they have.
            if (info.code < 120) {
                auto it = functionTexts.find(info.code);
                info.text = it != functionTexts.end() ? it->second.labelText : CDuiString(kUnknownKey);
            }
            std::wstring_view name = key.str();
            // The button number comes from the key's name, since the map sorts as text and puts
            // Click10 before Click2. "btn_MouseKey_Click7" gives 7 and so keyDefault[7]. The min
            // keeps substr from throwing on a name shorter than the prefix.
            int n = TextToInt(name.substr(std::min<size_t>(name.size(), kButtonPrefixLength)));
            if (n >= 0 && n < kMaxKeys)
                info.defaultCode = keyDefault[n];
        }
    }
}

CDuiString MouseConfigRecord::GetFunctionText(int code) const
{
    auto it = functionTexts.find(code);
    return it != functionTexts.end() ? it->second.listName : CDuiString(kUnknownKey);
}

CDuiString MouseConfigRecord::GetFunctionText2(int code) const
{
    auto it = functionTexts.find(code);
    return it != functionTexts.end() ? it->second.labelText : CDuiString(kUnknownKey);
}
