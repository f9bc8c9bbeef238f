// *.Mouse.Config export and import through the file dialogs (answered by a stand-in).
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/RecordFiles.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dui/UIFileDialog.h"
#include "mouse/MousePageHelper.h"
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
    int Export(const std::wstring& name, const testfiles::fs::path& to)
    {
        answer = Wide(to);
        return helper.ExportMouseConfig(nullptr, CDuiString(name), Wide(config));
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
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Error|ExportErr|OK"});

    // A target that cannot be replaced fails the import instead of reporting success.
    Put(config, before);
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
