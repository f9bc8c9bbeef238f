// MouseConfig.json: the record's settings as a document and back.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "device/ButtonEncoding.h"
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

// A number as the loader reads it, before it is cut to 32 bits: true and false are 1 and 0, a
// fraction is cut off, and values beyond the long long range stop at its ends.
long long WideNumber(const json& v)
{
    switch (v.type()) {
    case json::value_t::boolean: return v.get<bool>() ? 1 : 0;
    case json::value_t::number_integer: return v.get<int64_t>();
    case json::value_t::number_unsigned:
        return static_cast<long long>(std::min<uint64_t>(v.get<uint64_t>(), uint64_t(LLONG_MAX)));
    case json::value_t::number_float: {
        const double d = v.get<double>();
        if (std::isnan(d))
            return 0;
        return d >= 9.2e18 ? LLONG_MAX : d <= -9.2e18 ? LLONG_MIN : static_cast<long long>(d);
    }
    default: throw json::type_error::create(302, "a number is needed, found " + std::string(v.type_name()), &v);
    }
}

// A single value: a number as it is; of an array or object its last element.
const json& ScalarValue(const json& v)
{
    const json* p = &v;
    while (p->is_array() || p->is_object()) {
        if (p->empty())
            throw json::type_error::create(302, "a number is needed, found an empty " + std::string(p->type_name()), p);
        p = &p->back();
    }
    return *p;
}
int Scalar(const json& v)
{
    return Int32(ScalarValue(v));
}
long long WideScalar(const json& v)
{
    return WideNumber(ScalarValue(v));
}

// What the pages offer for the stored values: the report-rate options, the fire slider, the
// eight DPI levels with their check boxes, the lighting sliders, direction options and modes.
struct ValueRange {
    long long lo;
    long long hi;
    long long Clamp(long long v) const { return std::clamp(v, lo, hi); }
    bool Holds(long long v) const { return v >= lo && v <= hi; }
};
constexpr ValueRange kRateRange{0, 3};
constexpr ValueRange kFireRange{2, 255};
constexpr ValueRange kLevelRange{0, MouseConfigRecord::kDpiLevels - 1};
constexpr ValueRange kFlagRange{0, 1};
constexpr ValueRange kBrightnessRange{1, 5};
constexpr ValueRange kSpeedRange{1, 5};
constexpr ValueRange kDirectionRange{0, 3};
constexpr ValueRange kLedModeRange{0, MouseConfigRecord::kLedModesPerProfile - 1};
constexpr ValueRange kProfileRange{0, MouseConfigRecord::kProfiles - 1};
// A colour is any 32-bit value, written unsigned; a signed one keeps its bits.
constexpr ValueRange kColourRange{INT32_MIN, UINT32_MAX};
// Gears of a sensor whose table is not known: only the gear numbers' own limit.
constexpr long long kMaxGearNumber = 0xFFFF;

// The gears the model's DPI slider offers (0 stands for gear 1).
ValueRange GearRange(const MouseConfigRecord& r)
{
    return {0, r.feature.dpiGearCount > 0 ? r.feature.dpiGearCount : kMaxGearNumber};
}
// A gear outside the slider's range as the slider shows it.
int FittedGear(const MouseConfigRecord& r, long long gear)
{
    const ValueRange range = GearRange(r);
    return range.Holds(gear) ? static_cast<int>(gear) : static_cast<int>(std::clamp(gear, 1LL, range.hi));
}
// The factory function of button n, for a code the program does not know.
int FittedCode(const MouseConfigRecord& r, int n, long long code)
{
    if (code >= INT_MIN && code <= INT_MAX && IsKnownFunctionCode(static_cast<int>(code)))
        return static_cast<int>(code);
    return n >= 0 && n < MouseConfigRecord::kMaxKeys ? r.keyDefault[n] : 0;
}
int ButtonNumber(const std::string& key)
{
    constexpr size_t kPrefix = 18; // "btn_MouseKey_Click"
    return key.size() > kPrefix ? std::atoi(key.c_str() + kPrefix) : -1;
}
int Fitted(ValueRange range, long long v)
{
    return static_cast<int>(range.Clamp(v));
}

// Reads the values of one document into the record, bringing each one that lies outside its
// range into it and noting where it stood.
class RangeReader {
public:
    RangeReader(MouseConfigRecord& record, std::vector<std::string>& notes) : m_record(record), m_notes(notes) {}

    int Value(const std::string& where, const json& v, ValueRange range)
    {
        return Checked(where, WideScalar(v), range);
    }
    // A choice among the options of a group: one outside them is the group's first.
    int Choice(const std::string& where, const json& v, ValueRange range)
    {
        const long long choice = WideScalar(v);
        Checked(where, choice, range);
        return range.Holds(choice) ? static_cast<int>(choice) : static_cast<int>(range.lo);
    }
    int Item(const std::string& where, const json& v, ValueRange range) { return Checked(where, WideNumber(v), range); }
    uint32_t Colour(const std::string& where, const json& v)
    {
        const long long c = WideNumber(v);
        if (!kColourRange.Holds(c))
            Note(where, c);
        return static_cast<uint32_t>(JsonNumberBits(v, 32));
    }
    int Gear(const std::string& where, const json& v)
    {
        const long long gear = WideNumber(v);
        if (!GearRange(m_record).Holds(gear))
            Note(where, gear);
        return FittedGear(m_record, gear);
    }
    int Code(const std::string& where, const std::string& key, const json& v)
    {
        long long code = 0;
        try {
            code = WideNumber(v);
        } catch (const json::exception&) {
            m_notes.push_back(where + " is not a number");
            return 0; // a code that is no number reads as 0, and the load goes on
        }
        const int fitted = FittedCode(m_record, ButtonNumber(key), code);
        if (fitted != code)
            Note(where, code);
        return fitted;
    }

private:
    int Checked(const std::string& where, long long v, ValueRange range)
    {
        if (!range.Holds(v))
            Note(where, v);
        return Fitted(range, v);
    }
    void Note(const std::string& where, long long v) { m_notes.push_back(where + " = " + std::to_string(v)); }

    MouseConfigRecord& m_record;
    std::vector<std::string>& m_notes;
};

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
                codes.push_back(FittedCode(*this, ButtonNumber(key), info.code));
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
        // Written as the pages show them, so that the file (and an export of it) holds what
        // the pages offer even where the mouse answered with something else.
        o["cruseldpi"] = kLevelRange.Holds(profile.cruseldpi) ? profile.cruseldpi : 0;
        o["firevalue"] = Fitted(kFireRange, profile.firevalue);
        o["rateusbvalue"] = Fitted(kRateRange, profile.rateusbvalue);
        for (int j = 0; j < kDpiLevels; ++j) {
            const DpiLevelInfo& level = size_t(j) < profile.levels.size() ? profile.levels[size_t(j)] : kDefaultLevel;
            const int gear = FittedGear(*this, level.gear);
            o[LevelKey(j)] = json::array({Fitted(kFlagRange, level.enabled), gear == 0 ? 1 : gear, level.colour});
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
            o["curselmode"] = kLedModeRange.Holds(mode.curselmode) ? mode.curselmode : 0;
            o["brightnessvalue"] = Fitted(kBrightnessRange, mode.brightnessvalue);
            o["frequencyvalue"] = Fitted(kSpeedRange, mode.frequencyvalue);
            o["directionsel"] = Fitted(kDirectionRange, mode.directionsel);
            for (int c = 0; c < kLedColours; ++c) {
                const LedColorInfo& colour = size_t(c) < mode.colours.size() ? mode.colours[size_t(c)] : kDefaultColour;
                o[ColourKey(c)] = json::array({Fitted(kFlagRange, colour.enabled), colour.colour});
            }
            modes.push_back(std::move(o));
        }
        led.push_back(std::move(modes));
    }
    config["mouseled"] = std::move(led);

    config["mousemain"] = json{{"ver", ver}, {"curporfile", kProfileRange.Holds(curporfile) ? curporfile : 0}};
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
    valuesOutOfRange.clear();
    RangeReader read(*this, valuesOutOfRange);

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
                    const std::string where = "mousekey/" + key + "/" + std::to_string(i);
                    if (!value.is_array()) {
                        valuesOutOfRange.push_back(where + ": the codes are not an array");
                        it->second.code = 0; // the load goes on
                        continue;
                    }
                    it->second.code = read.Code(where, key, value[i]);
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
            const std::string at = "mouseadv/" + std::to_string(p) + "/";
            DpiProfileInfo& profile = dpiProfiles[p];
            profile.cruseldpi = read.Choice(at + "cruseldpi", o.at("cruseldpi"), kLevelRange);
            profile.firevalue = read.Value(at + "firevalue", o.at("firevalue"), kFireRange);
            profile.rateusbvalue = read.Value(at + "rateusbvalue", o.at("rateusbvalue"), kRateRange);
            profile.levels.clear();
            for (int j = 0; j < kDpiLevels; ++j) {
                const std::string key = LevelKey(j);
                const json& a = o.at(key);
                DpiLevelInfo level;
                level.enabled = read.Item(at + key + "/0", Element(a, 0), kFlagRange);
                level.gear = read.Gear(at + key + "/1", Element(a, 1));
                level.colour = read.Colour(at + key + "/2", Element(a, 2));
                profile.levels.push_back(level);
            }
        }

        const json& led = Member(config, "mouseled");
        profiles = std::min(Count(led), size_t(kProfiles));
        for (size_t p = 0; p < profiles; ++p) {
            const json& modes = Element(led, p);
            for (int m = 0; m < kLedModesPerProfile; ++m) {
                const json& o = Element(modes, size_t(m));
                const std::string at = "mouseled/" + std::to_string(p) + "/" + std::to_string(m) + "/";
                LedModeInfo& mode = ledModes[p * kLedModesPerProfile + size_t(m)];
                mode.colours.clear();
                for (int c = 0; c < kLedColours; ++c) {
                    const std::string key = ColourKey(c);
                    const json& a = o.at(key);
                    LedColorInfo colour;
                    colour.enabled = read.Item(at + key + "/0", Element(a, 0), kFlagRange);
                    colour.colour = read.Colour(at + key + "/1", Element(a, 1));
                    mode.colours.push_back(colour);
                }
                mode.brightnessvalue = read.Value(at + "brightnessvalue", o.at("brightnessvalue"), kBrightnessRange);
                mode.curselmode = read.Choice(at + "curselmode", o.at("curselmode"), kLedModeRange);
                mode.directionsel = read.Value(at + "directionsel", o.at("directionsel"), kDirectionRange);
                mode.frequencyvalue = read.Value(at + "frequencyvalue", o.at("frequencyvalue"), kSpeedRange);
            }
        }

        const json& main = Member(config, "mousemain");
        if (main.is_null())
            throw json::out_of_range::create(403, "key 'mousemain' not found", &config);
        ver = Scalar(main.at("ver"));
        curporfile = read.Choice("mousemain/curporfile", main.at("curporfile"), kProfileRange);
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
        const bool whole = FromJson(doc);
        // What the pages show and the mouse gets are the values brought into range; the file
        // takes them with the next save.
        for (const std::string& value : valuesOutOfRange)
            plenk::DebugPrintf("MouseConfig.json %s: %s is out of range, replaced\n", native.c_str(), value.c_str());
        if (!whole) {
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
