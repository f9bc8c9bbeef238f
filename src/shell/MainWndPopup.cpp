// The main window's side of the DPI change popup: creating it (start-up and skin change),
// releasing it with the window, its slider maximum, and showing it for a DPI change.
#include "platform/win/Ini.h"
#include "shell/Languages.h"
#include "shell/PlenkMainWnd.h"
#include "shell/PopPush.h"
#include "shell/Preferences.h"

void CPlenkMainWnd::RecreateDpiPopup()
{
    ReleaseDpiPopup();
    m_DpiPopup = CPopPush::CreatePopup();
}

void CPlenkMainWnd::ReleaseDpiPopup()
{
    if (!m_DpiPopup)
        return;
    CPopPush* popup = m_DpiPopup;
    m_DpiPopup = nullptr;
    if (::IsWindow(popup->GetHWND()))
        ::DestroyWindow(popup->GetHWND());
    delete popup;
}

void CPlenkMainWnd::SetDpiPopupSliderMax(int max)
{
    if (m_DpiPopup)
        m_DpiPopup->SetSliderMax(max);
}

void CPlenkMainWnd::ShowDpiChangePopup(const CDuiString& firstLabel, const CDuiString& secondLabel)
{
    if (!m_DpiPopup)
        return;
    m_DpiPopup->m_DpiText = firstLabel;
    m_DpiPopup->m_ModeText = secondLabel;
    m_DpiPopup->ShowDpiChange(m_DpiPopupInfo);
}

void CPlenkMainWnd::ShowDpiPopupFor(int level, int gear, int deviceIndex)
{
    if (ReadSetInt(SetIniPath(CPaintManagerUI::GetInstancePath()), L"DpiPopEn") == 0)
        return;
    // The gear's DPI text ("Null" for a gear the model does not have) and the profile shown.
    CDuiString valueText = L"Null";
    int profile = 0;
    {
        std::shared_lock lock(m_RecordLock);
        if (const MouseConfigRecord* shown = ShownRecord()) {
            const DeviceFeatureInfo& f = shown->feature;
            const int g = gear == 0 ? 1 : gear;
            auto it = f.gearText.find(g);
            if (g >= 0 && g <= f.dpiGearCount && it != f.gearText.end())
                valueText = it->second;
            profile = shown->curporfile;
        }
    }
    CDuiString deviceName;
    {
        std::shared_lock lock(m_CatalogLock);
        if (const DeviceCatalogRecord* rec = m_Finder.CatalogRecord(static_cast<size_t>(deviceIndex)))
            deviceName = rec->UITextName;
    }
    m_DpiPopupInfo = DpiPopupInfo{level, valueText, deviceName, gear};
    // The labels are texts of the language's [Mouse] section.
    const CDuiString languageFile = m_LanguageFile.IsEmpty()
        ? CPaintManagerUI::GetInstancePath() + L"res\\Language\\lan_en.ini" : m_LanguageFile;
    const CDuiString first = ReadLanguageText(languageFile, L"Mouse", L"Current DPI Position");
    CDuiString second;
    if (profile >= 0 && profile <= 3)
        second = ReadLanguageText(languageFile, L"Mouse", CDuiString::Formatted(L"Profile%d", profile + 1));
    ShowDpiChangePopup(first, second);
}
