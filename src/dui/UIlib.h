#pragma once
// The control layer in one include.
//
// How the pieces meet:
// - A window is a WindowImplBase: GetWindowClassName, GetSkinFile (under the resource path that
//   CPaintManagerUI::SetResourcePath set), InitWindow after the skin is built, Notify for the
//   controls' notifications ("windowinit" once, when the window first shows), HandleCustomMessage
//   for window messages, OnFinalMessage after WM_DESTROY (the place to delete the object).
//   Create(owner, title, style, exstyle) gives a frameless window; WS_EX_TOOLWINDOW and
//   WS_EX_TOPMOST are honoured; ShowModal runs a nested loop with the owner disabled.
// - Window messages (PostMessageW, SendMessageW, SetTimer, FindWindowW, ...) are in
//   platform/win/Messages.h and work from any thread. Key messages carry the virtual key and the
//   scan-code lParam; WH_KEYBOARD_LL hooks (UIKeyHook.h) see the program's keys first.
// - A menu (CMenuWnd::Init) posts WM_MENUCLICK (WM_USER + 3) to the window of the paint manager
//   it was given: wParam is a new MenuCmd whose first field is the item name (release it with
//   CPaintManagerUI::DeletePtr), lParam the item control, valid while the CMenuWnd object lives.
//   The menu's placement: m_BasedPoint and m_dwAlignment, then ResizeMenu; its root list is
//   GetMenuUI() (GetInset, GetItemAt to hide items), its size GetWidget()->size().
// - The tray icon posts its message (WM_USER + 1 by default) with lParam WM_LBUTTONUP,
//   WM_LBUTTONDBLCLK or WM_RBUTTONUP.
// - Controls marked resourcetext="true" show CResourceManager's text for their key.
#include "dui/UIBase.h"
#include "dui/UICommonControls.h"
#include "dui/UIContainer.h"
#include "dui/UIControl.h"
#include "dui/UIDefine.h"
#include "dui/UIDlgBuilder.h"
#include "dui/UIKeyHook.h"
#include "dui/UIKeys.h"
#include "dui/UIList.h"
#include "dui/UIManager.h"
#include "dui/UIMarkup.h"
#include "dui/UIMenu.h"
#include "dui/UIRender.h"
#include "dui/UIResourceManager.h"
#include "dui/UISession.h"
#include "dui/UITrayIcon.h"
#include "dui/UIVerticalLayoutEx.h"
