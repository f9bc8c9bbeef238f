// The mouse pages' controller on the skin's main layout: the example model shown on the DPI page
// of both skins (rendered to PNG), the enable rules of DPI levels and lighting colours, and the
// capability file's entries the pages keep.
#include <gtest/gtest.h>

#include "mouse/MousePagesWindowFixture.h"

#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "device/CustomMessages.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace plenktest;

TEST_F(MousePagesWindowTest, DpiPageShowsTheModelInBothSkins)
{
    for (const wchar_t* skin : {L"res_black", L"res_white"}) {
        SCOPED_TRACE(plenk::ToUtf8(skin));
        Open(skin);
        CMouseConfigPage& pg = page();
        const DpiProfileInfo& dpi = pg.record.dpiProfiles[pg.currentProfile];
        for (int k = 0; k < 8; ++k) {
            const CDuiString text = Find<COptionUI>(L"chk_MouseAdv_SelDPI" + std::to_wstring(k))->GetText();
            EXPECT_EQ(text, pg.GetDpiText(dpi.levels[k].gear)) << "level " << k;
            EXPECT_NE(text, L"Null") << "level " << k;
            EXPECT_EQ(Find<CCheckBoxUI>(L"chk_MouseAdv_PDIEn" + std::to_wstring(k))->GetCheck(), dpi.levels[k].enabled != 0);
            // The levels the model does not offer are off.
            if (k >= pg.record.feature.uiDpiGearCount) {
                EXPECT_EQ(dpi.levels[k].enabled, 0) << "level " << k;
            }
        }
        EXPECT_TRUE(Find<COptionUI>(L"chk_MouseAdv_SelDPI" + std::to_wstring(dpi.cruseldpi))->IsSelected());
        EXPECT_EQ(Find<CSliderUI>(L"btn_MouseAdv_DpiSlider")->GetMaxValue(), pg.record.feature.dpiGearCount);
        EXPECT_EQ(Find<CControlUI>(L"lab_MouseAdv_DpiSliderValue")->GetText(), pg.GetDpiText(dpi.levels[dpi.cruseldpi].gear));
        EXPECT_TRUE(Find<CControlUI>(L"MouseAdv_Edit" + std::to_wstring(dpi.cruseldpi))->IsVisible());
        EXPECT_EQ(Find<CControlUI>(L"lab_MouseAdv_FireValue")->GetText(), std::to_wstring(dpi.firevalue));

        SaveAndClose("mousepages_dpi_" + plenk::ToUtf8(skin) + ".png");
    }
}

TEST_F(MousePagesWindowTest, EnableRulesKeepOneLevelAndOneColourOn)
{
    Open(L"res_black");
    CMouseConfigPage& pg = page();
    DpiProfileInfo& dpi = pg.record.dpiProfiles[pg.currentProfile];

    struct Case {
        const char* name;
        std::vector<int> enabled; // levels on before the click
        int current;
        int clicked;
        std::vector<int> after;   // levels on after it
        int currentAfter;
        bool posts;
    };
    const Case cases[] = {
        {"the last enabled level stays on", {3}, 3, 3, {3}, 3, false},
        {"the current level moves to the next one on, wrapping", {0, 2, 5}, 5, 5, {0, 2}, 0, true},
        {"the current level moves upwards", {1, 3, 5}, 1, 1, {3, 5}, 3, true},
        {"another level goes off, the current stays", {0, 1}, 0, 1, {0}, 0, true},
        {"a level goes on", {0}, 0, 5, {0, 5}, 0, true}, // the model offers levels 1 to 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 8; ++k)
            dpi.levels[k].enabled = std::find(c.enabled.begin(), c.enabled.end(), k) != c.enabled.end();
        dpi.cruseldpi = c.current;
        pg.RefreshDpiPage();
        TakeApplies();
        const CDuiString name = L"chk_MouseAdv_PDIEn" + std::to_wstring(c.clicked);
        auto* box = Find<CCheckBoxUI>(name);
        // The click reaches the page before the box toggles.
        pg.OnDpiLevelEnable(name);
        box->SetCheck(!box->GetCheck(), false);
        for (int k = 0; k < 8; ++k) {
            const bool on = std::find(c.after.begin(), c.after.end(), k) != c.after.end();
            EXPECT_EQ(dpi.levels[k].enabled != 0, on) << "level " << k;
        }
        EXPECT_EQ(box->GetCheck(), dpi.levels[c.clicked].enabled != 0);
        EXPECT_EQ(dpi.cruseldpi, c.currentAfter);
        EXPECT_EQ(Find<CControlUI>(L"btn_MouseAdv_Color" + std::to_wstring(c.clicked))->IsEnabled(),
                  dpi.levels[c.clicked].enabled != 0);
        const auto posted = TakeApplies();
        EXPECT_EQ(!posted.empty(), c.posts);
        // A change goes to the mouse in a run of its own; nothing stays busy after it.
        for (const auto& [kind, profile] : posted)
            pg.RequestApply(kind, profile);
        EXPECT_TRUE(WaitQuiet());
    }

    // Out-of-range names are ignored.
    const auto before = dpi.levels;
    pg.OnDpiLevelEnable(L"chk_MouseAdv_PDIEn9");
    pg.OnDpiLevelEnable(L"chk_MouseAdv_PDIEn");
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(dpi.levels[k].enabled, before[k].enabled);
}

TEST_F(MousePagesWindowTest, LoadingKeepsTheCapabilityFileEntries)
{
    Open(L"res_black");
    CMouseConfigPage& pg = page();
    const std::wstring ini = plenk::FromUtf8((scratch / "model/Config/DeviceFeature.ini").string());
    // Four stamps written once by the first load, kept by the second.
    uint16_t stamps[4];
    for (int i = 0; i < 4; ++i) {
        stamps[i] = pg.record.profileStamps[i];
        EXPECT_NE(stamps[i], 0);
        EXPECT_EQ(GetPrivateProfileIntW(L"RANDOM", (L"Profile" + std::to_wstring(i)).c_str(), 0, ini.c_str()), stamps[i]);
    }
    pg.LoadProfiles();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pg.record.profileStamps[i], stamps[i]);

    // The DPI gear indexes per sensor type: written, and read back (eight at most).
    pg.WriteChipReset();
    const std::wstring section = L"ChipReset" + std::to_wstring(pg.record.sensorType);
    WritePrivateProfileStringW(section.c_str(), L"profile1", L"3,4,5,6,7,8,9,10,11,12", ini.c_str());
    pg.ReadChipReset(L"profile");
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(pg.record.dpiProfiles[1].levels[j].gear, 3 + j);

    // No model: nothing is read or written anywhere.
    pg.modelFolder = L"";
    pg.WriteChipReset();
    pg.ReadChipReset(L"profile");
    EXPECT_FALSE(fs::exists("/Config"));

    // Gears out of the table's range are corrected by the page.
    pg.modelFolder = plenk::FromUtf8((scratch / "model").string());
    pg.record.dpiProfiles[0].levels[0].gear = 0;
    pg.record.dpiProfiles[2].levels[3].gear = pg.record.feature.dpiGearCount + 4;
    pg.RefreshDpiPage();
    EXPECT_EQ(pg.record.dpiProfiles[0].levels[0].gear, 1);
    EXPECT_EQ(pg.record.dpiProfiles[2].levels[3].gear, pg.record.feature.dpiGearCount);
    EXPECT_EQ(pg.GetDpiText(0), pg.GetDpiText(1));
    EXPECT_EQ(pg.GetDpiText(-1), L"Null");
    EXPECT_EQ(pg.GetDpiText(pg.record.feature.dpiGearCount + 1), L"Null");
}

TEST_F(MousePagesWindowTest, ModelPositionsPlaceTheKeysAroundTheMouse)
{
    const char* files[] = {"mousekey.json", "mousekey2.json", "mouseadv.json", "mouselight.json", "mousemain.json"};
    for (const wchar_t* skin : {L"res_black", L"res_white"}) {
        SCOPED_TRACE(plenk::ToUtf8(skin));
        const fs::path model = fs::path("res") / skin / "MouseVand/MouseA";
        Open(skin);
        CMouseConfigPage& pg = page();
        int warnings = 0;
        pg.messageBox = [&](const CDuiString&, const CDuiString&) { ++warnings; };
        pg.resourceRoot = resourceRoot;
        const std::vector<CDuiString> names = pg.LoadPositions(plenk::FromUtf8(model.string()));
        PM().UpdateLayout();
        ASSERT_TRUE(PumpPosted());
        EXPECT_EQ(warnings, 0);

        // Every listed control exists in the skin; a listed rectangle is where it now sits
        // within its parent (the DPI row keeps the skin's arrangement).
        std::vector<CDuiString> listed;
        for (const char* file : files) {
            SCOPED_TRACE(file);
            std::ifstream in(model / "Position" / file, std::ios::binary);
            const nlohmann::json doc = nlohmann::json::parse(in);
            ASSERT_NE(PM().FindControl(plenk::FromUtf8(doc["Containerinfo"]["containname"].get<std::string>()).c_str()),
                      nullptr);
            for (const nlohmann::json& it : doc["Controlinfo"]) {
                const CDuiString name = plenk::FromUtf8(it["ctrlname"].get<std::string>());
                listed.push_back(name);
                CControlUI* c = Find<CControlUI>(name);
                if (!c || !it.contains("pos") || std::string(file) == "mouseadv.json")
                    continue;
                const RECT& rc = c->GetPos();
                const RECT& pr = c->GetParent()->GetPos();
                const auto p = it["pos"].get<std::vector<int>>();
                EXPECT_EQ(std::vector<int>({int(rc.left - pr.left), int(rc.top - pr.top), int(rc.right - rc.left),
                                            int(rc.bottom - rc.top)}),
                          p) << plenk::ToUtf8(name.str());
            }
        }
        // Then the assignment panel's controls, which are also the page's panel names.
        std::vector<CDuiString> panel;
        {
            std::ifstream in(fs::path("res") / plenk::ToUtf8(skin) / "MouseVand" / "MouseKeySel.json", std::ios::binary);
            const nlohmann::json doc = nlohmann::json::parse(in);
            for (const nlohmann::json& it : doc["Controlinfo"])
                panel.push_back(plenk::FromUtf8(it["ctrlname"].get<std::string>()));
        }
        EXPECT_FALSE(panel.empty());
        listed.insert(listed.end(), panel.begin(), panel.end());
        EXPECT_EQ(names, listed);
        EXPECT_EQ(pg.keySelNames, panel);

        // The thirteen labels and their marks sit beside the mouse picture, clear of it and of
        // each other, each mark between its label and the mouse.
        const RECT mouse = Find<CControlUI>(L"mouse_click_back")->GetPos();
        std::vector<RECT> boxes;
        for (int n = 0; n < 13; ++n) {
            SCOPED_TRACE(n);
            const RECT label = Find<CControlUI>(L"btn_MouseKey_Click" + std::to_wstring(n))->GetPos();
            const RECT mark = Find<CControlUI>(L"btn_MouseKey_Mark" + std::to_wstring(n))->GetPos();
            if (n % 2 == 0) {
                EXPECT_LE(label.right, mark.left);
                EXPECT_LE(mark.right, mouse.left);
            } else {
                EXPECT_LE(mark.right, label.left);
                EXPECT_GE(mark.left, mouse.right);
            }
            EXPECT_GT(label.bottom, label.top);
            boxes.push_back(label);
            boxes.push_back(mark);
        }
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const RECT &a = boxes[i], &b = boxes[j];
                EXPECT_TRUE(a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top)
                    << "boxes " << i << " and " << j << " overlap";
            }

        SaveAndClose("mousepages_keys_" + plenk::ToUtf8(skin) + ".png");
    }
}

TEST(RandomStampTest, StaysInItsRange)
{
    for (int i = 0; i < 2000; ++i) {
        const uint16_t s = RandomStamp();
        EXPECT_GE(s, 1);
    }
}

} // namespace
