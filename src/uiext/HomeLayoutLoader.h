#pragma once
// Layout JSON files: a file names one container control of the skin, gives its background and
// three page-sized sprite sheets, and lists the container's controls with kind, name, position
// and visibility. LayoutContainerInfo holds one loaded file; CHomeLayoutLoader loads the home
// page's Home.json for the main window.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/win/CDuiString.h"
#include "uiext/ControlAttributes.h"

class CPaintManagerUI;

class LayoutContainerInfo {
public:
    LayoutContainerInfo() = default;
    ~LayoutContainerInfo() { Clear(); }
    LayoutContainerInfo(const LayoutContainerInfo&) = delete;
    LayoutContainerInfo& operator=(const LayoutContainerInfo&) = delete;

    // Reads "Containerinfo" and creates one applier per item of "Controlinfo". A JSON error ends
    // the operation (reported to the debug output); what was read before it stays.
    void LoadFromJson(const nlohmann::json& root);
    // Sets the container's background and runs every applier; false when the container is missing.
    bool ApplyToPaintManager(CPaintManagerUI* pm);
    std::vector<CDuiString> GetControlNames() const;
    CDuiString GetContainName() const;
    CDuiString GetBkImage() const;
    CDuiString GetNormalImage() const;
    CDuiString GetOverImage() const;
    CDuiString GetDownImage() const;
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const std::vector<std::unique_ptr<CControlAttributes>>& Appliers() const { return m_appliers; }
    void Clear();

private:
    std::string m_containName;
    int m_width = 0;
    int m_height = 0;
    std::string m_bkImage;
    std::string m_normalImage;
    std::string m_overImage;
    std::string m_downImage;
    std::vector<std::unique_ptr<CControlAttributes>> m_appliers;
};

// The applier class for an item's "type" ("option" for a missing or unknown type).
std::unique_ptr<CControlAttributes> MakeControlAttributes(const nlohmann::json& item);

// Reads and parses a layout file; a file that cannot be opened gives false (root untouched),
// one that does not parse reports the error and leaves an empty root.
bool ReadLayoutFile(const CDuiString& path, nlohmann::json& root);

// Runs the loading procedure on a parsed root: load, apply, names, clear.
std::vector<CDuiString> ApplyLayoutRoot(const nlohmann::json& root, CPaintManagerUI* pm);

class CHomeLayoutLoader {
public:
    CHomeLayoutLoader() : m_resourceRoot(L"./res_black") {}

    // Loads resource root + "/Home/Home.json" into pm; appends its control names to the names
    // list and returns a copy of the whole list.
    std::vector<CDuiString> Load(CPaintManagerUI* pm);
    void SetResourceRoot(const CDuiString& root) { m_resourceRoot = root; }
    const CDuiString& GetResourceRoot() const { return m_resourceRoot; }
    const std::vector<CDuiString>& Names() const { return m_names; }
    // The message shown when Home.json cannot be opened, in the language in use.
    void SetOpenFailedText(const CDuiString& text) { m_openFailedText = text; }

private:
    CDuiString m_openFailedText;
    std::vector<CDuiString> m_names;
    CDuiString m_resourceRoot;
};
