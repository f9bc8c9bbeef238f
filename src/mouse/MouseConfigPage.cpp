#include "mouse/MouseConfigPage.h"

CMouseConfigPage::CMouseConfigPage() = default;

CMouseConfigPage::~CMouseConfigPage()
{
    m_stopping = true;
    if (m_worker.joinable())
        m_worker.join();
}

CMouseConfigPage::BusyScope::BusyScope(CMouseConfigPage& page) : m_page(page) { ++m_page.busy.uiDepth; }

CMouseConfigPage::BusyScope::~BusyScope() { --m_page.busy.uiDepth; }
