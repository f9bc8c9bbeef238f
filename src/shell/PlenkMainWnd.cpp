#include "shell/PlenkMainWnd.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <mutex>

#include "device/CustomMessages.h"
#include "device/DeviceTransport.h"
#include "platform/hid/DeviceNotify.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Messages.h"
#include "platform/win/Paths.h"
#include "shell/ConnectionRules.h"
#include "shell/Fonts.h"
#include "shell/Languages.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"
#include "shell/MsgWnd.h"
#include "shell/Preferences.h"
#include "shell/SettingWnd.h"
#include "update/SoftVersionWnd.h"
#include "update/UpdaterLaunch.h"

CDuiString g_ResourcePath;
wchar_t g_MainWndClassName[260] = {};

namespace {

// Completion of a message handed to the UI thread by a worker.
struct SendCompletion {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

} // namespace

CPlenkMainWnd::CPlenkMainWnd()
{
    const int initial[6] = {0, 0, 0, -1, -1, -1};
    for (int i = 0; i < 6; ++i)
        m_ReaderState[i] = initial[i];
    m_MousePages.linkType = &m_LinkType;
}

CPlenkMainWnd::~CPlenkMainWnd()
{
    // Controls of other windows must not ask a window that is gone for their texts.
    if (CResourceManager::GetInstance()->GetTextQueryInterface() == static_cast<IQueryControlText*>(this))
        CResourceManager::GetInstance()->SetTextQueryInterface(nullptr);
    StopDeviceThreads();
    ReleaseDpiPopup();
    ReleasePagePopups();
}

const std::vector<const wchar_t*>& CPlenkMainWnd::RequiredControls()
{
    static const std::vector<const wchar_t*> names = {
        L"tab_main", L"btn_Null", L"btn_Mac", L"ChangeSkin",
        L"battery_progress", L"battery_progress2", L"battery_Text", L"in_charge",
    };
    return names;
}

bool CPlenkMainWnd::CheckSkin()
{
    m_SkinDefects.clear();
    if (!m_pm.GetRoot()) {
        m_SkinDefects.push_back(L"MainWnd.xml");
        return false;
    }
    for (const wchar_t* name : RequiredControls())
        if (!m_pm.FindControl(name))
            m_SkinDefects.push_back(name);
    for (const wchar_t* file : {L"tray_menu.xml", L"msg.xml", L"msg2.xml", L"msg3.xml"})
        if (!plenk::FileExists(plenk::JoinPath(CPaintManagerUI::GetResourcePath().str(), file)))
            m_SkinDefects.push_back(file);
    return m_SkinDefects.empty();
}

LPCTSTR CPlenkMainWnd::GetWindowClassName() const
{
    return g_MainWndClassName;
}

void CPlenkMainWnd::OnFinalMessage(HWND hWnd)
{
    StopDeviceThreads();
    if (m_MsgBox)
        m_MsgBox->ForgetSlot(&m_MsgBox);
    delete m_TrayMenu;
    m_TrayMenu = nullptr;
    delete m_MacroGroupMenu;
    m_MacroGroupMenu = nullptr;
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CPlenkMainWnd::InitWindow()
{
    if (!CheckSkin())
        return;   // the entry reports the defect and ends the program
    // The button assignments' macro lists are read while the window is built and shown; the
    // pages take them once the window has mapped.
    m_MousePages.StartReadingMacroLists();
    RecreateDpiPopup();
    AttachPagePopups();
    m_dwStyle |= WS_MINIMIZEBOX;
    SetIcon(107);

    const CDuiString setIni = SetIniPath(CPaintManagerUI::GetInstancePath());
    m_LanguageIndex = ReadLanguagePreference(setIni);
    m_AppliedLanguageIndex = m_LanguageIndex;
    m_PublicLed = ReadPublicLed(setIni);

    // The program's own fonts, before any language text is shown.
    LoadExtraFonts(CPaintManagerUI::GetInstancePath() + L"res\\Language\\ExFont.json");

    // The stored language; this also creates the tray icon with the window name as its tooltip.
    SwitchLanguage(m_LanguageIndex);

    if (CControlUI* red = m_pm.FindControl(L"mainwnd_red_point"))
        red->SetVisible(false);
    m_AboutRedPoint = 0;

    RemoveStaleAutostart(setIni);
    // Temporary files that writes of a killed run left in our resource tree, and the downloads
    // it had not ended in the version window's folders (the program folder and its "123").
    plenk::RemoveStaleTemporaryFiles(plenk::NativePath(L"res"), true);
    plenk::RemoveStaleTemporaryFiles(".", false);
    plenk::RemoveStaleTemporaryFiles("123", false);
}

void CPlenkMainWnd::LoadExtraFonts(const CDuiString& path)
{
    ReadExtraFontList(path, m_FontList);
    RegisterExtraFonts(m_FontList, CPaintManagerUI::GetInstancePath(), m_RegisteredFonts);
}

void CPlenkMainWnd::ApplyFontFace()
{
    // The face comes with a language; until one has been applied the skin's own faces stand.
    if (!m_LanguageFile.IsEmpty())
        ApplyFontFaceTo(m_pm, m_FontFaceName);
}

void CPlenkMainWnd::OnClick(TNotifyUI&)
{
    // The caption buttons are handled in Notify, not by the base's defaults.
}

void CPlenkMainWnd::OpenSettingWindow()
{
    if (::FindWindowW(L"setting", nullptr))
        return;
    auto* setting = new Setting();
    setting->m_TextTable = OthersTexts();
    setting->m_SensorType = m_MousePages.record.sensorType;
    setting->m_Busy = [this] { return m_MousePages.busy.IsBusy(); };
    setting->m_RunDeviceErrand = [this](std::function<void()> errand) { m_Errands.Run(std::move(errand)); };
    setting->m_ProfileSwitching = [this] { return m_MousePages.profileSwitchPending != 0; };
    setting->m_RedPoint = m_AboutRedPoint;
    if (CControlUI* overlay = m_pm.FindControl(L"tranWnd_setting"))
        overlay->SetVisible(true);
    const std::shared_ptr<bool> alive = m_alive;
    setting->RunModal(m_hWnd);
    if (!*alive)
        return;   // the main window went while the settings window ran
    // However the window went (closed, or destroyed with the device), the dimming goes with it.
    if (CControlUI* overlay = m_pm.FindControl(L"tranWnd_setting"))
        overlay->SetVisible(false);
}

void CPlenkMainWnd::OpenVersionWindow()
{
    SoftVersion::Services services;
    // The version window's boxes only tell: one OK button.
    services.messageBox = [](HWND owner, const CDuiString& title, const CDuiString& text) {
        ShowNoticeBox(owner, title, text, CDuiString());
    };
    SoftVersion::RunModal(m_hWnd, std::move(services));
}

void CPlenkMainWnd::LaunchUpdater()
{
    plenk::ProcProcessList processes;
    plenk::NoWindowFinder windows;
    plenk::SpawnStarter starter;
    // The updater ships beside the program, which may not be the folder the program works in.
    plenk::LaunchUpdater(processes, windows, starter,
                         plenk::ToUtf8(plenk::InstallFolder()) + "/" + plenk::kUpdaterPath);
}

void CPlenkMainWnd::CheckForUpdate()
{
    m_UpdateQuery.Start(m_hWnd, plenk::ToUtf8(plenk::InstallFolder()) + "/" + plenk::kVersionInfoPath);
}

void CPlenkMainWnd::InitMacroPage()
{
    m_MacroEditor.SetMessageBox([this](const CDuiString& title, const CDuiString& text, const CDuiString& ok,
                                       const CDuiString& cancel) {
        // a box without a second answer is a notice: one OK button
        return cancel.IsEmpty() ? ShowNoticeBox(m_hWnd, title, text, ok)
                                : ShowModalMessageBox(m_hWnd, title, text, 0, ok, cancel);
    });
    m_MacroEditor.languageIndex = m_LanguageIndex;
    m_MacroEditor.resourceRoot = g_ResourcePath;
    m_MacroEditor.Init(&m_pm, m_hWnd);
}

bool CPlenkMainWnd::RouteMacroKeyMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    TNotifyUI notify;
    notify.sType = L"Recording_KeyUp";
    if (uMsg == WM_RecordTabKey) {
        notify.wParam = 9;
        notify.lParam = lParam;
        m_MacroEditor.OnRecordKey(notify, WM_KEYDOWN);
        return true;
    }
    notify.wParam = wParam;
    notify.lParam = lParam;
    m_MacroEditor.OnRecordKey(notify, uMsg);
    return uMsg == WM_KEYDOWN && (wParam == 13 || wParam == 32);
}

void CPlenkMainWnd::OnMacroKeyboardLayoutChange()
{
    // Key names follow the keyboard layout: the shown macro is drawn again (while recording,
    // with the steps recorded so far, and recording goes on).
    auto* tab = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"tab_main"));
    if (!tab || tab->GetCurSel() != 1 || m_MacroEditor.currentMacro < 0)
        return;
    if (m_MacroEditor.IsRecording()) {
        auto lock = m_MacroEditor.store.Lock();
        MacroStepData& d = m_MacroEditor.store.currentMacro.steps;
        d.num = static_cast<uint16_t>(std::clamp(m_MacroEditor.store.recordedCount, 0, kMacroMaxSteps));
        d.numXY = d.numWhl = d.numCpi = d.numMedia = 0;
        d.macRpt = 1;
    }
    m_MacroEditor.ShowMacro();
}

void CPlenkMainWnd::EndMacroRecording()
{
    if (m_MacroEditor.IsRecording())
        m_MacroEditor.AbortRecording();
}

void CPlenkMainWnd::ReloadDeviceConfigs()
{
    std::unique_lock lock(m_RecordLock);
    m_ModelConfigs.assign(m_Finder.m_Catalog.size(), MouseConfigRecord());
    for (size_t i = 0; i < m_Finder.m_Catalog.size(); ++i) {
        const DeviceCatalogRecord& r = m_Finder.m_Catalog[i];
        if (!IsSafeModelFolder(r.DevFolder))
            continue; // a folder outside the program's tree is never read; the record keeps its defaults
        const CDuiString folder = r.DevType == 1 ? CDuiString(L"./res/MouseVand/") + r.DevFolder : r.DevFolder;
        m_ModelConfigs[i].LoadDeviceFeature(folder);
        m_ModelConfigs[i].LoadMouseConfig(folder);
    }
}

void CPlenkMainWnd::ShowFileProblems()
{
    // Files that exist but could not be used: which, in a short box; why, in the debug log.
    // Nothing is saved over them.
    std::vector<std::string> paths;
    plenk::TakeFileProblems(&paths);
    std::wstring names;
    for (const std::string& path : paths) {
        const std::wstring name = plenk::FromUtf8(path.substr(path.find_last_of('/') + 1));
        if (names.find(name) == std::wstring::npos)
            names += (names.empty() ? L"" : L", ") + name;
    }
    if (!names.empty())
        ShowModelessMessageBox(m_hWnd, CDuiString(),
                               CDuiString(L"These files could not be used and were not saved over (the log says why): " +
                                          names),
                               CDuiString());
}

void CPlenkMainWnd::ShowFolderProblem()
{
    // An installed program whose per-user folder cannot be written runs from the program folder:
    // the user learns where nothing can be saved.
    if (m_UnwritableFolder.IsEmpty())
        return;
    const wchar_t* pattern = FindLanguageText(m_OthersUI, L"UserFolderNotWritable");
    std::wstring text = pattern ? pattern : L"%s";
    if (const size_t at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2, m_UnwritableFolder.str());
    plenk::DebugPrintf("folder message: %s\n", plenk::ToUtf8(text).c_str());
    const wchar_t* title = FindLanguageText(m_OthersUI, L"Tip");
    const wchar_t* ok = FindLanguageText(m_OthersUI, L"MessageOK");
    ShowModelessMessageBox(m_hWnd, CDuiString(title ? title : L""), CDuiString(text), CDuiString(ok ? ok : L""));
}

void CPlenkMainWnd::TellMacroLibraryNotSaved(bool atClose)
{
    // Where the library should have gone, in the user's language. While the program runs the
    // library stays in memory and the next change (or the close) saves it again; at the close
    // the box waits for the user, since what was not saved goes with the program.
    const wchar_t* pattern = FindLanguageText(m_OthersUI, atClose ? L"MacroLibraryLostAtClose" : L"MacroLibraryNotSaved");
    std::wstring text = pattern ? pattern : L"%s";
    if (const size_t at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2, std::filesystem::absolute(plenk::NativePath(m_MacroEditor.store.ConfigFilePath().str())).lexically_normal().wstring());
    plenk::DebugPrintf("macro library message: %s\n", plenk::ToUtf8(text).c_str());
    const wchar_t* title = FindLanguageText(m_OthersUI, L"Tip");
    const wchar_t* ok = FindLanguageText(m_OthersUI, L"MessageOK");
    if (atClose)
        ShowNoticeBox(m_hWnd, CDuiString(title ? title : L""), CDuiString(text), CDuiString(ok ? ok : L""));
    else
        ShowModelessMessageBox(m_hWnd, CDuiString(title ? title : L""), CDuiString(text), CDuiString(ok ? ok : L""));
}

namespace {
std::atomic<std::chrono::milliseconds::rep> g_closeWriteWaitMs{5000};
} // namespace

std::chrono::milliseconds CloseWriteWait()
{
    return std::chrono::milliseconds(g_closeWriteWaitMs.load());
}

void SetCloseWriteWaitForTests(std::chrono::milliseconds wait)
{
    g_closeWriteWaitMs = wait.count();
}

void CPlenkMainWnd::TellSettingsNotSaved(const std::vector<std::string>& files, bool atClose)
{
    // The files, in the user's language. While the program runs the changes stay in it: they
    // are what the program goes on with, and are saved again with the next save and at the close.
    std::wstring names;
    for (const std::string& file : files) {
        const std::wstring name = std::filesystem::absolute(file).lexically_normal().wstring();
        if (names.find(name) == std::wstring::npos)
            names += (names.empty() ? L"" : L", ") + name;
    }
    const wchar_t* pattern = FindLanguageText(m_OthersUI, atClose ? L"SettingsLostAtClose" : L"SettingsNotSaved");
    std::wstring text = pattern ? pattern : L"%s";
    if (const size_t at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2, names);
    plenk::DebugPrintf("settings message: %s\n", plenk::ToUtf8(text).c_str());
    const wchar_t* title = FindLanguageText(m_OthersUI, L"Tip");
    const wchar_t* ok = FindLanguageText(m_OthersUI, L"MessageOK");
    if (atClose) {
        ShowNoticeBox(m_hWnd, CDuiString(title ? title : L""), CDuiString(text), CDuiString(ok ? ok : L""));
        return;
    }
    // Over the settings window when the change came from there.
    HWND owner = m_hWnd;
    if (HWND setting = ::FindWindowW(L"setting", nullptr); setting && ::IsWindowVisible(setting))
        owner = setting;
    ShowModelessMessageBox(owner, CDuiString(title ? title : L""), CDuiString(text), CDuiString(ok ? ok : L""));
}

std::vector<std::string> CPlenkMainWnd::FinishSettingsSaves()
{
    if (plenk::FlushFileWrites())
        return {};
    std::vector<std::string> unwritten = plenk::UnwrittenFiles();
    std::string names;
    for (const std::string& file : unwritten)
        names += (names.empty() ? "" : ", ") + file;
    plenk::DebugPrintf("close: not written: %s\n", names.c_str());
    return unwritten;
}

void CPlenkMainWnd::TellMouseConfigNotSaved()
{
    const CDuiString& folder = m_MousePages.modelFolder;
    if (folder.IsEmpty())
        return;
    const wchar_t* pattern = FindLanguageText(m_OthersUI, L"MouseConfigNotSaved");
    std::wstring text = pattern ? pattern : L"%s";
    if (const size_t at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2,
                     std::filesystem::absolute(plenk::NativePath((folder + L"/Config/MouseConfig.json").str()))
                         .lexically_normal()
                         .wstring());
    plenk::DebugPrintf("configuration message: %s\n", plenk::ToUtf8(text).c_str());
    const wchar_t* title = FindLanguageText(m_OthersUI, L"Tip");
    const wchar_t* ok = FindLanguageText(m_OthersUI, L"MessageOK");
    ShowModelessMessageBox(m_hWnd, CDuiString(title ? title : L""), CDuiString(text), CDuiString(ok ? ok : L""));
}

void CPlenkMainWnd::FinishMacroLibrarySaves(bool attended)
{
    // The last change of the library reaches the disk before the program ends. A write that
    // failed is tried once more with the whole library as it is now; when that fails too, the
    // user hears of it before the program ends.
    CMacroStore& store = m_MacroEditor.store;
    if (store.FlushSaves(CloseWriteWait()) || store.WriterHangs())
        return;
    bool saved = false;
    {
        auto lock = store.Lock();
        saved = store.Save();
    }
    if (saved)
        return;
    if (attended)
        TellMacroLibraryNotSaved(true);
    else
        plenk::DebugPrintf("close: the macro library was not written to %s\n",
                           plenk::ToUtf8(store.ConfigFilePath().str()).c_str());
}

void CPlenkMainWnd::StartReaderThreads()
{
    std::shared_lock lock(m_CatalogLock);
    for (size_t i = 0; i < m_Finder.m_Catalog.size(); ++i) {
        const DeviceCatalogRecord& r = m_Finder.m_Catalog[i];
        if (!r.Present)
            continue;
        ReaderDeviceInfo info;
        info.index = static_cast<int>(i);
        info.devType = r.DevType;
        info.isUsb = r.isUSB != 0;
        info.devFolder = IsSafeModelFolder(r.DevFolder) ? r.DevFolder : CDuiString();
        ReportSource source;
        source.reportLength = r.InputCaps.InputReportByteLength;
        const int index = info.index;
        // The record is looked up afresh for every read: the catalogue may be rebuilt meanwhile.
        source.present = [this, index] {
            std::shared_lock l(m_CatalogLock);
            const DeviceCatalogRecord* rec = m_Finder.CatalogRecord(static_cast<size_t>(index));
            return rec && rec->Present != 0;
        };
        auto inputHandle = [this, index] {
            HANDLE input = INVALID_HANDLE_VALUE;
            std::shared_lock l(m_CatalogLock);
            if (const DeviceCatalogRecord* rec = m_Finder.CatalogRecord(static_cast<size_t>(index)))
                input = rec->InputHandle.Get();
            return input;
        };
        source.read = [inputHandle](uint8_t* buf, size_t len, int timeoutMs) {
            const HANDLE input = inputHandle();
            if (input == INVALID_HANDLE_VALUE || input == nullptr)
                return -1;
            return plenk::hid::ReadInputReport(input, buf, static_cast<ULONG>(len), timeoutMs);
        };
        source.wake = [inputHandle] {
            const HANDLE input = inputHandle();
            if (input != INVALID_HANDLE_VALUE && input != nullptr)
                plenk::hid::WakeInputReader(input);
        };
        if (m_Readers.Start(info, std::move(source), *this))
            OutputDebugStringA(kReaderStartedDebugText);
    }
}

void CPlenkMainWnd::StopDeviceThreads()
{
    m_Stopping = true;
    plenk::hid::StopDeviceNotices();
    m_Readers.StopAll();
    m_Dispatcher.Stop();
    m_Errands.Stop();
}

LRESULT CPlenkMainWnd::OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    const RECT caption = m_pm.GetCaptionRect();
    RECT client{};
    const RECT wr = HostWindowRect();
    client.right = wr.right - wr.left;
    client.bottom = wr.bottom - wr.top;
    POINT pt{static_cast<LONG>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))),
             static_cast<LONG>(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))))};
    pt.x -= wr.left;
    pt.y -= wr.top;
    const LONG captionBottom = caption.bottom == -1 ? client.bottom : caption.bottom;
    if (pt.x >= client.left && pt.x < client.right && pt.y >= caption.top && pt.y < captionBottom) {
        CControlUI* control = m_pm.FindControl(pt);
        if (control && IsInStaticControl(control))
            return HTCAPTION;
    }
    return WindowImplBase::OnNcHitTest(uMsg, wParam, lParam, bHandled);
}

CControlUI* CPlenkMainWnd::CreateControl(LPCTSTR pstrClass)
{
    // the one class of ours the skins use; the tag is compared exactly
    if (pstrClass && std::wcscmp(pstrClass, L"VerticalLayoutEx") == 0)
        return new CVerticalLayoutExUI;
    return nullptr;
}

void CPlenkMainWnd::LoadKeyAndLedMaps(const CDuiString& modelFolder)
{
    const plenk::ProfileDocument file(modelFolder + L"/Config/DeviceFeature.ini");
    std::map<int, int> keys, leds;
    wchar_t buf[260];
    for (int i = 1; i <= 20; ++i) {
        buf[0] = 0;
        file.GetString(L"KEYMAP", CDuiString::Formatted(L"K%d_MAP", i), L"", buf, 260);
        keys.insert({static_cast<int>(std::wcstol(buf, nullptr, 10)), i - 1});
    }
    for (int i = 0; i <= 13; ++i) {
        buf[0] = 0;
        file.GetString(L"LEDMAP", CDuiString::Formatted(L"LED%d_MAP", i), L"", buf, 260);
        leds.insert({i, static_cast<int>(std::wcstol(buf, nullptr, 10))});
    }
    std::unique_lock lock(m_MapLock);
    m_KeyMap = std::move(keys);
    m_LedMap = std::move(leds);
}

int CPlenkMainWnd::GetDpiLevelValue(int, int level)
{
    std::shared_lock lock(m_RecordLock);
    const MouseConfigRecord* shown = ShownRecord();
    if (!shown)
        return 0;
    const MouseConfigRecord& r = *shown;
    const int profile = r.curporfile & 3;
    if (profile >= MouseConfigRecord::kProfiles)
        return 0;
    const auto& levels = r.dpiProfiles[profile].levels;
    if (level < 0 || static_cast<size_t>(level) >= levels.size())
        return 0;
    return levels[static_cast<size_t>(level)].gear;
}

const MouseConfigRecord* CPlenkMainWnd::ShownRecord() const
{
    if (m_PublishedValid)
        return &m_PublishedRecord;
    const int index = m_DeviceIndex;
    if (index < 0 || static_cast<size_t>(index) >= m_ModelConfigs.size())
        return nullptr;
    return &m_ModelConfigs[static_cast<size_t>(index)];
}

void CPlenkMainWnd::KeepStatusBox(CMsgWnd* box)
{
    m_MsgBox = box;
    if (box)
        box->ClearOnDelete(&m_MsgBox);
}

void CPlenkMainWnd::CloseStatusBox()
{
    if (!m_MsgBox)
        return;
    m_MsgBox->ForgetSlot(&m_MsgBox);
    if (::IsWindow(m_MsgBox->GetHWND()))
        m_MsgBox->Close(0);
    m_MsgBox = nullptr;
}

void CPlenkMainWnd::RestoreForSecondStart()
{
    plenk::DebugPrintf("main window restored for a later start\n");
    ::ShowWindow(m_hWnd, SW_RESTORE);
    ::SetForegroundWindow(m_hWnd);
}

bool CPlenkMainWnd::LookupKeyMap(int key, int* uiButton)
{
    std::shared_lock lock(m_MapLock);
    auto it = m_KeyMap.find(key);
    if (it == m_KeyMap.end())
        return false;
    *uiButton = it->second;
    return true;
}

bool CPlenkMainWnd::IsMouseDevice(int deviceIndex)
{
    std::shared_lock lock(m_CatalogLock);
    const DeviceCatalogRecord* rec = m_Finder.CatalogRecord(static_cast<size_t>(deviceIndex));
    return rec && rec->DevType == 1;
}

bool CPlenkMainWnd::KeyFunction(int uiButton, int* code)
{
    std::shared_lock lock(m_RecordLock);
    const MouseConfigRecord* shown = ShownRecord();
    if (!shown)
        return false;
    const MouseConfigRecord& r = *shown;
    const int profile = r.curporfile;
    if (profile < 0 || static_cast<size_t>(profile) >= r.buttonMaps.size())
        return false;
    const auto& map = r.buttonMaps[static_cast<size_t>(profile)];
    auto it = map.find(MouseConfigRecord::ButtonKeyName(uiButton));
    if (it == map.end())
        return false;
    *code = it->second.code;
    return true;
}

bool CPlenkMainWnd::DpiLevelEnabled(int level)
{
    std::shared_lock lock(m_RecordLock);
    const MouseConfigRecord* shown = ShownRecord();
    if (!shown)
        return false;
    const MouseConfigRecord& r = *shown;
    const int profile = r.curporfile;
    if (profile < 0 || profile >= MouseConfigRecord::kProfiles)
        return false;
    const auto& levels = r.dpiProfiles[profile].levels;
    return level >= 0 && static_cast<size_t>(level) < levels.size() && levels[static_cast<size_t>(level)].enabled != 0;
}

void CPlenkMainWnd::PostToWindow(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_Stopping)
        ::PostMessageW(m_hWnd, msg, wParam, lParam);
}

void CPlenkMainWnd::SendToWindow(UINT msg, WPARAM wParam, LPARAM lParam)
{
    SendFromWorker(msg, wParam, lParam);
}

void CPlenkMainWnd::SendStatusQuery(WPARAM wParam, LPARAM lParam)
{
    SendFromWorker(WM_QueryDeviceStatus, wParam, lParam);
}

void CPlenkMainWnd::RequestBleConnect()
{
    // The connect runs on the UI thread (it may show a message box and uses the request record).
    if (m_BleConnecting == 0 && !m_Stopping)
        ::PostMessageW(m_hWnd, WM_BleNotify, 0, 4);
}

void CPlenkMainWnd::StoreInputValues(int byte10, int dpiValue, int bytes1314)
{
    // The last values, and the previous ones that the next report compares with.
    m_ReaderState[0] = byte10;
    m_ReaderState[1] = dpiValue;
    m_ReaderState[2] = bytes1314;
    m_ReaderState[3] = byte10;
    m_ReaderState[4] = dpiValue;
    m_ReaderState[5] = bytes1314;
}

void CPlenkMainWnd::SendFromWorker(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_Stopping)
        return;
    if (DeviceLinkLock::HeldByThisThread()) {
        // the UI thread may be waiting for the link: hand the message over without waiting
        plenk::DebugPrintf("message %u sent under the device link: delivered without waiting\n", msg);
        ::PostMessageW(m_hWnd, msg, wParam, lParam);
        return;
    }
    auto completion = std::make_shared<SendCompletion>();
    const HWND hwnd = m_hWnd;
    plenk::RunOnUiThread(
        [hwnd, msg, wParam, lParam, completion] {
            ::SendMessageW(hwnd, msg, wParam, lParam);
            std::lock_guard l(completion->lock);
            completion->finished = true;
            completion->done.notify_all();
        },
        false);
    std::unique_lock l(completion->lock);
    while (!completion->finished && !m_Stopping)
        completion->done.wait_for(l, std::chrono::milliseconds(20));
}

