// The program's settings files on a disk that refuses writes for a while or stops answering,
// with the program started as main() starts it: what the user changed is told, kept and saved
// once the disk takes writes again, and the close ends in a bounded time.
#include "shell/ProgramStartWindow.h"

#include <chrono>
#include <string>

#include "common/RecordFiles.h"
#include "common/WriterGate.h"
#include "device/CustomMessages.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;

class SettingsSavesTest : public ProgramStartWindow {
protected:
    std::filesystem::path SetIni() const { return folder / "res" / "Set.ini"; }
    // [Set] key as the file on disk holds it.
    std::string OnDisk(const std::string& key) const
    {
        const std::string text = plenktest::ReadText(SetIni());
        const size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos)
            return "(absent)";
        const size_t from = at + key.size() + 2;
        return text.substr(from, text.find_first_of("\r\n", from) - from);
    }
    static std::wstring BoxText(CMsgWnd* box)
    {
        CControlUI* text = box ? box->GetPM().FindControl(L"MessageText") : nullptr;
        return text ? text->GetText().str() : std::wstring();
    }
    void ClickInSettings(WindowImplBase& setting, const wchar_t* name)
    {
        CControlUI* c = setting.GetPM().FindControl(name);
        ASSERT_NE(c, nullptr) << plenk::ToUtf8(name);
        const RECT r = c->GetPos();
        ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, setting.GetPM().GetPaintWindow());
    }
};

// The disk refuses writes of Set.ini (full) while the user turns the DPI popup off: the box
// tells it once for the streak, the window and the program go on with the change, and the next
// change saved once the disk has room again carries it. A change the disk still refuses at the
// close is told lost.
TEST_F(SettingsSavesTest, AFailedSaveIsToldOnceKeptAndWrittenWithTheNextSaveThatSucceeds)
{
    Start();
    ASSERT_EQ(OnDisk("DpiPopEn"), "1");
    ASSERT_EQ(OnDisk("OverallLightControlEn"), "0");
    ASSERT_EQ(OnDisk("SavePowerSelect"), "0");
    const std::wstring place = std::filesystem::absolute(SetIni()).lexically_normal().wstring();
    const std::wstring setIni = plenk::FromUtf8(SetIni().string());
    testfiles::WriterGate disk(false, true, "Set.ini");
    std::wstring told;
    int boxes = 0;
    EXPECT_TRUE(WhileModal(
        L"setting", [&] { Click(L"btn_set"); },
        [&](WindowImplBase& setting) {
            ClickInSettings(setting, L"opt_dpipopck");
            ASSERT_TRUE(plenktest::PumpUntil([] { return ShownBox() != nullptr; }, 20s)) << "the failed save is told";
            told = BoxText(ShownBox());
            ++boxes;
            SaveWindowShot(*ShownBox(), "settings-not-saved.png");
            ClickInBox(ShownBox(), L"cancel_btn");
            ASSERT_TRUE(plenktest::PumpUntil([] { return ShownBox() == nullptr; }, 5s));
            // The program acts on what the window shows.
            EXPECT_EQ(GetPrivateProfileIntW(L"Set", L"DpiPopEn", -1, setIni.c_str()), 0u);

            // Another change while the disk is still full: saved again, not told again.
            ClickInSettings(setting, L"opt_more");
            ClickInSettings(setting, L"opt_lightmode");
            EXPECT_FALSE(plenk::WaitForFileWrites(SetIni().string()));
            // A failure is told by a message posted before the write's wait ends.
            PumpQueued();
            boxes += ShownBox() != nullptr;
            EXPECT_EQ(OnDisk("DpiPopEn"), "1") << "the file on disk is whole and as it was";

            // The disk has room again: the next change brings the earlier ones along.
            disk.SetFailing(false);
            ClickInSettings(setting, L"intell_save_power");
            EXPECT_TRUE(plenk::WaitForFileWrites(SetIni().string()));
        }));
    EXPECT_EQ(boxes, 1) << "one box for the streak";
    EXPECT_NE(told.find(place), std::wstring::npos) << "the box names the file: " << plenk::ToUtf8(told);
    EXPECT_EQ(OnDisk("DpiPopEn"), "0");
    EXPECT_EQ(OnDisk("OverallLightControlEn"), "1");
    EXPECT_EQ(OnDisk("SavePowerSelect"), "1");

    // The disk is full again and stays so through the close: a new streak, told, and at the
    // close the change is told lost.
    disk.SetFailing(true);
    EXPECT_TRUE(WhileModal(
        L"setting", [&] { Click(L"btn_set"); },
        [&](WindowImplBase& setting) {
            ClickInSettings(setting, L"opt_more");
            ClickInSettings(setting, L"opt_lightmode");
            ASSERT_TRUE(plenktest::PumpUntil([] { return ShownBox() != nullptr; }, 20s)) << "a new streak is told";
            ClickInBox(ShownBox(), L"cancel_btn");
            ASSERT_TRUE(plenktest::PumpUntil([] { return ShownBox() == nullptr; }, 5s));
        }));
    std::wstring toldAtClose;
    WhenBoxShows([&](CMsgWnd* box) {
        toldAtClose = BoxText(box);
        ClickInBox(box, L"confirm_btn");
    });
    Stop();
    EXPECT_NE(toldAtClose.find(L"lost"), std::wstring::npos) << plenk::ToUtf8(toldAtClose);
    EXPECT_NE(toldAtClose.find(place), std::wstring::npos) << plenk::ToUtf8(toldAtClose);
    EXPECT_EQ(OnDisk("OverallLightControlEn"), "1") << "the file on disk is whole";
    EXPECT_EQ(testfiles::CountFiles(SetIni().parent_path(), ".tmp."), 0);
}

// The disk stops answering while an apply run saves its files: a close as the stop signals ask
// for it ends in the time the close allows, and the log names what was not written. Nothing
// waits for someone at the window.
TEST_F(SettingsSavesTest, ACloseOnADiskThatDoesNotAnswerEndsInBoundedTimeAndLogsWhatWasNotWritten)
{
    Start();
    SetCloseWriteWaitForTests(300ms);
    plenk::DebugCapture log;
    testfiles::WriterGate disk(true, false, "MouseConfig.json");
    Click(L"chk_MouseAdv_SelDPI1");
    ASSERT_TRUE(plenktest::PumpUntil([&] { return disk.Held(); }, 20s)) << "the run's save reaches the disk";
    plenktest::PumpPosted();

    const auto start = std::chrono::steady_clock::now();
    ::PostMessageW(hwnd, WM_CLOSE, kCloseUnattended, 0);
    EXPECT_TRUE(plenktest::PumpUntil([&] { return !::IsWindow(hwnd); }, 20s)) << "the close ends";
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 10s);
    EXPECT_EQ(ShownBox(), nullptr) << "nothing waits for someone at the window";
    EXPECT_TRUE(log.Contains("not written: " + std::filesystem::canonical(ModelConfig() / "MouseConfig.json").string()))
        << log.Text();

    // The disk answers again: the write lands whole.
    disk.Release();
    SetCloseWriteWaitForTests(5s);
    EXPECT_TRUE(plenk::FlushFileWrites());
    EXPECT_EQ(testfiles::CountFiles(ModelConfig(), ".tmp."), 0);
}

} // namespace
