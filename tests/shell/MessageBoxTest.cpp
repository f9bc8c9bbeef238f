// Message boxes: modal and modeless, confirm, cancel and close, quitting, and the main window's
// pointer to its box.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/EventLoopSupport.h"

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <functional>

#include "device/CustomMessages.h"
#include "platform/win/Debug.h"
#include "platform/win/Messages.h"
#include "platform/win/Utf.h"
#include "shell/MsgWnd.h"

using namespace std::chrono_literals;

namespace {

using namespace plenktest;

CMsgWnd* FindBox()
{
    HWND h = FindWindowW(L"MsgWnd", nullptr);
    return h ? dynamic_cast<CMsgWnd*>(CWindowWnd::FromHandle(h)) : nullptr;
}

void Click(CMsgWnd* box, const wchar_t* control)
{
    CControlUI* c = box->GetPM().FindControl(control);
    ASSERT_NE(c, nullptr) << "no control";
    box->GetPM().SendNotify(c, L"click");
}

CDuiString Text(CMsgWnd* box, const wchar_t* control)
{
    CControlUI* c = box->GetPM().FindControl(control);
    return c ? c->GetText() : CDuiString(L"<missing>");
}

// Runs action once the modal box is shown: a timer of the UI thread looks for it, and fires in
// the box's nested loop as well. Call it before the call that shows the box.
void WhenBoxShows(std::function<void(CMsgWnd*)> action)
{
    auto* timer = new QTimer(qApp);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action), deadline] {
        CMsgWnd* box = FindBox();
        const bool shown = box && ::IsWindowVisible(box->GetHWND());
        if (!shown && std::chrono::steady_clock::now() < deadline)
            return;
        timer->stop();
        timer->deleteLater();
        if (shown)
            action(box);
    });
    timer->start(5);
}

// The box is gone: it deleted itself once closed.
bool BoxGone()
{
    return PumpUntil([] { return FindBox() == nullptr; }, 10s);
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CPaintManagerUI::SetResourcePath((plenk::FromUtf8(PLENK_SOURCE_DIR) + L"/res/res_black/").c_str());
        plenk::ResetQuitRequest();
        parent = plenk::RegisterWindow(L"TestParent", L"parent", [this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
            received.push_back(msg);
            return 0;
        });
    }
    void TearDown() override
    {
        PumpPosted();
        plenk::UnregisterWindow(parent);
        plenk::ResetQuitRequest();
    }
    HWND parent = nullptr;
    std::vector<UINT> received;
};

TEST_F(MessageBoxTest, ModalAnswers)
{
    struct Case {
        const wchar_t* control;
        int expected;
    };
    for (const Case c : {Case{L"confirm_btn", 1}, Case{L"cancel_btn", 0}, Case{L"closebtn", 0}}) {
        CDuiString seenTitle, seenText, seenConfirm, seenCancel;
        WhenBoxShows([&, c](CMsgWnd* box) {
            seenTitle = Text(box, L"MessageTitle");
            seenText = Text(box, L"MessageText");
            seenConfirm = Text(box, L"confirm_btn");
            seenCancel = Text(box, L"cancel_btn");
            Click(box, c.control);
        });
        EXPECT_EQ(ShowModalMessageBox(parent, L"Title", L"Some text", 0, L"Yes", L"No"), c.expected);
        EXPECT_EQ(seenTitle, CDuiString(L"Title"));
        EXPECT_EQ(seenText, CDuiString(L"Some text"));
        EXPECT_EQ(seenConfirm, CDuiString(L"Yes"));
        EXPECT_EQ(seenCancel, CDuiString(L"No"));
        EXPECT_TRUE(BoxGone()) << "the box deleted itself";
    }
    EXPECT_FALSE(plenk::QuitRequested());
}

TEST_F(MessageBoxTest, EmptyTextsKeepTheSkinsTexts)
{
    CDuiString cancel, title;
    WhenBoxShows([&](CMsgWnd* box) {
        cancel = Text(box, L"cancel_btn");
        title = Text(box, L"MessageTitle");
        Click(box, L"cancel_btn");
    });
    EXPECT_EQ(ShowModalMessageBox(parent, L"", L"", 1, L"", L""), 0);
    EXPECT_FALSE(cancel.IsEmpty());
    EXPECT_FALSE(title.IsEmpty());
}

TEST_F(MessageBoxTest, ConfirmingAQuittingBoxEndsTheLoop)
{
    // A box of kind 1 (no device) ends the program when confirmed, as does one marked to quit.
    for (int variant = 0; variant < 2; ++variant) {
        plenk::ResetQuitRequest();
        auto* box = new CMsgWnd();
        box->layout = variant == 0 ? 2 : 0;
        box->kind = variant == 0 ? 1 : 0;
        box->quitOnConfirm = variant;
        box->Create(parent, L"msgwnd", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
        box->ShowWindow(true, true);
        Click(box, L"confirm_btn");
        int code = -1;
        EXPECT_TRUE(plenk::QuitRequested(&code)) << variant;
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(BoxGone());
        ConsumeQuit();
    }
}

TEST_F(MessageBoxTest, ConnectionBoxCloseHidesTheOwnerAndStaysOpen)
{
    auto* box = new CMsgWnd();
    box->layout = 2;
    box->kind = 0;
    box->Create(parent, L"msgwnd", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
    box->SetMessageText(L"never shown");
    EXPECT_FALSE(box->GetPM().FindControl(L"MessageTextNoDevice")->IsVisible());
    EXPECT_FALSE(box->GetPM().FindControl(L"MessageTextWirelessUnconnect")->IsVisible());

    box->kind = 2;
    box->SetMessageText(L"receiver");
    EXPECT_TRUE(box->GetPM().FindControl(L"MessageTextWirelessUnconnect")->IsVisible());
    EXPECT_EQ(Text(box, L"MessageTextWirelessUnconnect"), CDuiString(L"receiver"));
    box->kind = 1;
    box->SetMessageText(L"nothing");
    EXPECT_TRUE(box->GetPM().FindControl(L"MessageTextNoDevice")->IsVisible());
    EXPECT_FALSE(box->GetPM().FindControl(L"MessageTextWirelessUnconnect")->IsVisible());

    Click(box, L"closebtn");
    EXPECT_TRUE(PumpUntil([&] { return std::count(received.begin(), received.end(), WM_HideToTray) > 0; }, 10s));
    PumpPosted(); // what the close posts besides is handled too: the box stays, and asks once
    EXPECT_EQ(std::count(received.begin(), received.end(), WM_HideToTray), 1);
    EXPECT_EQ(FindBox(), box) << "the box stays open";
    ::DestroyWindow(box->GetHWND());
}

TEST_F(MessageBoxTest, ModelessBoxReturnsAtOnceAndClearsItsHoldersPointer)
{
    ShowModelessMessageBox(parent, L"Notice", L"Text", L"Close");
    CMsgWnd* box = FindBox();
    ASSERT_NE(box, nullptr);
    // a notice: one button, with the text given for it
    EXPECT_EQ(Text(box, L"confirm_btn"), CDuiString(L"Close"));
    EXPECT_FALSE(box->GetPM().FindControl(L"cancel_btn")->IsVisible());

    CMsgWnd* held = box;          // as the main window keeps its status box
    CMsgWnd* other = box;         // a second holder
    box->ClearOnDelete(&held);
    box->ClearOnDelete(&other);
    CMsgWnd* replaced = nullptr;  // a holder that moved on to another box keeps it
    box->ClearOnDelete(&replaced);
    replaced = reinterpret_cast<CMsgWnd*>(0x1);

    Click(box, L"confirm_btn");
    EXPECT_TRUE(BoxGone());
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(replaced, reinterpret_cast<CMsgWnd*>(0x1));
}

TEST_F(MessageBoxTest, ABoxWhoseSkinFileIsMissingIsNotUsedAfterItsFailedCreation)
{
    // The box's window cannot be built: Create destroys it and the box deletes itself; the
    // functions must neither touch it afterwards nor wait for it.
    namespace fs = std::filesystem;
    const fs::path skin = fs::path(PLENK_BINARY_DIR) / "test-tmp" / ("msgskin" + std::to_string(::getpid()));
    struct Case {
        const char* file;
        int layout;
    };
    for (const Case c : {Case{"msg.xml", 1}, Case{"msg2.xml", 0}, Case{"msg3.xml", 2}}) {
        SCOPED_TRACE(c.file);
        fs::remove_all(skin);
        fs::create_directories(skin.parent_path());
        fs::copy(fs::path(PLENK_SOURCE_DIR) / "res" / "res_black", skin, fs::copy_options::recursive);
        fs::remove(skin / c.file);
        CPaintManagerUI::SetResourcePath((skin.wstring() + L"/").c_str());
        plenk::DebugCapture log;
        EXPECT_EQ(ShowModalMessageBox(parent, L"Title", L"unseen question", c.layout, L"", L""), 0);
        if (c.layout == 0)
            ShowModelessMessageBox(parent, L"Title", L"unseen notice", L"");
        PumpPosted(); // a box that failed to build is gone at once; nothing it left is handled later
        EXPECT_EQ(FindBox(), nullptr);
        EXPECT_NE(log.Text().find(c.file), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("unseen question"), std::string::npos) << log.Text();
    }
    fs::remove_all(skin);
}

} // namespace
