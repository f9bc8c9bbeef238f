#pragma once
// CControlUI: the base of every control: identity, texts, position and size rules, visibility,
// colours, images, border, user data, focus, events and painting.
#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>

#include "dui/UIDefine.h"

struct TPercentInfo {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual CDuiString GetName() const;
    virtual void SetName(LPCTSTR pstrName);
    // The name without a copy, for lookups.
    const std::wstring& NameRef() const { return m_sName.str(); }

    // Counts the changes of every control tree in the process: a control made, named, attached,
    // moved or deleted. A lookup table over a tree is current while this stays the same.
    static unsigned long long TreeGeneration() { return s_treeGeneration.load(std::memory_order_relaxed); }
    static void TreeChanged() { s_treeGeneration.fetch_add(1, std::memory_order_relaxed); }
    virtual LPCTSTR GetClass() const;
    virtual LPVOID GetInterface(LPCTSTR pstrName);
    virtual UINT GetControlFlags() const;

    virtual bool Activate();
    virtual CPaintManagerUI* GetManager() const;
    virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
    virtual CControlUI* GetParent() const;

    // Text; a control marked "resourcetext" shows the text its resource key gives.
    virtual CDuiString GetText() const;
    virtual void SetText(LPCTSTR pstrText);
    bool IsResourceText() const { return m_bResourceText; }
    void SetResourceText(bool b);

    DWORD GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(DWORD dwBackColor);
    DWORD GetBkColor2() const { return m_dwBackColor2; }
    DWORD GetForeColor() const { return m_dwForeColor; }   // set by the classes that take "forecolor"
    void SetBkColor2(DWORD dwBackColor);
    LPCTSTR GetBkImage() const { return m_sBkImage; }
    void SetBkImage(LPCTSTR pStrImage);
    LPCTSTR GetForeImage() const { return m_sForeImage; }
    void SetForeImage(LPCTSTR pStrImage);
    DWORD GetBorderColor() const { return m_dwBorderColor; }
    void SetBorderColor(DWORD dwBorderColor);
    DWORD GetFocusBorderColor() const { return m_dwFocusBorderColor; }
    void SetFocusBorderColor(DWORD dwBorderColor);
    int GetBorderSize() const { return m_rcBorderSize.left; }
    void SetBorderSize(int nSize);
    void SetBorderSize(RECT rc);
    SIZE GetBorderRound() const { return m_cxyBorderRound; }
    void SetBorderRound(SIZE cxyRound);
    bool DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);
    // Draws the image of the first listed state that is set in uState and has an image that
    // draws, else the normal image.
    struct StateImage {
        UINT state;
        const CDuiString* image;
    };
    void DrawStateImages(HDC hDC, UINT uState, std::initializer_list<StateImage> images, const CDuiString& normal);

    // Position: the item rectangle in window coordinates.
    virtual const RECT& GetPos() const;
    virtual RECT GetRelativePos() const; // relative to the parent's item rectangle
    virtual RECT GetClientPos() const;
    virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
    virtual void Move(SIZE szOffset, bool bNeedInvalidate = true);
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetX() const;
    virtual int GetY() const;
    virtual RECT GetPadding() const;
    virtual void SetPadding(RECT rcPadding);
    virtual SIZE GetFixedXY() const;
    virtual void SetFixedXY(SIZE szXY);
    virtual TPercentInfo GetFloatPercent() const;
    virtual void SetFloatPercent(TPercentInfo piFloatPercent);
    virtual UINT GetFloatAlign() const;
    virtual void SetFloatAlign(UINT uAlign);
    virtual int GetFixedWidth() const;
    virtual void SetFixedWidth(int cx);
    virtual int GetFixedHeight() const;
    virtual void SetFixedHeight(int cy);
    virtual int GetMinWidth() const;
    virtual void SetMinWidth(int cx);
    virtual int GetMaxWidth() const;
    virtual void SetMaxWidth(int cx);
    virtual int GetMinHeight() const;
    virtual void SetMinHeight(int cy);
    virtual int GetMaxHeight() const;
    virtual void SetMaxHeight(int cy);

    virtual CDuiString GetToolTip() const;
    virtual void SetToolTip(LPCTSTR pstrText);
    virtual TCHAR GetShortcut() const;
    virtual void SetShortcut(TCHAR ch);
    virtual bool IsContextMenuUsed() const;
    virtual void SetContextMenuUsed(bool bMenuUsed);
    virtual const CDuiString& GetUserData() const;
    virtual void SetUserData(LPCTSTR pstrText);
    virtual UINT_PTR GetTag() const;
    virtual void SetTag(UINT_PTR pTag);

    virtual bool IsVisible() const;
    // Whether the control itself is shown, whatever its parents (a page not shown) hide.
    bool IsSelfVisible() const { return m_bVisible; }
    virtual void SetVisible(bool bVisible = true);
    virtual void SetInternVisible(bool bVisible = true);
    virtual bool IsEnabled() const;
    virtual void SetEnabled(bool bEnable = true);
    virtual bool IsMouseEnabled() const;
    virtual void SetMouseEnabled(bool bEnable = true);
    virtual bool IsKeyboardEnabled() const;
    virtual void SetKeyboardEnabled(bool bEnable = true);
    virtual bool IsFocused() const;
    virtual void SetFocus();
    virtual bool IsFloat() const;
    virtual void SetFloat(bool bFloat = true);

    virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

    void Invalidate();
    bool IsUpdateNeeded() const;
    void NeedUpdate();
    void NeedParentUpdate();

    virtual void Init();
    virtual void DoInit();
    virtual void Event(TEventUI& event);
    virtual void DoEvent(TEventUI& event);

    virtual CDuiString GetAttribute(LPCTSTR pstrName);
    virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
    // Applies a list of attributes: name="value" name2="value2" (quotes may be ' or ").
    CControlUI* ApplyAttributeList(LPCTSTR pstrList);
    CControlUI* SetAttributeList(LPCTSTR pstrList) { return ApplyAttributeList(pstrList); }

    virtual SIZE EstimateSize(SIZE szAvailable);

    virtual bool Paint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl = nullptr);
    virtual bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl);
    virtual void PaintBkColor(HDC hDC);
    virtual void PaintBkImage(HDC hDC);
    virtual void PaintStatusImage(HDC hDC);
    virtual void PaintForeColor(HDC hDC);
    virtual void PaintForeImage(HDC hDC);
    virtual void PaintText(HDC hDC);
    virtual void PaintBorder(HDC hDC);
    virtual void DoPostPaint(HDC hDC, const RECT& rcPaint);

    // Called with every notification this control sends, before the window's notifiers.
    std::function<void(TNotifyUI&)> OnNotify;

    // Fonts of the manager by id; -1 is the default font.
    int GetFont() const { return m_iFont; }
    void SetFont(int index);

protected:
    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    CDuiString m_sName;
    static inline std::atomic<unsigned long long> s_treeGeneration{0};
    bool m_bUpdateNeeded = true;
    bool m_bMenuUsed = false;
    bool m_bAsyncNotify = false;
    RECT m_rcItem{};
    RECT m_rcPadding{};
    SIZE m_cXY{};
    SIZE m_cxyFixed{};
    SIZE m_cxyMin{};
    SIZE m_cxyMax{9999, 9999};
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    bool m_bEnabled = true;
    bool m_bMouseEnabled = true;
    bool m_bKeyboardEnabled = true;
    bool m_bFocused = false;
    bool m_bFloat = false;
    UINT m_uFloatAlign = 0;
    TPercentInfo m_piFloatPercent;
    bool m_bSetPos = false;
    bool m_bResourceText = false;

    CDuiString m_sText;
    CDuiString m_sToolTip;
    TCHAR m_chShortcut = 0;
    CDuiString m_sUserData;
    UINT_PTR m_pTag = 0;

    DWORD m_dwBackColor = 0;
    DWORD m_dwBackColor2 = 0;
    DWORD m_dwForeColor = 0;
    CDuiString m_sBkImage;
    CDuiString m_sForeImage;
    DWORD m_dwBorderColor = 0;
    DWORD m_dwFocusBorderColor = 0;
    RECT m_rcBorderSize{};
    SIZE m_cxyBorderRound{};
    RECT m_rcPaint{};
    int m_iFont = -1;
};
