/*
 * Shows a Win32-style message box through Qt, unless an installed hook answers in its place. The
 * hook is shared by all threads and guarded by one lock.
 */
#include "platform/win/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <mutex>

#include "platform/win/Utf.h"

namespace {

std::mutex g_hookLock;
plenk::MessageBoxHook g_hook;

} // namespace

namespace plenk {

// Returns the previous hook so that a caller can put it back; an empty hook restores the real box.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard lock(g_hookLock);
    MessageBoxHook old = std::move(g_hook);
    g_hook = std::move(hook);
    return old;
}

} // namespace plenk

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)
{
    // The hook is copied and called after the lock is released, so it may itself call
    // SetMessageBoxHook without deadlock.
    plenk::MessageBoxHook hook;
    {
        std::lock_guard lock(g_hookLock);
        hook = g_hook;
    }
    if (hook)
        return hook(owner, text, caption, type);
    // Widgets need a QApplication; without one the call answers OK at once.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return IDOK_BOX;
    QMessageBox box;
    box.setText(QString::fromStdWString(text ? text : L""));
    box.setWindowTitle(QString::fromStdWString(caption ? caption : L""));
    const UINT buttons = type & 0xF;
    if (buttons == MB_OKCANCEL)
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    else if (buttons == MB_YESNO)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else
        box.setStandardButtons(QMessageBox::Ok);
    switch (box.exec()) {
    case QMessageBox::Cancel: return IDCANCEL_BOX;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK_BOX;
    }
}
