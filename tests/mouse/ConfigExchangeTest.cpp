// *.Mouse.Config export and import through the file dialogs (answered by a stand-in).
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"
#include "common/RecordFiles.h"
#include "common/WriterGate.h"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "dui/UIFileDialog.h"
#include "device/records/MouseConfigRecord.h"
#include "mouse/MousePageHelper.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Utf.h"

using nlohmann::json;
using testfiles::Bytes;
using testfiles::Put;

namespace {

class ConfigExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = scratch / "MouseA";
        config = model / "Config" / "MouseConfig.json";
        Put(model / "Config" / "DeviceFeature.ini", Bytes(testfiles::Example("MouseVand/MouseA/Config/DeviceFeature.ini")));
        Put(config, Bytes(testfiles::Example("MouseVand/MouseA/Config/MouseConfig.json")));
        helper.errorTitle = L"Error";
        helper.importFailText = L"ImportErr";
        helper.exportFailText = L"ExportErr";
        helper.confirmText = L"OK";
        helper.showErrorBox = [this](HWND, const CDuiString& title, const CDuiString& text, const CDuiString& button) {
            boxes.push_back(title.str() + L"|" + text.str() + L"|" + button.str());
        };
        SetFileDialogHandler([this](const FileDialogRequest& r) {
            requests.push_back(r);
            return answer;
        });
    }
    void TearDown() override { SetFileDialogHandler(nullptr); }

    CDuiString Wide(const testfiles::fs::path& p) { return CDuiString(plenk::FromUtf8(p.string())); }
    // An export, until its write has ended.
    int Export(const std::wstring& name, const testfiles::fs::path& to)
    {
        answer = Wide(to);
        const int result = helper.ExportMouseConfig(nullptr, CDuiString(name), Wide(config));
        plenk::WaitForFileWrites(to.string());
        return result;
    }
    // The error boxes shown by now (a failed export tells the UI thread once its write ended).
    std::vector<std::wstring> Boxes()
    {
        plenktest::PumpUntil([&] { return !boxes.empty(); }, std::chrono::seconds(30));
        return boxes;
    }
    int Import(const std::wstring& name, const testfiles::fs::path& from)
    {
        answer = Wide(from);
        return helper.ImportMouseConfig(nullptr, CDuiString(name), Wide(config));
    }

    testfiles::ScratchDir scratch;
    testfiles::fs::path model, config;
    CMousePageHelper helper;
    CDuiString answer;
    std::vector<FileDialogRequest> requests;
    std::vector<std::wstring> boxes;
};

} // namespace

TEST_F(ConfigExchange, ExportNamesTheDeviceAndImportTakesItBackForTheSameDevice)
{
    const auto file = scratch / "mine.Mouse.Config";
    helper.configFileText = L"Config File";
    EXPECT_EQ(Export(L"Mouse A", file), 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_TRUE(requests[0].overwritePrompt);
    // A typed name without an extension gets the exchange files' whole one.
    EXPECT_EQ(requests[0].defaultExtension, L"Mouse.Config");
    ASSERT_EQ(requests[0].filters.size(), 1u);
    // The language's name of the file type; the dialog shows the pattern beside it.
    EXPECT_EQ(requests[0].filters[0].first, L"Config File");
    EXPECT_EQ(requests[0].filters[0].second, L"*.Mouse.Config");
    // The proposed name is one that the import's filter shows.
    EXPECT_EQ(requests[0].initialName, L"Mouse A.Mouse.Config");
    // A name with characters no file name holds still proposes a plain file name.
    EXPECT_EQ(Export(L"Pro/X:1", scratch / "other.Mouse.Config"), 1);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].initialName, L"Pro_X_1.Mouse.Config");

    const std::string bytes = Bytes(file);
    const json doc = json::parse(bytes);
    EXPECT_EQ(doc.at("MouseName"), json::parse("[77,111,117,115,101,32,65]"));
    EXPECT_LT(bytes.find("\"MouseName\""), bytes.find("\"mouseconfig\""));
    EXPECT_EQ(doc.at("mouseconfig"), json::parse(Bytes(config)).at("mouseconfig"));

    // Case does not matter; the file goes over the configuration byte for byte.
    Put(config, "{}");
    EXPECT_EQ(Import(L"MOUSE a", file), 1);
    EXPECT_TRUE(requests.back().fileMustExist);
    EXPECT_EQ(Bytes(config), bytes);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConfigExchange, RefusedImportsLeaveTheConfigurationAsItWas)
{
    const auto good = scratch / "good.Mouse.Config";
    ASSERT_EQ(Export(L"Mouse A", good), 1);
    json withZero = json::parse(Bytes(good));
    withZero["MouseName"] = json::parse("[77,0,65]");   // reads as "M"
    json brokenContent = json::parse(Bytes(good));
    brokenContent["mouseconfig"]["mouseadv"] = "not profiles";
    json textName = json::parse(Bytes(good));
    textName["MouseName"] = json::parse("[77,\"o\"]");

    struct Case {
        const char* what;
        std::wstring device;
        std::string content;
    } cases[] = {
        {"another device", L"Mouse B", Bytes(good)},
        {"a name cut at its zero unit", L"Mouse A", withZero.dump()},
        {"a file without MouseName", L"Mouse A", Bytes(config)},
        {"not JSON", L"Mouse A", "this is not json"},
        {"a name element that is text", L"Mouse A", textName.dump()},
        {"a configuration that does not load whole", L"Mouse A", brokenContent.dump()},
    };
    const std::string before = Bytes(config);
    for (const Case& c : cases) {
        const auto file = scratch / "in.Mouse.Config";
        Put(file, c.content);
        boxes.clear();
        EXPECT_EQ(Import(c.device, file), 0) << c.what;
        EXPECT_EQ(boxes, std::vector<std::wstring>{L"Error|ImportErr|OK"}) << c.what;
        EXPECT_EQ(Bytes(config), before) << c.what;
    }
    // The zero-cut name matches the device "M".
    Put(scratch / "m.Mouse.Config", withZero.dump());
    EXPECT_EQ(Import(L"m", scratch / "m.Mouse.Config"), 1);
}

// An exchange file comes from outside: one whose values lie outside what the pages offer, or
// whose buttons carry functions the key tables do not know, is refused with the import's error
// box, the value named in the log; the configuration stays as it was.
TEST_F(ConfigExchange, ValuesOutOfRangeAreRefusedByName)
{
    const auto good = scratch / "good.Mouse.Config";
    ASSERT_EQ(Export(L"Mouse A", good), 1);
    const json exported = json::parse(Bytes(good));
    struct Case {
        const char* where; // JSON pointer below "mouseconfig"
        json value;
    };
    const Case refused[] = {
        {"/mouseadv/0/rateusbvalue", -7},
        {"/mouseadv/1/rateusbvalue", 4},
        {"/mouseadv/0/firevalue", 2147483647},
        {"/mouseadv/0/firevalue", json(4294967298u)}, // 2 once cut to 32 bits
        {"/mouseadv/2/firevalue", 1},
        {"/mouseadv/1/firevalue", 256},
        {"/mouseadv/0/cruseldpi", 8},
        {"/mouseadv/0/cruseldpi", -1},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi0/1", 100000},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi7/1", 121}, // one past the sensor's gears
        {"/mouseadv/0/ctrl_MouseAdv_Dpi3/0", 2},
        {"/mouseadv/1/ctrl_MouseAdv_Dpi3/2", json(4294967296u)},
        {"/mousekey/btn_MouseKey_Click0/0", 2147483647},
        {"/mousekey/btn_MouseKey_Click1/0", 9999},
        {"/mousekey/btn_MouseKey_Click2/1", 7}, // no fixed function
        {"/mousekey/btn_MouseKey_Click3/2", -1},
        {"/mousekey/btn_MouseKey_Click4/3", 511}, // a usage no key has
        {"/mousekey/btn_MouseKey_Click5/0", "x"},
        {"/mousekey/btn_MouseKey_Click19/0", 300000},
        {"/mouseled/0/2/brightnessvalue", 0},
        {"/mouseled/0/2/brightnessvalue", 6},
        {"/mouseled/1/3/frequencyvalue", 9},
        {"/mouseled/2/4/directionsel", 4},
        {"/mouseled/0/0/curselmode", 14},
        {"/mouseled/1/5/curselmode", -2},
        {"/mouseled/0/1/ctrl_MouseLed_Col3/0", -1},
        {"/mouseled/2/13/ctrl_MouseLed_Col6/1", -2147483649LL},
        {"/mousemain/curporfile", 3},
    };
    const std::string before = Bytes(config);
    for (const Case& c : refused) {
        json doc = exported;
        doc["mouseconfig"][json::json_pointer(c.where)] = c.value;
        const auto file = scratch / "in.Mouse.Config";
        Put(file, doc.dump(4));
        boxes.clear();
        plenk::DebugCapture debug;
        EXPECT_EQ(Import(L"Mouse A", file), 0) << c.where << " = " << c.value.dump();
        EXPECT_EQ(boxes, std::vector<std::wstring>{L"Error|ImportErr|OK"}) << c.where;
        EXPECT_TRUE(debug.Contains(std::string(c.where + 1))) << c.where << "\n" << debug.Text();
        EXPECT_EQ(Bytes(config), before) << c.where;
    }

    // The edges of every range, the function codes of each kind, and the colours as the program
    // writes them (and as a signed number keeps them) are taken.
    const Case taken[] = {
        {"/mouseadv/0/rateusbvalue", 0},
        {"/mouseadv/0/firevalue", 2},
        {"/mouseadv/1/firevalue", 255},
        {"/mouseadv/0/cruseldpi", 7},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi0/1", 120},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi1/1", 1},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi2/2", 0},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi2/2", json(4294967295u)},
        {"/mouseadv/0/ctrl_MouseAdv_Dpi2/2", -1},
        {"/mousekey/btn_MouseKey_Click0/0", 0},   // disabled
        {"/mousekey/btn_MouseKey_Click0/1", 118}, // the last fixed function
        {"/mousekey/btn_MouseKey_Click1/0", 102}, // a built-in macro
        {"/mousekey/btn_MouseKey_Click2/0", 120}, // library macros
        {"/mousekey/btn_MouseKey_Click2/1", 259},
        {"/mousekey/btn_MouseKey_Click3/0", 260}, // keys: A, Right GUI
        {"/mousekey/btn_MouseKey_Click3/1", 256 + 0xE7},
        {"/mouseled/0/2/brightnessvalue", 1},
        {"/mouseled/0/2/frequencyvalue", 5},
        {"/mouseled/0/2/directionsel", 3},
        {"/mouseled/0/0/curselmode", 13},
        {"/mousemain/curporfile", 2},
    };
    for (const Case& c : taken) {
        json doc = exported;
        doc["mouseconfig"][json::json_pointer(c.where)] = c.value;
        const auto file = scratch / "in.Mouse.Config";
        Put(file, doc.dump(4));
        boxes.clear();
        plenk::DebugCapture debug;
        EXPECT_EQ(Import(L"Mouse A", file), 1) << c.where << " = " << c.value.dump() << "\n" << debug.Text();
        EXPECT_TRUE(boxes.empty()) << c.where;
    }
}

// Whatever the program saves can be exported and imported again: the shipped configurations, and
// one whose values came in from the mouse beyond what the pages offer.
TEST_F(ConfigExchange, WhatTheProgramWritesImportsAgain)
{
    for (const char* name : {"MouseConfig.json", "ResetMouseConfig.json"}) {
        Put(config, Bytes(testfiles::Example(std::string("MouseVand/MouseA/Config/") + name)));
        const auto file = scratch / (std::string(name) + ".Mouse.Config");
        ASSERT_EQ(Export(L"Mouse A", file), 1) << name;
        EXPECT_EQ(Import(L"Mouse A", file), 1) << name;
        EXPECT_TRUE(boxes.empty()) << name;
    }
    MouseConfigRecord r;
    r.sensorType = 3;
    r.LoadDeviceFeature(Wide(model));
    r.LoadMouseConfig(Wide(model));
    r.ledModes[2].brightnessvalue = 6 - 7; // a lighting block read from the mouse
    r.ledModes[2].frequencyvalue = 7;
    r.dpiProfiles[0].levels[1].gear = 500;
    r.buttonMaps[0][L"btn_MouseKey_Click0"].code = 9999;
    ASSERT_TRUE(r.SaveMouseConfig(Wide(config)));
    const auto file = scratch / "read.Mouse.Config";
    ASSERT_EQ(Export(L"Mouse A", file), 1);
    EXPECT_EQ(Import(L"Mouse A", file), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConfigExchange, CancelOrAFailedWriteChangesNothingSilentlyOrSaysSo)
{
    const std::string before = Bytes(config);
    // Cancel: no file, no box, nothing changed.
    answer = CDuiString();
    EXPECT_EQ(helper.ExportMouseConfig(nullptr, CDuiString(L"Mouse A"), Wide(config)), 1);
    EXPECT_EQ(helper.ImportMouseConfig(nullptr, CDuiString(L"Mouse A"), Wide(config)), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Bytes(config), before);

    // A source that does not parse is not exported (it could never come back).
    Put(config, "{ broken");
    const auto out = scratch / "out.Mouse.Config";
    EXPECT_EQ(Export(L"Mouse A", out), 1);
    EXPECT_FALSE(testfiles::fs::exists(out));
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"Error|ExportErr|OK"});

    // A file that cannot be written: the box, and what was on disk stays whole.
    Put(config, before);
    Put(scratch / "afile", "a file, not a folder");
    struct Failure {
        const char* what;
        testfiles::fs::path to;
        bool failRename;   // the write fails at its rename, as on a full or lost disk
    } failures[] = {
        {"a folder that is a file", scratch / "afile" / "x.Mouse.Config", false},
        {"a write that fails over a file kept", scratch / "kept.Mouse.Config", true},
    };
    Put(scratch / "kept.Mouse.Config", "the export of another day");
    for (const Failure& f : failures) {
        const bool existed = testfiles::fs::exists(f.to);
        const std::string old = existed ? Bytes(f.to) : std::string();
        boxes.clear();
        {
            testfiles::WriterGate gate(false, f.failRename);
            EXPECT_EQ(Export(L"Mouse A", f.to), 1) << f.what;
        }
        EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"Error|ExportErr|OK"}) << f.what;
        EXPECT_EQ(testfiles::fs::exists(f.to), existed) << f.what;
        if (existed) {
            EXPECT_EQ(Bytes(f.to), old) << f.what;
        }
        EXPECT_EQ(testfiles::CountFiles(scratch.path(), ".tmp."), 0) << f.what;
    }
    boxes.clear();

    // A target that cannot be replaced fails the import instead of reporting success.
    const auto good = scratch / "good.Mouse.Config";
    ASSERT_EQ(Export(L"Mouse A", good), 1);
    const auto blocked = scratch / "blocked" / "Config" / "MouseConfig.json";
    testfiles::fs::create_directories(blocked);   // a folder where the file belongs
    Put(blocked.parent_path() / "DeviceFeature.ini", Bytes(model / "Config" / "DeviceFeature.ini"));
    boxes.clear();
    answer = Wide(good);
    EXPECT_EQ(helper.ImportMouseConfig(nullptr, CDuiString(L"Mouse A"), Wide(blocked)), 0);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Error|ImportErr|OK"});
}

TEST(FileDialogFilter, PairsOfTextAndPatterns)
{
    const wchar_t two[] = L"Config Flie(*.Mouse.Config)\0*.Mouse.Config\0Macro(*.dat)\0*.dat;*.Macro.Config\0";
    const auto f = ParseFileDialogFilter(two);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].first, L"Macro(*.dat)");
    EXPECT_EQ(f[1].second, L"*.dat;*.Macro.Config");
    EXPECT_TRUE(ParseFileDialogFilter(nullptr).empty());
    const wchar_t dangling[] = L"Text without pattern\0";
    EXPECT_TRUE(ParseFileDialogFilter(dangling).empty());
}

// The export neither reads nor writes on the calling (UI) thread: it returns while the writer is
// busy, and its file holds the configuration as it stood when the file was chosen (a save queued
// then, not one queued after); a second export of the same file before the first is written wins.
TEST_F(ConfigExchange, TheExportIsWrittenOffTheCallingThreadInOrderWithTheSaves)
{
    const auto file = scratch / "mine.Mouse.Config";
    const std::string saved = R"({"mouseconfig":{"saved":"before the export"}})";
    const std::string later = R"({"mouseconfig":{"saved":"after the export"}})";
    {
        testfiles::WriterGate gate(true, false, "busy");
        plenk::QueueFileWrite((scratch / "busy.json").string(), "{}");   // the disk is busy with it
        ASSERT_TRUE(gate.WaitUntilHeld());
        answer = Wide(file);
        EXPECT_EQ(helper.ExportMouseConfig(nullptr, CDuiString(L"Mouse A"), Wide(config)), 1);
        plenk::QueueFileWrite(config.string(), saved);   // the page saves a change
        EXPECT_EQ(helper.ExportMouseConfig(nullptr, CDuiString(L"Mouse B"), Wide(config)), 1);
        plenk::QueueFileWrite(config.string(), later);
        EXPECT_FALSE(testfiles::fs::exists(file)) << "nothing is written while the writer is busy";
        gate.Release();
        EXPECT_TRUE(plenk::WaitForFileWrites(file.string()));
        EXPECT_TRUE(plenk::FlushFileWrites());
        EXPECT_TRUE(gate.WrittenOn(std::this_thread::get_id()).empty())
            << "written on the calling thread: " << testing::PrintToString(gate.WrittenOn(std::this_thread::get_id()));
        EXPECT_EQ(gate.Written(), (std::vector<std::string>{"busy.json", "mine.Mouse.Config", "MouseConfig.json"}));
    }
    json expected = json::parse(saved);
    expected["MouseName"] = json::parse("[77,111,117,115,101,32,66]");   // "Mouse B"
    EXPECT_EQ(Bytes(file), plenk::SerializeJson(expected));
    EXPECT_EQ(Bytes(config), later);
    EXPECT_TRUE(boxes.empty());
}

// A failed export whose helper (and page) is gone by the time the write ends shows nothing.
TEST_F(ConfigExchange, AFailureAfterTheHelperIsGoneShowsNothing)
{
    Put(scratch / "afile", "a file, not a folder");
    answer = Wide(scratch / "afile" / "x.Mouse.Config");
    {
        testfiles::WriterGate gate(true, false, "busy");
        plenk::QueueFileWrite((scratch / "busy.json").string(), "{}");
        ASSERT_TRUE(gate.WaitUntilHeld());
        auto gone = std::make_unique<CMousePageHelper>();
        gone->showErrorBox = helper.showErrorBox;
        gone->ExportMouseConfig(nullptr, CDuiString(L"Mouse A"), Wide(config));
        gone.reset();
        gate.Release();
        plenk::FlushFileWrites();
    }
    // The write's outcome was handed over before the flush returned: what it posted is handled.
    ASSERT_TRUE(plenktest::PumpPosted());
    EXPECT_TRUE(boxes.empty());
}
