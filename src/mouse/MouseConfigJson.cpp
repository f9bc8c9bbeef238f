// MouseConfig.json: the record's settings as a document and back.
#include <map>
#include <mutex>
#include <string>

#include "device/records/MouseConfigRecord.h"
#include "macro/MacroJson.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/KeepCopy.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

using nlohmann::json;

namespace {

const DpiLevelInfo kDefaultLevel{0, 1, 0xFFFFFFFFu};
const LedColorInfo kDefaultColour{0, 0xFFFFFFFFu};

std::string LevelKey(int j) { return "ctrl_MouseAdv_Dpi" + std::to_string(j); }
std::string ColourKey(int c) { return "ctrl_MouseLed_Col" + std::to_string(c); }

int Int32(const json& v) { return static_cast<int>(static_cast<uint32_t>(JsonNumberBits(v, 32))); }

// A single value: a number as it is; of an array or object its last element.
int Scalar(const json& v)
{
    const json* p = &v;
    while (p->is_array() || p->is_object()) {
        if (p->empty())
            throw json::type_error::create(302, "a number is needed, found an empty " + std::string(p->type_name()), p);
        p = &p->back();
    }
    return Int32(*p);
}

// "count" of a value: elements of an array, members of an object, 0 for null, else 1.
size_t Count(const json& v) { return v.is_null() ? 0 : (v.is_array() || v.is_object()) ? v.size() : 1; }

// A member of an object; null when absent or when the value itself is null. Any other value
// has no members, which is an error.
const json& Member(const json& v, const char* key)
{
    static const json null;
    if (v.is_null())
        return null;
    if (!v.is_object())
        throw json::type_error::create(305, std::string("cannot use a key \"") + key + "\" with " + v.type_name(), &v);
    auto it = v.find(key);
    return it == v.end() ? null : *it;
}

// Element i of a value that must be an array.
const json& Element(const json& v, size_t i)
{
    if (!v.is_array())
        throw json::type_error::create(305, "cannot use an index with " + std::string(v.type_name()), &v);
    return v.at(i);
}

} // namespace

void MouseConfigRecord::ToJson(json& out) const
{
    out = json::object();
    json& config = out["mouseconfig"];
    config = json::object();

    json mousekey = json::object();
    json mousekeyMacro = json::object();
    if (!buttonMaps.empty()) {
        for (const auto& entry : buttonMaps[0]) {
            const std::string key = plenk::ToUtf8(entry.first.str());
            json codes = json::array();
            json macros = json::array();
            for (int i = 0; i < kButtonSlots; ++i) {
                KeyAssignInfo info;
                if (size_t(i) < buttonMaps.size()) {
                    auto it = buttonMaps[size_t(i)].find(entry.first);
                    if (it != buttonMaps[size_t(i)].end())
                        info = it->second;
                }
                codes.push_back(info.code);
                macros.push_back(json{{"grpGuid", TextToJson(info.grpGuid)}, {"macGuid", TextToJson(info.macGuid)}});
            }
            mousekey[key] = std::move(codes);
            mousekeyMacro[key] = std::move(macros);
        }
    }
    config["mousekey"] = std::move(mousekey);
    config["mousekeyMacro"] = std::move(mousekeyMacro);

    json adv = json::array();
    for (int p = 0; p < kProfiles; ++p) {
        const DpiProfileInfo& profile = dpiProfiles[p];
        json o = json::object();
        o["cruseldpi"] = profile.cruseldpi;
        o["firevalue"] = profile.firevalue;
        o["rateusbvalue"] = profile.rateusbvalue;
        for (int j = 0; j < kDpiLevels; ++j) {
            const DpiLevelInfo& level = size_t(j) < profile.levels.size() ? profile.levels[size_t(j)] : kDefaultLevel;
            o[LevelKey(j)] = json::array({level.enabled, level.gear == 0 ? 1 : level.gear, level.colour});
        }
        adv.push_back(std::move(o));
    }
    config["mouseadv"] = std::move(adv);

    json led = json::array();
    for (int p = 0; p < kProfiles; ++p) {
        json modes = json::array();
        for (int m = 0; m < kLedModesPerProfile; ++m) {
            const LedModeInfo& mode = ledModes[p * kLedModesPerProfile + m];
            json o = json::object();
            o["curselmode"] = mode.curselmode;
            o["brightnessvalue"] = mode.brightnessvalue;
            o["frequencyvalue"] = mode.frequencyvalue;
            o["directionsel"] = mode.directionsel;
            for (int c = 0; c < kLedColours; ++c) {
                const LedColorInfo& colour = size_t(c) < mode.colours.size() ? mode.colours[size_t(c)] : kDefaultColour;
                o[ColourKey(c)] = json::array({colour.enabled, colour.colour});
            }
            modes.push_back(std::move(o));
        }
        led.push_back(std::move(modes));
    }
    config["mouseled"] = std::move(led);

    config["mousemain"] = json{{"ver", ver}, {"curporfile", curporfile}};
}

bool MouseConfigRecord::FromJson(const json& in)
{
    // Every load gives four maps of the 20 keys with template values.
    buttonTemplate.clear();
    for (int n = 0; n < kMaxKeys; ++n) {
        KeyAssignInfo info;
        info.text = L"InitNull";
        buttonTemplate.emplace(ButtonKeyName(n), info);
    }
    buttonMaps.assign(kButtonSlots, buttonTemplate);

    bool complete = true;
    try {
        const json& config = Member(in, "mouseconfig");

        const json& mousekey = Member(config, "mousekey");
        if (!mousekey.is_null() && !mousekey.is_object())
            throw json::type_error::create(302, "\"mousekey\" must be an object", &mousekey);
        if (mousekey.is_object()) {
            for (const auto& [key, value] : mousekey.items()) {
                const CDuiString name(plenk::FromUtf8(key));
                size_t n = std::min(Count(value), size_t(kButtonSlots)); // later slots have no map
                for (size_t i = 0; i < n; ++i) {
                    auto it = buttonMaps[i].find(name);
                    if (it == buttonMaps[i].end())
                        continue;
                    try {
                        it->second.code = Int32(Element(value, i));
                    } catch (const json::exception&) {
                        it->second.code = 0;
                    }
                }
            }
        }

        const json& keyMacro = Member(config, "mousekeyMacro");
        if (!keyMacro.is_null() && !keyMacro.is_object())
            throw json::type_error::create(302, "\"mousekeyMacro\" must be an object", &keyMacro);
        if (keyMacro.is_object()) {
            for (const auto& [key, value] : keyMacro.items()) {
                const CDuiString name(plenk::FromUtf8(key));
                size_t n = std::min(Count(value), size_t(kButtonSlots));
                for (size_t i = 0; i < n; ++i) {
                    auto it = buttonMaps[i].find(name);
                    if (it == buttonMaps[i].end())
                        continue;
                    const json& slot = Element(value, i);
                    it->second.grpGuid = TextFromJson(slot.at("grpGuid"));
                    it->second.macGuid = TextFromJson(slot.at("macGuid"));
                }
            }
        }

        const json& adv = Member(config, "mouseadv");
        size_t profiles = std::min(Count(adv), size_t(kProfiles)); // later profiles have no place
        for (size_t p = 0; p < profiles; ++p) {
            const json& o = Element(adv, p);
            DpiProfileInfo& profile = dpiProfiles[p];
            profile.cruseldpi = Scalar(o.at("cruseldpi"));
            profile.firevalue = Scalar(o.at("firevalue"));
            profile.rateusbvalue = Scalar(o.at("rateusbvalue"));
            profile.levels.clear();
            for (int j = 0; j < kDpiLevels; ++j) {
                const json& a = o.at(LevelKey(j));
                DpiLevelInfo level;
                level.enabled = Int32(Element(a, 0));
                level.gear = Int32(Element(a, 1));
                level.colour = static_cast<uint32_t>(JsonNumberBits(Element(a, 2), 32));
                profile.levels.push_back(level);
            }
        }

        const json& led = Member(config, "mouseled");
        profiles = std::min(Count(led), size_t(kProfiles));
        for (size_t p = 0; p < profiles; ++p) {
            const json& modes = Element(led, p);
            for (int m = 0; m < kLedModesPerProfile; ++m) {
                const json& o = Element(modes, size_t(m));
                LedModeInfo& mode = ledModes[p * kLedModesPerProfile + size_t(m)];
                mode.colours.clear();
                for (int c = 0; c < kLedColours; ++c) {
                    const json& a = o.at(ColourKey(c));
                    LedColorInfo colour;
                    colour.enabled = Int32(Element(a, 0));
                    colour.colour = static_cast<uint32_t>(JsonNumberBits(Element(a, 1), 32));
                    mode.colours.push_back(colour);
                }
                mode.brightnessvalue = Scalar(o.at("brightnessvalue"));
                mode.curselmode = Scalar(o.at("curselmode"));
                mode.directionsel = Scalar(o.at("directionsel"));
                mode.frequencyvalue = Scalar(o.at("frequencyvalue"));
            }
        }

        const json& main = Member(config, "mousemain");
        if (main.is_null())
            throw json::out_of_range::create(403, "key 'mousemain' not found", &config);
        ver = Scalar(main.at("ver"));
        curporfile = Scalar(main.at("curporfile"));
        if (curporfile < 0 || curporfile > 2)
            curporfile = 0;
    } catch (const json::exception& e) {
        plenk::DebugPrintf("MouseConfig.json: the load ended early: %s\n", e.what());
        complete = false;
    }
    // Whatever the document held, the pages and the encoder get whole profiles.
    EnsureFullShape();
    return complete;
}

void MouseConfigRecord::LoadMouseConfig(CDuiString folder)
{
    const std::wstring path = folder.str() + L"/Config/MouseConfig.json";
    const std::string native = plenk::NativePath(path);
    json doc;
    std::string message;
    fileUnreadable = false;
    noUserConfig = true;
    switch (plenk::ReadJsonFile(path, doc, &message)) {
    case plenk::JsonReadResult::Missing:
        plenk::DebugPrintf("MouseConfig.json: cannot open %s; the settings keep their defaults\n", message.c_str());
        break;
    case plenk::JsonReadResult::CannotRead:
        // The file is there but could not be read: the defaults are shown, and the file is
        // never saved over, so that what the user had is still there once it can be read.
        fileUnreadable = true;
        plenk::NoteFileProblem(native, message + "; the settings keep their defaults and the file is not saved over");
        break;
    case plenk::JsonReadResult::Unreadable: {
        std::string bytes;
        plenk::ReadFileBytes(native, bytes);
        if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
            plenk::DebugPrintf("MouseConfig.json %s is empty; the settings keep their defaults\n", native.c_str());
        } else {
            // Set aside, so that the next save cannot write over what the user had.
            std::string kept = plenk::KeepUnreadableFile(native);
            if (kept.empty())
                fileUnreadable = true; // it stays where it is, so it must not be saved over
            plenk::NoteFileProblem(native, "does not parse (" + message + "); the settings keep their defaults and " +
                                               (kept.empty() ? std::string("the file is not saved over")
                                                             : "the file was kept as " + kept));
        }
        break;
    }
    case plenk::JsonReadResult::Ok:
        noUserConfig = false;
        if (!FromJson(doc)) {
            std::string kept = plenk::KeepCopyOfFile(native);
            if (kept.empty())
                fileUnreadable = true;
            plenk::DebugPrintf("MouseConfig.json %s loaded only in part; a copy of the file was kept as %s\n",
                               native.c_str(), kept.empty() ? "(could not write)" : kept.c_str());
        }
        return;
    }
    EnsureFullShape();
}

void MouseConfigRecord::LoadFactoryConfig(CDuiString folder)
{
    const std::wstring path = folder.str() + L"/Config/ResetMouseConfig.json";
    json doc;
    std::string message;
    if (plenk::ReadJsonFile(path, doc, &message) != plenk::JsonReadResult::Ok) {
        plenk::DebugPrintf("ResetMouseConfig.json: %s; the settings keep their defaults\n", message.c_str());
        return;
    }
    FromJson(doc);
}

namespace {

// The order of the saves of each file: the last one taken, and one write at a time so that a
// write's check and the write itself are one step. Taking never waits for a write.
struct SaveOrder {
    std::mutex takeLock;
    std::map<std::string, uint64_t> lastTaken;
    uint64_t counter = 0;
    std::mutex writeLock;
};

SaveOrder& Saves()
{
    static SaveOrder order;
    return order;
}

} // namespace

bool MouseConfigRecord::SaveMouseConfig(CDuiString path)
{
    const std::optional<PendingSave> save = TakeSave(path);
    return save && WriteSave(*save);
}

std::optional<MouseConfigRecord::PendingSave> MouseConfigRecord::TakeSave(CDuiString path) const
{
    if (!IsLoaded()) {
        // A record that never loaded a configuration holds nothing of the user's; writing it
        // would replace the file with empty settings.
        plenk::DebugPrintf("MouseConfig.json: nothing loaded, %s not written\n", plenk::ToUtf8(path.str()).c_str());
        return std::nullopt;
    }
    if (fileUnreadable) {
        plenk::DebugPrintf("MouseConfig.json: %s could not be read at load; not saved over\n",
                           plenk::ToUtf8(path.str()).c_str());
        return std::nullopt;
    }
    json doc;
    ToJson(doc);
    PendingSave save{plenk::NativePath(path.str()), plenk::SerializeJson(doc), 0};
    SaveOrder& order = Saves();
    std::lock_guard lock(order.takeLock);
    save.order = ++order.counter;
    order.lastTaken[save.nativePath] = save.order;
    return save;
}

bool MouseConfigRecord::QueueSave(const PendingSave& save)
{
    SaveOrder& order = Saves();
    std::lock_guard write(order.writeLock);
    {
        std::lock_guard lock(order.takeLock);
        if (order.lastTaken[save.nativePath] != save.order)
            return false; // a newer save of the file has been or will be queued
    }
    plenk::QueueFileWrite(save.nativePath, save.bytes);
    return true;
}

bool MouseConfigRecord::WriteSave(const PendingSave& save)
{
    if (!QueueSave(save))
        return true;
    if (!plenk::WaitForFileWrites(save.nativePath)) {
        plenk::DebugPrintf("MouseConfig.json: %s could not be written\n", save.nativePath.c_str());
        return false;
    }
    return true;
}
