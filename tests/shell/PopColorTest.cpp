// The colour picker: reading typed colours and stored swatches, what OK and Cancel do to
// PopColor.ini and the owner, and how the picker looks in both skins.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "device/CustomMessages.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Utf.h"
#include "shell/PopColorWnd.h"
#include "shell/PopTipWnd.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace plenktest;

// Each row runs on its own, so rows can be added in any order. Rows whose fallback is not 0 tell
// two outcomes apart: empty text with fallback 0x123456 must give 0, which shows that it was
// parsed and did not fall back.
TEST(ColourTexts, HexTextGivesA24BitColour)
{
    struct Case {
        const wchar_t* text;
        // Comes back when the text holds anything but hex digits, cut to 24 bits: 0xFF00AA55
        // returns as 0x00AA55.
        DWORD fallback;
        DWORD expected;
    };
    // Digits shift in from the right and only the low 24 bits stay: "1234567" builds 0x1234567 and
    // keeps 0x234567, while the short "7f" stays 0x00007F.
    const Case cases[] = {
        {L"ff8000", 0, 0xFF8000},
        {L"FF8000", 0, 0xFF8000},
        {L"aBcDeF", 0, 0xABCDEF},
        {L"", 0x123456, 0},                  // empty: black
        {L"0", 0x123456, 0},
        {L"7f", 0, 0x00007F},
        {L"12G4", 0xFF00AA55, 0x00AA55},     // not a digit: the fallback, without its alpha
        {L" 12", 0x654321, 0x654321},        // a blank is not a digit either
        {L"#ff8000", 0x010203, 0x010203},
        {L"-1", 0x0A0B0C, 0x0A0B0C},
        {L"1234567", 0, 0x234567},           // the seventh digit pushes the first out
        {L"FFFFFFFFFFFFFFFFFFFF", 0, 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHexColour(c.text, c.fallback), c.expected) << "\"" << CDuiString(c.text).GetData() << "\"";
}

// The leading number counts and the rest is ignored, so "12abc" is 12 and text without a leading
// number is 0. A negative number becomes 255 just like one that is too large, but "-0" is still 0,
// so it is the value and not the sign that decides.
TEST(ColourTexts, ChannelsOutsideTheByteCountAsFull)
{
    struct Case {
        const wchar_t* text;
        int expected;
    };
    const Case cases[] = {
        {L"0", 0},       {L"255", 255},   {L"128", 128},  {L"256", 255},  {L"300", 255},
        {L"-5", 255},    {L"-0", 0},      {L"", 0},       {L"abc", 0},    {L"12abc", 12},
        {L"  7", 7},     {L"+9", 9},      {L"99999999999999999999999", 255},
        {L"-99999999999999999999999", 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseColourChannel(c.text), c.expected) << "\"" << CDuiString(c.text).GetData() << "\"";

    struct Rgb {
        const wchar_t* r;
        const wchar_t* g;
        const wchar_t* b;
        DWORD expected;
    };
    // Each channel follows the single-channel rules before they are joined with red in the highest
    // byte and no alpha: "-1", "x", "256" become 255, 0, 255, which is 0xFF00FF.
    const Rgb rgbs[] = {
        {L"255", L"128", L"0", 0xFF8000},
        {L"300", L"0", L"0", 0xFF0000},
        {L"1", L"2", L"3", 0x010203},
        {L"", L"", L"", 0},
        {L"-1", L"x", L"256", 0xFF00FF},
    };
    for (const Rgb& c : rgbs)
        EXPECT_EQ(ParseRgb(c.r, c.g, c.b), c.expected) << CDuiString(c.r).GetData() << "," << CDuiString(c.g).GetData() << "," << CDuiString(c.b).GetData();
}

// Unlike a channel, a stored number out of range is not held at the limit but becomes 0:
// 4294967295 is the last value taken and 4294967296 already reads as 0. Numbers are decimal only,
// so "0x10" stops at the x and gives 0.
TEST(ColourTexts, StoredSwatchesAreUnsigned32BitNumbersOrNothing)
{
    struct Case {
        const wchar_t* text;
        DWORD expected;
    };
    const Case cases[] = {
        {L"4294901760", 0xFFFF0000}, {L"0", 0},          {L"4294967295", 0xFFFFFFFF},
        {L"4294967296", 0},          {L"-1", 0},         {L"abc", 0},
        {L"", 0},                    {L" 16", 16},       {L"+7", 7},
        {L"12abc", 12},              {L"0x10", 0},       {L"999999999999999999999999999999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSwatchValue(c.text), c.expected) << "\"" << CDuiString(c.text).GetData() << "\"";
}

// The owner of a picker: a bare window that records WM_PopColorOk.
class Owner : public WindowImplBase {
public:
    // Kept in order of arrival: first the tag from wParam, then the chosen colour from lParam. The
    // size also shows whether OK reported more than once, or Cancel reported at all.
    std::vector<std::pair<WPARAM, LPARAM>> received;

protected:
    LPCTSTR GetWindowClassName() const override { return L"PopColorOwner"; }
    CDuiString GetSkinFile() override { return L"poptip.xml"; }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        if (uMsg == WM_PopColorOk)
            received.emplace_back(wParam, lParam);
        // Recording only observes: the message is left unhandled so that the base class goes on
        // with it as usual.
        bHandled = FALSE;
        return 0;
    }
};

// Gives each test its own owner window and ini path. A test writes the ini first, then opens the
// picker, then drives it by notifications sent straight to its paint manager, so no real mouse or
// keyboard input is involved.
class PopColorTest : public ::testing::Test {
protected:
    // When the resources are absent the skip returns early, with scratch still empty and owner
    // null. TearDown runs even then, which is why it checks both.
    void SetUp() override
    {
        bin = fs::path(PLENK_BINARY_DIR) / "bin";
        if (!fs::exists(bin / "res" / "res_black" / "popcolor.xml"))
            GTEST_SKIP() << "the resource tree is not beside the program";
        // The process id keeps test programs running at the same time out of each other's folder.
        scratch = fs::temp_directory_path() / ("plenk-popcolor-" + std::to_string(::getpid()));
        fs::create_directories(scratch);
        ini = scratch / "PopColor.ini";
        // The skin path has to be set before any window is created, since the layouts are loaded
        // from it.
        UseSkin(L"res_black");
        owner = std::make_unique<Owner>();
        ASSERT_NE(owner->Create(nullptr, L"owner", WS_POPUP, 0, 0, 0, 800, 600), nullptr);
    }
    void TearDown() override
    {
        // The picker goes before its owner: destroying an owner window also destroys the windows
        // it owns, and the picker should be taken down by its own path.
        ClosePicker();
        if (owner && ::IsWindow(owner->GetHWND()))
            ::DestroyWindow(owner->GetHWND());
        owner.reset();
        PumpPosted();
        plenk::FlushFileWrites(); // the picker's queued saves land before their folder goes
        if (!scratch.empty())
            fs::remove_all(scratch);
    }
    void UseSkin(const std::wstring& skin)
    {
        CPaintManagerUI::SetResourcePath((plenk::FromUtf8(bin.string()) + L"/res/" + skin + L"/").c_str());
    }
    // The file on disk, once the picker's queued saves have reached it.
    void WriteIni(const std::string& text)
    {
        // A save still queued by an earlier picker would otherwise land after this text and
        // replace it.
        plenk::FlushFileWrites();
        std::ofstream(ini, std::ios::binary) << text;
    }
    std::string IniBytes()
    {
        plenk::FlushFileWrites();
        return ReadText(ini);
    }
    CDuiString IniPath() const { return CDuiString(plenk::FromUtf8(ini.string()).c_str()); }

    // A picker over the owner, created as the mouse pages create it but not run modally, so
    // that the test can drive it.
    void OpenPicker(DWORD colour)
    {
        picker = std::make_unique<CPopColorWnd>();
        // These fields go in before Create, because the controls already show the colour, swatches
        // and texts once the picker is open.
        picker->currentColour = colour;
        picker->chosenColour = colour;
        picker->iniPath = IniPath();
        picker->textTable = {{L"PopColorTitle", L"Colour"}, {L"PopColorPreset", L"Preset colours"},
                             {L"PopColorCustom", L"Custom colours"}, {L"MessageOK", L"OK"},
                             {L"MessageCancel", L"Cancel"}};
        ASSERT_NE(picker->Create(owner->GetHWND(), L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 100, 100, 374, 480),
                  nullptr);
        // Kept apart from the picker object so that a test can still ask whether the window exists
        // after OK or Cancel.
        hwnd = picker->GetHWND();
        // Lays the controls out at once instead of waiting for a paint, so their positions can be
        // read straight away.
        picker->GetPM().UpdateLayout();
    }
    void ClosePicker()
    {
        if (!picker)
            return;
        // OK or Cancel may already have destroyed the window; the object is freed only after the
        // window is gone.
        if (::IsWindow(hwnd))
            ::DestroyWindow(hwnd);
        picker.reset();
    }
    CControlUI* Find(const wchar_t* name)
    {
        CControlUI* c = picker->GetPM().FindControl(name);
        EXPECT_NE(c, nullptr) << CDuiString(name).GetData();
        return c;
    }
    CDuiString Text(const wchar_t* name) { return Find(name)->GetText(); }
    // The handler has run by the time this returns, so a test may check the result on its next
    // line.
    void Send(const wchar_t* name, const wchar_t* type) { picker->GetPM().SendNotify(Find(name), type); }
    // Setting the text alone does not commit it; the notification does, either loss of focus or
    // the Return key.
    void Type(const wchar_t* edit, const wchar_t* text, const wchar_t* how = DUI_MSGTYPE_KILLFOCUS)
    {
        Find(edit)->SetText(text);
        Send(edit, how);
    }
    CColorPaletteUI* Pallet() { return dynamic_cast<CColorPaletteUI*>(Find(L"Pallet")); }
    // Joins the four edits into one string, such as "FF8000 255,128,0", so one comparison proves
    // that the hex and channel fields agree.
    std::wstring Values()
    {
        return std::wstring(Text(L"colorHex")) + L" " + std::wstring(Text(L"colorR")) + L"," +
               std::wstring(Text(L"colorG")) + L"," + std::wstring(Text(L"colorB"));
    }
    std::vector<DWORD> Stored(const wchar_t* section) { return ReadSwatches(IniPath(), section); }

    fs::path bin;
    fs::path scratch;
    fs::path ini;
    std::unique_ptr<Owner> owner;
    std::unique_ptr<CPopColorWnd> picker;
    HWND hwnd = nullptr;
};

// Decimal forms of opaque colours: 4294901760 is 0xFFFF0000 and 4282664004 is 0xFF444444. The
// eight custom values all differ, so a swatch stored in the wrong place would show.
const char kIni[] = "[Default]\n0=4294901760\n1=4278255360\n2=4278190335\n3=4294967295\n"
                    "4=4278190080\n5=4294934528\n6=4294967040\n7=4286578943\n"
                    "[SelfDefine]\n0=4278190097\n1=4278190098\n2=4278190099\n3=4282664004\n"
                    "4=4278190101\n5=4278190102\n6=4278190103\n7=4278190104\n";

TEST_F(PopColorTest, OpensWithTheStoredSwatchesAndTheColourBeingEdited)
{
    WriteIni(kIni);
    OpenPicker(0xFF112233);
    EXPECT_EQ(Values(), L"112233 17,34,51");
    EXPECT_EQ(Find(L"def_color0")->GetBkColor(), 0xFFFF0000u);
    EXPECT_EQ(Find(L"def_color7")->GetBkColor(), 0xFF8000FFu);
    EXPECT_EQ(Find(L"cust_color3")->GetBkColor(), 0xFF444444u);
    // -1 means that no swatch is selected.
    EXPECT_EQ(picker->selectedCustom, -1);
    EXPECT_EQ(picker->selectedDefault, -1);
    EXPECT_EQ(Text(L"popcolor_title"), CDuiString(L"Colour")) << "texts come from the language";
}

// One picker is used throughout and each step starts from the selection the previous one left, so
// the order of the steps matters.
TEST_F(PopColorTest, TypedValuesAndSwatchesChangeTheChosenColour)
{
    WriteIni(kIni);
    OpenPicker(0xFF112233);

    Type(L"colorHex", L"ff8000");
    EXPECT_EQ(Values(), L"FF8000 255,128,0");
    EXPECT_EQ(picker->chosenColour, 0xFFFF8000u) << "made opaque";
    EXPECT_EQ(Pallet()->GetSelectColor() & 0xFFFFFF, 0xFF8000u);

    // A default swatch only picks its colour.
    Send(L"def_color2", DUI_MSGTYPE_CLICK);
    EXPECT_EQ(picker->selectedDefault, 2);
    EXPECT_EQ(picker->chosenColour, 0xFF0000FFu);
    EXPECT_EQ(Values(), L"0000FF 0,0,255");
    Type(L"colorHex", L"12G4", DUI_MSGTYPE_RETURN);
    EXPECT_EQ(Values(), L"0000FF 0,0,255") << "a bad text shows the selected default swatch again";

    // Custom swatch 3 takes what is typed while it is selected.
    Send(L"cust_color3", DUI_MSGTYPE_CLICK);
    EXPECT_EQ(picker->selectedCustom, 3);
    EXPECT_EQ(picker->selectedDefault, -1);
    EXPECT_EQ(Values(), L"444444 68,68,68");
    Type(L"colorHex", L"12G4");
    EXPECT_EQ(Values(), L"444444 68,68,68") << "a bad text shows custom swatch 3 again";
    // Only red is typed: 300 becomes 255 while green and blue keep 68, giving 0xFF4444. The value
    // must reach both the stored array and the swatch on screen.
    Type(L"colorR", L"300");
    EXPECT_EQ(Values(), L"FF4444 255,68,68");
    EXPECT_EQ(picker->customColours[3], 0xFFFF4444u);
    EXPECT_EQ(Find(L"cust_color3")->GetBkColor(), 0xFFFF4444u);

    // Names that are not swatches pick nothing; the prefix is compared without case.
    struct Click {
        const wchar_t* name;
        int custom;
        int preset;
    };
    // Selections carry over from row to row. The first six names leave custom swatch 3 selected
    // from above, then a valid name selects its own swatch and clears the other group.
    const Click clicks[] = {
        {L"popcolor_title", 3, -1}, {L"def_color", 3, -1},  {L"def_color8", 3, -1}, {L"def_color12", 3, -1},
        {L"cust_colorx", 3, -1},    {L"cust_color-1", 3, -1}, {L"DEF_COLOR5", -1, 5}, {L"Cust_Color0", 0, -1},
    };
    for (const Click& c : clicks) {
        // A loose control that carries only a name is enough, as the picker goes by the sender's
        // name; this allows names the layout does not have.
        CControlUI sender;
        sender.SetName(c.name);
        picker->GetPM().SendNotify(&sender, DUI_MSGTYPE_CLICK);
        EXPECT_EQ(picker->selectedCustom, c.custom) << CDuiString(c.name).GetData();
        EXPECT_EQ(picker->selectedDefault, c.preset) << CDuiString(c.name).GetData();
    }
}

TEST_F(PopColorTest, OkStoresAllEightCustomSwatchesAndTellsTheOwner)
{
    WriteIni(kIni);
    OpenPicker(0xFF112233);
    Send(L"cust_color2", DUI_MSGTYPE_CLICK);
    // The notification carries no colour, so the palette must hold the new one before it is sent.
    Pallet()->SetSelectColor(0xFF00FF00);
    Send(L"Pallet", DUI_MSGTYPE_COLORCHANGED);
    EXPECT_EQ(picker->chosenColour, 0xFF00FF00u);
    EXPECT_EQ(picker->currentColour, 0xFF00FF00u);
    EXPECT_EQ(Find(L"cust_color2")->GetBkColor(), 0xFF00FF00u);
    Send(L"popok", DUI_MSGTYPE_CLICK);

    ASSERT_EQ(owner->received.size(), 1u);
    EXPECT_EQ(owner->received[0].first, 1u) << "the tag";
    EXPECT_EQ(static_cast<DWORD>(owner->received[0].second), 0xFF00FF00u);
    // Only place 2 differs from the file written above; the other seven come back unchanged.
    const std::vector<DWORD> expected = {0xFF000011, 0xFF000012, 0xFF00FF00, 0xFF444444,
                                         0xFF000015, 0xFF000016, 0xFF000017, 0xFF000018};
    EXPECT_EQ(Stored(L"SelfDefine"), expected);
    EXPECT_EQ(Stored(L"Default")[0], 0xFFFF0000u) << "the defaults are never written";
    // The window may outlive the click handler, so messages are pumped until it is gone.
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); }, 20s)) << "OK closes the picker";
}

TEST_F(PopColorTest, CancelLeavesTheFileAsItWas)
{
    WriteIni(kIni);
    const std::string before = IniBytes();
    OpenPicker(0xFF112233);
    Send(L"cust_color2", DUI_MSGTYPE_CLICK);
    Pallet()->SetSelectColor(0xFF00FF00);
    Send(L"Pallet", DUI_MSGTYPE_COLORCHANGED);
    Type(L"colorHex", L"abcdef");
    // The edit does reach the swatch in memory, so the unchanged file below is due to Cancel and
    // not to a lost edit.
    EXPECT_EQ(picker->customColours[2], 0xFFABCDEFu);
    Send(L"popcancel", DUI_MSGTYPE_CLICK);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd); }, 20s)) << "Cancel closes the picker";
    EXPECT_TRUE(owner->received.empty());
    EXPECT_EQ(IniBytes(), before);
}

TEST_F(PopColorTest, AMissingOrHostileFileGivesEmptySwatchesAndOkWritesThemWhole)
{
    // Missing: every swatch 0, and OK makes the file with its [SelfDefine] section.
    OpenPicker(0xFF0A0B0C);
    // The OR is 0 only if both swatches are 0.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(picker->defaultColours[static_cast<size_t>(i)] | picker->customColours[static_cast<size_t>(i)], 0u);
    Send(L"popok", DUI_MSGTYPE_CLICK);
    EXPECT_EQ(Stored(L"SelfDefine"), std::vector<DWORD>(8, 0));
    ASSERT_EQ(owner->received.size(), 1u);
    EXPECT_EQ(static_cast<DWORD>(owner->received[0].second), 0xFF0A0B0Cu);
    ClosePicker();

    // Values that are no colours read as 0; the rest of the file stays readable.
    WriteIni("[Default]\n0=-1\n1=4294967296\n2=abc\n3=" + std::string(400, '9') + "\n4= 16\n"
             "[SelfDefine]\n0=0x10\n1=4294967295\n" + std::string(300, 'x') + "\n2=12abc\n");
    OpenPicker(0);
    // Only " 16" in place 4 is a usable number; places 5 to 7 have no entry and read as 0 too.
    const std::vector<DWORD> defaults = {0, 0, 0, 0, 16, 0, 0, 0};
    // "0x10" gives 0 and "12abc" gives 12, and the long line without an equals sign does not stop
    // entry 2 from being read.
    const std::vector<DWORD> custom = {0, 0xFFFFFFFF, 12, 0, 0, 0, 0, 0};
    EXPECT_EQ(picker->defaultColours, defaults);
    EXPECT_EQ(picker->customColours, custom);
}

TEST_F(PopColorTest, ScreenshotsInBothSkins)
{
    // The pictures go to the folder named by the variable, or else the temp folder, not to
    // scratch, so they outlast the test.
    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    fs::create_directories(out);
    struct Skin {
        const wchar_t* folder;
        QRgb panel;
    };
    const fs::path shipped = bin / "res" / "MouseVand" / "MouseA" / "Config" / "PopColor.ini";
    ASSERT_TRUE(fs::exists(shipped)) << "the example model ships its swatches";
    // The picker works on a copy, so the shipped file is not touched.
    fs::copy_file(shipped, ini, fs::copy_options::overwrite_existing);
    for (const Skin skin : {Skin{L"res_black", qRgb(0x1E, 0x22, 0x2A)}, Skin{L"res_white", qRgb(0xFF, 0xFF, 0xFF)}}) {
        const std::string name = plenk::ToUtf8(skin.folder);
        // The skin must change before the picker opens, and each round closes its picker so that
        // the next one loads the other skin.
        UseSkin(skin.folder);
        OpenPicker(0xFFFF7A1A);
        // the second preset picked as a click picks it
        static_cast<COptionUI*>(Find(L"def_color1"))->Selected(true, false);
        Send(L"def_color1", DUI_MSGTYPE_CLICK);
        const QImage img = picker->GetPM().RenderToImage();
        EXPECT_TRUE(img.save(QString::fromStdString((out / ("popcolor_" + name + ".png")).string())));
        EXPECT_EQ(img.size(), QSize(374, 480)) << name;
        EXPECT_EQ(img.pixel(4, 240) & 0xFFFFFF, skin.panel & 0xFFFFFF) << name << ": the panel";
        const RECT swatch = Find(L"def_color0")->GetPos();
        // Samples the middle of the swatch, clear of any border, and masks out alpha.
        EXPECT_EQ(img.pixel((swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2) & 0xFFFFFF, 0xFF0000u)
            << name << ": the first preset is red";
        for (const auto& [label, key] : {std::pair{L"popcolor_title", L"PopColorTitle"},
                                         std::pair{L"popcolor_preset_text", L"PopColorPreset"},
                                         std::pair{L"popcolor_custom_text", L"PopColorCustom"},
                                         std::pair{L"popok", L"MessageOK"}, std::pair{L"popcancel", L"MessageCancel"}})
            EXPECT_NE(Text(label), CDuiString(key)) << name << ": no resource key shown";
        ClosePicker();
    }
}

// The tip starts hidden, is shown without taking focus, and one mouse move hides it again.
TEST_F(PopColorTest, TheTipWindowIsMadeHiddenAndHidesOnPointerMoves)
{
    CPopTipWnd* tip = CPopTipWnd::CreateHidden(owner->GetHWND());
    ASSERT_NE(tip, nullptr);
    const HWND h = tip->GetHWND();
    EXPECT_FALSE(::IsWindowVisible(h));
    tip->ShowWindow(true, false);
    EXPECT_TRUE(::IsWindowVisible(h));
    ::SendMessageW(h, WM_MOUSEMOVE, 0, 0);
    EXPECT_FALSE(::IsWindowVisible(h));
    ::DestroyWindow(h);
    // Destroying the window does not free the object here, so the test deletes it afterwards.
    delete tip;
}

} // namespace
