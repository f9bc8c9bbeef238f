#include "update/SoftVersionWnd.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <sys/stat.h>

#include "platform/win/Ini.h"
#include "platform/win/Paths.h"
#include "platform/win/Spawn.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"
#include "update/VersionFiles.h"

namespace {

constexpr const wchar_t* kCaption = L"提示框";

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
        if (read != plenk::VersionFileRead::Ok)
            throw std::runtime_error(error);
        const nlohmann::json& block = doc.at(section);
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

CDuiString DownloadUrlToFolder(const CDuiString& url, const CDuiString& folder, const plenk::HttpSettings& settings)
{
    const std::wstring& address = url.str();
    const size_t slash = address.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? address : address.substr(slash + 1);
    // The name must stay a plain file name inside the folder.
    if (name.empty() || name == L"." || name == L".." || name.find(L'\\') != std::wstring::npos)
        return CDuiString();
    std::string dir = plenk::NativePath(folder.str());
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (!plenk::DirectoryExists(folder.str()) && ::mkdir(dir.c_str(), 0755) != 0)
        return CDuiString();
    const std::string target = dir + "/" + plenk::ToUtf8(name);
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
    m_services.installerHttp.maxBytes = std::max<size_t>(m_services.installerHttp.maxBytes, 1024u << 20);
}

void SoftVersion::RunModal(HWND mainWnd)
{
    RunModal(mainWnd, Services{});
}

void SoftVersion::RunModal(HWND mainWnd, Services services)
{
    auto* window = new SoftVersion(std::move(services));
    window->Create(mainWnd, L"透明窗口演示", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
    window->CenterWindow();
    window->ShowModal();
    // Created for one use and released here, once its loop has ended and its window is gone.
    delete window;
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
    const CDuiString path = m_services.programFolder + L"/SeverVersion.json";
    if (!plenk::FileExists(path.str()))
        ::MessageBoxW(m_hWnd, L"文件不存在", kCaption, MB_OK);
    else
        ReadServerVersion(path);
    // Built by joining: the versions come from outside files and a server.
    if (CControlUI* label = m_pm.FindControl(L"lab_IndexVersion"))
        label->SetText(CDuiString(L"当前版本") + m_CurVersion + L"，最新版本：" + m_MaxVersion);
}

CDuiString SoftVersion::InstallerUrl() const
{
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
    ::MessageBoxW(m_hWnd, online ? L"有网" : L"无网", kCaption, MB_OK);
}

void SoftVersion::StartUpgrade()
{
    const CDuiString upgrade = m_services.installFolder + L"/Upgrade";
    if (!plenk::FileExists(upgrade.str()) || !m_services.starter ||
        !m_services.starter->Start(plenk::NativePath(upgrade.str()))) {
        ::MessageBoxW(m_hWnd, L"找不到 Upgrade.exe", kCaption, MB_OK);
        return;
    }
    // The program ends by its ordinary way out (configuration saved, tray icon removed), not at once.
    const HWND owner = m_hWndOwner;
    Close(IDOK);
    if (owner)
        ::PostMessageW(owner, WM_CLOSE, 0, 0);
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
        const std::string target = plenk::NativePath((m_services.programFolder + L"/SeverVersion.json").str());
        std::string error;
        if (!plenk::DownloadToFile(plenk::ToUtf8(m_ServerCenterUrl.str()), target, m_services.versionHttp, &error)) {
            std::printf("download of the server version failed: %s\n", error.c_str());
            std::fflush(stdout);
        }
    } else if (name == L"btn_IndexVersion") {
        ShowVersionInfo();
    } else if (name == L"btn_StartUpdata") {
        StartUpgrade();
    } else if (name == L"btn_TempBtn") {
        DownloadUrlToFolder(InstallerUrl(), m_services.programFolder + L"/123/", m_services.installerHttp);
    } else if (name == L"btn_OpenPdf") {
        plenk::OpenUrl(plenk::ToUtf8(msg.pSender->GetText().str()));
    }
}
