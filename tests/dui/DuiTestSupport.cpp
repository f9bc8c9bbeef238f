/*
 * Builds the skin folder the test windows load, feeds synthetic mouse, wheel and key events to a
 * widget, and records what the window gets back. PrepareSkin has to run before a window is
 * created, since it sets the resource path the skin is read from. Input is sent synchronously, so
 * notifications raised directly by a handler are already in the window's notes when the helper
 * returns. Work left to timers or posted events needs Pump or WaitFor to run the event loop.
 */
#include "DuiTestSupport.h"

#include "common/EventLoopSupport.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <cstdlib>

namespace duitest {

namespace {
// A 2x2 GIF with two frames (red, then blue), 100 ms each. Every pixel code follows a clear
// code, so the LZW stream never grows its table.
QByteArray makeGif()
{
    // Lengths are given explicitly because several of the blocks appended below contain zero
    // bytes, at which a plain C string would end.
    QByteArray g("GIF89a", 6);
    // GIF stores 16-bit values low byte first: the delay of 10 becomes 0A 00, in hundredths of a
    // second.
    auto u16 = [&](int v) { g.append(char(v & 0xFF)); g.append(char((v >> 8) & 0xFF)); };
    u16(2); u16(2);
    g.append(char(0x80)); g.append(char(0)); g.append(char(0)); // global table of 2 colours
    g.append("\xFF\x00\x00\x00\x00\xFF", 6);
    g.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int colour = 0; colour < 2; ++colour) {
        g.append("\x21\xF9\x04\x00", 4); u16(10); g.append(char(0)); g.append(char(0));
        g.append(char(0x2C)); u16(0); u16(0); u16(2); u16(2); g.append(char(0));
        g.append(char(2)); // minimum code size
        // A minimum code size of 2 makes 4 the clear code, 5 the end code and every code 3 bits
        // wide. The first frame's codes are 4 0 4 0 4 0 4 0 5.
        std::vector<int> codes;
        for (int i = 0; i < 4; ++i) { codes.push_back(4); codes.push_back(colour); }
        codes.push_back(5);
        QByteArray data;
        uint32_t acc = 0; int bits = 0;
        for (int c : codes) {
            // Codes are packed from the lowest bit up. Nine codes give 27 bits: three full bytes,
            // with 3 bits left for the final append, so the block's size byte is 4.
            acc |= uint32_t(c) << bits; bits += 3;
            while (bits >= 8) { data.append(char(acc & 0xFF)); acc >>= 8; bits -= 8; }
        }
        if (bits > 0) data.append(char(acc & 0xFF));
        g.append(char(data.size())); g.append(data); g.append(char(0));
    }
    g.append(char(0x3B));
    return g;
}
} // namespace

std::string ArtifactPath(const std::string& name)
{
    const char* base = std::getenv("PLENK_TEST_ARTIFACTS");
    std::string dir = base ? base : PLENK_BINARY_DIR "/test-artifacts";
    QDir().mkpath(QString::fromStdString(dir));
    return dir + "/" + name;
}

std::wstring PrepareSkin()
{
    // The skin is built afresh in a scratch folder that goes away with the test process.
    static QTemporaryDir scratch(QDir::tempPath() + "/plenk-dui-skin-XXXXXX");
    // Gives each call its own folder, so a test never meets files written for an earlier one.
    static int counter = 0;
    QString dir = scratch.path() + "/skin-" + QString::number(counter++);
    QDir().mkpath(dir);
    QDir src(QStringLiteral(PLENK_SOURCE_DIR "/tests/dui/skin"));
    for (const QString& f : src.entryList(QStringList() << "*.xml", QDir::Files))
        QFile::copy(src.filePath(f), dir + "/" + f);
    QImage btn(20, 20, QImage::Format_ARGB32);
    btn.fill(QColor(255, 0, 0));
    // The painter is a temporary and ends with this statement, so the blue quarter is finished
    // before the image is saved.
    QPainter(&btn).fillRect(0, 0, 10, 10, QColor(0, 0, 255));
    btn.save(dir + "/btn.png");
    QImage chk(10, 10, QImage::Format_ARGB32);
    chk.fill(QColor(0, 255, 0));
    chk.save(dir + "/chk.png");
    QFile gif(dir + "/anim.gif");
    gif.open(QIODevice::WriteOnly);
    gif.write(makeGif());
    gif.close();
    // Each skin folder uses the same image names, so images from the previous one are dropped
    // before the path changes.
    CPaintManagerUI::RemoveAllImages();
    CPaintManagerUI::SetResourcePath(dir.toStdWString().c_str());
    return dir.toStdWString();
}

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        // Each slice asks for the time remaining, at most 5 ms, and the clamp keeps it from going
        // negative. The loop tests at its end, so Pump(0) still makes one pass.
        plenktest::PumpSlice(std::chrono::milliseconds(std::clamp<qint64>(ms - t.elapsed(), 0, 5)));
        // Deferred deletions are sent explicitly, as Qt may otherwise hold them back until an
        // outer event loop regains control.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (t.elapsed() < ms);
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any events.
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        plenktest::PumpSlice();
    }
    return true;
}

POINT Center(CControlUI* c)
{
    RECT r = c->GetPos();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Takes pt in the widget's own coordinates. As Qt expects, buttons is the state after the event: a
// press includes its button, a release does not.
static void mouse(QWidget* w, QEvent::Type type, POINT pt, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QPointF local(pt.x, pt.y);
    QPointF global = w->mapToGlobal(local.toPoint());
    QMouseEvent ev(type, local, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

void Press(QWidget* w, POINT pt, Qt::MouseButton button) { mouse(w, QEvent::MouseButtonPress, pt, button, button); }
void Release(QWidget* w, POINT pt, Qt::MouseButton button) { mouse(w, QEvent::MouseButtonRelease, pt, button, Qt::NoButton); }

void Click(QWidget* w, POINT pt, Qt::MouseButton button)
{
    MoveMouse(w, pt);
    Press(w, pt, button);
    Release(w, pt, button);
}

void DoubleClick(QWidget* w, POINT pt)
{
    // Qt's sequence is press, release, double-click, release: the double-click event stands in for
    // the second press.
    Click(w, pt);
    mouse(w, QEvent::MouseButtonDblClick, pt, Qt::LeftButton, Qt::LeftButton);
    Release(w, pt);
}

void MoveMouse(QWidget* w, POINT pt, Qt::MouseButtons buttons) { mouse(w, QEvent::MouseMove, pt, Qt::NoButton, buttons); }

void Wheel(QWidget* w, POINT pt, int delta)
{
    QPointF local(pt.x, pt.y);
    QPointF global = w->mapToGlobal(local.toPoint());
    // The delta goes in as the vertical angle, where 120 is one notch of a usual wheel and a
    // positive value turns away from the user.
    QWheelEvent ev(local, global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &ev);
}

void Key(QWidget* w, int qtKey, const QString& text, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

TestWindow::TestWindow(std::wstring skin, std::wstring cls) : m_skin(std::move(skin)), m_cls(std::move(cls)) {}

std::vector<std::wstring> TestWindow::TypesFrom(const wchar_t* sender) const
{
    std::vector<std::wstring> out;
    for (const Seen& s : notes)
        if (s.sender == sender)
            out.push_back(s.type);
    return out;
}

// Records first, so a notification is kept even if its handling closes the window. When onNotify
// is set it replaces the base class handling, and nothing touches the window after it returns.
void TestWindow::Notify(TNotifyUI& msg)
{
    notes.push_back(Seen{msg.sType.str(), msg.pSender ? msg.pSender->GetName().str() : std::wstring(), msg.wParam, msg.lParam});
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"chk")
        checkStateAtClick.push_back(static_cast<COptionUI*>(msg.pSender)->IsSelected());
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"confirm_btn")
        Close(IDOK);
    if (onNotify) {
        onNotify(msg);
        return;
    }
    WindowImplBase::Notify(msg);
}

CControlUI* TestWindow::CreateControl(LPCTSTR pstrClass)
{
    if (std::wstring(pstrClass) == L"Custom") {
        auto* c = new CControlUI;
        c->SetUserData(L"custom-made");
        return c;
    }
    if (makesOptionContainer && std::wstring(pstrClass) == L"VerticalLayoutEx")
        return new CVerticalLayoutExUI;
    return nullptr;
}

LRESULT TestWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Records 0x7000 message numbers starting at WM_USER, before onMessage sees them; others still
    // reach onMessage.
    if (uMsg >= WM_USER && uMsg < WM_USER + 0x7000)
        messages.push_back(uMsg);
    if (onMessage)
        return onMessage(uMsg, wParam, lParam, bHandled);
    bHandled = FALSE;
    return 0;
}

void TestWindow::OnFinalMessage(HWND hWnd)
{
    WindowImplBase::OnFinalMessage(hWnd);
    if (finalFlag)
        *finalFlag = true;
    // Deletion comes last because no member may be used after it. deleteOnFinal must stay false
    // for a window owned by DuiWindowTest, whose TearDown deletes it itself.
    if (deleteOnFinal)
        delete this;
}

} // namespace duitest
