#pragma once
// Texts by resource key: a control marked "resourcetext" shows the text the current query
// interface gives for its key. ReloadText refreshes every window.
#include "dui/UIDefine.h"

class CResourceManager {
public:
    static CResourceManager* GetInstance();
    void SetTextQueryInterface(IQueryControlText* pInterface) { m_pQuerypInterface = pInterface; }
    IQueryControlText* GetTextQueryInterface() const { return m_pQuerypInterface; }
    // The text of a key: the query interface's answer, else the key itself.
    CDuiString GetText(LPCTSTR lpstrId, LPCTSTR lpstrType = nullptr);
    void ReloadText();

private:
    IQueryControlText* m_pQuerypInterface = nullptr;
};
