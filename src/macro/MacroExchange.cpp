// Macro exchange files: one group exported to a "*.Macro.Config" file and imported from it or
// from an older "*.dat" file. An imported file is checked whole before the library changes.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <cwctype>
#include <filesystem>
#include <string_view>

#include "dui/UIFileDialog.h"
#include "macro/MacroJson.h"
#include "macro/MacroStore.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

using nlohmann::json;

namespace {

constexpr wchar_t kGroupFileEnd[] = L".Macro.Config";

// A dialog filter: pairs of a file type's name (the dialog shows its pattern beside it) and its
// pattern, each ending in a zero, and a zero after the last pair.
std::wstring DialogFilter(std::initializer_list<std::pair<CDuiString, const wchar_t*>> types)
{
    std::wstring filter;
    for (const auto& [name, pattern] : types) {
        filter += name.IsEmpty() ? std::wstring(pattern) : name.str();
        filter += L'\0';
        filter += pattern;
        filter += L'\0';
    }
    filter += L'\0';
    return filter;
}

// The name the export proposes: the group's name with the exchange files' whole extension, so
// that the import's filter shows the file (characters a file name cannot hold become '_').
std::wstring ProposedGroupFileName(const std::wstring& groupName)
{
    std::wstring name = groupName.substr(0, 120);
    for (wchar_t& c : name)
        if (c < 0x20 || std::wstring_view(L"/\\:*?\"<>|").find(c) != std::wstring_view::npos)
            c = L'_';
    if (name.find_first_not_of(L" ._") == std::wstring::npos)
        name = L"Macro";
    return name + kGroupFileEnd;
}

constexpr DWORD kDatLineChars = 42849;
constexpr int kDatFields = 4421;   // fields 0 to 4420
constexpr int kDatStepsField = 81;
constexpr int kDatLedField = 4081;

bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail)
{
    if (text.size() < tail.size())
        return false;
    return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

// One macro line of a .dat file. Fields are 3 decimal digits (0 to 255); the line must hold the
// header, the fields of its steps and those of its LED table entries. Fields past the end of
// a long enough line read as 0.
bool DecodeDatLine(const std::wstring& line, MacroStepData& d, std::string& why)
{
    d = EmptyMacroStepData();
    const int available = static_cast<int>(std::min<size_t>(line.size() / 3, kDatFields));
    std::vector<uint8_t> f(kDatFields, 0);
    for (int i = 0; i < available; ++i) {
        int v = 0;
        for (int k = 0; k < 3; ++k) {
            const wchar_t c = line[size_t(i) * 3 + size_t(k)];
            if (c < L'0' || c > L'9') {
                why = "field " + std::to_string(i) + " is not a number";
                return false;
            }
            v = v * 10 + (c - L'0');
        }
        if (v > 255) {
            why = "field " + std::to_string(i) + " is above 255";
            return false;
        }
        f[size_t(i)] = static_cast<uint8_t>(v);
    }
    if (available < kDatStepsField) {
        why = "the line is shorter than its header";
        return false;
    }
    auto word = [&f](int i) { return static_cast<uint16_t>(f[size_t(i)] | (f[size_t(i) + 1] << 8)); };
    for (int i = 0; i < 30; ++i)
        d.macName[i] = word(2 * i);
    d.rptType = f[60];
    d.macRpt = word(61);
    d.num = word(63);
    d.numXY = word(65);
    d.numWhl = word(67);
    d.numCpi = word(69);
    d.numMedia = word(71);
    d.numLed = f[73];
    d.numCode251 = f[74];
    d.YStepEn = f[75];
    d.YStep = f[76];
    for (int i = 0; i < 4; ++i)
        d.reserved78[i] = f[size_t(77 + i)];
    if (d.num > kMacroMaxSteps || d.numLed > kMacroLedEntries || d.numCode251 > kMacroCode251Slots) {
        why = "step " + std::to_string(d.num) + ", LED " + std::to_string(d.numLed) + " or code-251 count " +
              std::to_string(d.numCode251) + " does not fit";
        return false;
    }
    if (available < kDatStepsField + 8 * d.num || (d.numLed > 0 && available < kDatLedField + 68 * d.numLed)) {
        why = "the line is shorter than its steps";
        return false;
    }
    for (int k = 0; k < kMacroMaxSteps; ++k) {
        const int b = kDatStepsField + 8 * k;
        d.macSta[k] = f[size_t(b)];
        d.macVal[k] = f[size_t(b) + 1];
        d.extVal[k][0] = word(b + 2);
        d.extVal[k][1] = word(b + 4);
        d.macDly[k] = word(b + 6);
    }
    std::copy(f.begin() + kDatLedField, f.begin() + kDatLedField + int(sizeof d.ledTable), &d.ledTable[0][0]);
    return true;
}

CDuiString NameFromBlock(const MacroStepData& d)
{
    std::vector<uint16_t> units;
    for (uint16_t u : d.macName) {
        if (u == 0)
            break;
        units.push_back(u);
    }
    return CDuiString(plenk::FromUtf16Units(units));
}

// A count of macData above what the block holds (a file from elsewhere): the file is refused
// rather than cut.
void CheckCounts(const json& macData)
{
    struct Limit {
        const char* key;
        uint64_t max;
    };
    for (const Limit l : {Limit{"num", kMacroMaxSteps}, Limit{"numLed", kMacroLedEntries},
                          Limit{"numCode251", kMacroCode251Slots}}) {
        const auto it = macData.find(l.key);
        if (it != macData.end() && JsonNumberBits(*it, 64) > l.max)
            throw json::out_of_range::create(401, std::string("\"") + l.key + "\" is above " + std::to_string(l.max),
                                             &*it);
    }
}

// The macro lines of a .dat file's "Macros" section by key, as GetPrivateProfileStringW reads
// each: the first line of a key, its value without surrounding quotes, cut to the line buffer.
std::map<std::wstring, std::wstring> DatLines(const CDuiString& path)
{
    std::map<std::wstring, std::wstring> lines;
    for (const std::wstring& item : plenk::ReadProfileSection(L"Macros", path)) {
        const size_t eq = item.find(L'=');
        if (eq == std::wstring::npos)
            continue;
        std::wstring value = item.substr(eq + 1);
        if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (value.size() > kDatLineChars - 1)
            value.resize(kDatLineChars - 1);
        lines.emplace(item.substr(0, eq), std::move(value));
    }
    return lines;
}

// The dialog of an exchange file: a path buffer of kFileDialogPathChars; a typed name without an
// extension gets the group files' ".Macro.Config".
OPENFILENAMEW ExchangeDialog(HWND owner, const wchar_t* filter, wchar_t* file, wchar_t* title, DWORD extraFlags)
{
    OPENFILENAMEW ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = kFileDialogPathChars;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 260;
    ofn.lpstrDefExt = kGroupFileEnd + 1;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY |
                OFN_NOCHANGEDIR | extraFlags;
    return ofn;
}

} // namespace

bool CMacroStore::ReadDatFile(const CDuiString& path)
{
    auto lock = Lock();
    oldFileRecords.clear();
    const int count = static_cast<int>(GetPrivateProfileIntW(L"Macros", L"macroNum", 0, path));
    wchar_t flag[260] = {};
    GetPrivateProfileStringW(L"Init", L"MacMd5", L"", flag, 260, path);
    if (count < 0) {
        plenk::DebugPrintf("%s: macroNum %d\n", plenk::ToUtf8(path.str()).c_str(), count);
        return false;
    }
    // The section is read once: a lookup per macro would read the file again for each.
    const std::map<std::wstring, std::wstring> lines = DatLines(path);
    std::vector<MacroStepData> read;
    read.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const auto it = lines.find(std::to_wstring(i));
        MacroStepData d;
        std::string why;
        if (!DecodeDatLine(it == lines.end() ? std::wstring() : it->second, d, why)) {
            plenk::DebugPrintf("%s: macro %d refused: %s\n", plenk::ToUtf8(path.str()).c_str(), i, why.c_str());
            return false;
        }
        for (int k = 0; k < d.num; ++k)
            d.macVal[k] = VkToHidUsage(d.macVal[k]);
        read.push_back(d);
    }
    oldFileRecords = std::move(read);
    vkText.stepInsertLock = std::wstring(flag) == L"MacMd5";
    return true;
}

bool CMacroStore::ImportGroup(int index, HWND owner)
{
    auto lock = Lock();
    wchar_t file[kFileDialogPathChars] = {};
    wchar_t title[260] = {};
    const std::wstring filter = DialogFilter({{configFileText, L"*.Macro.Config"}, {datFileText, L"*.dat"}});
    OPENFILENAMEW ofn = ExchangeDialog(owner, filter.c_str(), file, title, 0);
    if (!GetOpenFileNameW(&ofn))
        return false;
    const CDuiString path(file);
    const std::string native = plenk::NativePath(path.str());
    auto refuse = [&](const std::string& reason) {
        plenk::DebugPrintf("import of %s refused: %s\n", native.c_str(), reason.c_str());
        if (importErrorBox)
            importErrorBox(errorText, importErrText, okText);
        return false;
    };
    // A file refused because the library has no room for its group: the user is told that
    // the library is full, as when a group or a macro is added on the page.
    auto refuseFull = [&](const std::string& reason) {
        plenk::DebugPrintf("import of %s refused: %s\n", native.c_str(), reason.c_str());
        ShowNotice(libraryLimitText);
        return false;
    };
    // What the library can still take: the group is refused whole when it does not fit, and a
    // file larger than its kind can be (a .dat is an INI file; a group file holds no more than
    // the room left for macros) is refused before it is parsed.
    const bool dat = EndsWithNoCase(title, L".dat");
    const size_t room = size_t(kMacroLibraryMaxMacros) - std::min(MacroCount(), size_t(kMacroLibraryMaxMacros));
    std::string bytes;
    std::string why;
    switch (plenk::ReadFileLimited(native, bytes, dat ? plenk::kMaxIniFileBytes : (room + 1) * kMacroObjectMaxBytes,
                                   &why)) {
    case plenk::FileReadStatus::Ok:
        break;
    case plenk::FileReadStatus::TooLarge: {
        // Larger than the room left, but not larger than a group of an empty library could be:
        // it is the library that is full.
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(native, ec);
        if (!dat && !ec && room < size_t(kMacroLibraryMaxMacros)
            && size <= (uintmax_t(kMacroLibraryMaxMacros) + 1) * kMacroObjectMaxBytes)
            return refuseFull(why);
        return refuse(why);
    }
    case plenk::FileReadStatus::Missing:
    case plenk::FileReadStatus::Failed:
        plenk::DebugPrintf("import: %s cannot be read (%s)\n", native.c_str(), why.c_str());
        return false;
    }
    if (groups.size() >= size_t(kMacroLibraryMaxGroups))
        return refuseFull("the library holds " + std::to_string(groups.size()) + " groups, the most it may");
    auto checkMacroCount = [&](size_t count) {
        if (count <= room)
            return std::string();
        return std::to_string(count) + " macros, the library has room for " + std::to_string(room);
    };
    auto checkName = [](const CDuiString& name, const char* what) {
        const size_t units = plenk::ToUtf16Units(name.str()).size();
        if (units <= kMacroNameMaxUnits)
            return std::string();
        return std::string(what) + " of " + std::to_string(units) + " code units";
    };

    // A .dat file's step-insert lock holds only once its group is in the library.
    const bool insertLockBefore = vkText.stepInsertLock;
    json group;
    if (dat) {
        if (GetPrivateProfileIntW(L"Init", L"DAT_VER", 0, path) != 3)
            return refuse("DAT_VER is not 3");
        // Counted before a line is read, so that a huge count costs nothing.
        const int count = static_cast<int>(GetPrivateProfileIntW(L"Macros", L"macroNum", 0, path));
        if (count > 0)
            if (std::string tooMany = checkMacroCount(size_t(count)); !tooMany.empty())
                return count <= kMacroLibraryMaxMacros ? refuseFull(tooMany) : refuse(tooMany);
        std::wstring base(title);
        base.resize(base.size() - 4);
        if (std::string tooLong = checkName(CDuiString(base), "a group name"); !tooLong.empty())
            return refuse(tooLong);
        if (!ReadDatFile(path))
            return refuse("a macro line does not hold its fields");
        try {
            group["GrpName"] = NameToPackedJsonUnits(MakeUniqueGroupName(CDuiString(base)));
            group["GrpGuid"] = NewGuidString();
            group["MacroInfo"] = json::array();
            for (const MacroStepData& d : oldFileRecords) {
                MacroRecord macro;
                macro.steps = d;
                macro.MacroName = NameFromBlock(d);
                macro.MacroGuid = CDuiString(plenk::FromUtf8(NewGuidString()));
                group["MacroInfo"].push_back(MacroRecordToJson(macro, true));
            }
        } catch (const json::exception& e) {
            return refuse(e.what());
        }
    } else {
        // The group sits two levels below the top of the library: its file is held to the
        // loader's depth less those two.
        json parsed;
        std::string message;
        if (!plenk::ParseJsonText(bytes, parsed, &message, kMacroLibraryMaxDepth - kMacroGroupDepthInLibrary))
            return refuse(message);
        bytes.clear();
        try {
            if (!parsed.is_object() || !parsed.contains("GrpName"))
                return refuse("no \"GrpName\"");
            const CDuiString base = NameFromJsonUnits(parsed.at("GrpName"));
            if (std::string tooLong = checkName(base, "a group name"); !tooLong.empty())
                return refuse(tooLong);
            // The library keeps what it knows of the group: its name, a new GUID, "bEncrypt" 0
            // and each macro as the loader reads it. Key bindings name mouse keys of the machine
            // the file came from: they are dropped.
            group["GrpName"] = NameToPackedJsonUnits(MakeUniqueGroupName(base));
            group["GrpGuid"] = NewGuidString();
            group["bEncrypt"] = 0;
            if (auto it = parsed.find("MacroInfo"); it != parsed.end()) {
                if (!it->is_array())
                    return refuse("\"MacroInfo\" is not an array");
                if (std::string tooMany = checkMacroCount(it->size()); !tooMany.empty())
                    return it->size() <= size_t(kMacroLibraryMaxMacros) ? refuseFull(tooMany) : refuse(tooMany);
                // Macros are found by their GUID: one that the library or the file already
                // holds gets a new one, so that no two macros share a GUID.
                std::set<std::wstring> guids;
                for (const MacroGroupRecord& g : groups)
                    for (const MacroRecord& m : g.macros)
                        guids.insert(m.MacroGuid.str());
                json& macros = group["MacroInfo"];
                macros = json::array();
                for (const json& m : *it) {
                    if (!m.is_object())
                        return refuse("a macro is not an object");
                    CheckCounts(m.at("macData"));
                    MacroRecord macro = MacroRecordFromJson(m);
                    if (std::string tooLong = checkName(macro.MacroName, "a macro name"); !tooLong.empty())
                        return refuse(tooLong);
                    if (macro.MacroGuid.str().size() > kMacroGuidMaxChars)
                        return refuse("a macro GUID of " + std::to_string(macro.MacroGuid.str().size()) + " characters");
                    if (macro.MacroGuid.IsEmpty() || !guids.insert(macro.MacroGuid.str()).second) {
                        macro.MacroGuid = CDuiString(plenk::FromUtf8(NewGuidString()));
                        guids.insert(macro.MacroGuid.str());
                    }
                    macro.BindKeys = 0;
                    macro.BindKeysInfo.clear();
                    macros.push_back(MacroRecordToJson(macro, true));
                }
            }
        } catch (const json::exception& e) {
            return refuse(e.what());
        }
    }

    if (!document.is_object())
        document = json::object();
    json& list = document["MacroGrpInfo"];
    if (!list.is_array())
        list = json::array();
    const size_t at = index < 0 || size_t(index) > list.size() ? list.size() : size_t(index);
    if (groups.size() != list.size()) {
        // The groups in memory are not the document's (a group of the file did not load): the
        // library is written and read again, as the loader keeps them apart.
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(group));
        if (!Save()) {
            list.erase(at);
            vkText.stepInsertLock = insertLockBefore;
            return refuse("the library file could not be written");
        }
        Load();
        return true;
    }
    // The group goes into memory as the loader would read it from the document, and the library
    // is written on its writer thread: the UI thread neither writes nor reads the whole file.
    MacroGroupRecord record;
    try {
        record.GrpName = NameFromJsonUnits(group.at("GrpName"));
        record.GrpGuid = TextFromJson(group.at("GrpGuid"));
        if (auto it = group.find("MacroInfo"); it != group.end())
            for (const json& m : *it)
                record.macros.push_back(MacroRecordFromJson(m));
    } catch (const json::exception& e) {
        vkText.stepInsertLock = insertLockBefore;
        return refuse(e.what());
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(group));
    groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
    if (!SaveLater()) {
        list.erase(at);
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(at));
        vkText.stepInsertLock = insertLockBefore;
        return refuse("the library file could not be written");
    }
    return true;
}

bool CMacroStore::ExportGroup(int groupIndex, HWND owner)
{
    auto lock = Lock();
    json copy;
    try {
        copy = document.at("MacroGrpInfo").at(size_t(groupIndex < 0 ? SIZE_MAX : size_t(groupIndex)));
    } catch (const json::exception& e) {
        plenk::DebugPrintf("ExportGroup(%d): %s\n", groupIndex, e.what());
        return false;
    }
    wchar_t file[kFileDialogPathChars] = {};
    wchar_t title[260] = {};
    const std::wstring proposed =
        ProposedGroupFileName(ValidGroup(groupIndex) ? groups[size_t(groupIndex)].GrpName.str() : std::wstring());
    proposed.copy(file, std::min<size_t>(proposed.size(), kFileDialogPathChars - 1));
    const std::wstring filter = DialogFilter({{configFileText, L"*.Macro.Config"}});
    OPENFILENAMEW ofn = ExchangeDialog(owner, filter.c_str(), file, title, OFN_OVERWRITEPROMPT);
    if (!GetSaveFileNameW(&ofn))
        return false;
    // The copy is made into the file and written on the program's writer thread, in order with
    // an earlier export to the same file; the UI thread only learns of a failure.
    const std::string target = plenk::NativePath(std::wstring(file));
    auto make = [copy = std::move(copy), groupIndex](std::string& bytes) mutable {
        try {
            if (auto it = copy.find("MacroInfo"); it != copy.end() && it->is_array())
                for (json& m : *it)
                    if (m.is_object()) {
                        m["BindKeys"] = 0;
                        m.erase("BindKeysInfo");
                    }
        } catch (const json::exception& e) {
            plenk::DebugPrintf("ExportGroup(%d): %s\n", groupIndex, e.what());
        }
        bytes = plenk::SerializeJson(copy);
        return true;
    };
    std::weak_ptr<int> alive = m_alive;
    auto done = [this, alive, groupIndex, target](bool written) {
        if (written)
            return;
        plenk::DebugPrintf("ExportGroup(%d): %s could not be written\n", groupIndex, target.c_str());
        // Only the UI thread touches the store, and only while it is there.
        plenk::RunOnUiThread(
            [this, alive] {
                if (!alive.expired() && importErrorBox)
                    importErrorBox(errorText, exportErrText, okText);
            },
            false);
    };
    plenk::QueueFileWrite(target, std::move(make), std::move(done));
    return true;
}
