#pragma once
// The user's preferences file res\Set.ini under the program folder, and the autostart entry that
// two of its keys control.
#include <map>

#include "platform/win/CDuiString.h"

// Path of Set.ini: the program folder (with its trailing separator) + "res\Set.ini".
CDuiString SetIniPath(const CDuiString& instancePath);

// [Set] values: an integer as _wtoi reads the 260-character text (absent or not a number: 0),
// a text of at most 259 characters (absent: empty).
int ReadSetInt(const CDuiString& setIni, const wchar_t* key);
CDuiString ReadSetString(const CDuiString& setIni, const wchar_t* key);
// Queued for the program's writer thread (plenk::QueueProfileString), read back at once; false
// when it is refused.
bool WriteSetInt(const CDuiString& setIni, const wchar_t* key, int value);

// [PublicLed]: every line name=value whose value is not empty, as name -> integer value.
// Lines of 200 characters or more are skipped.
std::map<CDuiString, int> ReadPublicLed(const CDuiString& setIni);

// Writes (enable) or removes the autostart entry named name for programPath; the command gets
// " -silent" when startHidden. 1 success, 0 failure or a refused name, -1 removal found no entry.
int SetAutoStartEntry(bool enable, const CDuiString& name, bool startHidden, const CDuiString& programPath);

// The autostart entry's name: [Set] SoftName, or the fixed fallback when that is empty.
inline constexpr wchar_t kAutostartFallbackName[] = L"Plenk";
CDuiString AutostartName(const CDuiString& setIni);

// Start-up clean-up: with [Set] AutomaticallyOpenEn 0 the entry named AutostartName is removed
// (only when this program wrote it).
void RemoveStaleAutostart(const CDuiString& setIni);
// The start-up refresh: rewrites or removes the entry after [Set] AutomaticallyOpenEn,
// AutomaticallyHideEn and SoftName. Returns SetAutoStartEntry's result.
int RefreshAutostart(const CDuiString& setIni, const CDuiString& programPath);

// The program the autostart entry starts: the installed launcher, or the running program file.
CDuiString ProgramFilePath();
