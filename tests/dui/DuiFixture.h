#pragma once
// A shown test window built from a test skin: the main one unless the test names another.
#include <gtest/gtest.h>

#include "DuiTestSupport.h"

class DuiWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        duitest::PrepareSkin();
        wnd = new duitest::TestWindow(SkinFile(), WindowClass());
        ASSERT_NE(wnd->Create(nullptr, L"dui test", WS_POPUP, 0), nullptr);
        wnd->ShowWindow(true, false);
        pm = &wnd->PM();
        w = wnd->GetWidget();
        pm->UpdateLayout();
        duitest::Pump();
        wnd->notes.clear();
    }
    // The skin file of the window and its class name.
    virtual std::wstring SkinFile() const { return L"main.xml"; }
    virtual std::wstring WindowClass() const { return L"TestWnd"; }
    void TearDown() override
    {
        if (IsWindow(wnd->GetHWND()))
            DestroyWindow(wnd->GetHWND());
        delete wnd;
        duitest::Pump();
    }
    template <class T>
    T* Find(const wchar_t* name)
    {
        CControlUI* c = pm->FindControl(name);
        EXPECT_NE(c, nullptr);
        return static_cast<T*>(c);
    }
    std::vector<std::wstring> Types() const
    {
        std::vector<std::wstring> out;
        for (auto& n : wnd->notes)
            out.push_back(n.type + L":" + n.sender);
        return out;
    }
    duitest::TestWindow* wnd = nullptr;
    CPaintManagerUI* pm = nullptr;
    QWidget* w = nullptr;
};

using Strings = std::vector<std::wstring>;
