// The macro step popup: the controls of each step type, key capture, the number edits and the
// step it sends back.
#include "macro/MacroStepPopup.h"

#include <algorithm>
#include <cwchar>

#include "device/CustomMessages.h"
#include "device/KeyCodes.h"
#include "device/records/MacroRecords.h"
#include "dui/UIKeyHook.h"
#include "dui/UIVerticalLayoutEx.h"
#include "macro/MacroRecorder.h"
#include "macro/MacroStore.h"

namespace {

// Runs the popup window that edits one macro step or describes a new one. SetStep copies the step
// in and fills the controls, Notify and HandleCustomMessage follow clicks, edits and captured
// keys, and ApplyStep gathers the result into m_step and sends it to the owner window before
// closing. While open, the popup borrows the keyboard through a hook and the resource manager's
// text query, and every way out has to give both back. Giving back twice does no harm, because
// SetCapture and GiveBackTextQuery return early when nothing is held.
const wchar_t* const kMoveForms[] = {L"[←]:%s,[↑]:%s", L"[←]:%s,[↓]:%s", L"[→]:%s,[↑]:%s", L"[→]:%s,[↓]:%s"};

// The leading decimal digits of text, held at cap so that no length of digits overflows.
long LeadingValue(const CDuiString& text, long cap)
{
    long v = 0;
    for (wchar_t c : text.str()) {
        if (c < L'0' || c > L'9')
            break;
        // With a cap of 65536 the product stays below 655370, so long cannot overflow. Text that
        // starts without a digit gives 0, and "12ab" gives 12.
        v = std::min(v * 10 + (c - L'0'), cap);
    }
    return v;
}

// Steps the popup has no page for: only their delay can change here.
bool KindWithoutPage(int code)
{
    return code == MacroCodeDelay || (code >= MacroCodeWheel && code <= MacroCode251);
}

} // namespace

CPopMacroSetWnd::~CPopMacroSetWnd()
{
    SetCapture(false);
    GiveBackTextQuery();
}

void CPopMacroSetWnd::OnFinalMessage(HWND hWnd)
{
    // However the window goes (Apply, Cancel, Enter, its own close, a destroy from outside),
    // the keyboard is released.
    SetCapture(false);
    GiveBackTextQuery();
    WindowImplBase::OnFinalMessage(hWnd);
}

CControlUI* CPopMacroSetWnd::CreateControl(LPCTSTR pstrClass)
{
    // The same option container the main window makes for this tag.
    if (pstrClass && std::wcscmp(pstrClass, L"VerticalLayoutEx") == 0)
        return new CVerticalLayoutExUI;
    return nullptr;
}

void CPopMacroSetWnd::TakeTextQuery()
{
    CResourceManager* rm = CResourceManager::GetInstance();
    // InitWindow and SetStep both come here, but the earlier provider is remembered on the first
    // call only.
    if (!m_queryTaken) {
        m_previousQuery = rm->GetTextQueryInterface();
        // The popup must not become its own predecessor: QueryControlText would then call itself
        // without end for an unknown key.
        if (m_previousQuery == static_cast<IQueryControlText*>(this))
            m_previousQuery = nullptr;
        m_queryTaken = true;
    }
    rm->SetTextQueryInterface(this);
    rm->ReloadText();
}

void CPopMacroSetWnd::GiveBackTextQuery()
{
    if (!m_queryTaken)
        return;
    m_queryTaken = false;
    CResourceManager* rm = CResourceManager::GetInstance();
    // If something else has registered itself since, it is left in place.
    if (rm->GetTextQueryInterface() == static_cast<IQueryControlText*>(this)) {
        rm->SetTextQueryInterface(m_previousQuery);
        rm->ReloadText();
    }
}

void CPopMacroSetWnd::InitWindow()
{
    TakeTextQuery();
}

LPCTSTR CPopMacroSetWnd::QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType)
{
    if (!lpstrId)
        return nullptr;
    for (const LanguageTextPair& pair : texts)
        if (pair.key.CompareNoCase(lpstrId) == 0)
            return pair.text;
    // The other windows keep their own texts while the popup is open.
    return m_previousQuery ? m_previousQuery->QueryControlText(lpstrId, lpstrType) : nullptr;
}

void CPopMacroSetWnd::SetStep(const MacroStepInfo& step, CMacroStore* store, int mode)
{
    m_mode = mode;
    m_step = step;
    m_store = store;
    // Kept apart from m_step.code, which CapturedKey and ApplyStep overwrite: ApplyStep decides by
    // the original code whether only the delay may change.
    m_originalCode = step.code;
    m_typeChosen = false;
    m_applied = false;
    const wchar_t* titleKey = mode == ModeInsertBefore || mode == ModeInsertAfter ? L"Insert item" : L"Edit item";
    if (CControlUI* title = m_pm.FindControl(L"lab_Motify_Title"))
        title->SetText(titleKey);
    const LPCTSTR titleText = QueryControlText(titleKey, nullptr);
    ::SetWindowTextW(m_hWnd, titleText ? titleText : titleKey);
    ShowControlsForType(step.code);
    CControlUI* typeName = m_pm.FindControl(L"lab_Motify_TypeName");
    if (step.code >= MacroCodeLeftClick && step.code <= MacroCodeMouse5) {
        if (typeName)
            typeName->SetText(L"MouseType");
        // The list rows follow the button codes, so MacroCodeLeftClick is row 0 and the next code
        // row 1.
        if (auto* list = Find<CComboUI>(L"btn_Modify_MouseType"))
            list->SelectItem(step.code - MacroCodeLeftClick, false, false);
    } else if (step.code == MacroCodeMove) {
        if (typeName)
            typeName->SetText(L"XYType");
        if (auto* list = Find<CComboUI>(L"btn_Motify_XYType"))
            list->SelectItem(std::clamp(step.action, 3, 6) - 3, false, false);
    } else if (step.code != MacroCodeDpi) {
        // Codes without controls of their own, such as a delay or LED step, come here too, so
        // their display text appears in the key field.
        if (typeName)
            typeName->SetText(L"KeyboardValue");
        if (CControlUI* key = m_pm.FindControl(L"chk_Modify_KeyboardValue"))
            key->SetText(step.text);
    }
    ShowStatusForType(step.code, step.action);
    if (step.code == MacroCodeMove) {
        const std::wstring& t = step.text.str();
        const size_t comma = t.find(L',');
        // The number begins after the four characters of "[→]:" and, for Y, after the five of
        // ",[↑]:". The text "[X]:error,[Y]:error" has no digits there and gives 0 in both fields.
        std::wstring x = t.size() > 4 ? t.substr(4, comma == std::wstring::npos ? std::wstring::npos : comma - 4) : L"";
        std::wstring y = comma != std::wstring::npos && t.size() > comma + 5 ? t.substr(comma + 5) : L"";
        if (CControlUI* e = m_pm.FindControl(L"edit_Motify_Xvalue"))
            e->SetText(CDuiString::Formatted(L"%ld", LeadingValue(CDuiString(x), 65535)));
        if (CControlUI* e = m_pm.FindControl(L"edit_Motify_Yvalue"))
            e->SetText(CDuiString::Formatted(L"%ld", LeadingValue(CDuiString(y), 65535)));
    }
    if (CControlUI* delay = m_pm.FindControl(L"edit_Motify_Delay"))
        delay->SetText(CDuiString::Formatted(L"%d", step.delay));
    TakeTextQuery();
}

void CPopMacroSetWnd::ShowControlsForType(int code)
{
    if (code == MacroCodeDpi)
        return;
    const bool mouse = code >= MacroCodeLeftClick && code <= MacroCodeMouse5;
    const bool move = code == MacroCodeMove;
    const std::vector<COptionUI*> types = TypeItems();
    // The cards are known only by their order: 0 mouse button, 1 key, 2 pointer move. ApplyStep
    // reads them back by the same numbers, so reordering them in the layout would change what is
    // applied.
    if (const size_t item = mouse ? 0 : move ? 2 : 1; item < types.size())
        types[item]->Selected(true, false);
    auto show = [this](const wchar_t* name, bool visible) {
        if (CControlUI* c = m_pm.FindControl(name))
            c->SetVisible(visible);
    };
    show(L"btn_Modify_MouseType", mouse);
    show(L"btn_Motify_XYType", move);
    show(L"chk_Modify_KeyboardValue", !mouse && !move);
    show(L"lab_Motify_StatusText", !move);
    show(L"btn_Motify_Status", !move);
    show(L"Layout_Motify_XYValue", move);
}

std::vector<COptionUI*> CPopMacroSetWnd::TypeItems()
{
    std::vector<COptionUI*> items;
    CControlUI* list = m_pm.FindControl(L"btn_Modify_ListKeyType");
    auto* box = list ? static_cast<IContainerUI*>(list->GetInterface(L"IContainer")) : nullptr;
    for (int i = 0; box && i < box->GetCount(); ++i)
        if (auto* option = dynamic_cast<COptionUI*>(box->GetItemAt(i)))
            items.push_back(option);
    return items;
}

int CPopMacroSetWnd::SelectedTypeItem()
{
    const std::vector<COptionUI*> items = TypeItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->IsSelected())
            return static_cast<int>(i);
    return -1;
}

void CPopMacroSetWnd::ShowStatusForType(int code, int action)
{
    if (code == MacroCodeMove) {
        bool right = false;
        bool up = false;
        // The two boxes mean right and up when selected: action 5 selects both, action 4 neither.
        // An action outside 3 to 6 leaves them as they are.
        switch (action) {
        case 3: right = false; up = true; break;
        case 4: right = false; up = false; break;
        case 5: right = true; up = true; break;
        case 6: right = true; up = false; break;
        default: return;
        }
        if (auto* x = Find<COptionUI>(L"chk_Motify_XDirect"))
            x->Selected(right, true);
        if (auto* y = Find<COptionUI>(L"chk_Motify_YDirect"))
            y->Selected(up, true);
        return;
    }
    // Selected means release: action 1 clears the box, and every other value, 0 included, selects
    // it.
    if (auto* status = Find<COptionUI>(L"btn_Motify_Status"))
        status->Selected(action != 1, true);
}

void CPopMacroSetWnd::BuildStepText(int code)
{
    if (code == MacroCodeMove) {
        // Relies on ApplyStep having set the action from the direction list first; actions 3 to 6
        // become forms 0 to 3.
        const int form = std::clamp(m_step.action, 3, 6) - 3;
        CControlUI* x = m_pm.FindControl(L"edit_Motify_Xvalue");
        CControlUI* y = m_pm.FindControl(L"edit_Motify_Yvalue");
        // Reading the digits again turns an empty field into 0, so the text always has two numbers
        // for MoveDistances to parse.
        const CDuiString xs = CDuiString::Formatted(L"%ld", x ? LeadingValue(x->GetText(), 65535) : 0L);
        const CDuiString ys = CDuiString::Formatted(L"%ld", y ? LeadingValue(y->GetText(), 65535) : 0L);
        m_step.text = CDuiString::Formatted(kMoveForms[form], xs.GetData(), ys.GetData());
        return;
    }
    auto* status = Find<COptionUI>(L"btn_Motify_Status");
    m_step.action = status && status->IsSelected() ? 2 : 1;
}

void CPopMacroSetWnd::ApplyStep()
{
    SetCapture(false);
    CControlUI* delay = m_pm.FindControl(L"edit_Motify_Delay");
    const int newDelay = static_cast<int>(delay ? LeadingValue(delay->GetText(), 50000) : 0);
    // A DPI or LED step keeps its kind; a delay, wheel, media or code-251 step keeps it unless
    // a type was chosen: the popup cannot show them.
    const bool delayOnly = m_originalCode == MacroCodeDpi || m_originalCode == MacroCodeLed
                           || (KindWithoutPage(m_originalCode) && !m_typeChosen);
    if (!delayOnly) {
        // The keyboard card, type 1, sets no code here: CapturedKey has already stored it, or the
        // step keeps the code it came with.
        const int type = SelectedTypeItem();
        if (type == 0) {
            auto* buttons = Find<CComboUI>(L"btn_Modify_MouseType");
            const int item = buttons ? buttons->GetCurSel() : -1;
            if (item >= 0 && item <= 2)
                m_step.code = MacroCodeLeftClick + item;
        } else if (type == 2) {
            m_step.code = MacroCodeMove;
        }
        if (m_step.code == MacroCodeLeftClick)
            m_step.text = L"Left Click";
        else if (m_step.code == MacroCodeMiddleClick)
            m_step.text = L"Middle Click";
        else if (m_step.code == MacroCodeRightClick)
            m_step.text = L"Right Click";
        else if (m_step.code == MacroCodeMove) {
            auto* dirs = Find<CComboUI>(L"btn_Motify_XYType");
            // Row 1 becomes action 4; a missing list or selection counts as row 0, action 3.
            m_step.action = std::clamp(dirs ? dirs->GetCurSel() : 0, 0, 3) + 3;
        }
        BuildStepText(m_step.code);
    }
    m_step.delay = newDelay;
    m_applied = true;
    // The send returns after the owner has handled the step, so a pointer to m_step is enough; a
    // posted message could outlive it. The owner may destroy the popup meanwhile, and the local
    // shared_ptr keeps the flag readable then, so Close is called only while it still reads true.
    const std::shared_ptr<bool> alive = m_alive;
    ::SendMessageW(GetParentWindow(), WM_MacSetClose, static_cast<WPARAM>(m_mode), reinterpret_cast<LPARAM>(&m_step));
    if (*alive)
        Close(0);
}

HWND CPopMacroSetWnd::GetParentWindow() const
{
    return m_hWndOwner;
}

void CPopMacroSetWnd::SetCapture(bool on)
{
    // Repeating the current state does nothing, with one exception: an off call goes on if the
    // store still holds a hook, so a leftover hook is removed.
    if (on == m_capture && (on || !m_store || !m_store->popupHook))
        return;
    m_capture = on;
    if (on) {
        // Thread id 0 makes the hook system-wide, and Windows calls it on the thread that
        // installed it, which must keep pumping messages. The handle lives in the store, so the
        // store has to outlast the capture.
        if (m_store && !m_store->popupHook)
            m_store->popupHook = ::SetWindowsHookExW(WH_KEYBOARD_LL, StepKeyboardHookProc, ::GetModuleHandleW(nullptr), 0);
        if (m_hWnd)
            SetKeyboardGrabOf(m_hWnd, true);
        return;
    }
    if (m_store && m_store->popupHook) {
        ::UnhookWindowsHookEx(static_cast<HHOOK>(m_store->popupHook));
        m_store->popupHook = nullptr;
    }
    if (m_hWnd)
        SetKeyboardGrabOf(m_hWnd, false);
}

void CPopMacroSetWnd::CapturedKey(int scanCode)
{
    m_step.code = ScanCodeToHidUsage(static_cast<uint32_t>(scanCode));
    m_step.text = KeyNameFromScanCode(static_cast<uint32_t>(scanCode));
    if (CControlUI* key = m_pm.FindControl(L"chk_Modify_KeyboardValue"))
        key->SetText(m_step.text);
}

LRESULT CPopMacroSetWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    switch (uMsg) {
    case WM_KEYDOWN:
        // During capture these messages come from StepKeyboardHookProc, whose lParam is the scan
        // code, not the packed key data of an ordinary WM_KEYDOWN. Outside capture, Enter applies
        // the step.
        if (m_capture) {
            m_lastScanCode = static_cast<int>(lParam);
            CapturedKey(static_cast<int>(lParam));
        } else if (wParam == 13) {
            bHandled = TRUE;
            ApplyStep();
            return 0;
        } else if (wParam == 108) {
            return 0;
        }
        // Marks Enter and Space as handled, captured or not, so the window's ordinary key handling
        // does not act on them as well.
        if (wParam == 13 || wParam == 32)
            bHandled = TRUE;
        return 0;
    case WM_SYSKEYDOWN:
        if (m_capture)
            CapturedKey(static_cast<int>(lParam));
        return 0;
    case WM_RecordTabKey:
        if (m_capture)
            CapturedKey(15);
        return 0;
    case WM_INPUTLANGCHANGE:
        if (CControlUI* key = m_pm.FindControl(L"chk_Modify_KeyboardValue"))
            key->SetText(KeyNameFromScanCode(static_cast<uint32_t>(m_lastScanCode)));
        return 0;
    case WM_DESTROY:
        // Runs while the window handle still exists, which SetCapture needs to end the grab.
        SetCapture(false);
        return 0;
    default:
        return 0;
    }
}

void CPopMacroSetWnd::ClampNumberEdit(const wchar_t* name, long limit)
{
    CControlUI* edit = m_pm.FindControl(name);
    if (!edit)
        return;
    const CDuiString text = edit->GetText();
    // Reading up to limit + 1 is what makes an excess visible: with a limit of 50000, "99999"
    // reads as 50001 and is replaced by 50000.
    const long v = LeadingValue(text, limit + 1);
    CDuiString wanted = text;
    // Within the limit, a differing length gives away surplus characters: "007" becomes "7", "12a"
    // becomes "12" and an empty field becomes "0".
    if (v > limit)
        wanted = CDuiString::Formatted(L"%ld", limit);
    else if (CDuiString::Formatted(L"%ld", v).GetLength() != text.GetLength())
        wanted = CDuiString::Formatted(L"%ld", v);
    // Written only when different: if this SetText raises another TEXTCHANGED, that round finds a
    // settled text and the calls end.
    if (wanted != text)
        edit->SetText(wanted);
}

void CPopMacroSetWnd::Notify(TNotifyUI& msg)
{
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    // Any other click, a selection or a focus change ends the capture before it is handled. The
    // key button is left out because its own branch toggles: switched off here, the capture would
    // be switched on again below.
    if (m_capture
        && ((msg.sType == DUI_MSGTYPE_CLICK && name != L"chk_Modify_KeyboardValue") || msg.sType == DUI_MSGTYPE_ITEMSELECT
            || msg.sType == DUI_MSGTYPE_SETFOCUS)) {
        SetCapture(false);
        if (auto* key = Find<COptionUI>(L"chk_Modify_KeyboardValue"))
            key->Selected(false, true);
    }
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        // The title bar's close button cancels, as the cancel button does.
        if (name == L"btn_Motify_Cancel" || name == L"closebtn") {
            SetCapture(false);
            // Guards Close as in ApplyStep: the owner may destroy the popup while it handles the
            // cancel message.
            const std::shared_ptr<bool> alive = m_alive;
            ::SendMessageW(GetParentWindow(), WM_MacSetCancel, 0, 0);
            if (*alive)
                Close(0);
        } else if (name == L"btn_Motify_Apply") {
            ApplyStep();
        } else if (name == L"chk_Modify_KeyboardValue") {
            SetCapture(!m_capture);
        }
        return;
    }
    if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
        if (name == L"btn_Motify_XYType") {
            const int item = static_cast<int>(msg.wParam);
            // Rows 0 to 3 stand for actions 3 to 6, the same offset ApplyStep uses, so the
            // direction boxes match what will be applied.
            if (item >= 0 && item <= 3)
                ShowStatusForType(MacroCodeMove, item + 3);
        }
        return;
    }
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
        // A step-type card chosen by the person: the kind applied follows it.
        CControlUI* list = m_pm.FindControl(L"btn_Modify_ListKeyType");
        // Other option boxes can raise the same notification; only a direct child of the type list
        // counts as a choice of type.
        if (list && msg.pSender && msg.pSender->GetParent() == list)
            m_typeChosen = true;
        return;
    }
    if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
        // All three fields are checked whichever one changed; 50000 is also the cap ApplyStep puts
        // on the delay.
        ClampNumberEdit(L"edit_Motify_Delay", 50000);
        ClampNumberEdit(L"edit_Motify_Xvalue", 65535);
        ClampNumberEdit(L"edit_Motify_Yvalue", 65535);
        return;
    }
    if (msg.sType == DUI_MSGTYPE_RETURN && name == L"edit_Motify_Delay") {
        if (CControlUI* temp = m_pm.FindControl(L"btn_Motify_Temp"))
            temp->SetFocus();
    }
}
