/*
 * Converts macros between their in-memory records and JSON. Writing starts at MacroRecordToJson
 * and goes down through the name and step converters, which build plain or packed arrays as asked.
 * Reading starts at MacroRecordFromJson, goes down through the matching readers and accepts both
 * forms. Numbers in plain JSON pass through JsonNumberBits, which cuts them to the width of the
 * field they fill. A missing key, a wrong type or a short array ends the reading with one of the
 * JSON library's exceptions.
 */
#include "macro/MacroJson.h"

#include <cmath>

#include "platform/win/Debug.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"

using nlohmann::json;

namespace {

// Throws the library's own type_error, so a caller that catches json::exception handles these
// faults like those from at(). The type name is appended: a string in place of a number gives "a
// number is needed, found string".
[[noreturn]] void ThrowType(const std::string& what, const json& value)
{
    throw json::type_error::create(302, what + ", found " + std::string(value.type_name()), &value);
}

// The result refers into object, which must outlive it. The length is settled here because
// NumberAt and PairPartAt index plain arrays with a[i], which does no range check on a const
// array. Entries beyond count are accepted, and an absent key throws from at().
const json& ArrayOfAtLeast(const json& object, const char* key, size_t count)
{
    const json& a = object.at(key);
    if (plenk::IsPackedArray(a)) {
        if (plenk::PackedArraySize(a) < count)
            throw json::out_of_range::create(401, std::string("\"") + key + "\" holds " +
                                                      std::to_string(plenk::PackedArraySize(a)) + " entries, " +
                                                      std::to_string(count) + " needed", &a);
        return a;
    }
    if (!a.is_array())
        ThrowType(std::string("\"") + key + "\" must be an array", a);
    if (a.size() < count)
        throw json::out_of_range::create(401, std::string("\"") + key + "\" holds " + std::to_string(a.size()) +
                                                  " entries, " + std::to_string(count) + " needed", &a);
    return a;
}

const char* const kStepArrayKeys[] = {"macSta", "macVal", "extVal", "macDly"};

// Entry i of a step array of numbers, plain or packed.
uint64_t NumberAt(const json& a, size_t i, int width)
{
    if (!plenk::IsPackedArray(a))
        return JsonNumberBits(a[i], width);
    // A grouped packed array holds several values per entry, so entry i would not be one number.
    // The empty array is passed only to make the message end in "found array".
    if (plenk::PackedArrayGroup(a) != 1)
        ThrowType("a number is needed", json::array());
    const uint64_t n = plenk::PackedArrayValue(a, i);
    // Keeps the low bits just as JsonNumberBits does: 300 at width 8 becomes 300 & 255 = 44. Width
    // 64 skips the mask, since shifting a 64-bit value by 64 is undefined.
    return width < 64 ? n & ((uint64_t(1) << width) - 1) : n;
}

// Part p of pair i of "extVal", plain or packed.
uint16_t PairPartAt(const json& a, size_t i, size_t p)
{
    if (!plenk::IsPackedArray(a)) {
        const json& pair = a[i];
        if (!pair.is_array())
            ThrowType("an \"extVal\" entry must be an array of 2 numbers", pair);
        // at() throws when the pair is too short; members after the second are never asked for.
        return static_cast<uint16_t>(JsonNumberBits(pair.at(p), 16));
    }
    // Packed pairs must have been written with group 2, as MacroStepDataToPackedJson does;
    // otherwise i and p would not address a pair.
    if (plenk::PackedArrayGroup(a) != 2)
        ThrowType("an \"extVal\" entry must be an array of 2 numbers", json(0));
    return static_cast<uint16_t>(plenk::PackedArrayValue(a, i, p));
}

// The width comes from T, so uint16_t reads 16 bits and 70000 becomes 70000 - 65536 = 4464. A
// missing key throws from at().
template <typename T>
T Field(const json& object, const char* key)
{
    return static_cast<T>(JsonNumberBits(object.at(key), int(sizeof(T) * 8)));
}

} // namespace

uint64_t JsonNumberBits(const json& value, int width)
{
    uint64_t bits = 0;
    switch (value.type()) {
    case json::value_t::boolean:
        bits = value.get<bool>() ? 1 : 0;
        break;
    case json::value_t::number_integer:
        // A negative number keeps its two's complement bits: -1 sets all 64 and reads as 255 at
        // width 8.
        bits = static_cast<uint64_t>(value.get<int64_t>());
        break;
    case json::value_t::number_unsigned:
        bits = value.get<uint64_t>();
        break;
    case json::value_t::number_float: {
        // The value goes through int64_t because converting a negative double straight to an
        // unsigned type is undefined. So -3.7 is cut to -3, whose low 8 bits are 253.
        double d = std::trunc(value.get<double>());
        // Values outside the 64-bit range have no defined low bits; they read as 0.
        if (std::isfinite(d) && std::fabs(d) < 9223372036854775808.0)
            bits = static_cast<uint64_t>(static_cast<int64_t>(d));
        break;
    }
    default:
        ThrowType("a number is needed", value);
    }
    // A full 64-bit request must bypass the shift, which is defined only for counts below 64.
    if (width < 64)
        bits &= (uint64_t(1) << width) - 1;
    return bits;
}

// One array entry per code unit, so a character outside the basic plane takes two: U+1F600 becomes
// 55357, 56832.
json NameToJsonUnits(const CDuiString& name)
{
    json a = json::array();
    for (uint16_t u : plenk::ToUtf16Units(name.str()))
        a.push_back(u);
    return a;
}

json NameToPackedJsonUnits(const CDuiString& name)
{
    const std::vector<uint16_t> units = plenk::ToUtf16Units(name.str());
    // An empty name stays a plain empty array, which NameFromJsonUnits reads back as an empty name
    // through its plain branch.
    if (units.empty())
        return json::array();
    return plenk::PackedUnsignedArray(units.data(), units.size(), 2);
}

CDuiString NameFromJsonUnits(const json& units)
{
    // Only single values can be code units, so a packed array with another group size is left to
    // the plain-array check below.
    if (plenk::IsPackedArray(units) && plenk::PackedArrayGroup(units) == 1) {
        std::vector<uint16_t> v(plenk::PackedArraySize(units));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<uint16_t>(plenk::PackedArrayValue(units, i));
        return CDuiString(plenk::FromUtf16Units(v));
    }
    if (!units.is_array())
        ThrowType("a name must be an array of UTF-16 code units", units);
    std::vector<uint16_t> v;
    v.reserve(units.size());
    // Each entry is cut to 16 bits, so 65601 reads as 65, the letter A; an entry that is neither
    // number nor boolean throws.
    for (const json& u : units)
        v.push_back(static_cast<uint16_t>(JsonNumberBits(u, 16)));
    return CDuiString(plenk::FromUtf16Units(v));
}

json TextToJson(const CDuiString& text) { return plenk::ToUtf8(text.str()); }

CDuiString TextFromJson(const json& value)
{
    if (!value.is_string())
        ThrowType("a text is needed", value);
    return CDuiString(plenk::FromUtf8(value.get_ref<const std::string&>()));
}

namespace {

// The ten scalar keys of "macData".
json StepScalarsToJson(const MacroStepData& d)
{
    // Shared by the plain and the packed writer, so both give the same scalar keys.
    // MacroStepDataFromJson requires each of them, so a key added or dropped here has to change
    // there too.
    json o = json::object();
    o["rptType"] = d.rptType;
    o["numLed"] = d.numLed;
    o["YStepEn"] = d.YStepEn;
    o["YStep"] = d.YStep;
    o["macRpt"] = d.macRpt;
    o["num"] = d.num;
    o["numXY"] = d.numXY;
    o["numWhl"] = d.numWhl;
    o["numCpi"] = d.numCpi;
    o["numMedia"] = d.numMedia;
    return o;
}

} // namespace

json MacroStepDataToJson(const MacroStepData& d)
{
    json o = StepScalarsToJson(d);
    json sta = json::array(), val = json::array(), ext = json::array(), dly = json::array();
    for (int i = 0; i < kMacroMaxSteps; ++i) {
        sta.push_back(d.macSta[i]);
        val.push_back(d.macVal[i]);
        ext.push_back(json::array({d.extVal[i][0], d.extVal[i][1]}));
        dly.push_back(d.macDly[i]);
    }
    // Moved rather than copied, since each array holds kMacroMaxSteps entries.
    o["macSta"] = std::move(sta);
    o["macVal"] = std::move(val);
    o["extVal"] = std::move(ext);
    o["macDly"] = std::move(dly);
    return o;
}

json MacroStepDataToPackedJson(const MacroStepData& d)
{
    json o = StepScalarsToJson(d);
    // The argument after the count follows the width the reader uses: 1 byte for "macSta" and
    // "macVal", 2 for "extVal", 4 for "macDly". The final 2 for "extVal" is the group size that
    // PairPartAt insists on.
    o["macSta"] = plenk::PackedUnsignedArray(d.macSta, kMacroMaxSteps, 1);
    o["macVal"] = plenk::PackedUnsignedArray(d.macVal, kMacroMaxSteps, 1);
    o["extVal"] = plenk::PackedUnsignedArray(d.extVal, kMacroMaxSteps, 2, 2);
    o["macDly"] = plenk::PackedUnsignedArray(d.macDly, kMacroMaxSteps, 4);
    return o;
}

// Works in place and looks only at the direct members of object, so a caller has to pass each
// group, macro and "macData" object by itself. Keys that are absent are passed over.
void PackLibraryArrays(json& object)
{
    if (!object.is_object())
        return;
    for (const char* key : {"macSta", "macVal", "extVal", "macDly", "GrpName", "MacroName"})
        if (auto it = object.find(key); it != object.end())
            plenk::PackUnsignedArray(*it);
}

// The scalars are stored before the arrays are checked, so an exception can leave d half
// overwritten. MacroRecordFromJson fills a local record, which is dropped in that case.
void MacroStepDataFromJson(const json& o, MacroStepData& d)
{
    if (!o.is_object())
        ThrowType("\"macData\" must be an object", o);
    d.rptType = Field<uint8_t>(o, "rptType");
    d.numLed = Field<uint8_t>(o, "numLed");
    d.YStepEn = Field<uint8_t>(o, "YStepEn");
    d.YStep = Field<uint8_t>(o, "YStep");
    d.macRpt = Field<uint16_t>(o, "macRpt");
    // The count is cut to 16 bits first and compared with the limit only at the end: -1 arrives as
    // 65535 and is then reduced to kMacroMaxSteps.
    d.num = Field<uint16_t>(o, "num");
    d.numXY = Field<uint16_t>(o, "numXY");
    d.numWhl = Field<uint16_t>(o, "numWhl");
    d.numCpi = Field<uint16_t>(o, "numCpi");
    d.numMedia = Field<uint16_t>(o, "numMedia");
    // The lengths of all four arrays are checked before the first step is stored; a bad single
    // entry can still throw inside the loop.
    const json& sta = ArrayOfAtLeast(o, "macSta", kMacroMaxSteps);
    const json& val = ArrayOfAtLeast(o, "macVal", kMacroMaxSteps);
    const json& ext = ArrayOfAtLeast(o, "extVal", kMacroMaxSteps);
    const json& dly = ArrayOfAtLeast(o, "macDly", kMacroMaxSteps);
    for (size_t i = 0; i < size_t(kMacroMaxSteps); ++i) {
        d.macSta[i] = static_cast<uint8_t>(NumberAt(sta, i, 8));
        d.macVal[i] = static_cast<uint8_t>(NumberAt(val, i, 8));
        d.extVal[i][0] = PairPartAt(ext, i, 0);
        d.extVal[i][1] = PairPartAt(ext, i, 1);
        d.macDly[i] = static_cast<uint32_t>(NumberAt(dly, i, 32));
    }
    // The step arrays and the LED table have fixed sizes; counts beyond them are cut.
    if (d.num > kMacroMaxSteps) {
        plenk::DebugPrintf("macData: step count %u above %d, cut to %d\n", unsigned(d.num), kMacroMaxSteps, kMacroMaxSteps);
        d.num = kMacroMaxSteps;
    }
    if (d.numLed > kMacroLedEntries) {
        plenk::DebugPrintf("macData: LED step count %u above %d, cut to %d\n", unsigned(d.numLed), kMacroLedEntries,
                           kMacroLedEntries);
        d.numLed = kMacroLedEntries;
    }
}

// packedSteps selects the form of the macro's name and steps only; device names in the bindings
// are written plain either way.
json MacroRecordToJson(const MacroRecord& m, bool packedSteps)
{
    json o = json::object();
    o["MacroGuid"] = TextToJson(m.MacroGuid);
    o["MacroName"] = packedSteps ? NameToPackedJsonUnits(m.MacroName) : NameToJsonUnits(m.MacroName);
    o["BindKeys"] = m.BindKeys;
    if (!m.BindKeysInfo.empty()) {
        json list = json::array();
        for (const auto& [device, keys] : m.BindKeysInfo) {
            json b = json::object();
            b["BindDeviceName"] = NameToJsonUnits(device);
            if (keys.empty()) {
                // null marks a device without keys. The reader turns it back into an empty key
                // list, so the device itself is not lost.
                b["BindKeysData"] = nullptr;
            } else {
                json data = json::array();
                // Every inner pair begins with a string, so the library builds an object from the
                // braces and not an array of arrays.
                for (const MacroBindKeyInfo& k : keys)
                    data.push_back(json{{"Config", TextToJson(k.Config)}, {"KeyName", TextToJson(k.KeyName)}});
                b["BindKeysData"] = std::move(data);
            }
            list.push_back(std::move(b));
        }
        o["BindKeysInfo"] = std::move(list);
    }
    o["macData"] = packedSteps ? MacroStepDataToPackedJson(m.steps) : MacroStepDataToJson(m.steps);
    return o;
}

MacroRecord MacroRecordFromJson(const json& o)
{
    if (!o.is_object())
        ThrowType("a macro must be an object", o);
    MacroRecord m;
    m.MacroGuid = TextFromJson(o.at("MacroGuid"));
    if (auto it = o.find("MacroName"); it != o.end())
        m.MacroName = NameFromJsonUnits(*it);
    // The 32 bits are taken unsigned and then cast back to signed, so a stored -1 passes through
    // 4294967295 and comes out as -1.
    if (auto it = o.find("BindKeys"); it != o.end())
        m.BindKeys = static_cast<int32_t>(JsonNumberBits(*it, 32));
    // null counts as no bindings, the same as a missing key; any other type that is not an array
    // throws.
    if (auto it = o.find("BindKeysInfo"); it != o.end() && !it->is_null()) {
        if (!it->is_array())
            ThrowType("\"BindKeysInfo\" must be an array", *it);
        for (const json& b : *it) {
            if (!b.is_object())
                ThrowType("a binding must be an object", b);
            CDuiString device;
            if (auto d = b.find("BindDeviceName"); d != b.end())
                device = NameFromJsonUnits(*d);
            std::vector<MacroBindKeyInfo> keys;
            if (auto data = b.find("BindKeysData"); data != b.end() && !data->is_null()) {
                if (!data->is_array())
                    ThrowType("\"BindKeysData\" must be an array", *data);
                for (const json& k : *data) {
                    if (!k.is_object())
                        ThrowType("a bound key must be an object", k);
                    MacroBindKeyInfo info;
                    info.KeyName = TextFromJson(k.at("KeyName"));
                    info.Config = TextFromJson(k.at("Config"));
                    keys.push_back(std::move(info));
                }
            }
            m.BindKeysInfo.emplace(std::move(device), std::move(keys)); // the first list wins
        }
    }
    MacroStepDataFromJson(o.at("macData"), m.steps);
    return m;
}
