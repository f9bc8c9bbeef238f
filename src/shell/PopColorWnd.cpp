/*
 * Runs a modal colour picker in which a palette, eight default and eight custom swatches, a hex
 * box and three channel boxes all edit one colour, chosenColour. Whichever control changes, Notify
 * turns the input into a colour, and the handlers bring the other controls and the selected custom
 * swatch into step. The parsers at the top accept loose text and yield a number for anything typed
 * or stored. Custom swatches are changed in memory and queued for the ini file when "popok" is
 * clicked, just before the owner is sent the colour; "popcancel" drops them. While open, the
 * window also stands in as the global text source and hands that role back at the end.
 */
#include "shell/PopColorWnd.h"

#include <cstdint>
#include <cwctype>
#include <memory>
#include <utility>

#include "device/CustomMessages.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"

namespace {

constexpr int kSwatches = 8;
// Colours are held as 0xAARRGGBB; the mask drops the top byte, which the text boxes do not show.
constexpr DWORD kRgbMask = 0xFFFFFF;

int HexDigit(wchar_t c)
{
    c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// The number at the start of the text, as an unsigned decimal, saturated at limit + 1; digits
// counts what was read.
uint64_t LeadingDecimal(const wchar_t*& p, uint64_t limit, int& digits)
{
    uint64_t value = 0;
    digits = 0;
    // Once value passes limit, further digits are counted but not added, so a long text cannot
    // overflow 64 bits. With limit 255, "2567" goes 2, 25, 256 and stays at 256, which still tells
    // the caller it is too large.
    for (; *p >= L'0' && *p <= L'9'; ++p, ++digits)
        if (value <= limit)
            value = value * 10 + static_cast<uint64_t>(*p - L'0');
    return value;
}

const wchar_t* SkipBlanks(const wchar_t* p)
{
    while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n' || *p == L'\v' || *p == L'\f')
        ++p;
    return p;
}

} // namespace

// One character that is no hex digit, a blank or "#" included, rejects the whole text and gives
// the fallback. An empty text gives 0, not the fallback, so a caller that must tell them apart has
// to test for it first.
DWORD ParseHexColour(const CDuiString& text, DWORD fallback)
{
    uint32_t value = 0;
    for (const wchar_t* p = text.GetData(); *p; ++p) {
        const int d = HexDigit(*p);
        if (d < 0)
            return fallback & kRgbMask;
        // Older digits are shifted out at the top, so the last six decide: "1234567" gives
        // 0x234567.
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return value & kRgbMask;
}

// Reads a channel as 0 to 255, ignoring whatever follows the digits: "12abc" gives 12, "300" gives
// 255, and a text without leading digits gives 0.
int ParseColourChannel(const CDuiString& text)
{
    const wchar_t* p = SkipBlanks(text.GetData());
    bool negative = false;
    if (*p == L'+' || *p == L'-')
        negative = *p++ == L'-';
    int digits = 0;
    const uint64_t value = LeadingDecimal(p, 255, digits);
    if (digits == 0)
        return 0;
    // A negative number lands on the upper bound, not on 0: "-5" gives 255, while "-0" goes on and
    // gives 0.
    if (negative && value != 0)
        return 255;
    return value > 255 ? 255 : static_cast<int>(value);
}

DWORD ParseRgb(const CDuiString& red, const CDuiString& green, const CDuiString& blue)
{
    // Each channel is already held to 0 to 255, so none can carry into its neighbour: 255, 128, 0
    // gives 0xFF8000.
    return static_cast<DWORD>(ParseColourChannel(red)) * 65536u + static_cast<DWORD>(ParseColourChannel(green)) * 256u +
           static_cast<DWORD>(ParseColourChannel(blue));
}

// A swatch is stored as an unsigned decimal of all 32 bits, top byte included: "4294901760" is
// 0xFFFF0000. A minus sign, no digits or a number beyond 32 bits gives 0.
DWORD ParseSwatchValue(const CDuiString& text)
{
    const wchar_t* p = SkipBlanks(text.GetData());
    if (*p == L'+')
        ++p;
    int digits = 0;
    const uint64_t value = LeadingDecimal(p, UINT32_MAX, digits);
    if (digits == 0 || value > UINT32_MAX)
        return 0;
    return static_cast<DWORD>(value);
}

// The result has kSwatches entries even when keys are absent, since an absent key reads as empty
// text and becomes 0. InitWindow indexes both lists without a check and relies on this.
std::vector<DWORD> ReadSwatches(const CDuiString& iniPath, const wchar_t* section)
{
    std::vector<DWORD> colours;
    const plenk::ProfileDocument file(iniPath);
    for (int i = 0; i < kSwatches; ++i) {
        wchar_t buf[260] = {};
        file.GetString(section, CDuiString::Formatted(L"%d", i), L"", buf, 260);
        colours.push_back(ParseSwatchValue(buf));
    }
    return colours;
}

CDuiString PopColorIniPath()
{
    return CPaintManagerUI::GetInstancePath() + L"res\\MouseVand\\MouseA\\Config\\PopColor.ini";
}

// ---- the window ----

CPopColorWnd::~CPopColorWnd() = default;

void CPopColorWnd::Run(HWND owner, DWORD colour, std::vector<LanguageTextPair> texts, const CDuiString& iniPath)
{
    // The picker is owned by this call, which stays in ShowModal until the window is closed.
    auto picker = std::make_unique<CPopColorWnd>();
    // These fields are set before Create because InitWindow runs during it and reads
    // currentColour, textTable and iniPath.
    picker->currentColour = colour;
    picker->chosenColour = colour;
    picker->textTable = std::move(texts);
    picker->iniPath = iniPath;
    if (!picker->Create(owner, L"", WS_POPUP, WS_EX_TOOLWINDOW, 100, 100, 800, 572))
        return;
    if (auto* pallet = dynamic_cast<CColorPaletteUI*>(picker->m_pm.FindControl(L"Pallet")))
        pallet->SetSelectColor(colour);
    picker->CenterWindow();
    RECT ownerRect{};
    // With a usable owner rectangle this replaces both the centred position and the size given to
    // Create; without one the window stays centred at 800 by 572.
    if (owner && ::GetWindowRect(owner, &ownerRect))
        ::MoveWindow(picker->GetHWND(), ownerRect.left + 410, ownerRect.top + 200, 374, 480, TRUE);
    picker->ShowModal();
}

void CPopColorWnd::InitWindow()
{
    // The picker's texts come from its own table while it is open.
    m_PreviousTexts = CResourceManager::GetInstance()->GetTextQueryInterface();
    CResourceManager::GetInstance()->SetTextQueryInterface(this);
    defaultColours = ReadSwatches(iniPath, L"Default");
    customColours = ReadSwatches(iniPath, L"SelfDefine");
    for (int i = 0; i < kSwatches; ++i) {
        SetSwatchColour(L"def_color", i, defaultColours[static_cast<size_t>(i)]);
        SetSwatchColour(L"cust_color", i, customColours[static_cast<size_t>(i)]);
    }
    ShowColorValues(currentColour & kRgbMask);
    // The window's own title (task bar, window list): the text of its title line.
    if (LPCTSTR title = QueryControlText(L"PopColorTitle", L"Label"); title && *title)
        ::SetWindowTextW(m_hWnd, title);
}

void CPopColorWnd::OnFinalMessage(HWND hWnd)
{
    // Restored only while this window is still the source, so a source set by someone else in the
    // meantime is not overwritten.
    if (CResourceManager::GetInstance()->GetTextQueryInterface() == static_cast<IQueryControlText*>(this))
        CResourceManager::GetInstance()->SetTextQueryInterface(m_PreviousTexts);
    WindowImplBase::OnFinalMessage(hWnd);
}

// Looks in the picker's own table first, ignoring letter case, and the first match wins. The
// returned pointer refers into textTable, which must therefore not change while a caller uses it.
LPCTSTR CPopColorWnd::QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType)
{
    if (!lpstrId)
        return nullptr;
    for (const LanguageTextPair& pair : textTable)
        if (pair.key.CompareNoCase(lpstrId) == 0)
            return pair.text.GetData();
    return m_PreviousTexts ? m_PreviousTexts->QueryControlText(lpstrId, lpstrType) : nullptr;
}

LRESULT CPopColorWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled)
{
    // Escape is consumed only when ClickFromKey reports success; otherwise the base class gets the
    // key.
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE && ClickFromKey(L"popcancel")) {
        bHandled = true;
        return TRUE;
    }
    return WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

LRESULT CPopColorWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

void CPopColorWnd::SetSwatchColour(const wchar_t* prefix, int index, DWORD colour)
{
    if (CControlUI* swatch = m_pm.FindControl(CDuiString::Formatted(L"%s%d", prefix, index)))
        swatch->SetBkColor(colour);
}

void CPopColorWnd::ShowColorValues(DWORD rgb)
{
    auto set = [this](const wchar_t* name, const CDuiString& text) {
        if (CControlUI* c = m_pm.FindControl(name))
            c->SetText(text);
    };
    set(L"colorHex", CDuiString::Formatted(L"%06X", static_cast<unsigned>(rgb & kRgbMask)));
    set(L"colorR", CDuiString::Formatted(L"%u", static_cast<unsigned>((rgb >> 16) & 0xFF)));
    set(L"colorG", CDuiString::Formatted(L"%u", static_cast<unsigned>((rgb >> 8) & 0xFF)));
    set(L"colorB", CDuiString::Formatted(L"%u", static_cast<unsigned>(rgb & 0xFF)));
}

CDuiString CPopColorWnd::EditText(const wchar_t* name)
{
    CControlUI* c = m_pm.FindControl(name);
    return c ? c->GetText() : CDuiString();
}

// Writes chosenColour into the selected custom swatch. When a default swatch or none is selected,
// selectedCustom is -1 and nothing changes, so callers set chosenColour first and need not check
// the selection.
void CPopColorWnd::UpdateSelectedCustom()
{
    if (selectedCustom < 0 || selectedCustom >= static_cast<int>(customColours.size()))
        return;
    customColours[static_cast<size_t>(selectedCustom)] = chosenColour;
    SetSwatchColour(L"cust_color", selectedCustom, chosenColour);
}

// Uses the section, keys "0" to "7" and decimal form that ReadSwatches reads back. The writes are
// queued here, not carried out at once.
void CPopColorWnd::SaveCustomColours()
{
    for (size_t i = 0; i < customColours.size(); ++i)
        plenk::QueueProfileString(L"SelfDefine", CDuiString::Formatted(L"%d", static_cast<int>(i)),
                                  CDuiString::Formatted(L"%u", static_cast<unsigned>(customColours[i])), iniPath);
}

void CPopColorWnd::PickSwatch(const CDuiString& name)
{
    // "def_color<i>" or "cust_color<i>"; a name without its digit, or with one beyond the
    // swatches, picks nothing
    struct Kind {
        const wchar_t* prefix;
        bool custom;
    };
    for (const Kind& kind : {Kind{L"def_color", false}, Kind{L"cust_color", true}}) {
        const int len = static_cast<int>(std::wcslen(kind.prefix));
        // The length must be the prefix plus one character: "cust_color3" has 11, its prefix 10,
        // and the digit at position 10 gives index 3. Names of other clicked controls fail here
        // for both kinds.
        if (name.GetLength() != len + 1 || name.Left(len).CompareNoCase(kind.prefix) != 0)
            continue;
        const wchar_t digit = name.GetData()[len];
        if (digit < L'0' || digit >= L'0' + kSwatches)
            return;
        const int index = digit - L'0';
        const std::vector<DWORD>& list = kind.custom ? customColours : defaultColours;
        if (index >= static_cast<int>(list.size()))
            return;
        // Selecting one kind clears the other, so at most one index is not -1. Later edits then
        // change a custom swatch but leave the defaults alone.
        selectedCustom = kind.custom ? index : -1;
        selectedDefault = kind.custom ? -1 : index;
        chosenColour = list[static_cast<size_t>(index)];
        if (auto* pallet = dynamic_cast<CColorPaletteUI*>(m_pm.FindControl(L"Pallet")))
            pallet->SetSelectColor(chosenColour);
        ShowColorValues(chosenColour & kRgbMask);
        return;
    }
}

// Settles a box when it is left or Return is pressed. ShowColorValues rewrites all four boxes, so
// a typed "300" becomes 255 and a hex "ff" becomes "0000FF".
void CPopColorWnd::TakeTypedColour(const CDuiString& sender)
{
    DWORD rgb = 0;
    if (sender == L"colorHex") {
        // An unreadable hex text returns to the selected swatch's colour, or, with none selected,
        // to currentColour, which is the opening colour or the last one taken from the palette.
        DWORD fallback = currentColour;
        if (selectedCustom >= 0 && selectedCustom < static_cast<int>(customColours.size()))
            fallback = customColours[static_cast<size_t>(selectedCustom)];
        else if (selectedDefault >= 0 && selectedDefault < static_cast<int>(defaultColours.size()))
            fallback = defaultColours[static_cast<size_t>(selectedDefault)];
        rgb = ParseHexColour(EditText(L"colorHex"), fallback);
    } else {
        rgb = ParseRgb(EditText(L"colorR"), EditText(L"colorG"), EditText(L"colorB"));
    }
    ShowColorValues(rgb);
    TakeColour(rgb);
}

void CPopColorWnd::TakeColour(DWORD rgb)
{
    // Typed colours carry no top byte, so it is set to FF here: 0xFF8000 becomes 0xFFFF8000. This
    // comes before UpdateSelectedCustom, which copies chosenColour.
    chosenColour = 0xFF000000u | rgb;
    if (auto* pallet = dynamic_cast<CColorPaletteUI*>(m_pm.FindControl(L"Pallet")))
        pallet->SetSelectColor(chosenColour);
    UpdateSelectedCustom();
}

void CPopColorWnd::FollowTyping(const CDuiString& sender)
{
    // While a box is typed into, the others show its colour; the box itself is left as typed
    // until it is left. A hex text that is no colour (yet) changes nothing.
    auto set = [this](const wchar_t* name, const CDuiString& text) {
        if (CControlUI* c = m_pm.FindControl(name))
            c->SetText(text);
    };
    DWORD rgb = 0;
    if (sender == L"colorHex") {
        const CDuiString text = EditText(L"colorHex");
        // ParseHexColour would turn an empty text into 0 and the colour would jump to black while
        // the user clears the box.
        if (text.IsEmpty())
            return;
        for (const wchar_t* p = text.GetData(); *p; ++p)
            if (HexDigit(*p) < 0)
                return;
        // Fewer than six digits already count: "F" shows as red 0, green 0, blue 15.
        rgb = ParseHexColour(text, 0);
        set(L"colorR", CDuiString::Formatted(L"%u", static_cast<unsigned>((rgb >> 16) & 0xFF)));
        set(L"colorG", CDuiString::Formatted(L"%u", static_cast<unsigned>((rgb >> 8) & 0xFF)));
        set(L"colorB", CDuiString::Formatted(L"%u", static_cast<unsigned>(rgb & 0xFF)));
    } else {
        // Unlike the hex box, a channel box has no unfinished state: an emptied one counts as 0 at
        // once.
        rgb = ParseRgb(EditText(L"colorR"), EditText(L"colorG"), EditText(L"colorB"));
        set(L"colorHex", CDuiString::Formatted(L"%06X", static_cast<unsigned>(rgb & kRgbMask)));
    }
    TakeColour(rgb);
}

void CPopColorWnd::Notify(TNotifyUI& msg)
{
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == L"popok") {
            // The owner's handler runs inside SendMessageW, so it has taken the colour before
            // Close begins and finds the swatch writes already queued.
            SaveCustomColours();
            ::SendMessageW(GetOwner(), WM_PopColorOk, static_cast<WPARAM>(tag), static_cast<LPARAM>(chosenColour));
            Close(0);
        } else if (name == L"popcancel") {
            Close(0);
        } else {
            PickSwatch(name);
        }
    } else if (msg.sType == DUI_MSGTYPE_COLORCHANGED) {
        if (auto* pallet = dynamic_cast<CColorPaletteUI*>(msg.pSender)) {
            // The palette also moves currentColour, the fallback for a bad hex text; swatches and
            // typing leave that alone.
            currentColour = chosenColour = pallet->GetSelectColor();
            ShowColorValues(chosenColour & kRgbMask);
            UpdateSelectedCustom();
        }
    } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS || msg.sType == DUI_MSGTYPE_RETURN) {
        if (name == L"colorHex" || name == L"colorR" || name == L"colorG" || name == L"colorB")
            TakeTypedColour(name);
    } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
        if (name == L"colorHex" || name == L"colorR" || name == L"colorG" || name == L"colorB")
            FollowTyping(name);
    }
}
