// Downloads and the version window's buttons, against a local server, with a fake network probe
// and a fake program starter.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <unistd.h>

#include "platform/win/Messages.h"
#include "platform/win/NetworkState.h"
#include "platform/win/Utf.h"
#include "shell/Languages.h"
#include "update/LocalHttpServer.h"
#include "update/SoftVersionWnd.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plenktest::CutReply;
using plenktest::HttpReply;
using plenktest::LocalHttpServer;
using plenktest::Reply;

namespace {

// The letters a to z repeat, so Bytes(28) ends in "ab". The content is predictable, and a body
// that arrives cut or altered no longer compares equal.
std::string Bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// Counts the entries directly in dir, a subfolder counting as one. A missing folder gives 0, so a
// test may poll a download folder before anything has created it.
size_t FilesIn(const fs::path& dir)
{
    if (!fs::exists(dir))
        return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Gives each test its own folder in the system's temporary directory. The process id and the
// test's name are part of the folder's name, so test processes running side by side don't touch
// each other's files.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("plenk-version-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run that broke off could carry
        // the same name. It is cleared before use.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Short limits keep the failing cases quick. The total of 1500 ms also bounds every
        // transfer that uses these settings unchanged, so a test of a longer transfer has to lift
        // it first.
        http.connectTimeoutMs = 300;
        http.totalTimeoutMs = 1500;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    plenk::HttpSettings http;
};

TEST_F(ScratchTest, DownloadsAppearOnlyWhenWhole)
{
    const std::string body = Bytes(1000);
    struct Case {
        const char* what;
        HttpReply reply;
        bool ok;
    };
    const Case cases[] = {
        {"1000 bytes", Reply(200, body), true},
        {"404", Reply(404, body), false},
        {"500", Reply(500, "x"), false},
        {"cut off", CutReply(1000, body.substr(0, 500)), false},
        {"redirect", Reply(302, "", "Location: /other\r\n"), false},
        {"beyond the cap", Reply(200, Bytes(4096)), false},
    };
    for (const Case& c : cases) {
        // Each case starts with a folder that holds only the old file. A count of 1 afterwards
        // then means that no second file was left, whether the download replaced the old file or
        // failed.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path target = dir / "file.bin";
        // The stream is a temporary, closed at the end of this statement, so "old" is on disk
        // before the download starts.
        std::ofstream(target) << "old";
        LocalHttpServer server([&](const std::string&) { return c.reply; });
        plenk::HttpSettings small = http;
        // The cap lies between the two body sizes: 1000 bytes pass, 4096 bytes are refused
        // although the status is 200.
        small.maxBytes = 2000;
        std::string error;
        EXPECT_EQ(plenk::DownloadToFile(server.Url("/file.bin"), target.string(), small, &error), c.ok) << c.what;
        // A failed download must leave the previous file untouched, and a successful one must
        // replace it entirely.
        EXPECT_EQ(plenktest::ReadText(target), c.ok ? body : "old") << c.what << ": " << error;
        EXPECT_EQ(FilesIn(dir), 1u) << c.what << ": no partial file is left";
    }
    // Only the result and the absence of the target matter here: a file address must be refused
    // even though it needs no server.
    EXPECT_FALSE(plenk::DownloadToFile("file:///etc/hostname", (dir / "h").string(), http));
    EXPECT_FALSE(fs::exists(dir / "h"));
}

// A download that wants a file refuses a text page in its place; one that may be a text (the
// server's version document) takes it.
TEST_F(ScratchTest, TextPagesAreRefusedWhereAFileIsWanted)
{
    const std::string body = "<html>sign in</html>";
    struct Case {
        const char* type;
        bool refuseTextPages;
        bool ok;
    };
    // The second case mixes upper and lower case and adds a charset, so the type has to be
    // recognised without regard to case or parameters. A reply without a type is accepted, as is
    // JSON.
    const Case cases[] = {
        {"text/html", true, false},
        {"Text/Plain; charset=utf-8", true, false},
        {"application/octet-stream", true, true},
        {"application/json", true, true},
        {nullptr, true, true},
        {"text/html", false, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.type ? c.type : "no type") + (c.refuseTextPages ? "" : ", texts taken");
        fs::remove_all(dir);
        // Unlike the test above, no old file is placed here, so the target exists afterwards
        // exactly when the download was accepted.
        fs::create_directories(dir);
        const fs::path target = dir / "file.bin";
        LocalHttpServer server([&](const std::string&) {
            // Status and body are the same for every case; only the type header and the
            // refuseTextPages setting can change the outcome.
            return Reply(200, body, c.type ? std::string("Content-Type: ") + c.type + "\r\n" : std::string());
        });
        plenk::HttpSettings settings = http;
        settings.refuseTextPages = c.refuseTextPages;
        std::string error;
        EXPECT_EQ(plenk::DownloadToFile(server.Url("/file.bin"), target.string(), settings, &error), c.ok) << what;
        EXPECT_EQ(fs::exists(target), c.ok) << what << ": " << error;
        EXPECT_EQ(FilesIn(dir), c.ok ? 1u : 0u) << what << ": no partial file is left";
    }
}

TEST_F(ScratchTest, AStalledTransferFailsAndASlowButMovingOneArrives)
{
    const plenk::HttpSettings production = plenk::DownloadHttpSettings();
    EXPECT_EQ(production.totalTimeoutMs, 0) << "downloads have no overall time limit";
    EXPECT_GT(production.lowSpeedBytesPerSec, 0);
    EXPECT_GT(production.lowSpeedSeconds, 0);

    plenk::HttpSettings settings = http;
    // Zero switches the overall limit off. With the fixture's 1500 ms the slow transfer, which
    // itself takes about 1.5 s, could be cut by the clock, and the stalled one could fail for the
    // wrong reason.
    settings.totalTimeoutMs = 0;
    settings.lowSpeedBytesPerSec = 1000;
    settings.lowSpeedSeconds = 1;
    struct Case {
        const char* what;
        std::string body;
        size_t bytes;
        int everyMs;
        bool ok;
    };
    const Case cases[] = {
        // 40 KB a second for 1.5 s: longer than the stall time, never below the floor.
        {"slow but moving", Bytes(60000), 2000, 50, true},
        // 100 bytes a second: below the floor.
        {"stalled", Bytes(20000), 10, 100, false},
    };
    for (const Case& c : cases) {
        LocalHttpServer server([&](const std::string&) { return plenktest::DripReply(c.body, c.bytes, c.everyMs); });
        const fs::path target = dir / "file.bin";
        std::error_code ec;
        // The cases share one target, so the file of the first is removed before the second checks
        // that nothing arrived.
        fs::remove(target, ec);
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(plenk::DownloadToFile(server.Url("/file.bin"), target.string(), settings, &error), c.ok) << c.what;
        // The stalled body is 20000 bytes in pieces of 10 every 100 ms, which is 2000 pieces or
        // 200 s if it ran to its end. Finishing within 6 s shows that the speed floor ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 6s) << c.what;
        EXPECT_EQ(fs::exists(target), c.ok) << c.what << ": " << error;
        EXPECT_EQ(FilesIn(dir), c.ok ? 1u : 0u) << c.what << ": no partial file is left";
        // In the stalled case the target is missing, and ReadText is expected to give an empty
        // string for it.
        EXPECT_EQ(plenktest::ReadText(target), c.ok ? c.body : std::string()) << c.what;
    }
}

TEST_F(ScratchTest, DownloadIntoFolderNamesTheFileAfterTheAddress)
{
    const std::string body = Bytes(1000);
    LocalHttpServer server([&](const std::string& path) {
        return path == "/get/Zendrel.exe" ? Reply(200, body) : Reply(404, "");
    });
    // Nothing here creates this folder, so DownloadUrlToFolder has to make it. The trailing slash
    // is part of the folder argument.
    const CDuiString folder = plenk::FromUtf8((dir / "123").string() + "/").c_str();
    const CDuiString path = DownloadUrlToFolder(plenk::FromUtf8(server.Url("/get/Zendrel.exe")).c_str(), folder, http);
    EXPECT_EQ(plenk::ToUtf8(path.str()), (dir / "123" / "Zendrel.exe").string());
    EXPECT_EQ(fs::file_size(dir / "123" / "Zendrel.exe"), 1000u);

    // Failure is reported as an empty path, so callers need to check for that before using the
    // result.
    EXPECT_TRUE(DownloadUrlToFolder(plenk::FromUtf8(server.Url("/get/missing.exe")).c_str(), folder, http).IsEmpty());
    EXPECT_FALSE(fs::exists(dir / "123" / "missing.exe"));
    // Neither address ends in a name that a file could have. The result must be empty, and the
    // count below stays at the one file from the successful download.
    for (const char* bad : {"/get/", "/get/.."})
        EXPECT_TRUE(DownloadUrlToFolder(plenk::FromUtf8(server.Url(bad)).c_str(), folder, http).IsEmpty()) << bad;
    EXPECT_EQ(FilesIn(dir / "123"), 1u);
}

TEST_F(ScratchTest, DefaultRouteFromTheRouteTable)
{
    // The rows follow the kernel's route table. A default route has a zero destination and a zero
    // mask, and bit 1 of Flags means that the route is up: 0003 has it, 0002 does not.
    const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* what;
        std::string table;
        plenk::NetworkState state;
    };
    const Case cases[] = {
        {"default route", head + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", plenk::NetworkState::Online},
        {"local routes only", head + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", plenk::NetworkState::Offline},
        {"default route down", head + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", plenk::NetworkState::Offline},
        {"empty table", head, plenk::NetworkState::Offline},
        {"empty file: a table without its heading has no route either", "", plenk::NetworkState::Offline},
    };
    for (const Case& c : cases) {
        // Opening the file for writing truncates it, so no row of the previous case remains.
        std::ofstream(dir / "route") << c.table;
        EXPECT_EQ(plenk::DefaultRouteState((dir / "route").string()), c.state) << c.what;
    }
    // A table that cannot be read gives Unknown, not Offline. The distinction lets a caller turn
    // to another source instead of reporting a missing network.
    EXPECT_EQ(plenk::DefaultRouteState((dir / "none").string()), plenk::NetworkState::Unknown);
}

// The texts of a language file (by index; the Chinese one, whose values are the window's own
// texts, unless another is chosen).
class LanguageTexts : public IQueryControlText {
public:
    explicit LanguageTexts(int index = 0) { Load(index); }
    void Load(int index)
    {
        // Assigning replaces the whole set, so after a change of language no text of the previous
        // one can be found.
        m_pairs = ReadIniSection(LanguageFilePath((plenk::FromUtf8(PLENK_SOURCE_DIR) + L"/").c_str(), index), L"OthersUI");
    }
    // The caller's default text is ignored; a key absent from the file gets whatever
    // FindLanguageText gives for it, so the default cannot hide the gap.
    LPCTSTR QueryControlText(LPCTSTR key, LPCTSTR) override { return FindLanguageText(m_pairs, key); }

private:
    std::vector<LanguageTextPair> m_pairs;
};

// The window holds this object through a shared pointer, so a test can flip online while the
// window is open and the next click sees the new value.
struct FakeProbe : plenk::INetworkProbe {
    bool online = true;
    bool IsOnline() override { return online; }
};

// Keeps the path and reports success without starting anything, so the upgrade test can use a file
// that is no real program.
struct RecordingStarter : plenk::IProgramStarter {
    std::vector<std::string> started;
    bool Start(const std::string& path) override
    {
        started.push_back(path);
        return true;
    }
};

// Runs a real SoftVersion window with its outside contacts replaced by members of this fixture. A
// test sets those members, calls Open, clicks controls by name, and then reads the labels, the
// files in dir and the recorded boxes. The fixture owns wnd and has to delete it, since the object
// outlives its window handle.
class VersionWindowTest : public ScratchTest {
protected:
    void SetUp() override
    {
        // The base goes first because it fills dir and http, which Open passes on to the window.
        ScratchTest::SetUp();
        CPaintManagerUI::SetResourcePath((plenk::FromUtf8(PLENK_SOURCE_DIR) + L"/res/res_black/").c_str());
        // The text source is shared by the whole process. The previous one is kept so that
        // TearDown can put it back before texts is destroyed with the fixture.
        previousTexts = CResourceManager::GetInstance()->GetTextQueryInterface();
        CResourceManager::GetInstance()->SetTextQueryInterface(&texts);
        // The owner notes every message and returns 0 without default handling, so a WM_CLOSE is
        // counted but does not destroy it.
        owner = plenk::RegisterWindow(L"VersionOwner", L"owner", [this](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
            ownerMessages.push_back(m);
            return 0;
        });
    }
    // Undoes SetUp in reverse: the window goes before its owner, the text source is restored once
    // no window of the test is left, and the folder is removed last.
    void TearDown() override
    {
        CloseWindow();
        plenk::UnregisterWindow(owner);
        CResourceManager::GetInstance()->SetTextQueryInterface(previousTexts);
        ScratchTest::TearDown();
    }
    // The services are copied into the window here, so installerUrl and desktopProbe must be set
    // before this call. Each Open needs a CloseWindow before the next, or the earlier object is
    // lost. A failed assertion leaves only this function, not the calling test.
    void Open()
    {
        SoftVersion::Services services;
        // A desktopProbe set by the test takes precedence over the fake one.
        services.probe = desktopProbe ? std::shared_ptr<plenk::INetworkProbe>(desktopProbe) : probe;
        services.starter = starter;
        services.versionHttp = http;
        services.installerHttp = http;
        services.programFolder = plenk::FromUtf8(dir.string()).c_str();
        services.installFolder = services.programFolder;
        services.installerUrl = installerUrl;
        // Collects the texts instead of showing a box, which would wait for a user. The title is
        // checked here once for all the tests.
        services.messageBox = [this](HWND, const CDuiString& title, const CDuiString& text) {
            boxes.push_back(text);
            EXPECT_EQ(title, CDuiString(L"提示框"));
        };
        wnd = new SoftVersion(services);
        ASSERT_NE(wnd->Create(owner, L"透明窗口演示", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        ASSERT_TRUE(plenktest::PumpPosted());
    }
    // Destroys the window, when there is one, and releases it.
    void CloseWindow()
    {
        // TearDown calls this too, so it must do nothing after a test has already closed the
        // window or deleted it itself.
        if (!wnd)
            return;
        // The window may have closed on its own, as it does after starting the upgrade; then only
        // the object remains to be released.
        if (::IsWindow(wnd->GetHWND()))
            ::DestroyWindow(wnd->GetHWND());
        // Messages still in the queue are handled while the object exists, and only then is it
        // deleted.
        EXPECT_TRUE(plenktest::PumpPosted());
        delete wnd;
        wnd = nullptr;
    }
    // Sends the click notification straight to the window, with no mouse input, so position and
    // layout play no part. The handler has run when this returns; tests read boxes and labels
    // directly afterwards.
    void Click(const wchar_t* name)
    {
        CControlUI* c = wnd->GetPM().FindControl(name);
        ASSERT_NE(c, nullptr) << plenk::ToUtf8(name);
        wnd->GetPM().SendNotify(c, L"click");
    }
    CDuiString Label() { return wnd->GetPM().FindControl(L"lab_IndexVersion")->GetText(); }
    CControlUI* Find(const wchar_t* name) { return wnd->GetPM().FindControl(name); }
    CDuiString DownloadState() { return Find(L"lab_DownloadState")->GetText(); }
    // Waits until the running download ended (its cancel button went); false when it did not
    // end within limit.
    bool WaitDownloadEnd(std::chrono::milliseconds limit = 5s)
    {
        // Depends on the click having already shown the cancel button. Were it still hidden at the
        // first check, the wait would end at once. The usual limit of 5 s leaves room for the 1.5
        // s that a transfer may take.
        return plenktest::PumpUntil([&] { return !Find(L"btn_CancelDownload")->IsVisible(); }, limit);
    }
    // Replaces the whole document. Tests may call it with the window open, because the file is
    // read again on a click.
    void WriteLocalVersion(const std::string& text)
    {
        fs::create_directories(dir / "Version");
        std::ofstream(dir / "Version" / "LocalVersion.json") << text;
    }

    // The resource manager holds a plain pointer to this member from SetUp to TearDown.
    LanguageTexts texts;
    IQueryControlText* previousTexts = nullptr;
    SoftVersion* wnd = nullptr;
    HWND owner = nullptr;
    std::vector<UINT> ownerMessages;
    std::vector<CDuiString> boxes;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    // The desktop's own probe, on a route table and an interface folder of the test's, when set.
    std::shared_ptr<plenk::DesktopNetworkProbe> desktopProbe;
    std::shared_ptr<RecordingStarter> starter = std::make_shared<RecordingStarter>();
    CDuiString installerUrl;
};

TEST_F(VersionWindowTest, VersionsBeforeAndAfterTheDownload)
{
    LocalHttpServer server([](const std::string& path) {
        return path == "/ver.json" ? Reply(200, R"({"SeverVersion":{"MaxVersion":"1.2.0"}})") : Reply(404, "");
    });
    Open();
    EXPECT_EQ(Label(), CDuiString(L"当前版本") + ProgramVersion() + L"，最新版本：未知")
        << "no version file: the program's own, and no latest version known";
    EXPECT_NE(ProgramVersion(), CDuiString(L"0"));
    Click(L"btn_IndexVersion");
    // With no version file the click reports that the file does not exist.
    EXPECT_EQ(boxes, std::vector<CDuiString>{L"文件不存在"});

    WriteLocalVersion(R"({"LocalVersion":{"CurVersion":"1.0.0","SeverCenterURL":")" + server.Url("/ver.json") + R"("}})");
    Click(L"btn_DownVersion");
    // Read before any message is pumped, so the text must be set by the click handler itself and
    // not by the download's progress.
    EXPECT_EQ(DownloadState(), CDuiString(L"正在查找最新版本…")) << "it shows that it is working";
    ASSERT_TRUE(WaitDownloadEnd());
    EXPECT_EQ(DownloadState(), CDuiString(L"最新版本：1.2.0")) << "and what it found";
    EXPECT_EQ(Label(), CDuiString(L"当前版本1.0.0，最新版本：1.2.0"));
    EXPECT_TRUE(fs::exists(dir / "SeverVersion.json")) << "downloaded into the program folder";
    Click(L"btn_IndexVersion");
    EXPECT_EQ(Label(), CDuiString(L"当前版本1.0.0，最新版本：1.2.0"));
    // Still the one box from the click without a file: the second click found its documents and
    // reported nothing.
    EXPECT_EQ(boxes.size(), 1u);

    // A failing download leaves the earlier document as it was.
    const std::string before = plenktest::ReadText(dir / "SeverVersion.json");
    // The server answers this path with 404. The changed CurVersion makes this a new local
    // document while the server document must stay.
    WriteLocalVersion(R"({"LocalVersion":{"CurVersion":"1.0.1","SeverCenterURL":")" + server.Url("/gone.json") + R"("}})");
    Click(L"btn_DownVersion");
    ASSERT_TRUE(WaitDownloadEnd());
    EXPECT_EQ(DownloadState(), CDuiString(L"无法获取最新版本"));
    EXPECT_EQ(plenktest::ReadText(dir / "SeverVersion.json"), before);
    // The two entries are the Version folder and SeverVersion.json; a leftover part file would
    // make three.
    EXPECT_EQ(FilesIn(dir), 2u) << "no partial file beside it";
}

TEST_F(VersionWindowTest, LocalVersionWithoutServerAddress)
{
    LocalHttpServer server([](const std::string&) { return Reply(200, "{}"); });
    Open();
    WriteLocalVersion(R"({"LocalVersion":{"CurVersion":"2.0"}})");
    testing::internal::CaptureStdout();
    Click(L"btn_DownVersion");
    // The result is kept and checked later. An assertion failing here would leave the test with
    // standard output still captured.
    const bool ended = WaitDownloadEnd();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended);
    EXPECT_EQ(wnd->m_CurVersion, CDuiString(L"2.0"));
    // A missing address is stored as the text "0", which must be treated as no address: the server
    // below sees no request.
    EXPECT_EQ(wnd->m_ServerCenterUrl, CDuiString(L"0"));
    EXPECT_NE(out.find("SeverCenterURL"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "SeverVersion.json"));
    EXPECT_TRUE(server.Paths().empty());
}

TEST_F(VersionWindowTest, NetworkTestAndUpgrade)
{
    Open();
    for (const bool online : {true, false}) {
        probe->online = online;
        Click(L"btn_Online");
    }
    EXPECT_EQ(boxes, (std::vector<CDuiString>{L"有网", L"无网"}));

    boxes.clear();
    Click(L"btn_StartUpdata");
    // The message speaks of Upgrade.exe, while the file looked for in the folder is called
    // Upgrade, without an ending.
    EXPECT_EQ(boxes, std::vector<CDuiString>{L"找不到 Upgrade.exe"});
    EXPECT_TRUE(starter->started.empty());
    EXPECT_TRUE(::IsWindow(wnd->GetHWND())) << "the window stays open";

    std::ofstream(dir / "Upgrade") << "#!/bin/sh\n";
    Click(L"btn_StartUpdata");
    EXPECT_EQ(starter->started, std::vector<std::string>{(dir / "Upgrade").string()});
    // The window closes itself after the start. Its object stays valid, so the handle can still be
    // asked for, and TearDown releases it.
    ASSERT_TRUE(plenktest::PumpUntil([&] { return !::IsWindow(wnd->GetHWND()); }, 2s));
    // The owner's WM_CLOSE may arrive after the window is gone, so pumping goes on. The result is
    // not checked because the exact count below covers both a missing and a repeated message.
    plenktest::PumpUntil([&] { return std::count(ownerMessages.begin(), ownerMessages.end(), WM_CLOSE) > 0; }, 1s);
    EXPECT_EQ(std::count(ownerMessages.begin(), ownerMessages.end(), WM_CLOSE), 1) << "the program closes by its ordinary way out";
}

// "Check network" on a machine without NetworkManager asks the kernel: no default route, or no
// interface up but the loopback, is offline.
TEST_F(VersionWindowTest, CheckNetworkSaysOfflineWithoutARouteOrAnInterfaceUp)
{
    // The probe would take NetworkManager's answer before looking at the folders built here, so
    // the cases would prove nothing on such a machine.
    if (plenk::NetworkManagerState(2000) != plenk::NetworkState::Unknown)
        GTEST_SKIP() << "NetworkManager answers here: it decides, not the kernel's tables";
    const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string defaultRoute = head + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    struct Interface {
        const char* name;
        const char* operstate;
        const char* flags;
    };
    // Bit 1 of the flags means that the interface is up and bit 8 marks the loopback: 0x9 is both,
    // 0x1003 is up, 0x1002 is not. A tunnel reports the state "unknown" even when it works, so
    // only its flags show that it is up.
    const Interface lo{"lo", "unknown", "0x9"}, ethUp{"eth0", "up", "0x1003"}, ethDown{"eth0", "down", "0x1002"},
        tunUp{"tun0", "unknown", "0x10d1"};
    struct Case {
        const char* what;
        const char* route;   // null: no route table to read
        std::vector<Interface> interfaces;
        bool interfaceFolder;
        const wchar_t* box;
    };
    // The cases hold plain pointers, so the empty table needs a string that outlives the loop. It
    // stands for a readable file without content, whereas null means that no file is written.
    const std::string empty;
    // A readable table decides alone: without a default route the answer is offline even with eth0
    // up. Without a table the interfaces decide, and the loopback does not count. With neither to
    // read, the answer is online, so a failed check does not claim an outage.
    const Case cases[] = {
        {"an empty route table, the loopback only", empty.c_str(), {lo}, true, L"无网"},
        {"no route table, the loopback only", nullptr, {lo}, true, L"无网"},
        {"no route table, the wired interface down", nullptr, {lo, ethDown}, true, L"无网"},
        {"a heading without routes, the wired interface up", head.c_str(), {lo, ethUp}, true, L"无网"},
        {"a default route, the wired interface up", defaultRoute.c_str(), {lo, ethUp}, true, L"有网"},
        {"no route table, a tunnel up", nullptr, {lo, tunUp}, true, L"有网"},
        {"nothing to read: it cannot tell", nullptr, {}, false, L"有网"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = dir / "net";
        fs::remove_all(root);
        fs::create_directories(root);
        // The probe is new for each case and set before Open, which then prefers it to the fake.
        desktopProbe = std::make_shared<plenk::DesktopNetworkProbe>();
        desktopProbe->routeTable = (root / "route").string();
        desktopProbe->netClass = (root / "class").string();
        if (c.route)
            std::ofstream(root / "route") << c.route;
        if (c.interfaceFolder)
            fs::create_directories(root / "class");
        for (const Interface& i : c.interfaces) {
            fs::create_directories(root / "class" / i.name);
            std::ofstream(root / "class" / i.name / "operstate") << i.operstate << "\n";
            std::ofstream(root / "class" / i.name / "flags") << i.flags << "\n";
        }
        boxes.clear();
        Open();
        Click(L"btn_Online");
        EXPECT_EQ(boxes, std::vector<CDuiString>{c.box});
        CloseWindow();
    }
}

TEST_F(VersionWindowTest, InstallerDownload)
{
    const std::string body = Bytes(1000);
    LocalHttpServer server([&](const std::string& path) {
        if (path == "/Zendrel.exe")
            return Reply(200, body);
        if (path == "/cut/Zendrel.exe")
            return CutReply(1000, body.substr(0, 600));
        return Reply(404, "");
    });
    // The complete download comes last because folder 123 is kept between the rounds. The failing
    // rounds expect it to be empty or missing, which a file from an earlier success would spoil.
    for (const char* path : {"/missing/Zendrel.exe", "/cut/Zendrel.exe", "/Zendrel.exe"}) {
        installerUrl = plenk::FromUtf8(server.Url(path)).c_str();
        Open();
        Click(L"btn_TempBtn");
        ASSERT_TRUE(WaitDownloadEnd()) << path;
        const bool whole = std::string(path) == "/Zendrel.exe";
        EXPECT_EQ(DownloadState(), CDuiString(whole ? L"下载完成" : L"下载失败")) << path;
        EXPECT_EQ(fs::exists(dir / "123" / "Zendrel.exe"), whole) << path;
        EXPECT_EQ(FilesIn(dir / "123"), whole ? 1u : 0u) << path;
        CloseWindow();
    }
    EXPECT_EQ(plenktest::ReadText(dir / "123" / "Zendrel.exe"), body);
}

TEST_F(VersionWindowTest, ClosingTheWindowEndsItsDownload)
{
    // 400000 bytes in pieces of 2000 every 50 ms need 10 s, far beyond the fixture's 1.5 s limit,
    // so this transfer cannot complete during the test.
    LocalHttpServer server([&](const std::string&) { return plenktest::DripReply(Bytes(400000), 2000, 50); });
    installerUrl = plenk::FromUtf8(server.Url("/Zendrel.exe")).c_str();
    Open();
    Click(L"btn_TempBtn");
    // The download is under way: its part file is being written.
    ASSERT_TRUE(plenktest::PumpUntil([&] { return FilesIn(dir / "123") > 0; }, 20s));
    Click(L"closebtn");
    ASSERT_TRUE(plenktest::PumpPosted());
    EXPECT_FALSE(::IsWindow(wnd->GetHWND())) << "the window closed";
    const auto start = std::chrono::steady_clock::now();
    // Deleted here instead of through CloseWindow, so that the time it takes can be measured and
    // the folder checked directly afterwards. Clearing wnd keeps TearDown from deleting it again.
    delete wnd;
    wnd = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(FilesIn(dir / "123"), 0u) << "nothing half-written stays";
}

// Every text of the window, in every language, fits the control that shows it: the buttons and
// captions, the version line with versions of a usual length, and each state of a download.
TEST_F(VersionWindowTest, EveryLanguagesTextsFitTheirControls)
{
    for (int language = 0; language < kLanguageCount; ++language) {
        // The language must be loaded before Open, since the window takes its captions while it is
        // being built.
        texts.Load(language);
        const std::string tag = plenk::ToUtf8(LanguageFilePath(L"", language).str());
        WriteLocalVersion(R"({"LocalVersion":{"CurVersion":"10.12.3","SeverCenterURL":"0"}})");
        std::ofstream(dir / "SeverVersion.json") << R"({"SeverVersion":{"MaxVersion":"10.12.4"}})";
        Open();
        Click(L"btn_IndexVersion");
        CPaintManagerUI& pm = wnd->GetPM();
        std::vector<std::pair<CLabelUI*, CDuiString>> shown;
        // Goes down the control tree and keeps each visible label with a text. Buttons are caught
        // as well where they derive from CLabelUI. The std::function gives the lambda a name by
        // which it can call itself.
        const std::function<void(CControlUI*)> walk = [&](CControlUI* c) {
            if (auto* label = dynamic_cast<CLabelUI*>(c); label && label->IsVisible() && !label->GetText().IsEmpty())
                shown.emplace_back(label, label->GetText());
            if (auto* box = dynamic_cast<IContainerUI*>(c))
                for (int i = 0; i < box->GetCount(); ++i)
                    walk(box->GetItemAt(i));
        };
        walk(pm.GetRoot());
        auto* state = dynamic_cast<CLabelUI*>(Find(L"lab_DownloadState"));
        auto* cancel = dynamic_cast<CLabelUI*>(Find(L"btn_CancelDownload"));
        ASSERT_TRUE(state && cancel);
        // The download row is shown by hand because no download runs here. A control has a usable
        // width only after the layout has run with it visible, hence the wait before measuring.
        Find(L"version_download_row")->SetVisible(true);
        cancel->SetVisible(true);
        ASSERT_TRUE(plenktest::PumpUntil([&] { return !pm.IsUpdateNeeded(); }, 10s)) << "laid out again";
        for (const wchar_t* key : {L"VerDownloadDone", L"VerDownloadFailed", L"VerDownloadCancelled"})
            shown.emplace_back(state, SoftVersion::Text(key));
        // 100% is the widest figure the progress can reach.
        shown.emplace_back(state, SoftVersion::Text(L"VerDownloading") + L" 100%");
        shown.emplace_back(cancel, cancel->GetText());
        // Five entries are added by hand, so a total above 12 means the walk found at least 8.
        // This keeps the test from passing because nothing was collected.
        EXPECT_GT(shown.size(), 12u) << tag;
        for (const auto& [control, text] : shown) {
            // Measured with the control's own font and style. Only the width is compared: a text
            // of 90 with paddings of 4 and 4 needs 98 and fits a control 100 wide.
            const SIZE size = CRenderEngine::GetTextSize(&pm, text, control->GetFont(), control->GetTextStyle());
            const RECT pad = control->GetTextPadding();
            const RECT pos = control->GetPos();
            EXPECT_LE(size.cx + pad.left + pad.right, pos.right - pos.left)
                << tag << " " << plenk::ToUtf8(control->GetName().str()) << ": " << plenk::ToUtf8(text.str());
        }
        CloseWindow();
    }
}

TEST_F(VersionWindowTest, BothSkinsRender)
{
    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    // The pictures go outside dir, which TearDown deletes, so they can be looked at after the run.
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    fs::create_directories(out);
    for (const char* skin : {"res_black", "res_white"}) {
        // Replaces the path from SetUp and must come before Open, which builds the window from it.
        // The next test's SetUp sets the black skin again.
        CPaintManagerUI::SetResourcePath((plenk::FromUtf8(PLENK_SOURCE_DIR) + L"/res/" + plenk::FromUtf8(skin) + L"/").c_str());
        Open();
        // No version file is written in this test, so the two versions are put into the window
        // directly.
        wnd->m_CurVersion = L"1.0.0";
        wnd->m_MaxVersion = L"1.2.0";
        Click(L"btn_IndexVersion");
        // The window's code looks its controls up by name, so every skin has to define the same
        // names.
        for (const wchar_t* name : {L"closebtn", L"btn_Online", L"btn_DownVersion", L"btn_IndexVersion", L"btn_StartUpdata",
                                    L"btn_TempBtn", L"btn_OpenPdf", L"lab_IndexVersion"})
            EXPECT_NE(wnd->GetPM().FindControl(name), nullptr) << skin;
        ASSERT_TRUE(plenktest::PumpPosted()) << skin;
        const QImage img = wnd->GetWidget()->grab().toImage();
        // The size is the one Open asks for; a skin must not change it.
        EXPECT_EQ(img.width(), 800);
        EXPECT_EQ(img.height(), 572);
        EXPECT_TRUE(img.save(QString::fromStdString((out / (std::string("softversion_") + skin + ".png")).string())));
        CloseWindow();
    }
}

} // namespace
