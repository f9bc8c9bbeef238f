// *.Mouse.Config exchange files: the model's MouseConfig.json with "MouseName", the UTF-16 code
// units of the device's display name, so that a file made for one model is not loaded into another.
#include <nlohmann/json.hpp>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/records/MouseConfigRecord.h"
#include "dui/UIFileDialog.h"
#include "mouse/MousePageHelper.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

using nlohmann::json;

namespace {

constexpr const wchar_t kPattern[] = L"*.Mouse.Config";
constexpr DWORD kOpenFlags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST |
                             OFN_FILEMUSTEXIST | OFN_EXPLORER;
constexpr DWORD kSaveFlags = kOpenFlags | OFN_OVERWRITEPROMPT;
constexpr const char* kConfigSuffix = "/Config/MouseConfig.json";

// The name the export proposes: the device's name with the exchange files' whole extension,
// so that the import's filter shows the file (characters a file name cannot hold become '_').
std::wstring ProposedExportName(const CDuiString& deviceName)
{
    std::wstring name = deviceName.str().substr(0, 120);
    for (wchar_t& c : name) {
        if (c < 0x20 || std::wstring_view(L"/\\:*?\"<>|").find(c) != std::wstring_view::npos)
            c = L'_';
    }
    if (name.find_first_not_of(L" ._") == std::wstring::npos)
        name = L"Mouse";
    return name + L".Mouse.Config";
}

// The chosen path of an open or save dialog; empty after a cancel. typeName names the exchange
// files in the filter (the dialog shows the pattern beside it); a typed name without an
// extension gets ".Mouse.Config".
CDuiString ChooseFile(HWND owner, bool save, const CDuiString& typeName, const std::wstring& proposed = {})
{
    std::wstring filter = typeName.IsEmpty() ? std::wstring(kPattern) : typeName.str();
    filter += L'\0';
    filter += kPattern;
    filter += L'\0';
    filter += L'\0';
    wchar_t file[kFileDialogPathChars] = {};
    proposed.copy(file, std::min<size_t>(proposed.size(), kFileDialogPathChars - 1));
    wchar_t title[260] = {};
    OPENFILENAMEW ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = kFileDialogPathChars;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 260;
    ofn.lpstrDefExt = kPattern + 2;
    ofn.Flags = save ? kSaveFlags : kOpenFlags;
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    return chosen ? CDuiString(file) : CDuiString();
}

// The UTF-16 code units of a name; a wide character above the BMP becomes its surrogate pair.
json NameUnits(const CDuiString& name)
{
    json units = json::array();
    for (uint16_t u : plenk::ToUtf16Units(name.str()))
        units.push_back(static_cast<unsigned>(u));
    return units;
}

// "MouseName" back to a text: each element's low 16 bits (a fraction is cut off, true and false
// are 1 and 0), ending at the first zero unit. Throws the JSON library's error for anything else.
std::wstring NameFromUnits(const json& units)
{
    if (!units.is_array())
        throw json::type_error::create(302, "\"MouseName\" must be an array", &units);
    std::vector<uint16_t> text;
    for (const json& e : units) {
        uint16_t unit = 0;
        if (e.is_boolean())
            unit = e.get<bool>() ? 1 : 0;
        else if (e.is_number_unsigned())
            unit = static_cast<uint16_t>(e.get<uint64_t>());
        else if (e.is_number_integer())
            unit = static_cast<uint16_t>(static_cast<uint64_t>(e.get<int64_t>()));
        else if (e.is_number_float()) {
            const double d = e.get<double>();
            unit = (d > -1e18 && d < 1e18) ? static_cast<uint16_t>(static_cast<int64_t>(d)) : 0;
        } else
            throw json::type_error::create(302, "an element of \"MouseName\" is not a number", &e);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return plenk::FromUtf16Units(text);
}

// The model folder of a configuration path (".../Config/MouseConfig.json").
CDuiString ModelFolderOf(const CDuiString& configPath)
{
    std::string native = plenk::NativePath(configPath.str());
    const std::string suffix = kConfigSuffix;
    if (native.size() > suffix.size() && native.compare(native.size() - suffix.size(), suffix.size(), suffix) == 0)
        native.resize(native.size() - suffix.size());
    return CDuiString(plenk::FromUtf8(native));
}

// The configuration to export as it stood when the file was chosen: the save still queued then
// (queued), or else the file on disk, which no later save reaches before the export's write.
plenk::JsonReadResult ReadExportedConfig(const std::shared_ptr<const std::string>& queued, const std::string& native,
                                         json& doc, std::string& message)
{
    std::string bytes;
    plenk::FileReadStatus status = plenk::FileReadStatus::Ok;
    if (!queued)
        status = plenk::ReadDiskFileLimited(native, bytes, plenk::kMaxJsonFileBytes, &message);
    else if (queued->size() > plenk::kMaxJsonFileBytes) {
        status = plenk::FileReadStatus::TooLarge;
        message = native + " is too large (" + std::to_string(queued->size()) + " bytes)";
    } else
        bytes = *queued;
    return plenk::JsonFromRead(status, bytes, doc, &message);
}

} // namespace

int CMousePageHelper::ExportMouseConfig(HWND owner, CDuiString deviceName, CDuiString source)
{
    const CDuiString chosen = ChooseFile(owner, true, configFileText, ProposedExportName(deviceName));
    if (chosen.IsEmpty())
        return 1;
    // The file is read, made and written on the writer thread, in order with the program's saves
    // and with an earlier export to the same file; the UI thread only learns of a failure.
    const std::string sourceNative = plenk::NativePath(source.str());
    const std::string target = plenk::NativePath(chosen.str());
    auto tell = std::make_shared<bool>(true);   // false: nothing is shown (the source is gone)
    auto make = [queued = plenk::QueuedFileBytes(sourceNative), sourceNative, name = NameUnits(deviceName),
                 tell](std::string& bytes) {
        json doc;
        std::string message;
        switch (ReadExportedConfig(queued, sourceNative, doc, message)) {
        case plenk::JsonReadResult::Missing:
            plenk::DebugPrintf("export: %s cannot be read (%s); nothing written\n", sourceNative.c_str(), message.c_str());
            *tell = false;
            return false;
        case plenk::JsonReadResult::CannotRead:
        case plenk::JsonReadResult::Unreadable:
            // A file without a whole configuration could never be imported again.
            plenk::DebugPrintf("export: %s does not parse (%s); nothing written\n", sourceNative.c_str(), message.c_str());
            return false;
        case plenk::JsonReadResult::Ok:
            break;
        }
        if (!doc.is_object())
            doc = json::object();
        doc["MouseName"] = name;
        bytes = plenk::SerializeJson(doc);
        return true;
    };
    std::weak_ptr<int> alive = m_alive;
    auto done = [this, alive, owner, target, tell](bool written) {
        if (written || !*tell)
            return;
        plenk::DebugPrintf("export: %s was not written\n", target.c_str());
        // Only the UI thread touches the helper, and only while it (and its page) is there.
        plenk::RunOnUiThread(
            [this, alive, owner] {
                if (!alive.expired() && showErrorBox)
                    showErrorBox(owner, errorTitle, exportFailText, confirmText);
            },
            false);
    };
    plenk::QueueFileWrite(target, std::move(make), std::move(done));
    return 1;
}

CMousePageHelper::~CMousePageHelper()
{
    if (m_importThread.joinable())
        m_importThread.join();
}

CMousePageHelper::ImportCheck CMousePageHelper::CheckImportFile(const CDuiString& chosen, const CDuiString& deviceName,
                                                                const CDuiString& target)
{
    ImportCheck check;
    auto refuse = [&](const std::string& why) {
        check.result = ImportCheck::Result::Refused;
        check.why = why;
        return check;
    };
    json doc;
    std::string message;
    switch (plenk::ReadJsonFile(chosen.str(), doc, &message)) {
    case plenk::JsonReadResult::Missing:
        check.why = "cannot be opened (" + message + ")";
        return check;
    case plenk::JsonReadResult::CannotRead:
    case plenk::JsonReadResult::Unreadable:
        return refuse("not a configuration file (" + message + ")");
    case plenk::JsonReadResult::Ok:
        break;
    }
    if (!doc.is_object() || !doc.contains("MouseName"))
        return refuse("it names no device");
    try {
        if (CDuiString(NameFromUnits(doc.at("MouseName"))).CompareNoCase(deviceName) != 0)
            return refuse("it was made for another device");
    } catch (const json::exception& e) {
        return refuse(e.what());
    }

    // The configuration must load whole into the model before it replaces the user's file, with
    // every value one the pages offer and the key tables know (the DPI gears are those of the
    // model's sensor table when it has only one).
    MouseConfigRecord scratch;
    const CDuiString folder = ModelFolderOf(target);
    scratch.sensorType = MouseConfigRecord::SingleSensorType(folder);
    scratch.LoadDeviceFeature(folder);
    if (!scratch.FromJson(doc))
        return refuse("its configuration does not load whole");
    if (!scratch.valuesOutOfRange.empty()) {
        std::string values;
        for (const std::string& value : scratch.valuesOutOfRange)
            values += (values.empty() ? "" : ", ") + value;
        return refuse("values out of range: " + values);
    }

    // The file goes over the target byte for byte ("MouseName" stays until the next save).
    if (!plenk::ReadFileBytes(plenk::NativePath(chosen.str()), check.bytes))
        return refuse("it cannot be read");
    check.result = ImportCheck::Result::Ok;
    return check;
}

int CMousePageHelper::FinishImport(HWND owner, const CDuiString& chosen, const CDuiString& target, const ImportCheck& check)
{
    const std::string chosenNative = plenk::NativePath(chosen.str());
    auto refuse = [&](const std::string& why) {
        plenk::DebugPrintf("import: %s refused: %s\n", chosenNative.c_str(), why.c_str());
        if (showErrorBox)
            showErrorBox(owner, errorTitle, importFailText, confirmText);
        return 0;
    };
    switch (check.result) {
    case ImportCheck::Result::Unreadable:
        plenk::DebugPrintf("import: %s %s\n", chosenNative.c_str(), check.why.c_str());
        return 0;
    case ImportCheck::Result::Refused:
        return refuse(check.why);
    case ImportCheck::Result::Ok:
        break;
    }
    // In order with the saves of the file still queued, which would otherwise land over it.
    if (!plenk::WriteFileInOrder(plenk::NativePath(target.str()), check.bytes))
        return refuse("the configuration cannot be written");
    return 1;
}

int CMousePageHelper::ImportMouseConfig(HWND owner, CDuiString deviceName, CDuiString target)
{
    const CDuiString chosen = ChooseFile(owner, false, configFileText);
    if (chosen.IsEmpty())
        return 0;
    return FinishImport(owner, chosen, target, CheckImportFile(chosen, deviceName, target));
}

bool CMousePageHelper::ImportMouseConfigLater(HWND owner, CDuiString deviceName, CDuiString target,
                                              std::function<void()> imported)
{
    if (m_importUnderWay)
        return false;
    const CDuiString chosen = ChooseFile(owner, false, configFileText);
    if (chosen.IsEmpty() || m_importUnderWay)
        return false;
    if (m_importThread.joinable())
        m_importThread.join();   // the last import's check has handed over its result
    m_importUnderWay = true;
    std::weak_ptr<int> alive = m_alive;
    m_importThread = std::thread([this, alive, owner, chosen, deviceName, target, imported = std::move(imported)] {
        auto check = std::make_shared<ImportCheck>(CheckImportFile(chosen, deviceName, target));
        // Only the UI thread touches the helper: the result is looked at there, if the helper
        // (and the page that holds it) is still there.
        plenk::RunOnUiThread(
            [this, alive, owner, chosen, target, check, imported] {
                if (alive.expired())
                    return;
                m_importUnderWay = false;
                if (FinishImport(owner, chosen, target, *check) && imported)
                    imported();
            },
            false);
    });
    return true;
}
