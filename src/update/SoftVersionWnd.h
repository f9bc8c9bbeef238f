#pragma once
// The version window: reads the local version file, downloads the server's version document,
// shows both versions, starts the upgrade program, downloads the installer, tests the network
// and opens the document named by a button.
#include <memory>
#include <string>

#include "dui/UIlib.h"
#include "platform/win/Paths.h"
#include "update/HttpClient.h"
#include "update/NetworkProbe.h"
#include "update/UpdaterLaunch.h"

// The folder of the running program, without a trailing separator: the files shipped with it
// (Version/LocalVersion.json, Upgrade) are read here.
CDuiString GetExeDirectory();

// Downloads url into folder (created when missing, one level) under the name after the url's
// last '/'. The file appears only when the whole body of an HTTP 200 answer arrived. Returns the
// file's path, or empty on failure (a refused name included).
CDuiString DownloadUrlToFolder(const CDuiString& url, const CDuiString& folder, const plenk::HttpSettings& settings);

class SoftVersion : public WindowImplBase {
public:
    // What the window reaches outside itself; tests replace them.
    struct Services {
        std::shared_ptr<plenk::INetworkProbe> probe = std::make_shared<plenk::DesktopNetworkProbe>();
        std::shared_ptr<plenk::IProgramStarter> starter = std::make_shared<plenk::SpawnStarter>();
        plenk::HttpSettings versionHttp;      // the server's version document
        plenk::HttpSettings installerHttp;    // the installer
        CDuiString installFolder = GetExeDirectory();
        // The server's version document and the downloads go here (the per-user copy of an
        // installed program, else the program's own folder).
        CDuiString programFolder = plenk::ProgramFolder().c_str();
        CDuiString installerUrl;              // [Update] InstallerUrl of Set.ini when empty
    };

    SoftVersion();
    explicit SoftVersion(Services services);
    ~SoftVersion() override = default;

    LPCTSTR GetWindowClassName() const override { return L"SoftVersion"; }
    CDuiString GetSkinFile() override { return L"SoftVersion.xml"; }
    void InitWindow() override {}
    void Notify(TNotifyUI& msg) override;

    void ReadLocalVersion(const CDuiString& path);
    void ReadServerVersion(const CDuiString& path);
    void ShowVersionInfo();

    // Creates the window over the main window, centred, and runs it until it closes.
    static void RunModal(HWND mainWnd);
    static void RunModal(HWND mainWnd, Services services);

    CDuiString m_ServerCenterUrl = L"0";
    CDuiString m_CurVersion = L"0";
    CDuiString m_MaxVersion = L"0";

private:
    CDuiString InstallerUrl() const;
    void TestNetwork();
    void StartUpgrade();
    Services m_services;
};
