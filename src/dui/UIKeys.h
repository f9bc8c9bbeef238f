#pragma once
// Keyboard translation: Qt keys to virtual-key codes and the scan-code layout of key messages.
#include <QtGlobal>
#include <qnamespace.h>

#include "dui/UIDefine.h"

// The virtual-key code of a Qt key (0 when it has none).
UINT QtKeyToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeVirtualKey = 0);
// The set-1 scan code of a virtual key; extended keys (arrows, navigation block, right-hand
// modifiers) set *extended.
UINT VirtualKeyToScanCode(UINT vk, bool* extended = nullptr);
// The lParam of WM_KEYDOWN/UP and WM_SYSKEYDOWN/UP: repeat count 1, scan code in bits 16-23,
// extended flag in bit 24, Alt in bit 29, previous state in bit 30, transition in bit 31.
// nativeScanCode is the platform's key code (X11 key codes are evdev codes + 8); 0 derives the
// scan code from the virtual key.
LPARAM KeyMessageLParam(UINT vk, quint32 nativeScanCode, bool keyUp, bool autoRepeat, bool alt);
