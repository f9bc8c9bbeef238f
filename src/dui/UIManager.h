#pragma once
// CPaintManagerUI: the per-window control host: resource paths, fonts, images, default
// attributes, option groups, notifiers and filters, focus, hot and captured control, timers,
// layout, painting and the translation of window messages into control events.
#include <QFont>

#include <deque>
#include <map>
#include <string_view>
#include <unordered_map>
#include <memory>
#include <vector>

#include "dui/UIControl.h"
#include "dui/UIRender.h"

class QWidget;
class QImage;

struct TFontInfo {
    QFont font;
    HFONT hFont = nullptr;
    CDuiString sFontName;
    int iSize = 12;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
    int tmHeight = 0;
};

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
    HWND GetPaintWindow() const { return m_hWndPaint; }
    LPCTSTR GetName() const { return m_sName; }
    // The widget the window paints into (set by the window layer).
    void SetHostWidget(QWidget* widget) { m_pHost = widget; }
    QWidget* GetHostWidget() const { return m_pHost; }

    static HINSTANCE GetInstance();
    // The program folder with a trailing separator.
    static CDuiString GetInstancePath();
    static CDuiString GetCurrentPath();
    static CDuiString GetResourcePath();
    static void SetInstance(HINSTANCE hInst);
    static void SetCurrentPath(LPCTSTR pStrPath);
    static void SetResourcePath(LPCTSTR pStrPath);
    // Reloads the images of every window from the resource path and repaints.
    static void ReloadSkin();
    static CPaintManagerUI* GetPaintManager(LPCTSTR pstrName);
    static CStdPtrArray* GetPaintManagers();
    // Runs the UI thread's loop until WM_QUIT (PostQuitMessage).
    static void MessageLoop();
    // Registers a font file with the application's font database; returns its families.
    static CDuiString AddFontFile(LPCTSTR path, int* id = nullptr);
    static bool RemoveFontFile(int id);
    // Releases a record handed out by the window layer (a menu command).
    static void DeletePtr(void* ptr);

    POINT GetMousePos() const { return m_ptLastMousePos; }
    SIZE GetClientSize() const;
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(int cx, int cy);
    RECT& GetSizeBox() { return m_rcSizeBox; }
    void SetSizeBox(RECT& rcSizeBox) { m_rcSizeBox = rcSizeBox; }
    RECT& GetCaptionRect() { return m_rcCaption; }
    void SetCaptionRect(RECT& rcCaption) { m_rcCaption = rcCaption; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy) { m_szMinWindow = SIZE{cx, cy}; }
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{cx, cy}; }
    BYTE GetOpacity() const { return m_nOpacity; }
    void SetOpacity(BYTE nOpacity) { m_nOpacity = nOpacity; }
    CDPI* GetDPIObj() { return &m_dpi; }

    DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
    void SetDefaultDisabledColor(DWORD dwColor) { m_dwDefaultDisabledColor = dwColor; }
    DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
    void SetDefaultFontColor(DWORD dwColor) { m_dwDefaultFontColor = dwColor; }
    DWORD GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
    void SetDefaultLinkFontColor(DWORD dwColor) { m_dwDefaultLinkFontColor = dwColor; }
    DWORD GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }
    void SetDefaultSelectedBkColor(DWORD dwColor) { m_dwDefaultSelectedBkColor = dwColor; }

    // Fonts by id. GetFont answers null for an id that was never added; GetFontInfo answers the
    // default font's information then.
    TFontInfo* GetDefaultFontInfo();
    void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    HFONT AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    HFONT GetFont(int id);
    HFONT GetFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    int GetFontIndex(HFONT hFont);
    bool RemoveFont(int id);
    void RemoveAllFonts();
    TFontInfo* GetFontInfo(int id);
    TFontInfo* GetFontInfo(HFONT hFont);
    // Rebuilds a font from its (changed) information and repaints.
    void RebuildFont(TFontInfo* pFontInfo);
    void RebuildFont(int id);
    // The font a control paints with (id -1: the default font).
    const QFont& GetQFont(int id);

    // Images: decoded once per resolved path and shared by every window.
    const TImageInfo* GetImage(LPCTSTR bitmap);
    const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
    static void RemoveAllImages();
    // The images named by the controls the builder made (their "...image" attributes). Once
    // the window is built, those of the shown controls are decoded on a thread of their own
    // while the window is filled, ahead of its first paint.
    void NoteControlImage(CControlUI* pControl, LPCTSTR image);
    void PrefetchShownImages();
    // Decodes an image description's file on that thread ahead of its first paint (a control
    // made or given an image after the build); nothing when it is decoded already.
    static void PrefetchImage(LPCTSTR image);
    // A file name of a skin as a file-system path (relative names under the resource path).
    static CDuiString ResolveResourcePath(LPCTSTR name);

    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
    LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
    bool RemoveDefaultAttributeList(LPCTSTR pStrControlName);
    void RemoveAllDefaultAttributeList();

    bool AttachDialog(CControlUI* pControl);
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    // Forgets every reference to a control that is going away.
    void ReapObjects(CControlUI* pControl);

    bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    CStdPtrArray* GetOptionGroup(LPCTSTR pStrGroupName);
    void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    void RemoveAllOptionGroups();

    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* pControl, bool bFocusWnd = true);
    void SetFocusNeeded(CControlUI* pControl) { SetFocus(pControl, false); }
    bool SetNextTabControl(bool bForward = true);
    CControlUI* GetHotControl() const { return m_pEventHover; }
    CControlUI* GetCapturedControl() const { return m_bMouseCapture ? m_pEventClick : nullptr; }

    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();

    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const { return m_bMouseCapture; }

    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    // Synchronous: every notifier now, in order. Asynchronous: posted to the window and
    // delivered from its message queue (dropped when the sender goes away first).
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0, bool bAsync = false);

    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);

    bool AddPostPaint(CControlUI* pControl);
    bool RemovePostPaint(CControlUI* pControl);

    void AddDelayedCleanup(CControlUI* pControl);
    void ProcessDelayedCleanup();

    CControlUI* GetRoot() const { return m_pRoot; }
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindControl(LPCTSTR pstrName) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);
    CStdPtrArray* FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass);
    // Every control of the tree, in tree order.
    std::vector<CControlUI*> GetAllControls() const;

    // The whole window is laid out and drawn again (skin, fonts, size).
    void NeedUpdate() { m_bUpdateNeeded = true; Invalidate(); }
    // A control's size, place or visibility changed: the tree is laid out again before the
    // window is next drawn, and only what moved is drawn again (besides what was invalidated).
    void NeedLayout();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void Invalidate();
    void Invalidate(RECT& rcItem);

    // Lays the tree out (when needed) and paints the part rcPaint.
    void Paint(HDC hDC, const RECT& rcPaint);
    void UpdateLayout();
    // Renders the whole client area (for snapshots and tests).
    QImage RenderToImage();
    // Sets the look of tooltips from this skin (the tooltip shown next is this window's).
    void StyleToolTips();

    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // Whether the first "windowinit" went out already.
    bool IsWindowInitSent() const { return m_bFirstLayout == false; }
    void SendWindowInit();

    // Applies an attribute of the skin's <Window> element.
    void SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);

private:
    void PaintTree(HDC hDC, const RECT& rcPaint);
    void DispatchAsyncNotify();
    void ApplyHover(CControlUI* pNewHover, POINT pt);

    HWND m_hWndPaint = nullptr;
    CDuiString m_sName;
    std::unordered_map<CControlUI*, std::vector<CDuiString>> m_notedImages;
    QWidget* m_pHost = nullptr;
    CControlUI* m_pRoot = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    CControlUI* m_pEventKey = nullptr;
    POINT m_ptLastMousePos{-1, -1};
    SIZE m_szInitWindowSize{};
    SIZE m_szMinWindow{};
    SIZE m_szMaxWindow{};
    SIZE m_szRoundCorner{};
    DWORD m_dwToolTipBkColor = 0;
    DWORD m_dwToolTipTextColor = 0;
    DWORD m_dwToolTipBorderColor = 0;
    RECT m_rcSizeBox{};
    RECT m_rcCaption{};
    BYTE m_nOpacity = 255;
    bool m_bUpdateNeeded = true;
    bool m_bLayoutPosted = false;
    bool m_bFirstLayout = true;
    bool m_bMouseCapture = false;
    CDPI m_dpi;

    DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
    DWORD m_dwDefaultFontColor = 0xFF000000;
    DWORD m_dwDefaultLinkFontColor = 0xFF0000FF;
    DWORD m_dwDefaultSelectedBkColor = 0xFFBAE4FF;

    TFontInfo m_DefaultFontInfo;
    std::map<int, std::unique_ptr<TFontInfo>> m_fonts;
    std::vector<std::unique_ptr<TFontInfo>> m_extraFonts;
    std::map<CDuiString, CDuiString> m_defaultAttrs;
    std::map<CDuiString, CStdPtrArray> m_optionGroups;
    // The controls of the tree by name (the first in the order of a search wins), built at a
    // lookup and kept while no tree changes (CControlUI::TreeGeneration).
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::wstring_view s) const noexcept { return std::hash<std::wstring_view>()(s); }
    };
    // Keys are views of the controls' own names: a rename or a deletion changes the generation,
    // and the table is built again before it is read.
    mutable std::unordered_map<std::wstring_view, CControlUI*, NameHash> m_nameIndex;
    mutable unsigned long long m_nameIndexGeneration = ~0ULL;
    mutable unsigned long long m_nameWalkGeneration = ~0ULL;
    mutable CControlUI* m_nameIndexRoot = nullptr;

    struct TimerInfo {
        CControlUI* pSender;
        UINT nLocalID;
        UINT_PTR uWinTimer;
    };
    std::vector<TimerInfo> m_timers;
    UINT_PTR m_nextTimerId = 0x1000;

    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_preFilters;
    std::vector<IMessageFilterUI*> m_filters;
    std::vector<CControlUI*> m_postPaint;
    std::vector<CControlUI*> m_delayedCleanup;
    std::deque<TNotifyUI> m_asyncNotify;
    // Cleared when the manager goes away, so that a loop that called out (a notifier may destroy
    // the window and with it the manager) can tell before it touches the manager again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
