#pragma once
// The interface languages: one file per language under res/Language, named by its tag, with the
// window name, the font face, the text sections and the [Controls] widths.
#include <string>
#include <vector>

#include "device/records/LanguageTypes.h"
#include "platform/win/CDuiString.h"

class CPaintManagerUI;

inline constexpr int kLanguageCount = 23;

// The index of a language tag ("lan_de" or "LAN_DE" give 4); false, index untouched, for any
// other text.
bool LanguageIndexFromTag(const CDuiString& tag, int& index);

// The language of a locale name ("language[_territory][.codeset][@modifier]", such as
// "de_DE.UTF-8", "fr_BE" or "zh_TW"); -1 for a locale of none of the languages ("C" among them).
int LanguageIndexOfLocale(const std::string& locale);

// The desktop's language: the locale of the first of LC_ALL, LC_MESSAGES and LANG that is set
// (the order the C library follows for messages), when it is one of the languages; else English.
int DesktopLanguageIndex();

// [Set] Language of Set.ini when it is the number of a language; when it is missing, not a
// number or outside the table, the desktop's language (the debug output says why).
int ReadLanguagePreference(const CDuiString& setIni);

// The locale whose toolkit translation goes with a language ("de" for lan_de, "zh_CN" for
// lan_cn); English for an index outside the table.
const char* ToolkitLocaleOf(int index);

// programFolder + "res\Language\" + tag + ".ini"; an index outside the table reads English.
CDuiString LanguageFilePath(const CDuiString& programFolder, int index);

// The key=text lines of a section in file order (duplicates kept), each split at its first '='.
// The section is read whole, however long it or its lines are.
std::vector<LanguageTextPair> ReadIniSection(const CDuiString& file, const CDuiString& section);

// The English file beside a language file: it gives every text the chosen file lacks.
CDuiString FallbackLanguageFile(const CDuiString& file);

// A text section of a language file, followed by the pairs of the English file's section whose
// keys the file lacks or leaves empty (an empty, damaged or oversized file reads as English).
std::vector<LanguageTextPair> ReadLanguageSection(const CDuiString& file, const CDuiString& section);

// One text of a language file; the English file's when the file has none.
CDuiString ReadLanguageText(const CDuiString& file, const wchar_t* section, const wchar_t* key);

// The [Controls] lines: name=type,width (width as a decimal number; no digits give 0).
std::vector<ControlWidthInfo> ReadControlWidths(const CDuiString& file);

// The text of the first pair whose key equals key without regard to case, or null.
const wchar_t* FindLanguageText(const std::vector<LanguageTextPair>& pairs, const wchar_t* key);

// The main window's text query: [OthersUI] first; then [MacroUI] while the macro tab is shown,
// else [MouseUI] while the mouse page is active; null when none has the key.
const wchar_t* QueryLanguageText(const wchar_t* key, const std::vector<LanguageTextPair>& others,
                                 const std::vector<LanguageTextPair>& macroUi,
                                 const std::vector<LanguageTextPair>& mouseUi, bool macroTabShown,
                                 bool mousePageActive);

// Applies the widths in order: options, buttons and edits take a width that is not 0; a label
// takes its width, or with width 0 is fitted to its text. Missing controls are skipped.
void ApplyControlWidths(CPaintManagerUI& pm, const std::vector<ControlWidthInfo>& widths);
