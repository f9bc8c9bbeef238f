/*
 * Runs a modal window around two version files, two kinds of download and the start of the upgrade
 * program. A click arrives in Notify, which reads a file, tests the network or hands a URL and a
 * target path to the download worker through StartDownload. The worker's progress and end come
 * back as window messages to HandleCustomMessage, which uses m_downloadJob and m_versionJob to
 * tell the version document from an installer. The version strings are shared members, and
 * ShowVersionLabel must run after they change for the label to follow.
 */
#include "update/SoftVersionWnd.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <sys/stat.h>

#include "platform/win/Debug.h"
#include "platform/win/Ini.h"
#include "platform/win/Paths.h"
#include "platform/win/Spawn.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"
#include "update/VersionFiles.h"

#include "PlenkVersion.h"

namespace {

// Replaces each "%s" of format by the next value, in order; values are taken as they are (they
// come from outside files and a server, so they are never a format themselves).
CDuiString FillIn(const CDuiString& format, std::initializer_list<const CDuiString*> values)
{
    const std::wstring& f = format.str();
    std::wstring out;
    auto next = values.begin();
    for (size_t i = 0; i < f.size(); ++i) {
        // With "%s of %s" and the values 1.2 and 1.3 the result is "1.2 of 1.3". Placeholders
        // beyond the last value are copied as they stand, and a "%s" inside a value stays text
        // because out is not scanned again.
        if (f[i] == L'%' && i + 1 < f.size() && f[i + 1] == L's' && next != values.end()) {
            out += (*next++)->str();
            ++i;
        } else {
            out += f[i];
        }
    }
    return out.c_str();
}

// Reads section.key (both objects and texts) of a version file into member; a JSON error ends
// the reading and goes to standard output, members already set keep their new values.
void ReadVersionStrings(const CDuiString& path, const char* section,
                        std::initializer_list<std::pair<const char*, CDuiString*>> keys)
{
    nlohmann::json doc;
    std::string error;
    const plenk::VersionFileRead read = plenk::ReadVersionJson(plenk::NativePath(path.str()), doc, &error);
    if (read == plenk::VersionFileRead::Missing)
        return;
    try {
        // A read that ended neither Ok nor Missing takes the same way out as a missing key,
        // through the catch below.
        if (read != plenk::VersionFileRead::Ok)
            throw std::runtime_error(error);
        const nlohmann::json& block = doc.at(section);
        // at() throws for a missing key and get() for a value that is no text. Keys are taken in
        // the order given, so with CurVersion present and SeverCenterURL missing, the first member
        // is updated and the second keeps its old value.
        for (const auto& [key, member] : keys)
            *member = plenk::FromUtf8(block.at(key).get<std::string>()).c_str();
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
    }
}

} // namespace

CDuiString GetExeDirectory()
{
    return plenk::InstallFolder().c_str();
}

CDuiString ProgramVersion()
{
    return plenk::FromUtf8(PLENK_VERSION).c_str();
}

std::string DownloadTargetInFolder(const CDuiString& url, const CDuiString& folder)
{
    const std::wstring& address = url.str();
    const size_t slash = address.rfind(L'/');
    // A URL ending in "/app/Setup.exe" gives Setup.exe; one without a slash is taken whole, and
    // one ending in a slash gives an empty name, which is refused below.
    const std::wstring name = slash == std::wstring::npos ? address : address.substr(slash + 1);
    // The name must stay a plain file name inside the folder.
    if (name.empty() || name == L"." || name == L".." || name.find(L'\\') != std::wstring::npos)
        return {};
    std::string dir = plenk::NativePath(folder.str());
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (!plenk::DirectoryExists(folder.str()) && ::mkdir(dir.c_str(), 0755) != 0)
        return {};
    return dir + "/" + plenk::ToUtf8(name);
}

CDuiString DownloadUrlToFolder(const CDuiString& url, const CDuiString& folder, const plenk::HttpSettings& settings)
{
    const std::wstring& address = url.str();
    const std::string target = DownloadTargetInFolder(url, folder);
    if (target.empty())
        return CDuiString();
    std::string error;
    if (!plenk::DownloadToFile(plenk::ToUtf8(address), target, settings, &error)) {
        std::printf("download of %s failed: %s\n", plenk::ToUtf8(address).c_str(), error.c_str());
        std::fflush(stdout);
        return CDuiString();
    }
    return plenk::FromUtf8(target).c_str();
}

SoftVersion::SoftVersion()
    : SoftVersion(Services{})
{
}

SoftVersion::SoftVersion(Services services)
    : m_services(std::move(services))
{
    // 1024u << 20 is 1,073,741,824 bytes: the installer's cap is raised to at least that, and a
    // larger cap set by the caller stays.
    m_services.installerHttp.maxBytes = std::max<size_t>(m_services.installerHttp.maxBytes, 1024u << 20);
    // An installer is a program file: a page (a portal's or a server's error page) is no installer.
    m_services.installerHttp.refuseTextPages = true;
    // The stall limit of the downloads, when Set.ini names one: [Update] LowSpeedBytesPerSec
    // and LowSpeedSeconds (both above 0).
    const CDuiString setIni = m_services.programFolder + L"/res/Set.ini";
    // The cast to int turns the unsigned result for a negative entry back into a negative number,
    // which the test below rejects; -5 would otherwise pass as 4294967291 where long has 64 bits.
    const long bytes = static_cast<int>(GetPrivateProfileIntW(L"Update", L"LowSpeedBytesPerSec", 0, setIni));
    const long seconds = static_cast<int>(GetPrivateProfileIntW(L"Update", L"LowSpeedSeconds", 0, setIni));
    // One entry alone changes nothing, because the other then reads as 0; both limits come from
    // the ini or both stay as given.
    if (bytes > 0 && seconds > 0) {
        for (plenk::HttpSettings* http : {&m_services.versionHttp, &m_services.installerHttp}) {
            http->lowSpeedBytesPerSec = bytes;
            http->lowSpeedSeconds = seconds;
        }
    }
}

void SoftVersion::RunModal(HWND mainWnd)
{
    RunModal(mainWnd, Services{});
}

void SoftVersion::RunModal(HWND mainWnd, Services services)
{
    auto* window = new SoftVersion(std::move(services));
    window->Create(mainWnd, Text(L"VerWndTitle"), WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
    window->CenterWindow();
    window->ShowModal();
    // Created for one use and released here, once its loop has ended and its window is gone.
    delete window;
}

CDuiString SoftVersion::Text(const wchar_t* key)
{
    return CResourceManager::GetInstance()->GetText(key);
}

void SoftVersion::InitWindow()
{
    // The installed version, when the local version file names one; the program's own otherwise.
    const CDuiString local = m_services.installFolder + L"/Version/LocalVersion.json";
    if (plenk::FileExists(local.str()))
        ReadLocalVersion(local);
    ShowVersionLabel();
}

void SoftVersion::Message(const wchar_t* textKey)
{
    const CDuiString title = Text(L"VerBoxCaption");
    const CDuiString text = Text(textKey);
    if (m_services.messageBox)
        m_services.messageBox(m_hWnd, title, text);
    else
        OutputDebugStringA(("version window message without a box: " + plenk::ToUtf8(textKey) + "\n").c_str());
}

void SoftVersion::ShowVersionLabel()
{
    if (CControlUI* label = m_pm.FindControl(L"lab_IndexVersion"))
    {
        // No version document read yet (or one without a version): the latest version is unknown.
        const CDuiString latest = LatestVersionKnown() ? m_MaxVersion : Text(L"VerLatestUnknown");
        label->SetText(FillIn(Text(L"VerIndexFormat"), {&m_CurVersion, &latest}));
    }
}

bool SoftVersion::LatestVersionKnown() const
{
    // "0" is the value the member starts with; a document that holds an empty or "0" MaxVersion
    // counts as unknown as well.
    return !m_MaxVersion.IsEmpty() && m_MaxVersion != L"0";
}

void SoftVersion::ReadLocalVersion(const CDuiString& path)
{
    ReadVersionStrings(path, "LocalVersion", {{"CurVersion", &m_CurVersion}, {"SeverCenterURL", &m_ServerCenterUrl}});
}

void SoftVersion::ReadServerVersion(const CDuiString& path)
{
    ReadVersionStrings(path, "SeverVersion", {{"MaxVersion", &m_MaxVersion}});
}

void SoftVersion::ShowVersionInfo()
{
    // Nothing is fetched here: the file is the one a btn_DownVersion download leaves in this
    // folder. When it is missing, the message comes first and the label is still redrawn from the
    // versions in memory.
    const CDuiString path = m_services.programFolder + L"/SeverVersion.json";
    if (!plenk::FileExists(path.str()))
        Message(L"VerFileMissing");
    else
        ReadServerVersion(path);
    ShowVersionLabel();
}

CDuiString SoftVersion::InstallerUrl() const
{
    // An address given in the services wins over Set.ini. With neither set the result is empty,
    // which DownloadTargetInFolder refuses, so the click ends in the failed text.
    if (!m_services.installerUrl.IsEmpty())
        return m_services.installerUrl;
    wchar_t buf[260] = {};
    const CDuiString setIni = m_services.programFolder + L"/res/Set.ini";
    GetPrivateProfileStringW(L"Update", L"InstallerUrl", L"", buf, 260, setIni);
    return buf;
}

void SoftVersion::TestNetwork()
{
    const bool online = !m_services.probe || m_services.probe->IsOnline();
    Message(online ? L"VerOnlineYes" : L"VerOnlineNo");
}

void SoftVersion::StartUpgrade()
{
    const CDuiString upgrade = m_services.installFolder + L"/Upgrade";
    // The tests run left to right, so Start is reached only with an existing file and a starter;
    // if one fails, the message is shown and the window stays open.
    if (!plenk::FileExists(upgrade.str()) || !m_services.starter ||
        !m_services.starter->Start(plenk::NativePath(upgrade.str()))) {
        Message(L"VerNoUpgrade");
        return;
    }
    // The program ends by its ordinary way out (configuration saved, tray icon removed), not at once.
    const HWND owner = m_hWndOwner;
    Close(IDOK);
    // The owner was read before Close, so nothing of the closing window is needed here. The
    // message is queued, not handled at once, so this click handler can return first.
    if (owner)
        ::PostMessageW(owner, WM_CLOSE, 0, 0);
}

LRESULT SoftVersion::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_ESCAPE && ClickFromKey(L"closebtn"))
        return TRUE;
    return WindowImplBase::ResponseDefaultKeyEvent(wParam);
}

void SoftVersion::Notify(TNotifyUI& msg)
{
    if (msg.sType != L"click" || !msg.pSender)
        return;
    const CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn") {
        Close(0);
    } else if (name == L"btn_Online") {
        TestNetwork();
    } else if (name == L"btn_DownVersion") {
        ReadLocalVersion(m_services.installFolder + L"/Version/LocalVersion.json");
        // StartDownload returns nothing, so a changed job number is the sign that a download
        // began. Without the comparison, a click refused because an installer is running would
        // mark that installer's job as the version document.
        const int before = m_downloadJob;
        StartDownload(plenk::ToUtf8(m_ServerCenterUrl.str()),
                      plenk::NativePath((m_services.programFolder + L"/SeverVersion.json").str()), m_services.versionHttp);
        if (m_downloadJob != before) {
            m_versionJob = m_downloadJob;
            ShowDownloadState(Text(L"VerLatestSearching"), true);
        }
    } else if (name == L"btn_IndexVersion") {
        ShowVersionInfo();
    } else if (name == L"btn_StartUpdata") {
        StartUpgrade();
    } else if (name == L"btn_TempBtn") {
        const CDuiString url = InstallerUrl();
        const std::string target = DownloadTargetInFolder(url, m_services.programFolder + L"/123/");
        if (target.empty())
            ShowDownloadState(Text(L"VerDownloadFailed"), false);
        else
            StartDownload(plenk::ToUtf8(url.str()), target, m_services.installerHttp);
    } else if (name == L"btn_CancelDownload") {
        // The row is not changed here; its text and the buttons follow when the worker's
        // WM_DownloadDone arrives.
        m_download.Cancel();
    } else if (name == L"btn_OpenPdf") {
        plenk::OpenUrl(plenk::ToUtf8(msg.pSender->GetText().str()));
    }
}

void SoftVersion::StartDownload(const std::string& url, const std::string& target, const plenk::HttpSettings& settings)
{
    const int job = m_download.Start(m_hWnd, url, target, settings);
    if (job == 0)
        return;   // one download at a time: the running one goes on
    m_downloadJob = job;
    if (auto* bar = dynamic_cast<CProgressUI*>(m_pm.FindControl(L"progress_Download")))
        bar->SetValue(0);
    ShowDownloadState(Text(L"VerDownloading"), true);
}

void SoftVersion::ShowDownloadState(const CDuiString& text, bool running)
{
    if (CControlUI* row = m_pm.FindControl(L"version_download_row"))
        row->SetVisible(true);
    if (CControlUI* label = m_pm.FindControl(L"lab_DownloadState"))
        label->SetText(text);
    if (CControlUI* cancel = m_pm.FindControl(L"btn_CancelDownload"))
        cancel->SetVisible(running);
    // Both start buttons are locked while a download runs, matching the worker's one at a time,
    // and freed by the calls that pass false at its end.
    for (const wchar_t* start : {L"btn_DownVersion", L"btn_TempBtn"})
        if (CControlUI* c = m_pm.FindControl(start))
            c->SetEnabled(!running);
}

LRESULT SoftVersion::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Progress still queued when the download has ended must not be shown, since it would lock the
    // start buttons again with no end message to follow.
    if (uMsg == plenk::WM_DownloadProgress && m_download.Running()) {
        bHandled = TRUE;
        const auto received = static_cast<int64_t>(wParam);
        const auto total = static_cast<int64_t>(lParam);
        auto* bar = dynamic_cast<CProgressUI*>(m_pm.FindControl(L"progress_Download"));
        CDuiString amount;
        if (total > 0) {
            // 300 of 1200 bytes give 25. The cap at 100 covers more bytes arriving than announced,
            // and the test for a total above 0 keeps the division from meeting a zero.
            const int percent = static_cast<int>(std::min<int64_t>(100, received * 100 / total));
            if (bar)
                bar->SetValue(percent);
            amount = CDuiString::Formatted(L"%d%%", percent);
        } else {
            amount = CDuiString::Formatted(L"%lld KB", static_cast<long long>(received / 1024));
        }
        ShowDownloadState(Text(m_downloadJob == m_versionJob ? L"VerLatestSearching" : L"VerDownloading") + L" " + amount,
                          true);
        return 0;
    }
    // The end of a job other than the newest is passed on to the base class, so it cannot
    // overwrite the state of the download in progress.
    if (uMsg == plenk::WM_DownloadDone && static_cast<int>(lParam) == m_downloadJob) {
        bHandled = TRUE;
        const auto end = static_cast<plenk::DownloadEnd>(wParam);
        if (end == plenk::DownloadEnd::Done)
            if (auto* bar = dynamic_cast<CProgressUI*>(m_pm.FindControl(L"progress_Download")))
                bar->SetValue(100);
        if (m_downloadJob == m_versionJob) {
            // The version document: what it says is the latest version, or that none was found.
            if (end == plenk::DownloadEnd::Done)
                ReadServerVersion(m_services.programFolder + L"/SeverVersion.json");
            ShowVersionLabel();
            // The transfer may succeed while the document holds no usable version; that case gets
            // the failed text.
            const bool found = end == plenk::DownloadEnd::Done && LatestVersionKnown();
            ShowDownloadState(found ? FillIn(Text(L"VerLatestFound"), {&m_MaxVersion})
                                    : Text(end == plenk::DownloadEnd::Cancelled ? L"VerDownloadCancelled"
                                                                                : L"VerLatestFailed"),
                              false);
            return 0;
        }
        ShowDownloadState(Text(end == plenk::DownloadEnd::Done        ? L"VerDownloadDone"
                               : end == plenk::DownloadEnd::Cancelled ? L"VerDownloadCancelled"
                                                                      : L"VerDownloadFailed"),
                          false);
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}
