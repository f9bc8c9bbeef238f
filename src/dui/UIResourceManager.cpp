/*
 * Resolves a text key through the query interface installed on the one shared manager, and asks
 * the paint managers for an update when the texts have changed.
 */
#include "dui/UIResourceManager.h"

#include "dui/UIManager.h"

CResourceManager* CResourceManager::GetInstance()
{
    static CResourceManager instance;
    return &instance;
}

CDuiString CResourceManager::GetText(LPCTSTR lpstrId, LPCTSTR lpstrType)
{
    if (!lpstrId)
        return CDuiString();
    if (m_pQuerypInterface) {
        // A null answer means no text for this key; an empty one is accepted.
        LPCTSTR text = m_pQuerypInterface->QueryControlText(lpstrId, lpstrType);
        if (text)
            return CDuiString(text);
    }
    return CDuiString(lpstrId);
}

void CResourceManager::ReloadText()
{
    // marked controls ask for their text when they paint or measure: relayout every window
    CStdPtrArray* managers = CPaintManagerUI::GetPaintManagers();
    for (int i = 0; i < managers->GetSize(); ++i)
        static_cast<CPaintManagerUI*>(managers->GetAt(i))->NeedUpdate();
}
