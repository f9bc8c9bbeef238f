// Recording on the macro page: starting and ending a recording, each key event, the rows it adds.
#include "dui/UIKeyHook.h"
#include "macro/MacroEditor.h"
#include "macro/MacroRecorder.h"

namespace {

// Runs a keyboard recording into the selected macro. ToggleRecording empties the shown steps and
// the store's counters, installs the low-level keyboard hook and grabs the keyboard; OnRecordKey
// then hands key events to the store and adds a row for those it accepts. StopRecording ends the
// recording after a second press of the button, the store's answer "Over" or AbortRecording, and
// only then fills stepRows from the store. While m_recording is false, key events record nothing
// and LendKeyboard does nothing.
const wchar_t* const kLoopOptions[] = {L"opt_Macro_CycleUntilRelease", L"opt_Macro_CycleUntilClick",
                                       L"opt_Macro_CycleTimes"};

} // namespace

void CMacroEditor::SetKeyboardGrab(bool on)
{
    SetKeyboardGrabOf(mainWindow, on);
}

void CMacroEditor::ToggleRecording()
{
    auto* record = dynamic_cast<COptionUI*>(Find(L"btn_Macro_Record"));
    const int sel = tree ? tree->GetCurSel() : -1;
    CControlUI* node = sel >= 0 ? tree->GetItemAt(sel) : nullptr;
    if (node && node->GetTag() != 2)
        ShowBox(textTip, textSelMacro, false);
    if (node && node->GetTag() == 2) {
        if (m_recording) {
            StopRecording(1);
            return;
        }
        if (stepList)
            stepList->RemoveAll();
        // Index 2, the counted loop, stands when no option is selected. Otherwise the last
        // selected one wins: with 0 and 1 both selected the result is 1.
        int index = 2;
        for (int i = 0; i < 3; ++i)
            if (auto* opt = dynamic_cast<COptionUI*>(Find(kLoopOptions[i])); opt && opt->IsSelected())
                index = i;
        if (auto* opt = dynamic_cast<COptionUI*>(Find(kLoopOptions[index])))
            opt->Selected(true, true);
        auto lock = store.Lock();
        store.currentMacro.steps.rptType = static_cast<uint8_t>(index);
        if (index == 2) {
            if (CControlUI* edit = Find(L"Edit_Macro_Time")) {
                edit->SetText(L"1");
                edit->SetVisible(true);
                edit->SetEnabled(true);
            }
        }
        // Stays empty while recording. StopRecording appends the finished steps without clearing
        // first, so rows left here would end up ahead of them.
        stepRows.clear();
        // Keys still counted as held from an earlier recording must not carry over into this one.
        store.vkText.heldKeyCount = 0;
        std::fill(std::begin(store.vkText.heldKeys), std::end(store.vkText.heldKeys), 0);
        if (!store.recordHook)
            store.recordHook = ::SetWindowsHookExW(WH_KEYBOARD_LL, RecordKeyboardHookProc, ::GetModuleHandleW(nullptr), 0);
        store.recordedCount = 0;
        store.currentMacro.steps.num = 0;
        m_recording = true;
        SetKeyboardGrab(true);
        // While it records, the button says how to stop.
        if (record)
            record->SetText(L"Stop recording");
        if (CControlUI* temp = Find(L"btn_Macro_Temp"))
            temp->SetFocus();
        return;
    }
    // Nothing to record into: the check box stays as it was (the click toggles it back).
    if (record && !record->IsSelected())
        record->Selected(true, true);
}

void CMacroEditor::StopRecording(int fromButton)
{
    m_recording = false;
    SetKeyboardGrab(false);
    auto lock = store.Lock();
    store.StopRecording(currentGroup, currentMacro);
    const bool valid = currentGroup >= 0 && size_t(currentGroup) < store.groups.size() && currentMacro >= 0
                       && size_t(currentMacro) < store.groups[size_t(currentGroup)].macros.size();
    if (valid && !store.groups[size_t(currentGroup)].macros[size_t(currentMacro)].BindKeysInfo.empty())
        boundMacroChanged = 1;
    if (auto* record = dynamic_cast<COptionUI*>(Find(L"btn_Macro_Record"))) {
        // A click on the button has already toggled its check mark, so it is cleared here only
        // when the recording ends another way.
        if (fromButton == 0 && record->IsSelected())
            record->Selected(false, true);
        record->SetText(L"Record");
    }
    for (int i = 0; i < store.currentMacro.steps.num; ++i)
        stepRows.push_back(store.GetStepInfo(i));
}

// Drops the grab and the hook while the keyboard is lent and takes both back afterwards.
// m_recording stays true, so the recording goes on, and the test of recordHook keeps a repeated
// call from installing a second hook.
void CMacroEditor::LendKeyboard(bool lent)
{
    if (!m_recording)
        return;
    SetKeyboardGrab(!lent);
    if (lent && store.recordHook) {
        ::UnhookWindowsHookEx(static_cast<HHOOK>(store.recordHook));
        store.recordHook = nullptr;
    } else if (!lent && !store.recordHook) {
        store.recordHook = ::SetWindowsHookExW(WH_KEYBOARD_LL, RecordKeyboardHookProc, ::GetModuleHandleW(nullptr), 0);
    }
}

void CMacroEditor::AbortRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    StopRecording(0);
}

int CMacroEditor::OnRecordKey(const TNotifyUI& notify, UINT message)
{
    if (!m_recording)
        return notify.wParam == 13 || notify.wParam == 108 ? 0 : -2;
    const CDuiString result = store.RecordKeyEvent(notify, message);
    if (result == L"Over") {
        // The recording and its keyboard grab end before the message box appears.
        StopRecording(0);
        ShowBox(textTip, textRecordWarn, false);
        return 0;
    }
    if (result == L"Error")
        return 1;
    AppendRecordedRow();
    return 0;
}
