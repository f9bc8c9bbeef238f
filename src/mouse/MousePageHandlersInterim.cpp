// Entry points of the page's event handlers that the main window calls. They are replaced by
// the handlers themselves; until then the page takes no notifications.
#include "mouse/MouseConfigPage.h"

void CMouseConfigPage::OnNotify(TNotifyUI&) {}
void CMouseConfigPage::RestoreKeyHighlight(CDuiString) {}
int CMouseConfigPage::DpiIndexFromText(CDuiString) { return 1; }
