/*
 * Checks how JSON text becomes device records, and which results survive when the document has the
 * wrong shape. Most tests go through Parse, which fills the output lists with old data, runs
 * ParseDeviceCatalog on them and returns lists, success flag and error text together. A fault ends
 * the reading but keeps the records completed before it. The remaining tests cover record lookup
 * in a fresh FindDev, the folder names a record may carry and the archive entry names that may be
 * extracted.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/DeviceCatalog.h"
#include "platform/win/Utf.h"

namespace {

// Everything one parse yields, so that a test can compare the flag, the error and both lists side
// by side.
struct Parsed {
    bool ok = false;
    std::string error;
    std::vector<DeviceCatalogRecord> catalog;
    std::vector<CDuiString> typeNames;
};

Parsed Parse(const std::string& text)
{
    Parsed p;
    // What a previous parse left: every parse starts afresh.
    p.catalog.resize(3);
    p.typeNames = {CDuiString(L"Old")};
    // nlohmann::json::parse throws on text that is not JSON. The malformed documents in these
    // tests are therefore valid JSON with the wrong structure or value types.
    nlohmann::json root = nlohmann::json::parse(text);
    p.ok = plenk::ParseDeviceCatalog(root, p.catalog, p.typeNames, &p.error);
    return p;
}

// Converts to std::wstring so that whole lists can be compared with a literal list in one
// expectation.
std::vector<std::wstring> Texts(const std::vector<CDuiString>& v)
{
    std::vector<std::wstring> out;
    for (const auto& s : v)
        out.push_back(s.str());
    return out;
}

// The first record sets every key, with two names in one comma-separated string. The second leaves
// out the images, the sizes and Padding, as a record may.
const char* const kShipped = R"({"NDevice":[
  {"DevType":1,"Pid":"7A01","Vid":"3412","isUSB":1,"DevName":"Plenk M1 Mouse,Plenk M1 BLE",
   "UITextName":"Plenk M1","NormalImage":"n.png","HotImage":"h.png","PushedImage":"p.png",
   "DevFolder":"MouseA","DevTypeString":"Mouse","Width":90,"Height":80,"Padding":[1,2,3,4],
   "DevCmpStr":1,"DevNO":0},
  {"DevType":1,"Pid":"7A02","Vid":"3412","isUSB":0,"DevName":"Plenk M1 Receiver",
   "UITextName":"Plenk M1","DevFolder":"MouseA","DevTypeString":"Mouse","DevNO":1}
]})";

TEST(DeviceCatalogParse, ReadsTheRecordsInFileOrder)
{
    Parsed p = Parse(kShipped);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.catalog.size(), 2u);
    const DeviceCatalogRecord& cable = p.catalog[0];
    EXPECT_EQ(cable.DevType, 1);
    EXPECT_EQ(cable.Pid, 0x7A01u);
    EXPECT_EQ(cable.Vid, (std::vector<uint32_t> {0x3412}));
    EXPECT_EQ(cable.isUSB, 1);
    EXPECT_EQ(Texts(cable.DevName), (std::vector<std::wstring> {L"Plenk M1 Mouse", L"Plenk M1 BLE"}));
    EXPECT_EQ(cable.UITextName, L"Plenk M1");
    EXPECT_EQ(cable.NormalImage, L"n.png");
    EXPECT_EQ(cable.HotImage, L"h.png");
    EXPECT_EQ(cable.PushedImage, L"p.png");
    EXPECT_EQ(cable.DevFolder, L"MouseA");
    EXPECT_EQ(cable.Width, 90);
    EXPECT_EQ(cable.Height, 80);
    // Padding is a plain array, so its four values are copied into a vector to be compared by
    // content.
    EXPECT_EQ(std::vector<int32_t>(cable.Padding, cable.Padding + 4), (std::vector<int32_t> {1, 2, 3, 4}));
    EXPECT_EQ(cable.DevNO, 0);
    // The open state starts absent.
    EXPECT_EQ(cable.Present, 0);
    EXPECT_EQ(cable.DeviceInfoValue, 255);
    EXPECT_EQ(cable.InputHandle.Get(), nullptr);
    EXPECT_TRUE(cable.DevicePath.IsEmpty());

    const DeviceCatalogRecord& receiver = p.catalog[1];
    EXPECT_EQ(receiver.Pid, 0x7A02u);
    EXPECT_EQ(receiver.isUSB, 0);
    EXPECT_EQ(Texts(receiver.DevName), (std::vector<std::wstring> {L"Plenk M1 Receiver"}));
    EXPECT_EQ(receiver.DevNO, 1);
    // "Mouse" twice is collected once.
    EXPECT_EQ(Texts(p.typeNames), (std::vector<std::wstring> {L"Mouse"}));
}

TEST(DeviceCatalogParse, ConvertsEachKindOfValue)
{
    // element is the JSON text of a single record, and check receives the record parsed from it.
    struct Case {
        const char* element;
        std::function<void(const DeviceCatalogRecord&)> check;
    };
    // Ids are read as hexadecimal, with or without 0x, up to the first character that does not
    // fit: "0X7a02 trailing" gives 0x7A02 and "zz" gives 0. Nine digits exceed 32 bits and are
    // held at 0xFFFFFFFF. Comma lists keep their empty parts, so "12,,zz" gives three ids; an
    // empty Vid gives one zero, while an absent Vid gives an empty list. Names keep their spaces.
    // A fifth Padding value is ignored, and of two equal keys the last counts.
    const Case cases[] = {
        {R"({"Vid":"3412,0x7A0B"})", [](const auto& r) { EXPECT_EQ(r.Vid, (std::vector<uint32_t> {0x3412, 0x7A0B})); }},
        {R"({"Vid":""})", [](const auto& r) { EXPECT_EQ(r.Vid, (std::vector<uint32_t> {0})); }},
        {R"({"Vid":"12,,zz"})", [](const auto& r) { EXPECT_EQ(r.Vid, (std::vector<uint32_t> {0x12, 0, 0})); }},
        {R"({"Pid":"zz"})", [](const auto& r) { EXPECT_EQ(r.Pid, 0u); }},
        {R"({"Pid":"0X7a02 trailing"})", [](const auto& r) { EXPECT_EQ(r.Pid, 0x7A02u); }},
        {R"({"Pid":"123456789"})", [](const auto& r) { EXPECT_EQ(r.Pid, 0xFFFFFFFFu); }},
        {R"({"DevName":"a,,b"})",
         [](const auto& r) { EXPECT_EQ(Texts(r.DevName), (std::vector<std::wstring> {L"a", L"", L"b"})); }},
        {R"({"DevName":" a ,b,"})",
         [](const auto& r) { EXPECT_EQ(Texts(r.DevName), (std::vector<std::wstring> {L" a ", L"b", L""})); }},
        {R"({"Width":12.9,"Height":-3.7,"isUSB":true,"DevType":false})",
         [](const auto& r) {
             // Fractions are cut towards zero, so -3.7 becomes -3 and not -4. Booleans count as 1
             // and 0.
             EXPECT_EQ(r.Width, 12);
             EXPECT_EQ(r.Height, -3);
             EXPECT_EQ(r.isUSB, 1);
             EXPECT_EQ(r.DevType, 0);
         }},
        {R"({"Padding":[5,6,7,8,9]})",
         [](const auto& r) { EXPECT_EQ(std::vector<int32_t>(r.Padding, r.Padding + 4), (std::vector<int32_t> {5, 6, 7, 8})); }},
        {R"({"UITextName":"Maus \u00e9\u4e2d","Unknown":[1,{}]})",
         [](const auto& r) { EXPECT_EQ(r.UITextName, L"Maus \u00e9\u4e2d"); }},
        {R"({"DevCmpStr":0,"DevCmpStr":2})", [](const auto& r) { EXPECT_EQ(r.DevCmpStr, 2); }},
        {R"({})",
         [](const auto& r) {
             // An empty object is a valid record with these defaults; a width of 100 or a
             // DevCmpStr of 1 does not mean that the file said so.
             EXPECT_EQ(r.Width, 100);
             EXPECT_EQ(r.Height, 100);
             EXPECT_EQ(r.DevCmpStr, 1);
             EXPECT_EQ(r.DeviceInfoValue, 255);
             EXPECT_EQ(r.DevType, 0);
             EXPECT_EQ(r.Pid, 0u);
             EXPECT_TRUE(r.Vid.empty());
             EXPECT_TRUE(r.DevName.empty());
             EXPECT_TRUE(r.DevTypeString.IsEmpty());
         }},
        {R"(null)", [](const auto& r) { EXPECT_EQ(r.Width, 100); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        Parsed p = Parse(std::string("{\"NDevice\":[") + c.element + "]}");
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.catalog.size(), 1u);
        c.check(p.catalog[0]);
    }
}

TEST(DeviceCatalogParse, MalformedDocumentsKeepWhatCameBefore)
{
    struct Case {
        const char* text;
        bool ok;
        size_t records;     // records kept
        size_t typeNames;   // type names kept
    };
    // The faulty record itself is dropped. An empty object still counts as a record and adds its
    // empty type name, which is why {} followed by [1] keeps one of each. A null Width is an
    // error, whereas a null or missing NDevice is a valid empty catalogue. 4294967296 is 2^32 and
    // fits no 32-bit field, so it is refused rather than wrapped.
    const Case cases[] = {
        {R"({"NDevice":[{"DevTypeString":"Mouse"},{"Padding":[1,2,3]}]})", false, 1, 1},
        {R"({"NDevice":[{"DevTypeString":"Mouse"},{"Padding":4}]})", false, 1, 1},
        {R"({"NDevice":[{"DevType":"1"}]})", false, 0, 0},
        {R"({"NDevice":[{"Pid":31233}]})", false, 0, 0},
        {R"({"NDevice":[{"DevName":["a","b"]}]})", false, 0, 0},
        {R"({"NDevice":[{"Width":null}]})", false, 0, 0},
        {R"({"NDevice":[{"Width":4294967296}]})", false, 0, 0},
        {R"({"NDevice":[{"Height":-1e300}]})", false, 0, 0},
        {R"({"NDevice":[{},[1]]})", false, 1, 1},
        {R"({"NDevice":[{},"x"]})", false, 1, 1},
        {R"({"NDevice":5})", false, 0, 0},
        {R"({"NDevice":"a"})", false, 0, 0},
        {R"([1,2])", false, 0, 0},
        {R"({"NDevice":null})", true, 0, 0},
        {R"({"Other":1})", true, 0, 0},
        {R"({"NDevice":[]})", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = Parse(c.text);
        EXPECT_EQ(p.ok, c.ok);
        // The error text must be filled exactly when the parse fails. The counts below also show
        // that the old entries Parse puts in are cleared even on failure.
        EXPECT_EQ(p.error.empty(), c.ok);
        EXPECT_EQ(p.catalog.size(), c.records);
        EXPECT_EQ(p.typeNames.size(), c.typeNames);
    }
}

TEST(DeviceCatalogParse, AnObjectOfDevicesGivesThemInNameOrder)
{
    // nlohmann::json keeps object keys sorted by character value, and upper case comes before
    // lower case: "B", "a", "b". The DevNO values follow that order, not the order in the text.
    Parsed p = Parse(R"({"NDevice":{"b":{"DevNO":2},"a":{"DevNO":1},"B":{"DevNO":0}}})");
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.catalog.size(), 3u);
    EXPECT_EQ(p.catalog[0].DevNO, 0);
    EXPECT_EQ(p.catalog[1].DevNO, 1);
    EXPECT_EQ(p.catalog[2].DevNO, 2);
}

TEST(DeviceCatalogParse, AbsentRecordsAreReportedAsAbsent)
{
    FindDev finder;
    // A new finder has four type names but no records until a catalogue is loaded.
    EXPECT_EQ(Texts(finder.m_TypeNames), (std::vector<std::wstring> {L"Mouse", L"Keyboard", L"Pad", L"Headphone"}));
    EXPECT_EQ(finder.CatalogRecord(0), nullptr);
    finder.m_Catalog.resize(1);
    EXPECT_EQ(finder.CatalogRecord(0), &finder.m_Catalog[0]);
    EXPECT_EQ(finder.CatalogRecord(1), nullptr);
    // Lookup through a const finder must also give null past the end.
    const FindDev& constFinder = finder;
    EXPECT_EQ(constFinder.CatalogRecord(1), nullptr);
}

} // namespace

namespace {

TEST(DeviceCatalogParse, ADevFolderOutsideResIsRefused)
{
    struct Case {
        const char* folder; // as it stands in the JSON text
        bool safe;
    };
    // The text passes through C++ and then JSON escaping, so four backslashes here become one in
    // the folder name. Two dots count only as a whole path part: "a..b" is accepted,
    // "MouseA/../../x" is not. Absolute paths and drive letters are refused as well.
    const Case cases[] = {
        {"MouseA", true},
        {"Models/MouseA", true},
        {"Models\\\\MouseA", true},
        {"a..b", true},
        {"..", false},
        {"../../etc", false},
        {"MouseA/../../x", false},
        {"MouseA\\\\..\\\\..\\\\x", false},
        {"/etc", false},
        {"\\\\server\\\\share", false},
        {"C:\\\\Windows", false},
    };
    for (const Case& c : cases) {
        // The second record has a plain folder name and shows that refusing the first does not
        // affect its neighbour.
        Parsed p = Parse(std::string(R"({"NDevice":[{"DevFolder":")") + c.folder + R"(","Pid":"1"},{"DevFolder":"B"}]})");
        ASSERT_TRUE(p.ok) << c.folder << ": " << p.error;
        ASSERT_EQ(p.catalog.size(), 2u) << "the record keeps its place: " << c.folder;
        EXPECT_EQ(p.catalog[0].Refused, !c.safe) << c.folder;
        EXPECT_EQ(p.catalog[0].DevFolder.IsEmpty(), !c.safe) << c.folder;
        EXPECT_FALSE(p.catalog[1].Refused);
        FindDev finder;
        // With an empty second argument no device is opened for any row, the accepted folders
        // included.
        EXPECT_EQ(finder.OpenCatalogDevice(p.catalog[0], {}), false);
    }
}

TEST(DeviceCatalogParse, OnlyTheCataloguesOwnFilesComeOutOfTheArchive)
{
    struct Case {
        const wchar_t* name;
        bool extracted;
    };
    // The catalogue's name must match exactly, so "ndevice.json" is rejected, but an image
    // extension may be in upper case. Names with a folder part or with nothing before the
    // extension are rejected, and only the last extension counts, which rules out "a.png.sh".
    const Case cases[] = {
        {L"Ndevice.json", true}, {L"M1Mouse_normal.png", true}, {L"icon.JPG", true}, {L"a.bmp", true},
        {L"Catalog.ini", false}, {L"Set.ini", false},          {L"plenk", false},   {L"sub/a.png", false},
        {L".png", false},        {L"ndevice.json", false},     {L"a.png.sh", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plenk::IsCatalogArchiveEntry(c.name), c.extracted) << plenk::ToUtf8(c.name);
}

} // namespace
