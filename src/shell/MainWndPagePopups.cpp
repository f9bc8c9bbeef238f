// The main window's side of the mouse pages' popups: the colour picker that a colour button
// opens and the tip window that the pages keep hidden.
#include "shell/PlenkMainWnd.h"
#include "shell/PopColorWnd.h"
#include "shell/PopTipWnd.h"
#include "shell/SettingWnd.h"

std::vector<LanguageTextPair> CPlenkMainWnd::OthersTexts() const
{
    if (!m_OthersUI.empty())
        return m_OthersUI;
    return ReadOthersTexts(CPaintManagerUI::GetInstancePath() + L"res/Language/" + LanguageIndexToTag(m_LanguageIndex) +
                           L".ini");
}

void CPlenkMainWnd::AttachPagePopups()
{
    m_MousePages.openColourPicker = [this](DWORD colour) { CPopColorWnd::Run(m_hWnd, colour, OthersTexts()); };
    if (!m_MousePages.tipWnd)
        m_MousePages.tipWnd = CPopTipWnd::CreateHidden(m_hWnd);
    m_MousePages.hideTipWindow = [this] {
        if (m_MousePages.tipWnd)
            m_MousePages.tipWnd->Hide();
    };
}

void CPlenkMainWnd::ReleasePagePopups()
{
    m_MousePages.openColourPicker = nullptr;
    m_MousePages.hideTipWindow = nullptr;
    CPopTipWnd* tip = m_MousePages.tipWnd;
    m_MousePages.tipWnd = nullptr;
    if (!tip)
        return;
    if (::IsWindow(tip->GetHWND()))
        ::DestroyWindow(tip->GetHWND());
    delete tip;
}
