#pragma once
// The program as main() starts it (ProgramStartWindow), taken over as soon as its window shows,
// or once its start-up synchronisation has ended: the test then acts on pages that run nothing.
#include "shell/ProgramStartWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <chrono>
#include <string>

namespace plenktest {

class IdleProgramWindow : public ProgramStartWindow {
protected:
    // Starts a fresh program (ending the one running) in that skin; returns once its window
    // shows and the start-up status query is answered (its synchronisation may still run).
    void StartShown(const std::string& skin = "res_black")
    {
        Stop();
        // A fresh process starts with the link down, whatever an earlier window in this one left.
        g_MouseOnline = 0;
        g_BleLinked = 0;
        Start(skin, {}, false);
    }
    // The same, and waits until the start-up synchronisation has ended.
    void StartIdle(const std::string& skin = "res_black")
    {
        StartShown(skin);
        if (!HasFatalFailure())
            ASSERT_TRUE(WaitPagesIdle()) << "the start-up synchronisation ends";
    }
    // Clicks into the edit of that name (of the main window unless another window's is
    // given), types text over what it holds and presses Return.
    void TypeInEdit(const wchar_t* name, const QString& text) { TypeInEdit(PM(), name, text); }
    void TypeInEdit(CPaintManagerUI& pm, const wchar_t* name, const QString& text)
    {
        auto* edit = dynamic_cast<CEditUI*>(pm.FindControl(name));
        ASSERT_NE(edit, nullptr) << plenk::ToUtf8(name);
        ClickIn(pm, name);
        QLineEdit* typing = edit->GetNativeEdit();
        ASSERT_NE(typing, nullptr) << plenk::ToUtf8(name) << " takes the keyboard";
        typing->selectAll();
        for (const QChar ch : text)
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, ch.unicode(), Qt::NoModifier, QString(ch));
                QApplication::sendEvent(typing, &key);
            }
        PressKey(Qt::Key_Return);
        ASSERT_TRUE(PumpPosted());
    }
    // No run and no selection of the pages under way, nor one that what is queued would start.
    bool WaitPagesIdle(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto idle = [&] { return !wnd->MousePages().busy.IsBusy(); };
        return PumpUntil(idle, limit) && PumpPosted(limit) && PumpUntil(idle, limit);
    }
};

} // namespace plenktest
