#pragma once
// The version window: reads the local version file, downloads the server's version document,
// shows both versions, starts the upgrade program, downloads the installer, tests the network
// and opens the document named by a button. Downloads run on a worker thread, shown by a
// progress row with a cancel button; the window keeps answering meanwhile. Its texts are the
// language's: resource keys looked up through the text query in use.
#include <functional>
#include <memory>
#include <string>

#include "dui/UIlib.h"
#include "platform/win/Paths.h"
#include "update/DownloadWorker.h"
#include "update/HttpClient.h"
#include "update/NetworkProbe.h"
#include "update/UpdaterLaunch.h"

// The folder of the running program, without a trailing separator: the files shipped with it
// (Version/LocalVersion.json, Upgrade) are read here.
CDuiString GetExeDirectory();

// The program's own version, shown when no local version file says otherwise.
CDuiString ProgramVersion();

// The native path of url's download into folder: the name after the url's last '/', the folder
// created when missing (one level). Empty when the name is not a plain file name or the folder
// cannot be made.
std::string DownloadTargetInFolder(const CDuiString& url, const CDuiString& folder);

// Downloads url into folder (created when missing, one level) under the name after the url's
// last '/'. The file appears only when the whole body of an HTTP 200 answer arrived. Returns the
// file's path, or empty on failure (a refused name included). Blocks the calling thread.
CDuiString DownloadUrlToFolder(const CDuiString& url, const CDuiString& folder, const plenk::HttpSettings& settings);

class SoftVersion : public WindowImplBase {
public:
    // What the window reaches outside itself; tests replace them.
    struct Services {
        std::shared_ptr<plenk::INetworkProbe> probe = std::make_shared<plenk::DesktopNetworkProbe>();
        std::shared_ptr<plenk::IProgramStarter> starter = std::make_shared<plenk::SpawnStarter>();
        plenk::HttpSettings versionHttp = plenk::DownloadHttpSettings();     // the server's version document
        plenk::HttpSettings installerHttp = plenk::DownloadHttpSettings();   // the installer
        CDuiString installFolder = GetExeDirectory();
        // The server's version document and the downloads go here (the per-user copy of an
        // installed program, else the program's own folder).
        CDuiString programFolder = plenk::ProgramFolder().c_str();
        CDuiString installerUrl;              // [Update] InstallerUrl of Set.ini when empty
        // Shows a message box over the window (title, text) and returns when it is closed. The
        // program gives its skinned box; without one the message goes to the debug output.
        std::function<void(HWND owner, const CDuiString& title, const CDuiString& text)> messageBox;
    };

    SoftVersion();
    explicit SoftVersion(Services services);
    ~SoftVersion() override = default;

    LPCTSTR GetWindowClassName() const override { return L"SoftVersion"; }
    CDuiString GetSkinFile() override { return L"SoftVersion.xml"; }
    void InitWindow() override;
    void Notify(TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // Escape closes the window as its close button does.
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

    void ReadLocalVersion(const CDuiString& path);
    void ReadServerVersion(const CDuiString& path);
    void ShowVersionInfo();

    // Creates the window over the main window, centred, and runs it until it closes.
    static void RunModal(HWND mainWnd);
    static void RunModal(HWND mainWnd, Services services);

    CDuiString m_ServerCenterUrl = L"0";
    CDuiString m_CurVersion = ProgramVersion();
    CDuiString m_MaxVersion = L"0";

    // The text of a language key through the text query in use (the key itself when none has it).
    static CDuiString Text(const wchar_t* key);

private:
    CDuiString InstallerUrl() const;
    void TestNetwork();
    void StartUpgrade();
    void ShowVersionLabel();
    // A latest version was read from the server's version document.
    bool LatestVersionKnown() const;
    void Message(const wchar_t* textKey);
    void StartDownload(const std::string& url, const std::string& target, const plenk::HttpSettings& settings);
    void ShowDownloadState(const CDuiString& text, bool running);
    Services m_services;
    plenk::DownloadWorker m_download;   // a download still running when the window goes is cancelled
    int m_downloadJob = 0;
    int m_versionJob = -1;   // the download of the server's version document, while it is the newest
};
