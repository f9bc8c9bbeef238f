// The version window as the user opens it from the main window of the started program, in the
// language of the preferences: its texts, its message boxes (the skin's) and the version shown.
#include "shell/ProgramStartWindow.h"
#include "common/TextFit.h"
#include "shell/Languages.h"
#include "shell/SettingWnd.h"
#include "update/LocalHttpServer.h"
#include "update/SoftVersionWnd.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;

class VersionWindowProgramTest : public ProgramStartWindow {
protected:
    // The preferences as a user who chose them earlier left them (res/Set.ini).
    void SetPreference(const std::string& key, const std::string& value)
    {
        SetIniLine(folder / "res" / "Set.ini", key + "=", key + "=" + value);
    }
    size_t DownloadedFiles() const
    {
        const auto dir = folder / "123";
        if (!std::filesystem::exists(dir))
            return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
    }
};

// The window's language keys: none may show as it is.
const std::wstring kKeys[] = {L"VerWndTitle", L"VerHeading", L"VerInfo", L"VerIndexFormat", L"VerSectionVersion",
                              L"VerDownVersion", L"VerIndexVersion", L"VerStartUpdate", L"VerSectionTools",
                              L"VerDownloadInstaller", L"VerOnline", L"VerSectionManual", L"VerCancel",
                              L"VerBoxCaption", L"VerFileMissing"};

bool HasHan(const std::wstring& text)
{
    for (const wchar_t c : text)
        if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3000 && c <= 0x303F) ||
            (c >= 0xFF00 && c <= 0xFFEF))
            return true;
    return false;
}

// Every text the window shows: its title and the texts of its shown controls, by name.
void CollectTexts(CControlUI* control, std::vector<std::pair<std::string, std::wstring>>& out)
{
    if (!control || !control->IsVisible())
        return;
    const std::wstring text = control->GetText().str();
    if (!text.empty())
        out.emplace_back(plenk::ToUtf8(control->GetName().str()), text);
    if (auto* box = dynamic_cast<IContainerUI*>(control))
        for (int i = 0; i < box->GetCount(); ++i)
            CollectTexts(box->GetItemAt(i), out);
}

std::vector<std::pair<std::string, std::wstring>> WindowTexts(WindowImplBase& w)
{
    std::vector<std::pair<std::string, std::wstring>> texts;
    wchar_t title[256] = {};
    ::GetWindowTextW(w.GetHWND(), title, 256);
    texts.emplace_back("(title)", title);
    CollectTexts(w.GetPM().GetRoot(), texts);
    return texts;
}

TEST_F(VersionWindowProgramTest, ShowsTheLanguageInUseAndTheProgramsOwnVersion)
{
    struct Case {
        int language;
        const char* tag;
        const char* skin;
        const wchar_t* title;
        const wchar_t* versionLine;   // with no version file beside the program; %s: the build's version
        const wchar_t* missingText;   // the box of "show versions" before any download
        bool chinese;
    };
    const Case cases[] = {
        {1, "lan_en", "res_black", L"Version and updates", L"Current version %s, latest version: unknown", L"File not found", false},
        {4, "lan_de", "res_white", L"Version und Updates", L"Aktuelle Version %s, neueste Version: unbekannt", L"Datei nicht gefunden", false},
        {0, "lan_cn", "res_black", L"透明窗口演示", L"当前版本%s，最新版本：未知", L"文件不存在", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        SetPreference("Language", std::to_string(c.language));
        Start(c.skin);
        std::vector<std::pair<std::string, std::wstring>> texts;
        std::wstring versionLine;
        std::vector<std::wstring> boxes;
        const bool opened = WhileModal(L"SoftVersion", [&] { Click(L"modal_popwnd_btn"); }, [&](WindowImplBase& version) {
            for (const wchar_t* name : {L"closebtn", L"btn_Online", L"btn_DownVersion", L"btn_IndexVersion",
                                        L"btn_StartUpdata", L"btn_TempBtn", L"btn_OpenPdf", L"lab_IndexVersion",
                                        L"progress_Download", L"lab_DownloadState", L"btn_CancelDownload"})
                EXPECT_NE(version.GetPM().FindControl(name), nullptr) << plenk::ToUtf8(name);
            texts = WindowTexts(version);
            versionLine = version.GetPM().FindControl(L"lab_IndexVersion")->GetText().str();
            SaveWindowShot(version, std::string("softversion_") + c.tag + "_" + c.skin + ".png");
            // The box is the skin's own message box, in the same language.
            const bool boxShown = WhileModal(L"MsgWnd", [&] { ClickIn(version.GetPM(), L"btn_IndexVersion"); },
                                             [&](WindowImplBase& box) {
                                                 for (const auto& [name, text] : WindowTexts(box))
                                                     boxes.push_back(text);
                                                 SaveWindowShot(box, std::string("softversion_box_") + c.tag + ".png");
                                                 ClickIn(box.GetPM(), L"confirm_btn");
                                             });
            EXPECT_TRUE(boxShown);
            ClickIn(version.GetPM(), L"closebtn");
        });
        ASSERT_TRUE(opened);
        EXPECT_EQ(::FindWindowW(L"SoftVersion", nullptr), nullptr) << "the close button closed it";
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].second, c.title);
        std::wstring expectedLine = c.versionLine;
        expectedLine.replace(expectedLine.find(L"%s"), 2, ProgramVersion().str());
        EXPECT_EQ(versionLine, expectedLine);
        EXPECT_NE(std::find(boxes.begin(), boxes.end(), std::wstring(c.missingText)), boxes.end());
        for (const auto& [name, text] : texts) {
            EXPECT_TRUE(c.chinese || !HasHan(text)) << name << ": " << plenk::ToUtf8(text);
            EXPECT_FALSE(std::count(std::begin(kKeys), std::end(kKeys), text)) << name << " shows its resource key";
        }
        for (const std::wstring& text : boxes)
            EXPECT_TRUE(c.chinese || !HasHan(text)) << plenk::ToUtf8(text);
        Stop();
    }
}

// The installer comes from a server that drips: the window keeps answering while it runs, its
// progress shows, a transfer that stalls ends on the stall limit (shortened in Set.ini), a cancel
// ends it, and nothing half-written stays.
TEST_F(VersionWindowProgramTest, TheInstallerDownloadKeepsTheWindowAnsweringAndEndsOnAStallOrACancel)
{
    std::string slow(20000, 's'), large(400000, 'l');
    plenktest::LocalHttpServer server([&](const std::string& path) {
        // 100 bytes a second, below the limit; or 40 KB a second of a large file.
        return path.rfind("/slow/", 0) == 0 ? plenktest::DripReply(slow, 10, 100) : plenktest::DripReply(large, 2000, 50);
    });
    SetPreference("LowSpeedBytesPerSec", "1000");
    SetPreference("LowSpeedSeconds", "1");
    Start("res_black");

    bool ran = false;
    const bool opened = WhileModal(L"SoftVersion", [&] { Click(L"modal_popwnd_btn"); }, [&](WindowImplBase& version) {
        CPaintManagerUI& pm = version.GetPM();
        const auto state = [&] { return pm.FindControl(L"lab_DownloadState")->GetText().str(); };
        const auto running = [&] { return pm.FindControl(L"btn_CancelDownload")->IsVisible(); };
        // Pumps until done, noting the longest time the window's thread did not serve its events.
        auto longest = std::chrono::steady_clock::duration::zero();
        const auto serve = [&](std::chrono::milliseconds limit, const std::function<bool()>& done) {
            auto last = std::chrono::steady_clock::now();
            return plenktest::PumpUntil(
                [&] {
                    const auto now = std::chrono::steady_clock::now();
                    longest = std::max(longest, now - last);
                    last = now;
                    return done();
                },
                limit);
        };
        const auto startDownload = [&](const std::string& path) {
            SetPreference("InstallerUrl", server.Url(path));
            const auto start = std::chrono::steady_clock::now();
            ClickIn(pm, L"btn_TempBtn");
            EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << path << ": the click returns at once";
            EXPECT_TRUE(running()) << path;
            EXPECT_FALSE(pm.FindControl(L"btn_TempBtn")->IsEnabled()) << path << ": one download at a time";
            return start;
        };

        const auto stalledAt = startDownload("/slow/Zendrel.exe");
        ASSERT_TRUE(serve(8s, [&] { return !running(); }));
        EXPECT_GE(std::chrono::steady_clock::now() - stalledAt, 1s) << "it ran until the stall time passed";
        EXPECT_EQ(state(), L"Download failed");
        EXPECT_EQ(DownloadedFiles(), 0u) << "nothing half-written stays";

        startDownload("/large/Zendrel.exe");
        ASSERT_TRUE(serve(3s, [&] {
            auto* bar = dynamic_cast<CProgressUI*>(pm.FindControl(L"progress_Download"));
            return bar && bar->GetValue() > 0 && state().find(L'%') != std::wstring::npos;
        })) << "the progress shows: " << plenk::ToUtf8(state());
        SaveWindowShot(version, "softversion_downloading_lan_en.png");
        const auto cancelledAt = std::chrono::steady_clock::now();
        ClickIn(pm, L"btn_CancelDownload");
        ASSERT_TRUE(serve(5s, [&] { return !running(); }));
        EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 4s) << "a cancel ends it";
        EXPECT_EQ(state(), L"Download cancelled");
        EXPECT_TRUE(pm.FindControl(L"btn_TempBtn")->IsEnabled());
        EXPECT_EQ(DownloadedFiles(), 0u) << "nothing half-written stays";
        EXPECT_LT(longest, 2s) << "the window's thread was held";
        ran = true;
        ClickIn(pm, L"closebtn");
    });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(ran);
}

} // namespace

namespace {

using namespace std::chrono_literals;

// A page served in place of the installer (a portal's login page, a server's error page) is no
// download: the window says it failed and nothing stays. A program file arrives.
TEST_F(VersionWindowProgramTest, ATextPageInPlaceOfTheInstallerIsAFailedDownload)
{
    const std::string page = "<html><body>Please sign in</body></html>";
    const std::string program(3000, 'p');
    struct Case {
        const char* path;
        plenktest::HttpReply reply;
        const wchar_t* state;
        bool kept;
    };
    const Case cases[] = {
        {"/html/Zendrel.exe", plenktest::Reply(200, page, "Content-Type: text/html; charset=utf-8\r\n"), L"Download failed", false},
        {"/plain/Zendrel.exe", plenktest::Reply(200, page, "Content-Type: TEXT/plain\r\n"), L"Download failed", false},
        {"/program/Zendrel.exe", plenktest::Reply(200, program, "Content-Type: application/octet-stream\r\n"),
         L"Download complete", true},
    };
    plenktest::LocalHttpServer server([&](const std::string& path) {
        for (const Case& c : cases)
            if (path == c.path)
                return c.reply;
        return plenktest::Reply(404, "");
    });
    Start("res_black");
    size_t ran = 0;
    const bool opened = WhileModal(L"SoftVersion", [&] { Click(L"modal_popwnd_btn"); }, [&](WindowImplBase& version) {
        CPaintManagerUI& pm = version.GetPM();
        for (const Case& c : cases) {
            SetPreference("InstallerUrl", server.Url(c.path));
            ClickIn(pm, L"btn_TempBtn");
            ASSERT_TRUE(plenktest::PumpUntil([&] { return !pm.FindControl(L"btn_CancelDownload")->IsVisible(); }, 20s))
                << c.path;
            EXPECT_EQ(pm.FindControl(L"lab_DownloadState")->GetText().str(), c.state) << c.path;
            EXPECT_EQ(std::filesystem::exists(folder / "123" / "Zendrel.exe"), c.kept) << c.path;
            EXPECT_EQ(DownloadedFiles(), c.kept ? 1u : 0u) << c.path << ": no partial file stays";
            if (c.kept) {
                EXPECT_EQ(plenktest::ReadText(folder / "123" / "Zendrel.exe"), program);
            }
            ++ran;
        }
        ClickIn(pm, L"closebtn");
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(ran, std::size(cases));
}

// A run killed during a download left its hidden file in the download folders: the next start
// removes it, and nothing else there.
TEST_F(VersionWindowProgramTest, AStartRemovesTheHiddenFileOfADownloadAKilledRunLeft)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "123");
    const fs::path stale[] = {folder / "123" / ".download-Qw3rT9", folder / ".download-a1B2c3"};
    const fs::path kept[] = {folder / "123" / "Zendrel.exe", folder / "123" / ".download-notes.txt",
                             folder / "123" / "download-Qw3rT9"};
    for (const fs::path& p : stale)
        std::ofstream(p) << "half an installer";
    for (const fs::path& p : kept)
        std::ofstream(p) << "the user's";
    Start("res_black");
    for (const fs::path& p : stale)
        EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept)
        EXPECT_EQ(plenktest::ReadText(p), "the user's") << p;
}

} // namespace

namespace {

using namespace std::chrono_literals;

// The versions are long (a snapshot names its commit's date, time and hash): in every language,
// in either skin, the window shows the installed and the latest version whole, before the latest
// is known and once the server's version document names one, and the state line names it whole.
class VersionWindowEveryLanguageTest : public VersionWindowProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(VersionWindowEveryLanguageTest, ShowsBothVersionsWhole)
{
    const int language = GetParam();
    const std::string skin = language % 2 ? "res_white" : "res_black";
    const std::wstring latest = L"1.0.1~git20270105.235959.1799193599.abcdef0";
    plenktest::LocalHttpServer server([&](const std::string& path) {
        return path == "/ver.json" ? plenktest::Reply(200, R"({"SeverVersion":{"MaxVersion":")" + plenk::ToUtf8(latest) + R"("}})")
                                   : plenktest::Reply(404, "");
    });
    SetPreference("Language", std::to_string(language));
    Start(skin);
    // As long as a snapshot's version: the installed version, from the local version file.
    const std::wstring current = L"1.0.1~git20261218.071253.1797577973.7ef6fa9";
    std::filesystem::create_directories(folder / "Version");
    std::ofstream(folder / "Version" / "LocalVersion.json")
        << R"({"LocalVersion":{"CurVersion":")" << plenk::ToUtf8(current) << R"(","SeverCenterURL":")"
        << server.Url("/ver.json") << R"("}})";

    // The texts of the named labels, each checked whole (holding the versions) and fitting.
    const auto check = [&](CPaintManagerUI& pm, const wchar_t* name, const std::vector<std::wstring>& versions) {
        SCOPED_TRACE(plenk::ToUtf8(name));
        auto* label = dynamic_cast<CLabelUI*>(pm.FindControl(name));
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->IsVisible());
        const std::wstring text = label->GetText().str();
        for (const std::wstring& version : versions)
            EXPECT_NE(text.find(version), std::wstring::npos) << plenk::ToUtf8(text);
        const plenktest::TextNeed need = plenktest::MeasureText(pm, *label);
        EXPECT_TRUE(need.Fits()) << plenk::ToUtf8(text) << ": needs " << need.needed << " px "
                                 << (need.byHeight ? "high" : "wide") << ", has " << need.room;
    };
    bool found = false;
    const bool opened = WhileModal(L"SoftVersion", [&] { Click(L"modal_popwnd_btn"); }, [&](WindowImplBase& version) {
        CPaintManagerUI& pm = version.GetPM();
        pm.RenderToImage();
        check(pm, L"lab_IndexVersion", {current, SoftVersion::Text(L"VerLatestUnknown").str()});
        ClickIn(pm, L"btn_DownVersion");
        found = plenktest::PumpUntil([&] { return !pm.FindControl(L"btn_CancelDownload")->IsVisible(); }, 20s);
        pm.RenderToImage();
        check(pm, L"lab_IndexVersion", {current, latest});
        check(pm, L"lab_DownloadState", {latest});
        SaveWindowShot(version, "softversion_versions_" + plenk::ToUtf8(LanguageIndexToTag(language)) + "_" + skin + ".png");
        ClickIn(pm, L"closebtn");
    });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(found) << "the server's version document arrived";
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, VersionWindowEveryLanguageTest, ::testing::Range(0, kLanguageCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return plenk::ToUtf8(LanguageIndexToTag(info.param));
                         });

} // namespace
