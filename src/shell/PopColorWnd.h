#pragma once
// CPopColorWnd: the colour picker of the mouse pages' colour buttons. A palette, eight fixed
// default swatches, eight custom swatches kept in PopColor.ini, and edits for the colour as
// hexadecimal text and as red, green and blue. OK stores the custom swatches and sends the chosen
// colour to the owner window with WM_PopColorOk (wParam the tag, lParam the colour); Cancel
// leaves everything as it was. The creator releases the object when its modal loop returns.
#include <vector>

#include "device/records/LanguageTypes.h"
#include "dui/UIlib.h"

// The 24-bit colour of a hexadecimal text ("ff8000"; either case), the first digit most
// significant; an empty text gives 0. A text holding any other character gives fallback, cut to
// 24 bits. Digits beyond the sixth push the first ones out.
DWORD ParseHexColour(const CDuiString& text, DWORD fallback);
// One colour channel typed as a decimal number (read as _wtoi reads it: leading blanks, a sign,
// digits up to the first other character; not a number gives 0). A value outside 0 to 255,
// negative or too large for any integer, counts as 255.
int ParseColourChannel(const CDuiString& text);
// red × 65536 + green × 256 + blue, each channel read by ParseColourChannel.
DWORD ParseRgb(const CDuiString& red, const CDuiString& green, const CDuiString& blue);
// A swatch as PopColor.ini stores it: an unsigned decimal number (0xAARRGGBB) after optional
// blanks. Anything that is not such a number of at most 32 bits reads as 0, like a missing key.
DWORD ParseSwatchValue(const CDuiString& text);

// The eight swatches "0" to "7" of a section of PopColor.ini, each read by ParseSwatchValue.
std::vector<DWORD> ReadSwatches(const CDuiString& iniPath, const wchar_t* section);
// PopColor.ini of the example model, below the program folder.
CDuiString PopColorIniPath();

class CPopColorWnd : public WindowImplBase {
public:
    CPopColorWnd() = default;
    ~CPopColorWnd() override;

    // Creates the picker over owner with the colour being edited (its palette selects it),
    // placed over the owner's colour strip, and runs it modally. Returns when the picker is
    // closed; the owner may be gone by then.
    static void Run(HWND owner, DWORD colour, std::vector<LanguageTextPair> texts,
                    const CDuiString& iniPath = PopColorIniPath());

    // Shows a colour (0xRRGGBB) in the edits: "colorHex" as six hex digits, "colorR", "colorG",
    // "colorB" as decimals.
    void ShowColorValues(DWORD rgb);

    // Fields, in their fixed order (ARCHITECTURE.md, Naming).
    std::vector<DWORD> defaultColours;
    std::vector<DWORD> customColours;
    int selectedCustom = -1;
    int selectedDefault = -1;
    DWORD currentColour = 0;   // set by the creator before the window is created
    DWORD chosenColour = 0;    // the result; starts as the current colour
    int tag = 1;               // wParam of WM_PopColorOk

    // Set by the creator: the swatch file and the window's texts ([OthersUI] of the language).
    CDuiString iniPath = PopColorIniPath();
    std::vector<LanguageTextPair> textTable;

protected:
    LPCTSTR GetWindowClassName() const override { return L"PopColorWnd"; }
    void InitWindow() override;
    CDuiString GetSkinFile() override { return L"popcolor.xml"; }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI& msg) override;
    LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) override;
    void OnFinalMessage(HWND hWnd) override;
    // Escape cancels, also while an edit has the focus.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

private:
    void PickSwatch(const CDuiString& name);
    void TakeTypedColour(const CDuiString& sender);
    // The others of the four boxes follow the one being typed into.
    void FollowTyping(const CDuiString& sender);
    // rgb becomes the chosen colour (opaque), on the palette and the selected custom swatch.
    void TakeColour(DWORD rgb);
    // Gives the selected custom swatch the chosen colour (its list entry and its background).
    void UpdateSelectedCustom();
    void SetSwatchColour(const wchar_t* prefix, int index, DWORD colour);
    CDuiString EditText(const wchar_t* name);
    void SaveCustomColours();

    IQueryControlText* m_PreviousTexts = nullptr;
};
