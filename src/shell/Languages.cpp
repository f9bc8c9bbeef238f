// The interface languages: reading a language file, the main window's text query and the
// language switch with the window name, the tray tooltip, the control widths and the font face.
#include "shell/Languages.h"

#include <cstdlib>
#include <string>

#include "device/CustomMessages.h"
#include "dui/UIFileDialog.h"
#include "dui/UIlib.h"
#include "platform/win/Debug.h"
#include "platform/win/Ini.h"
#include "platform/win/Utf.h"
#include "shell/PlenkMainWnd.h"
#include "shell/Preferences.h"
#include "shell/SettingWnd.h"

namespace {

// [WindowName] and [FontName] values hold up to 4095 characters.
CDuiString ReadLongValue(const wchar_t* section, const CDuiString& file)
{
    // The section name doubles as the key, as in [FontName] FontName=. One of the 4096 places is
    // for the terminating null, and the resize cuts the buffer to the length really read.
    std::wstring buf(4096, L'\0');
    const DWORD n = GetPrivateProfileStringW(section, section, L"", buf.data(), static_cast<DWORD>(buf.size()), file);
    buf.resize(n);
    // The recursion goes one level at most: the fallback of the English file is that same file, so
    // the second call stops here even when its value is empty too.
    if (buf.empty() && FallbackLanguageFile(file) != file)
        return ReadLongValue(section, FallbackLanguageFile(file));
    return CDuiString(buf);
}

} // namespace

bool LanguageIndexFromTag(const CDuiString& tag, int& index)
{
    for (int i = 0; i < kLanguageCount; ++i) {
        if (tag.CompareNoCase(LanguageIndexToTag(i)) == 0) {
            index = i;
            return true;
        }
    }
    return false;
}

int LanguageIndexOfLocale(const std::string& locale)
{
    // Cuts off the codeset and modifier, so "de_DE.UTF-8" leaves "de_DE". Without either,
    // find_first_of gives npos and substr keeps the whole name.
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    const size_t underscore = name.find('_');
    std::string language = name.substr(0, underscore);
    std::string territory = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
    // Case is folded by hand for ASCII letters, which keeps the result independent of the C locale
    // in force.
    for (char& c : language)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (char& c : territory)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // A territory of its own first, then the language's file for every other territory.
    struct Row {
        const char* language;
        const char* territory;
        const wchar_t* tag;
    };
    // The first matching row wins, so a row with a territory must stand before the row of its
    // language with an empty one. "fr_BE" stops at lan_bili, while "fr_CA" passes that row and
    // takes lan_fr. With the two swapped, the Belgian row would not be reached.
    static const Row rows[] = {
        {"zh", "TW", L"lan_cntw"}, {"zh", "HK", L"lan_cntw"}, {"zh", "MO", L"lan_cntw"}, {"zh", "", L"lan_cn"},
        {"en", "", L"lan_en"},     {"fr", "BE", L"lan_bili"}, {"fr", "", L"lan_fr"},     {"de", "", L"lan_de"},
        {"es", "", L"lan_sp"},     {"it", "", L"lan_it"},     {"ru", "", L"lan_ru"},     {"tr", "", L"lan_tu"},
        {"pt", "BR", L"lan_pobr"}, {"pt", "", L"lan_po"},     {"th", "", L"lan_th"},     {"ko", "", L"lan_kr"},
        {"ja", "", L"lan_jp"},     {"ar", "", L"lan_ar"},     {"pl", "", L"lan_pl"},     {"cs", "", L"lan_cz"},
        {"sv", "", L"lan_se"},     {"nl", "BE", L"lan_nlbe"}, {"nl", "", L"lan_nl"},     {"da", "", L"lan_da"},
        {"sl", "", L"lan_sl"},
    };
    for (const Row& row : rows) {
        if (language != row.language || (*row.territory && territory != row.territory))
            continue;
        int index = -1;
        // A tag that the language table does not know gives -1, like a locale without a row.
        return LanguageIndexFromTag(row.tag, index) ? index : -1;
    }
    return -1;
}

int DesktopLanguageIndex()
{
    // Must stay the position of English in the language table; ToolkitLocaleOf has "en" at the
    // same index.
    constexpr int kEnglish = 1;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        const int index = LanguageIndexOfLocale(value);
        // The first variable that is set and not empty decides alone. With LC_ALL=C and LANG=de_DE
        // the result is English, because LANG is not looked at any more.
        return index >= 0 ? index : kEnglish;
    }
    return kEnglish;
}

int ReadLanguagePreference(const CDuiString& setIni)
{
    const std::wstring text = ReadSetString(setIni, L"Language").str();
    const size_t first = text.find_first_not_of(L" \t");
    const size_t last = text.find_last_not_of(L" \t");
    const std::wstring number = first == std::wstring::npos ? std::wstring() : text.substr(first, last - first + 1);
    // Signs, decimal points and inner spaces are refused. The limit of four digits also keeps
    // std::stoi below from throwing on a number too large for an int.
    const bool digits = !number.empty() && number.size() <= 4 &&
                        number.find_first_not_of(L"0123456789") == std::wstring::npos;
    // -1 stands for all text that is not a usable number and fails the range test below, so both
    // kinds of bad value end at the desktop's language. Set.ini itself is not corrected here.
    const int stored = digits ? std::stoi(number) : -1;
    if (stored >= 0 && stored < kLanguageCount)
        return stored;
    const int desktop = DesktopLanguageIndex();
    plenk::DebugPrintf("Set.ini: Language \"%s\" is %s; the desktop's language %s is shown\n",
                       plenk::ToUtf8(text).c_str(), number.empty() ? "missing" : digits ? "outside the table" : "not a number",
                       plenk::ToUtf8(LanguageIndexToTag(desktop)).c_str());
    return desktop;
}

// The table is indexed by language number, so a new language needs its entry at the same position
// as its tag. An entry left out at the end would be a null pointer, which the range check does not
// catch.
const char* ToolkitLocaleOf(int index)
{
    // In the order of the language table; Belgian French and Flemish take French and Dutch,
    // Portuguese takes the one Portuguese translation the toolkit ships.
    static const char* const locales[kLanguageCount] = {
        "zh_CN", "en", "fr", "fr", "de", "es", "it", "ru", "tr", "pt_BR", "th", "ko",
        "ja", "ar", "pl", "cs", "sv", "nl", "pt_BR", "zh_TW", "nl", "da", "sl",
    };
    return index >= 0 && index < kLanguageCount ? locales[index] : "en";
}

// No separator is put between the folder and "res", so programFolder has to end with one.
CDuiString LanguageFilePath(const CDuiString& programFolder, int index)
{
    return programFolder + L"res\\Language\\" + LanguageIndexToTag(index) + L".ini";
}

std::vector<LanguageTextPair> ReadIniSection(const CDuiString& file, const CDuiString& section)
{
    std::vector<LanguageTextPair> pairs;
    for (const std::wstring& line : plenk::ReadProfileSection(section, file)) {
        // Only the first '=' splits: "a=b=c" gives key "a" and text "b=c". A line without '='
        // becomes a key with an empty text.
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos)
            pairs.push_back({CDuiString(line), CDuiString()});
        else
            pairs.push_back({CDuiString(line.substr(0, eq)), CDuiString(line.substr(eq + 1))});
    }
    return pairs;
}

CDuiString FallbackLanguageFile(const CDuiString& file)
{
    const std::wstring& path = file.str();
    const size_t slash = path.find_last_of(L"\\/");
    // Everything up to and including the last separator is kept. A path without a separator gives
    // the bare file name.
    return CDuiString(path.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + L"lan_en.ini");
}

std::vector<LanguageTextPair> ReadLanguageSection(const CDuiString& file, const CDuiString& section)
{
    std::vector<LanguageTextPair> pairs = ReadIniSection(file, section);
    // Empty texts must go before the merge: FindLanguageText would otherwise find their keys and
    // the English text would not be added.
    std::erase_if(pairs, [](const LanguageTextPair& pair) { return pair.text.IsEmpty(); });
    const CDuiString english = FallbackLanguageFile(file);
    if (english == file)
        return pairs;
    // Each added pair is seen by the next search, so of a key repeated in the English file only
    // the first is taken. Repeats in the chosen file stay, but lookups stop at the first one.
    for (LanguageTextPair& pair : ReadIniSection(english, section))
        if (!FindLanguageText(pairs, pair.key))
            pairs.push_back(std::move(pair));
    return pairs;
}

CDuiString ReadLanguageText(const CDuiString& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t buf[260] = {};
    GetPrivateProfileStringW(section, key, L"", buf, 260, file);
    // A missing key and an empty value look the same here, and both go to the English file. Texts
    // longer than 259 characters are cut to fit the buffer.
    if (buf[0] == 0 && FallbackLanguageFile(file) != file)
        GetPrivateProfileStringW(section, key, L"", buf, 260, FallbackLanguageFile(file));
    return CDuiString(buf);
}

std::vector<ControlWidthInfo> ReadControlWidths(const CDuiString& file)
{
    std::vector<ControlWidthInfo> widths;
    for (const std::wstring& line : plenk::ReadProfileSection(L"Controls", file)) {
        ControlWidthInfo info;
        // "btn_Mac=button,120" gives the name btn_Mac, type button and width 120. Without '=' the
        // whole line is the name, and without a comma the width keeps its default.
        const size_t eq = line.find(L'=');
        info.name = CDuiString(line.substr(0, eq));
        if (eq != std::wstring::npos) {
            const std::wstring rest = line.substr(eq + 1);
            const size_t comma = rest.find(L',');
            info.type = CDuiString(rest.substr(0, comma));
            if (comma != std::wstring::npos)
                info.width = plenk::WtoiValue(std::wstring_view(rest).substr(comma + 1));
        }
        widths.push_back(std::move(info));
    }
    return widths;
}

const wchar_t* FindLanguageText(const std::vector<LanguageTextPair>& pairs, const wchar_t* key)
{
    if (!key)
        return nullptr;
    for (const LanguageTextPair& pair : pairs)
        if (pair.key.CompareNoCase(key) == 0)
            return pair.text.GetData();
    return nullptr;
}

const wchar_t* QueryLanguageText(const wchar_t* key, const std::vector<LanguageTextPair>& others,
                                 const std::vector<LanguageTextPair>& macroUi,
                                 const std::vector<LanguageTextPair>& mouseUi, bool macroTabShown,
                                 bool mousePageActive)
{
    if (const wchar_t* text = FindLanguageText(others, key))
        return text;
    // While the macro tab is shown, its list has the last word: a key it lacks gives null even if
    // the mouse page is active and its list has the key.
    if (macroTabShown)
        return FindLanguageText(macroUi, key);
    if (mousePageActive)
        return FindLanguageText(mouseUi, key);
    return nullptr;
}

void ApplyControlWidths(CPaintManagerUI& pm, const std::vector<ControlWidthInfo>& widths)
{
    // When a control is listed twice, the later line is applied over the earlier one. A type other
    // than the four tested here changes nothing.
    for (const ControlWidthInfo& entry : widths) {
        CControlUI* control = pm.FindControl(entry.name);
        if (!control)
            continue;
        if (entry.type == L"option" || entry.type == L"button" || entry.type == L"edit") {
            // Width 0 leaves a button, option or edit as the skin made it.
            if (entry.width != 0)
                control->SetFixedWidth(entry.width);
        } else if (entry.type == L"label") {
            if (entry.width != 0) {
                control->SetFixedWidth(entry.width);
                continue;
            }
            // Fitted to its text: our labels measure their text only when asked to.
            if (auto* label = dynamic_cast<CLabelUI*>(control))
                label->SetAutoCalcWidth(true);
            // Automatic width has to be switched on before this measurement. The present size is
            // the space offered to the label, and its left and top edges stay where they are.
            const RECT rc = control->GetPos();
            const SIZE size = control->EstimateSize(SIZE{rc.right - rc.left, rc.bottom - rc.top});
            control->SetPos(RECT{rc.left, rc.top, rc.left + size.cx, rc.top + size.cy});
        }
    }
}

bool CPlenkMainWnd::LanguageIndexFromName(const CDuiString& tag, int& index)
{
    return LanguageIndexFromTag(tag, index);
}

// Replaces all texts held for the previous language, those of the macro editor and the mouse pages
// included. Text pointers obtained earlier from FindLanguageText are no longer valid afterwards.
void CPlenkMainWnd::LoadLanguageTexts(const CDuiString& file)
{
    m_WindowName = ReadLongValue(L"WindowName", file);
    m_FontFaceName = ReadLongValue(L"FontName", file);
    m_PadUI = ReadLanguageSection(file, L"PadUI");
    m_PublicLedUI = ReadLanguageSection(file, L"PublicLedUI");
    m_OthersUI = ReadLanguageSection(file, L"OthersUI");
    m_MacroUI = ReadLanguageSection(file, L"MacroUI");
    m_MacroEditor.popupTexts = ReadLanguageSection(file, L"MacroPopUI");
    m_MouseUI = ReadLanguageSection(file, L"MouseUI");
    m_KeyboardUI = ReadLanguageSection(file, L"KeyboardUI");
    m_MousePages.textPairs = ReadLanguageSection(file, L"Mouse");
    m_MacroEditor.pageTexts = ReadLanguageSection(file, L"Macro");
    m_ControlWidths = ReadControlWidths(file);
}

// The order matters: the file is loaded first, since the title, the tray icon, the editor, the
// pages and the widths all draw on what it fills. The index is neither checked nor saved here;
// SwitchLanguageByTag does both around this call.
void CPlenkMainWnd::SwitchLanguage(int index)
{
    m_LanguageFile = LanguageFilePath(CPaintManagerUI::GetInstancePath(), index);
    LoadLanguageTexts(m_LanguageFile);
    ::SetWindowTextW(m_hWnd, m_WindowName);
    CWindowWnd::SetProgramTitle(m_WindowName);
    // The tray icon is taken away and made again under the same id, 107, so that its tooltip
    // carries the new window name.
    m_TrayIcon.DeleteTrayIcon();
    m_TrayIcon.CreateTrayIcon(m_hWnd, 107, m_WindowName, WM_TrayIcon);
    SetToolkitLanguage(ToolkitLocaleOf(index));
    m_MacroEditor.languageIndex = index;
    m_MacroEditor.LoadTexts();
    m_MousePages.LoadMessageTexts();
    ReloadTexts();
    // Comes after the texts are reloaded, because a label with width 0 is measured by the text it
    // holds at this moment.
    ApplyControlWidths(m_pm, m_ControlWidths);
    ApplyFontFace();
}

LPCTSTR CPlenkMainWnd::QueryControlText(LPCTSTR key, LPCTSTR)
{
    // Page 1 of tab_main is the macro tab. If the skin has no such tab control, the macro tab
    // counts as not shown and the mouse page flag decides.
    auto* tab = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"tab_main"));
    return QueryLanguageText(key, m_OthersUI, m_MacroUI, m_MouseUI, tab && tab->GetCurSel() == 1,
                             m_MousePageActive == 1);
}

void CPlenkMainWnd::SwitchLanguageByTag(const CDuiString& tag)
{
    // The hub's handler raises the window and refreshes the texts afterwards.
    int index = 0;
    // An unknown tag leaves the language, the stored setting and both index members as they were.
    if (!LanguageIndexFromName(tag, index))
        return;
    m_LanguageIndex = index;
    // Choosing the language already in use ends here, which spares reloading the file, making the
    // tray icon again and writing Set.ini.
    if (index == m_AppliedLanguageIndex)
        return;
    SwitchLanguage(index);
    // Stores the number that ReadLanguagePreference reads back: for "lan_de" this writes
    // Language=4.
    WriteSetInt(SetIniPath(CPaintManagerUI::GetInstancePath()), L"Language", index);
    m_AppliedLanguageIndex = index;
}
