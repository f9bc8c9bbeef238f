// The main window's notifications: routing to the page controllers, the start-up sequence on
// "windowinit", the title bar and navigation clicks, and the skin switch.
#include "device/CustomMessages.h"
#include "platform/win/Files.h"
#include "device/DeviceRequest.h"
#include "device/DeviceTransport.h"
#include "device/InputReportReader.h"
#include "platform/hid/DeviceNotify.h"
#include "platform/win/Debug.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "shell/ConnectionRules.h"
#include "shell/HubRules.h"
#include "shell/MsgWnd.h"
#include "shell/Languages.h"
#include "shell/PlenkMainWnd.h"
#include "shell/Preferences.h"

namespace {

// The skin files whose attributes a skin switch applies again to the live controls.
const wchar_t* const kReappliedSkinFiles[] = {
    L"MainWnd.xml",     L"mousekey.xml",       L"PopMouseKeySel.xml", L"popApplyProgress.xml",
    L"tab_mac.xml",     L"listBindkeys.xml",   L"mouse_adv.xml",      L"mouse_light.xml",
};

CDuiString AfterFirstSlash(const CDuiString& path)
{
    const int slash = path.Find(L'/');
    return slash >= 0 ? path.Mid(slash + 1) : CDuiString();
}

} // namespace

void CPlenkMainWnd::Notify(TNotifyUI& msg)
{
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    const std::shared_ptr<bool> alive = m_alive;
    m_MousePageActive = 1;
    RouteNotify(msg);
    if (!*alive)
        return;
    if (msg.sType == L"windowinit") {
        OnWindowInit();
        if (!*alive)
            return;
    } else if (msg.sType == L"tabselect") {
        if (name == L"tab_main")
            ReloadTexts();
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED && (name == L"btn_Null" || name == L"btn_Mac")) {
        // The navigation options switch the pages of "tab_main"; leaving the macro page ends a
        // recording.
        auto* tab = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"tab_main"));
        auto* option = dynamic_cast<COptionUI*>(msg.pSender);
        if (tab && option && option->IsSelected()) {
            if (name == L"btn_Null")
                EndMacroRecording();
            tab->SelectItem(name == L"btn_Mac" ? 1 : 0);
            m_NavButton = name;
        }
    } else if (msg.sType == L"click") {
        if (!OnMainClick(name))
            return;   // ignored while a changed macro waits to reach the mouse
        if (!*alive)
            return;
    }
    WindowImplBase::Notify(msg);
}

void CPlenkMainWnd::RouteNotify(TNotifyUI& msg)
{
    hub::RouteInput in;
    in.macroPageSelected = MacroPageSelected();
    in.hasSender = msg.pSender != nullptr;
    if (msg.pSender)
        in.senderName = msg.pSender->GetName();
    in.type = msg.sType;
    if (msg.sType == L"MyMenuClick" && msg.wParam)
        in.menuItem = reinterpret_cast<const MenuCmd*>(msg.wParam)->szName;
    switch (hub::RouteTarget(in)) {
    case hub::NotifyTarget::MousePages:
        RouteToMousePages(msg);
        break;
    case hub::NotifyTarget::MacroEditor:
        RouteToMacroEditor(msg);
        break;
    case hub::NotifyTarget::None:
        break;
    }
}

void CPlenkMainWnd::OnWindowInit()
{
    const std::shared_ptr<bool> alive = m_alive;
    // 1-4: resource roots, home layout, the page controllers.
    m_HomeLayout.SetResourceRoot(g_ResourcePath);
    m_HomeLayout.SetOpenFailedText(FindLanguageText(m_OthersUI, L"HomeJsonWarn"));
    m_HomeLayout.Load(&m_pm);
    if (!*alive || IsClosing())
        return;   // closed while the loader's message box was open
    // A save of the macro library that fails is told (the writer thread asks the window).
    m_MacroEditor.store.OnSaveFailed([hwnd = m_hWnd] { ::PostMessageW(hwnd, WM_MacroLibraryNotSaved, 0, 0); });
    // So is a save of the settings files that fails (the queue's writer thread asks).
    plenk::OnFileWriteFailed([hwnd = m_hWnd] { ::PostMessageW(hwnd, WM_SettingsNotSaved, 0, 0); });
    // The macro library is read and parsed on a thread of its own. A large one takes a while:
    // the device page shows the mouse meanwhile, and only what needs the library (the macro
    // page, the names of buttons bound to macros, the writes that carry macros) waits for it.
    m_MacroEditor.store.ReadInBackground([this, alive] {
        plenk::RunOnUiThread(
            [this, alive] {
                if (*alive && m_MacroLibraryLoading)
                    TakeMacroLibrary();
            },
            false);
    });
    m_MacroLibraryLoading = !m_MacroEditor.store.WaitForRead(kLibraryReadWaitMs);
    m_MousePages.macroLibraryLoading = m_MacroLibraryLoading;
    ShowMacroPageLoading(m_MacroLibraryLoading);
    ContinueWindowInit();
}

void CPlenkMainWnd::ShowMacroPageLoading(bool loading)
{
    SetVisible(L"lab_Macro_Loading", loading);
    SetVisible(L"macro_page_panels", !loading);
}

void CPlenkMainWnd::TakeMacroLibrary()
{
    m_MacroLibraryLoading = false;
    if (IsClosing())
        return;
    const std::shared_ptr<bool> alive = m_alive;
    InitMacroEditor();
    if (!*alive || IsClosing())
        return;   // closed while the macro page's layout box was open
    // Start-up told the files it could not use before this read ended: a library that does not
    // parse is told now.
    ShowFileProblems();
    ShowMacroPageLoading(false);
    if (MacroPageSelected())
        ReloadTexts();
    m_MousePages.MacroLibraryRead();
}

void CPlenkMainWnd::ContinueWindowInit()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_StartupRan = true;
    if (IsClosing())
        return;
    InitPageControllers();
    if (!*alive || IsClosing())
        return;

    // 5-6
    m_Dispatcher.Start();
    m_Hidden = m_CommandLine == L"-silent" ? 1 : 0;

    // 7: first device search and device notices.
    RegisterHidNotification();
    // 8: the first synchronisation takes the mouse's active profile.
    AdoptDeviceProfileOnce();

    // 9: the initial link, without a status query.
    DetectConnection(1);
    ReloadDeviceConfigs();
    ShowFileProblems();
    ShowFolderProblem();

    // 10
    OpenDevicePage(0, L"ClickDevice");
    if (!*alive || IsClosing())
        return;
    // 11-13
    m_BleRegistered = RegisterBleComponent();
    if (g_MouseOnline == 0 && m_BleConnecting == 0) {
        if (g_BleLinked == 0 && CatalogPresent(1)) {
            // Only the mouse's answer tells whether it is on behind the receiver: the Bluetooth
            // LE connect waits for the status query's answer.
            m_ConnectBleAfterStatus = true;
        } else {
            ConnectBle();
            if (!*alive || IsClosing())
                return;
        }
    }
    if (g_BleLinked == 0) {
        ::SendMessageW(m_hWnd, WM_QueryDeviceStatus, 0, 1);
        if (!*alive || IsClosing())
            return;
    }

    // 14
    if (auto* tab = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"tab_main")))
        tab->SelectItem(0);
    else
        plenk::DebugPrintf("start-up: the skin has no \"tab_main\"\n");
    if (auto* nav = dynamic_cast<COptionUI*>(m_pm.FindControl(L"btn_Null")))
        nav->Selected(true);
    else
        plenk::DebugPrintf("start-up: the skin has no \"btn_Null\"\n");
    m_NavButton = L"btn_Null";

    // 15: the posted message decides on its own whether to hide.
    ::PostMessageW(m_hWnd, WM_SilentStart, 0, 0);
    m_Hidden = 0;

    // 16
    InitKeyPopupOrShowDevicePage();

    // 17-18
    StartReaderThreads();
    const CDuiString setIni = SetIniPath(CPaintManagerUI::GetInstancePath());
    RefreshAutostart(setIni, ProgramFilePath());

    // 19-20
    m_ProgramFolder = plenk::CurrentDirectory();
    m_FixedFeatureIni = m_ProgramFolder + L"\\res\\MouseVand\\MouseA\\Config\\DeviceFeature.ini";
    wchar_t buf[260] = {};
    GetPrivateProfileStringW(L"Config", L"PreResPath1", L"", buf, 260, m_FixedFeatureIni);
    m_PreResPath1 = buf;
    GetPrivateProfileStringW(L"Config", L"PreResPath2", L"", buf, 260, m_FixedFeatureIni);
    m_PreResPath2 = buf;
    if (AfterFirstSlash(g_ResourcePath) == m_PreResPath2) {
        if (auto* skin = dynamic_cast<COptionUI*>(m_pm.FindControl(L"ChangeSkin")))
            skin->Selected(true, false);
        else
            plenk::DebugPrintf("start-up: the skin has no \"ChangeSkin\"\n");
    }
    ::SetTimer(m_hWnd, TIMER_ReleaseStartupMemory, kReleaseStartupMemoryMs);
}

void CPlenkMainWnd::SetStartArguments(const CDuiString& commandLine, const CDuiString& unwritableFolder)
{
    m_CommandLine = commandLine;
    m_UnwritableFolder = unwritableFolder;
}

void CPlenkMainWnd::StartFindingMouse()
{
    if (m_CatalogLoadedAhead.valid())
        return;
    HidD_GetHidGuid(&m_Finder.m_HidGuid);
    // The link decided as start-up will decide it (DetectConnection), from the state it starts in.
    const uint8_t linkType = m_LinkType;
    const int deviceIndex = m_DeviceIndex;
    const int online = g_MouseOnline;
    // A promise the errand drops unkept (the window closed first) still ends the wait for it.
    auto loaded = std::make_shared<std::promise<bool>>();
    m_CatalogLoadedAhead = loaded->get_future();
    // The window's device notices begin only with start-up's device search: a device plugged or
    // unplugged from now until then is looked for again there.
    m_ChangesWhileFinding = plenk::hid::WatchHidChanges(
        [changed = m_DeviceChangedWhileFinding](const plenk::hid::HidChange&) { changed->store(true); });
    m_Errands.Run([this, loaded, linkType, deviceIndex, online] {
        // The link is held from before the handles are set until the read is done (lock order:
        // the link, then the catalogue).
        DeviceLinkLock link;
        HANDLE feature = nullptr;
        HANDLE input = nullptr;
        {
            std::unique_lock lock(m_CatalogLock);
            m_Finder.LoadDeviceCatalog();
            const CatalogLink found = DecideLinkFromCatalog(linkType, deviceIndex, online);
            feature = found.feature;
            input = found.input;
        }
        // In place before start-up decides the link, the handles are the ones it sets: it does
        // not wait for the read below.
        if (feature && input)
            SetLinkHandles(feature, input);
        loaded->set_value(true);
        if (!feature || !input || g_BleLinked)
            return;
        statusrules::ReadAhead ahead;
        ahead.feature = feature;
        ahead.input = input;
        ahead.ok = ReadStatusFromMouse(ahead.status);
        ahead.at = std::chrono::steady_clock::now();
        m_StatusReadAhead = ahead;
    });
}

void CPlenkMainWnd::RegisterHidNotification()
{
    bool loaded = false;
    if (m_CatalogLoadedAhead.valid()) {
        // Loaded on the errand thread since before the window was created.
        try {
            loaded = m_CatalogLoadedAhead.get();
        } catch (const std::future_error&) {
            loaded = false;   // the errand was dropped
        }
    }
    if (!loaded) {
        HidD_GetHidGuid(&m_Finder.m_HidGuid);
        std::unique_lock lock(m_CatalogLock);
        m_Finder.LoadDeviceCatalog();
    }
    DEV_BROADCAST_DEVICEINTERFACE_W filter;
    filter.dbcc_size = 32;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = m_Finder.m_HidGuid;
    RegisterDeviceNotificationW(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    // The notices run now: the watch from before the load ahead ends, and what it saw change is
    // looked for again.
    m_ChangesWhileFinding.reset();
    if (loaded && m_DeviceChangedWhileFinding->exchange(false)) {
        m_StatusReadAheadVoid = true;
        std::unique_lock lock(m_CatalogLock);
        m_Finder.ProbeCatalogDevices();
    }
    m_CatalogSnapshot = m_Finder.m_Catalog;
}

bool CPlenkMainWnd::OnMainClick(const CDuiString& name)
{
    const bool macroWaiting = MacrosChangedPending();
    if (name.CompareNoCase(L"btn_set") == 0) {
        if (macroWaiting)
            return false;
        SetVisible(L"tranWnd_setting", true);
        ShowSettingWindow();
    } else if (name == L"ChangeSkin") {
        ChangeSkin();
    } else if (name == L"btn_close") {
        if (macroWaiting)
            return false;
        CloseStatusBox();
        SaveConfiguration();
        HideToTray();
    } else if (name == L"btn_min") {
        if (macroWaiting)
            return false;
        CloseStatusBox();
        ::GetWindowRect(m_hWnd, &m_SavedRect);
        ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name.Find(L"btn_display") >= 0) {
        const int index = m_DeviceIndex;
        CDuiString uiName;
        int devType = 0;
        {
            std::shared_lock lock(m_CatalogLock);
            if (const DeviceCatalogRecord* rec = m_Finder.CatalogRecord(static_cast<size_t>(index))) {
                devType = rec->DevType;
                uiName = rec->UITextName;
                if (SetLinkHandles(rec->FeatureHandle.Get(), rec->InputHandle.Get()))
                    ++m_LinkDecision;
            }
        }
        if (devType == 1) {
            if (auto* nav = dynamic_cast<COptionUI*>(m_pm.FindControl(L"btn_Null"))) {
                nav->SetVisible(true);
                nav->Selected(true);
                nav->SetToolTip(uiName);
            }
            m_NavButton = L"btn_Null";
        }
        OpenDevicePage(index, L"ClickDevice");
    } else if (name == L"btn_Mac") {
        OnMacroNavigation();
    } else if (name == L"btn_Null") {
        m_NavButton = L"btn_Null";
        m_MousePageActive = 1;
        {
            std::shared_lock lock(m_CatalogLock);
            if (const DeviceCatalogRecord* rec = m_Finder.CatalogRecord(static_cast<size_t>(m_DeviceIndex.load()))) {
                if (SetLinkHandles(rec->FeatureHandle.Get(), rec->InputHandle.Get()))
                    ++m_LinkDecision;
            }
        }
        OpenDevicePage(m_DeviceIndex, L"ClickOption");
        OnDeviceNavigation();
    } else if (name == L"modal_popwnd_btn") {
        ShowVersionWindow();
    }
    return true;
}

void CPlenkMainWnd::OpenDevicePage(int deviceIndex, const CDuiString& action)
{
    CDuiString folder, uiName;
    {
        std::shared_lock lock(m_CatalogLock);
        const DeviceCatalogRecord* rec = m_Finder.CatalogRecord(static_cast<size_t>(deviceIndex));
        if (!rec || rec->DevType != 1)
            return;
        folder = rec->DevFolder;
        uiName = rec->UITextName;
    }
    m_MousePageActive = 1;
    OpenModelPage(action, folder, uiName);
}

void CPlenkMainWnd::ChangeSkin()
{
    SetPagesLoading(1);

    // The other skin of the pair, remembered for the next start.
    const CDuiString current = AfterFirstSlash(g_ResourcePath);
    const CDuiString next = current != m_PreResPath1 ? m_PreResPath1 : m_PreResPath2;
    if (next.IsEmpty()) {
        plenk::DebugPrintf("skin switch: [Config] PreResPath1/2 are not set\n");
        SetPagesLoading(0);
        return;
    }
    g_ResourcePath = CDuiString(L"./") + next;
    CPaintManagerUI::SetResourcePath(plenk::JoinPath(m_ProgramFolder.str(), next.str()).c_str());
    plenk::QueueProfileString(L"Config", L"ResPath", next, m_FixedFeatureIni);

    // The new skin's attributes onto the controls that exist.
    for (const wchar_t* file : kReappliedSkinFiles) {
        if (!plenk::FileExists(plenk::JoinPath(CPaintManagerUI::GetResourcePath().str(), file)))
            continue;   // a page this skin does not have
        CMarkup markup;
        if (!markup.LoadFromFile(file)) {
            plenk::DebugPrintf("skin switch: %ls cannot be read\n", file);
            continue;
        }
        CMarkupNode root = markup.GetRoot();
        CDialogBuilder::_ReParse(root, &m_pm);
    }
    CPaintManagerUI::ReloadSkin();
    // The skin's placeholders must not stand in for what the mouse last reported.
    if (m_ShownBattery >= 0) {
        ShowBatteryLevel(m_ShownBattery, m_ShownBatteryLow);
        SetVisible(L"in_charge", m_ShownChargeMark);
    }

    RecreateDpiPopup();

    m_HomeLayout.SetResourceRoot(g_ResourcePath);
    m_HomeLayout.SetOpenFailedText(FindLanguageText(m_OthersUI, L"HomeJsonWarn"));
    m_HomeLayout.Load(&m_pm);
    SetPagesResourceRoot(g_ResourcePath);
    m_SkinChanged = 1;
    OpenDevicePage(0, L"ClickDevice");

    ReloadMacroEditorSkin();
    // The skin's own widths came back with it: the language's widths go on again.
    ApplyControlWidths(m_pm, m_ControlWidths);
    ApplyFontFace();
    SetPagesLoading(0);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}
