#pragma once
// Helpers of the control-layer tests: a resource folder with the test skin and generated images,
// synthetic input for a window's widget, and a window that records what reaches it.
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "dui/UIlib.h"

namespace duitest {

// Copies the test skin to a fresh folder under the test artifacts, writes its images and makes
// it the resource path. Returns the folder.
std::wstring PrepareSkin();
std::string ArtifactPath(const std::string& name);

// Runs the event loop until cond holds (true) or the time is up (false).
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 2000);
void Pump(int ms = 0);

POINT Center(CControlUI* c);
void Press(QWidget* w, POINT pt, Qt::MouseButton button = Qt::LeftButton);
void Release(QWidget* w, POINT pt, Qt::MouseButton button = Qt::LeftButton);
void Click(QWidget* w, POINT pt, Qt::MouseButton button = Qt::LeftButton);
void DoubleClick(QWidget* w, POINT pt);
void MoveMouse(QWidget* w, POINT pt, Qt::MouseButtons buttons = Qt::NoButton);
void Wheel(QWidget* w, POINT pt, int delta);
void Key(QWidget* w, int qtKey, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier);

struct Seen {
    std::wstring type;
    std::wstring sender;
    WPARAM wParam;
    LPARAM lParam;
};

class TestWindow : public WindowImplBase {
public:
    explicit TestWindow(std::wstring skin = L"main.xml", std::wstring cls = L"TestWnd");

    std::vector<Seen> notes;
    std::vector<UINT> messages;                   // custom messages, in arrival order
    std::function<LRESULT(UINT, WPARAM, LPARAM, BOOL&)> onMessage;
    std::function<void(TNotifyUI&)> onNotify;     // called last: it may destroy the window
    bool deleteOnFinal = false;
    bool* finalFlag = nullptr;                   // set when the final message arrived
    int initCount = 0;
    std::vector<bool> checkStateAtClick;          // "chk" state when its click arrived
    bool makesOptionContainer = true;             // CreateControl makes "VerticalLayoutEx"

    CPaintManagerUI& PM() { return m_pm; }
    // Types of the recorded notifications from one sender, in order.
    std::vector<std::wstring> TypesFrom(const wchar_t* sender) const;

protected:
    LPCTSTR GetWindowClassName() const override { return m_cls.c_str(); }
    CDuiString GetSkinFile() override { return CDuiString(m_skin); }
    void InitWindow() override { ++initCount; }
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    std::wstring m_skin;
    std::wstring m_cls;
};

} // namespace duitest
