/*
 * Builds a family of controls in layers: CLabelUI holds text, colours and padding, CButtonUI adds
 * a state with images and colours for it, COptionUI adds a lasting selection, and CCheckBoxUI
 * reuses that. CProgressUI, with CSliderUI on top, and CEditUI branch off the label, while the
 * animated image and the palette derive straight from CControlUI. Input arrives through DoEvent,
 * name and value pairs through SetAttribute, and drawing goes through the paint overrides. The
 * inline image and colour setters compare with the stored value first and call Invalidate only on
 * a change.
 */
#pragma once
// Common controls: label, button, option, check box, progress, slider, edit, animated image
// and colour palette.
#include <QFont>
#include <QImage>
#include <QPointer>

#include <memory>
#include <vector>

#include "dui/UIContainer.h"

// A forward declaration is enough for the pointer types used below; a source file that calls into
// the editor must include the Qt header itself.
class QLineEdit;

// Base of the text-bearing controls here. A change to its text style, padding or measuring reaches
// the buttons, options, progress bars, sliders and edits too.
class CLabelUI : public CControlUI {
public:
    LPCTSTR GetClass() const override;
    // The result is an untyped pointer, so the caller must cast it to exactly the class it asked
    // for by name.
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetTextStyle(UINT uStyle);
    UINT GetTextStyle() const { return m_uTextStyle; }
    void SetTextColor(DWORD dwTextColor);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetDisabledTextColor(DWORD dwTextColor);
    DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);
    // A constant answer with no field or setter behind it.
    bool IsShowHtml() const { return false; }
    // Only stores the flag and asks for no layout or repaint, so set it before the layout that
    // should use it.
    void SetAutoCalcWidth(bool b) { m_bAutoCalcWidth = b; }
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;

protected:
    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding{};
    bool m_bAutoCalcWidth = false;

private:
    // The size of text in the label's font. Each layout asks again; the text is measured only
    // when it or the font changed since the last time.
    SIZE MeasureText(const CDuiString& text);
    // Cache for MeasureText, keyed by text and font together. The valid flag is needed because a
    // fresh entry holds an empty text, a default font and a zero size: without it, an empty label
    // in the default font would match an entry that was never measured.
    struct Measured {
        std::wstring text;
        QFont font;
        SIZE size{};
        bool valid = false;
    } m_measured;
};

// Adds no field, painting or event handling of its own. Apart from its class name and interface,
// it can differ from a label only by what the constructor sets.
class CTextUI : public CLabelUI {
public:
    CTextUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
};

// Keeps one momentary state and a set of images and colours to go with it. Options inherit all of
// this and add their selected variants beside it.
class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    bool Activate() override;
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(TEventUI& event) override;

    LPCTSTR GetNormalImage() const { return m_sNormalImage; }
    // Null counts as an empty string in the comparison, so clearing an image that is already empty
    // returns early without a repaint. Setting the same name again also does nothing. The other
    // image setters in these classes use the same test.
    void SetNormalImage(LPCTSTR s) { if (m_sNormalImage == (s ? s : L"")) return; m_sNormalImage = s; Invalidate(); }
    LPCTSTR GetHotImage() const { return m_sHotImage; }
    void SetHotImage(LPCTSTR s) { if (m_sHotImage == (s ? s : L"")) return; m_sHotImage = s; Invalidate(); }
    LPCTSTR GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(LPCTSTR s) { if (m_sPushedImage == (s ? s : L"")) return; m_sPushedImage = s; Invalidate(); }
    LPCTSTR GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(LPCTSTR s) { if (m_sFocusedImage == (s ? s : L"")) return; m_sFocusedImage = s; Invalidate(); }
    LPCTSTR GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(LPCTSTR s) { if (m_sDisabledImage == (s ? s : L"")) return; m_sDisabledImage = s; Invalidate(); }
    LPCTSTR GetHotForeImage() const { return m_sHotForeImage; }
    void SetHotForeImage(LPCTSTR s) { if (m_sHotForeImage == (s ? s : L"")) return; m_sHotForeImage = s; Invalidate(); }
    void SetHotBkColor(DWORD c) { if (m_dwHotBkColor == c) return; m_dwHotBkColor = c; Invalidate(); }
    DWORD GetHotBkColor() const { return m_dwHotBkColor; }
    void SetPushedBkColor(DWORD c) { if (m_dwPushedBkColor == c) return; m_dwPushedBkColor = c; Invalidate(); }
    void SetHotTextColor(DWORD c) { if (m_dwHotTextColor == c) return; m_dwHotTextColor = c; Invalidate(); }
    DWORD GetHotTextColor() const { return m_dwHotTextColor; }
    void SetPushedTextColor(DWORD c) { if (m_dwPushedTextColor == c) return; m_dwPushedTextColor = c; Invalidate(); }
    DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }
    void SetFocusedTextColor(DWORD c) { if (m_dwFocusedTextColor == c) return; m_dwFocusedTextColor = c; Invalidate(); }
    DWORD GetFocusedTextColor() const { return m_dwFocusedTextColor; }
    UINT GetButtonState() const { return m_uButtonState; }

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;
    void PaintBkColor(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    // Kept apart from the selection in COptionUI, since the two are independent: an option can be
    // selected and hot at once, which is why it has a selected hot image as well.
    UINT m_uButtonState = 0;
    DWORD m_dwHotBkColor = 0;
    DWORD m_dwPushedBkColor = 0;
    DWORD m_dwHotTextColor = 0;
    DWORD m_dwPushedTextColor = 0;
    DWORD m_dwFocusedTextColor = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sHotForeImage;
    CDuiString m_sPushedImage;
    // Has no inline setter, unlike the hot fore image, so it is written by the class's own methods
    // or by a derived class.
    CDuiString m_sPushedForeImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

// A button whose selection outlasts the click. The inherited button state tells what the pointer
// is doing, m_bSelected tells what was chosen, and painting has to combine the two.
class COptionUI : public CButtonUI {
public:
    ~COptionUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    // CCheckBoxUI declares no Activate of its own, so this one override serves both grouped
    // options and check boxes. Test both when changing it.
    bool Activate() override;
    void SetEnabled(bool bEnable = true) override;

    LPCTSTR GetSelectedImage() const { return m_sSelectedImage; }
    void SetSelectedImage(LPCTSTR s) { if (m_sSelectedImage == (s ? s : L"")) return; m_sSelectedImage = s; Invalidate(); }
    LPCTSTR GetSelectedHotImage() const { return m_sSelectedHotImage; }
    void SetSelectedHotImage(LPCTSTR s) { if (m_sSelectedHotImage == (s ? s : L"")) return; m_sSelectedHotImage = s; Invalidate(); }
    LPCTSTR GetSelectedPushedImage() const { return m_sSelectedPushedImage; }
    void SetSelectedPushedImage(LPCTSTR s) { if (m_sSelectedPushedImage == (s ? s : L"")) return; m_sSelectedPushedImage = s; Invalidate(); }
    void SetSelectedTextColor(DWORD dwTextColor) { if (m_dwSelectedTextColor == dwTextColor) return; m_dwSelectedTextColor = dwTextColor; Invalidate(); }
    // Not const, unlike GetSelectedBkColor, so it cannot be called through a const option.
    DWORD GetSelectedTextColor();
    void SetSelectedBkColor(DWORD dwBkColor) { if (m_dwSelectedBkColor == dwBkColor) return; m_dwSelectedBkColor = dwBkColor; Invalidate(); }
    DWORD GetSelectedBkColor() const { return m_dwSelectedBkColor; }
    // Returns the inherited fore image, not m_sSelectedForeImage, which has no getter here.
    LPCTSTR GetForeImage() const { return m_sForeImage; }
    LPCTSTR GetGroup() const { return m_sGroupName; }
    void SetGroup(LPCTSTR pStrGroupName = nullptr);
    bool IsSelected() const { return m_bSelected; }
    // Selects or deselects; selecting one option of a group deselects the others.
    // "selectchanged" goes out when bTriggerEvent is set and the state changed.
    virtual void Selected(bool bSelected, bool bTriggerEvent = true);

    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBkColor(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    bool m_bSelected = false;
    CDuiString m_sGroupName;
    DWORD m_dwSelectedBkColor = 0;
    DWORD m_dwSelectedTextColor = 0;
    CDuiString m_sSelectedImage;
    CDuiString m_sSelectedHotImage;
    CDuiString m_sSelectedPushedImage;
    CDuiString m_sSelectedForeImage;
};

// A check box is an option without a group: a click toggles it. The "click" notification goes out
// before the state changes.
class CCheckBoxUI : public COptionUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    // Goes through the virtual Selected and notifies by default. Code that only loads a stored
    // state should pass false for bTriggerEvent, or listeners will take it for a change to react
    // to.
    void SetCheck(bool bCheck, bool bTriggerEvent = true) { Selected(bCheck, bTriggerEvent); }
    bool GetCheck() const { return IsSelected(); }
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
};

// Holds a range, a value and a direction. The fore colour and image are inherited fields, but
// their usual paint steps are emptied below, so the done part has to be drawn elsewhere, in
// PaintStatusImage.
class CProgressUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true);
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int nMin);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int nMax);
    int GetValue() const { return m_nValue; }
    void SetValue(int nValue);
    void SetForeColor(DWORD c) { if (m_dwForeColor == c) return; m_dwForeColor = c; Invalidate(); }
    void SetForeImage(LPCTSTR pStrImage) { if (m_sForeImage == (pStrImage ? pStrImage : L"")) return; m_sForeImage = pStrImage; Invalidate(); }
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    // the fore colour and image show the done part only
    void PaintForeColor(HDC) override {}
    void PaintForeImage(HDC) override {}
    void PaintStatusImage(HDC hDC) override;

protected:
    bool m_bHorizontal = true;
    int m_nMax = 100;
    // The range starts as 0 to 100 with the value at 0. Minimum and maximum are set by separate
    // calls, so they can be equal for a moment; code that divides by their difference must allow
    // for zero.
    int m_nMin = 0;
    int m_nValue = 0;
};

// A progress bar the user can drag. Range, value and direction stay in CProgressUI; this class
// adds the thumb, the step and the conversion between points and values.
class CSliderUI : public CProgressUI {
public:
    CSliderUI();
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetEnabled(bool bEnable = true) override;
    int GetChangeStep() const { return m_nStep; }
    // Stored as given, with no range check and no repaint.
    void SetChangeStep(int step) { m_nStep = step; }
    // Does not call Invalidate, so a new size shows only at the next repaint.
    void SetThumbSize(SIZE szXY) { m_szThumb = szXY; }
    // No thumb position is stored: the rectangle is worked out on each call, so a rectangle kept
    // by the caller goes stale once the value or the control's position changes.
    RECT GetThumbRect() const;
    LPCTSTR GetThumbImage() const { return m_sThumbImage; }
    void SetThumbImage(LPCTSTR s) { if (m_sThumbImage == (s ? s : L"")) return; m_sThumbImage = s; Invalidate(); }
    void SetThumbHotImage(LPCTSTR s) { if (m_sThumbHotImage == (s ? s : L"")) return; m_sThumbHotImage = s; Invalidate(); }
    void SetThumbPushedImage(LPCTSTR s) { if (m_sThumbPushedImage == (s ? s : L"")) return; m_sThumbPushedImage = s; Invalidate(); }
    // Whether a drag reports every move ("movevaluechanged").
    void SetCanSendMove(bool b) { m_bSendMove = b; }
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    // Replaces the progress version, which draws the done part, so that part appears only if this
    // override calls the base or draws it itself.
    void PaintStatusImage(HDC hDC) override;

protected:
    // The reverse of GetThumbRect: from a point to a value. It is const, so the caller has to
    // store the result.
    int ValueAt(POINT pt) const;
    SIZE m_szThumb{10, 10};
    // The slider descends from the label and not from CButtonUI, so it needs its own state field.
    // CEditUI has one for the same reason.
    UINT m_uButtonState = 0;
    int m_nStep = 1;
    bool m_bSendMove = true;
    CDuiString m_sThumbImage;
    CDuiString m_sThumbHotImage;
    CDuiString m_sThumbPushedImage;
};

// A single-line edit. While it has the focus a real line editor sits over it (input methods,
// caret, selection); otherwise the control paints its text.
class CEditUI : public CLabelUI {
public:
    CEditUI();
    ~CEditUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    void SetEnabled(bool bEnable = true) override;
    // While the line editor is open the text exists both there and in the control, so a text set
    // from code has to reach both.
    void SetText(LPCTSTR pstrText) override;
    void SetMaxChar(UINT uMax);
    UINT GetMaxChar() const { return m_uMaxChar; }
    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetPasswordMode(bool bPasswordMode);
    bool IsPasswordMode() const { return m_bPasswordMode; }
    void SetNumberOnly(bool bNumberOnly);
    bool IsNumberOnly() const { return m_bNumberOnly; }
    void SetSel(long nStartChar, long nEndChar);
    void SetSelAll();
    void SetReplaceSel(LPCTSTR lpszReplace);
    void SetNativeEditBkColor(DWORD dwBkColor);
    DWORD GetNativeEditBkColor() const { return m_dwEditbkColor; }
    void SetNativeEditTextColor(LPCTSTR pStrColor);
    void SetTipValue(LPCTSTR pStrTipValue) { if (m_sTipValue == (pStrTipValue ? pStrTipValue : L"")) return; m_sTipValue = pStrTipValue; Invalidate(); }
    LPCTSTR GetTipValue() const { return m_sTipValue; }
    void SetNormalImage(LPCTSTR s) { if (m_sNormalImage == (s ? s : L"")) return; m_sNormalImage = s; Invalidate(); }
    void SetHotImage(LPCTSTR s) { if (m_sHotImage == (s ? s : L"")) return; m_sHotImage = s; Invalidate(); }
    void SetFocusedImage(LPCTSTR s) { if (m_sFocusedImage == (s ? s : L"")) return; m_sFocusedImage = s; Invalidate(); }
    void SetDisabledImage(LPCTSTR s) { if (m_sDisabledImage == (s ? s : L"")) return; m_sDisabledImage = s; Invalidate(); }
    // The line editor while focused (null otherwise).
    QLineEdit* GetNativeEdit() const;

    // The line editor is a separate widget lying over the control, so it does not follow by
    // itself. Position, move and both visibility calls are overridden so that it can be moved or
    // hidden along with the control.
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void Move(SIZE szOffset, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    void OpenNativeEdit();
    void CloseNativeEdit();
    void PlaceNativeEdit();
    // Turns null by itself when Qt destroys the widget, for example together with its parent. Test
    // it before each use, also after calls that may close the editor.
    QPointer<QLineEdit> m_pEdit;
    UINT m_uMaxChar = 255;
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    bool m_bNumberOnly = false;
    TCHAR m_cPasswordChar = L'*';
    UINT m_uButtonState = 0;
    DWORD m_dwEditbkColor = 0xFFFFFFFF;
    DWORD m_dwEditTextColor = 0;
    CDuiString m_sTipValue;
    DWORD m_dwTipValueColor = 0xFFBAC0C5;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

// An animated image (GIF and other multi-frame formats) that plays while visible.
class CGifAnimUI : public CControlUI {
public:
    // Timer id for the animation; any other timer on this control must use a different number.
    enum { EVENT_TIME_ID = 100 };
    CGifAnimUI();
    ~CGifAnimUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoInit() override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;
    void DoEvent(TEventUI& event) override;
    // Playback depends on visibility, which can change by either of these two calls, so a change
    // to one usually needs the same change in the other.
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void SetBkImage(LPCTSTR pStrImage);
    // A still image is turned through this many frames, one whole turn a second (a spinner);
    // 0 or 1 shows it still.
    void SetSpinFrames(int frames);
    // Only stores the flag; it neither starts nor stops an animation that is already loaded. Use
    // PlayGif, PauseGif or StopGif for that.
    void SetAutoPlay(bool bIsAuto = true) { m_bIsAutoPlay = bIsAuto; }
    bool IsAutoPlay() const { return m_bIsAutoPlay; }
    void SetAutoSize(bool bIsAuto = true) { m_bIsAutoSize = bIsAuto; }
    void PlayGif();
    void PauseGif();
    void StopGif();
    // Zero while no frames are loaded. GetCurrentFrame also gives 0 at the start, so check the
    // count before using the position as an index.
    int GetFrameCount() const { return static_cast<int>(m_frames.size()); }
    int GetCurrentFrame() const { return m_nFramePosition; }

protected:
    void LoadFrames();
    void OnTimer(UINT_PTR idEvent);
    std::vector<QImage> m_frames;
    std::vector<int> m_delays;
    int m_nFramePosition = 0;
    // One turn a second means that 12 frames give steps of 30 degrees, about 83 ms apart.
    int m_nSpinFrames = 0;
    RECT m_rcDest{}; // where in the control the frames go (dest='...'); empty: the whole control
    bool m_bIsAutoPlay = true;
    bool m_bIsAutoSize = false;
    bool m_bIsPlaying = false;
    CDuiString m_sGifImage;
};

// A colour field: hue and saturation across the palette, brightness in a bar below it.
// "colorchanged" goes out when the user picks a colour.
class CColorPaletteUI : public CControlUI {
public:
    CColorPaletteUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    // The choice is held as hue, saturation and brightness, so the colour is converted on the way
    // in and out. The conversion loses information: at brightness 0 every hue gives black, so hue
    // and saturation cannot be recovered from the colour alone.
    DWORD GetSelectColor() const;
    void SetSelectColor(DWORD dwColor);
    void SetPalletHeight(int nHeight);
    int GetPalletHeight() const { return m_nPalletHeight; }
    void SetBarHeight(int nHeight);
    int GetBarHeight() const { return m_nBarHeight; }
    void SetThumbImage(LPCTSTR pszImage) { if (m_strThumbImage == (pszImage ? pszImage : L"")) return; m_strThumbImage = pszImage; Invalidate(); }
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBkColor(HDC hDC) override;

protected:
    // Takes the point for both areas; notify separates a pick that should send "colorchanged" from
    // one that should not.
    void PickAt(POINT pt, bool notify);
    int m_nPalletHeight = 200;
    int m_nBarHeight = 10;
    int m_nCurH = 180; // hue 0..359
    int m_nCurS = 200; // saturation 0..255
    int m_nCurB = 255; // brightness 0..255
    // 0 means no drag. Remembering the area where the drag began lets the pointer stray from the
    // palette over the bar without switching from hue and saturation to brightness.
    int m_nDragging = 0; // 1 palette, 2 bar
    CDuiString m_strThumbImage;
};
