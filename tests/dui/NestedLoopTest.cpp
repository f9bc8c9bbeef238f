// Nested loops: a window closed while one of its handlers waits in a message box or a modal
// window is destroyed only once that handler has returned. The loop is ended for it, the handler
// finds its object whole and learns that the window is closing, and a further box it opens
// returns at once.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <thread>

#include "DuiFixture.h"

using namespace duitest;

namespace {

enum class Loop { MessageBox, ModalWindow };
enum class Closer { PostedClose, DestroyFromWorker };

struct Case {
    const char* name;
    Loop loop;
    Closer closer;
};

const Case kCases[] = {
    {"message box, WM_CLOSE posted", Loop::MessageBox, Closer::PostedClose},
    {"message box, destroyed by another thread", Loop::MessageBox, Closer::DestroyFromWorker},
    {"modal window, WM_CLOSE posted", Loop::ModalWindow, Closer::PostedClose},
    {"modal window, destroyed by another thread", Loop::ModalWindow, Closer::DestroyFromWorker},
};

constexpr UINT kRunLoop = WM_USER + 300;

} // namespace

TEST(NestedLoop, AWindowClosedInsideItsHandlersLoopIsDestroyedAfterTheHandler)
{
    PrepareSkin();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        bool final = false;
        auto* wnd = new TestWindow(L"small.xml", L"NestedOwner");
        wnd->deleteOnFinal = true;
        wnd->finalFlag = &final;
        ASSERT_NE(wnd->Create(nullptr, L"owner", WS_POPUP, 0), nullptr);
        wnd->ShowWindow(true, false);
        const HWND hwnd = wnd->GetHWND();

        std::thread worker;
        bool handlerDone = false, finalInside = true, closingAfter = false, controlFound = false, hidden = false;
        qint64 laterBoxMs = -1;
        wnd->onMessage = [&](UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
            handled = msg == kRunLoop;
            if (msg != kRunLoop)
                return 0;
            QTimer::singleShot(20, [&] {
                if (c.closer == Closer::PostedClose)
                    PostMessageW(hwnd, WM_CLOSE, 0, 0);
                else
                    worker = std::thread([hwnd] { DestroyWindow(hwnd); });
            });
            // a loop that is not ended for the handler is closed here, so the test cannot hang
            QTimer::singleShot(3000, [] {
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            });
            if (c.loop == Loop::MessageBox) {
                MessageBoxW(hwnd, L"text", L"caption", MB_OKCANCEL);
            } else {
                auto* dlg = new TestWindow(L"small.xml", L"NestedModal");
                dlg->deleteOnFinal = true;
                if (dlg->Create(hwnd, L"modal", WS_POPUP, WS_EX_TOOLWINDOW)) {
                    const HWND dlgHwnd = dlg->GetHWND();
                    QTimer::singleShot(3000, [dlgHwnd] { PostMessageW(dlgHwnd, WM_CLOSE, 0, 0); });
                    dlg->ShowModal();
                }
            }
            // the object is whole after the loop, and says that its window is closing
            finalInside = final;
            closingAfter = wnd->IsClosing();
            controlFound = wnd->PM().FindControl(L"confirm_btn") != nullptr;
            hidden = !wnd->GetWidget()->isVisible();
            QElapsedTimer t;
            t.start();
            MessageBoxW(hwnd, L"nobody reads this", L"", MB_OK);
            laterBoxMs = t.elapsed();
            handlerDone = true;
            return 0;
        };
        PostMessageW(hwnd, kRunLoop, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return final; }, 8000));
        if (worker.joinable())
            worker.join();
        EXPECT_TRUE(handlerDone);
        EXPECT_FALSE(finalInside) << "destroyed while its handler still ran";
        EXPECT_TRUE(closingAfter);
        EXPECT_TRUE(controlFound);
        EXPECT_TRUE(hidden) << "a closed window goes out of sight at once";
        EXPECT_GE(laterBoxMs, 0);
        EXPECT_LT(laterBoxMs, 1000) << "a box opened by a closing window's handler returns at once";
        EXPECT_FALSE(IsWindow(hwnd));
        if (!final) {
            DestroyWindow(hwnd);
            Pump(50);
        }
    }
}

TEST(NestedLoop, AWindowClosedFromItsOwnHandlerOutsideAnyLoopIsDestroyedAtOnce)
{
    PrepareSkin();
    bool final = false;
    auto* wnd = new TestWindow(L"small.xml", L"PlainClose");
    wnd->deleteOnFinal = true;
    wnd->finalFlag = &final;
    ASSERT_NE(wnd->Create(nullptr, L"plain", WS_POPUP, 0), nullptr);
    const HWND hwnd = wnd->GetHWND();
    wnd->onMessage = [&](UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        handled = msg == WM_USER + 301;
        if (handled)
            DestroyWindow(hwnd);   // as a close button does: nothing is nested, nothing waits
        return 0;
    };
    SendMessageW(hwnd, WM_USER + 301, 0, 0);
    EXPECT_TRUE(final);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(plenk::IsWindowClosing(hwnd));
}
