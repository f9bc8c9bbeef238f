/*
 * Turns a parsed layout root into a LayoutContainerInfo and sets what it holds on the live
 * controls. ReadLayoutFile supplies the root, and ApplyLayoutRoot runs load, apply and name
 * collection on a temporary LayoutContainerInfo, for which MakeControlAttributes picks an applier
 * class per item. Loading has to come before applying, because the container is looked up by the
 * name that loading stored. JSON errors met while loading are caught there, so a bad file gives
 * fewer names or none instead of an exception.
 */
#include "uiext/HomeLayoutLoader.h"

#include "dui/UIlib.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/JsonFile.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"
#include "uiext/LayoutJson.h"

using namespace plenk::layout;

std::unique_ptr<CControlAttributes> MakeControlAttributes(const nlohmann::json& item)
{
    // Stays null for a null item or one without "type"; both then reach the default at the end
    // instead of raising an error.
    const nlohmann::json* type = nullptr;
    if (item.is_object()) {
        auto it = item.find("type");
        if (it != item.end())
            type = &*it;
    }
    if (type && type->is_string()) {
        const std::string& t = type->get_ref<const std::string&>();
        if (t == "option")
            return std::make_unique<COptionAttributes>();
        if (t == "button")
            return std::make_unique<CButtonAttributes>();
        if (t == "optver")
            return std::make_unique<VerExAuttributes>();
        if (t == "slider")
            return std::make_unique<SliderAttributes>();
        if (t == "label")
            return std::make_unique<CLabelAttributes>();
        if (t == "combo")
            return std::make_unique<CComboAttributes>();
    }
    // A "type" that is not a string, such as 5, also ends here.
    return std::make_unique<COptionAttributes>();
}

void LayoutContainerInfo::LoadFromJson(const nlohmann::json& root)
{
    try {
        // at() throws on a missing member and also on a null root, such as ReadLayoutFile leaves
        // after a failed parse; no field has been changed by then.
        const nlohmann::json& info = root.at("Containerinfo");
        m_containName = RequiredString(info, "containname");
        m_width = RequiredInt(info, "width");
        m_height = RequiredInt(info, "height");
        m_bkImage = RequiredString(info, "bkimage");
        m_normalImage = RequiredString(info, "normalimage");
        m_overImage = RequiredString(info, "overimage");
        m_downImage = RequiredString(info, "downimage");
        // The container's fields are already set here, so a file without "Controlinfo" can still
        // change the background, with no appliers to run.
        const nlohmann::json& items = root.at("Controlinfo");
        if (!items.is_array())
            throw nlohmann::json::type_error::create(302, "\"Controlinfo\" is not an array", &items);
        for (const nlohmann::json& item : items) {
            if (!item.is_object() && !item.is_null())
                throw nlohmann::json::type_error::create(302, "an item of \"Controlinfo\" is not an object", &item);
            // An item of the wrong kind ends the loop: if the third is a number, the first two
            // appliers stay and the rest of the list is not read. Appliers are added to those
            // already held, so reusing the object for another file needs Clear first.
            auto applier = MakeControlAttributes(item);
            applier->LoadFromJson(item);
            m_appliers.push_back(std::move(applier));
        }
    } catch (const nlohmann::json::exception& e) {
        OutputDebugStringA(e.what());
    }
}

bool LayoutContainerInfo::ApplyToPaintManager(CPaintManagerUI* pm)
{
    // A null pm takes the same path as a container that is not found.
    CControlUI* container = pm ? pm->FindControl(GetContainName()) : nullptr;
    if (!container) {
        OutputDebugStringA(("layout: no container named " + plenk::ToUtf8(GetContainName().str()) + "\n").c_str());
        return false;
    }
    container->SetAttribute(L"bkimage", GetBkImage());
    const CDuiString normal = GetNormalImage(), over = GetOverImage(), down = GetDownImage();
    // The layout comes after the window's build, whose images are already on their way: shown,
    // its background and its controls' image are decoded on the image thread while the start
    // goes on, instead of by the first paint.
    if (container->IsVisible()) {
        CPaintManagerUI::PrefetchImage(GetBkImage());
        CPaintManagerUI::PrefetchImage(normal);
    }
    // The results are dropped on purpose of the return value: it speaks of the container only, and
    // one control missing from the skin does not keep the others from being set.
    for (auto& applier : m_appliers)
        applier->Apply(pm, normal, over, down);
    return true;
}

std::vector<CDuiString> LayoutContainerInfo::GetControlNames() const
{
    std::vector<CDuiString> names;
    names.reserve(m_appliers.size());
    // The names come from the loaded items in file order, whether or not Apply found their
    // controls.
    for (const auto& a : m_appliers)
        names.push_back(a->GetCtrlName());
    return names;
}

CDuiString LayoutContainerInfo::GetContainName() const { return Wide(m_containName); }
CDuiString LayoutContainerInfo::GetBkImage() const { return Wide(m_bkImage); }
CDuiString LayoutContainerInfo::GetNormalImage() const { return Wide(m_normalImage); }
CDuiString LayoutContainerInfo::GetOverImage() const { return Wide(m_overImage); }
CDuiString LayoutContainerInfo::GetDownImage() const { return Wide(m_downImage); }

void LayoutContainerInfo::Clear()
{
    m_containName.clear();
    m_width = m_height = 0;
    m_bkImage.clear();
    m_normalImage.clear();
    m_overImage.clear();
    m_downImage.clear();
    m_appliers.clear();
}

bool ReadLayoutFile(const CDuiString& path, nlohmann::json& root)
{
    std::string bytes;
    if (!plenk::ReadFileBytes(plenk::NativePath(path.str()), bytes))
        return false;
    std::string message;
    if (!plenk::ParseJsonText(bytes, root, &message)) {
        OutputDebugStringA((plenk::ToUtf8(path.str()) + ": " + message + "\n").c_str());
        // Callers get a null root whatever the parser left in it. The result is still true because
        // the file was read, so Load shows its message box only when reading failed.
        root = nlohmann::json();
    }
    return true;
}

std::vector<CDuiString> ApplyLayoutRoot(const nlohmann::json& root, CPaintManagerUI* pm)
{
    LayoutContainerInfo info;
    info.LoadFromJson(root);
    info.ApplyToPaintManager(pm);
    std::vector<CDuiString> names = info.GetControlNames();
    info.Clear();
    return names;
}

std::vector<CDuiString> CHomeLayoutLoader::Load(CPaintManagerUI* pm)
{
    nlohmann::json root;
    // After the message the procedure goes on with the null root, which yields no names; the list
    // returned then holds just those of earlier loads.
    if (!ReadLayoutFile(m_resourceRoot + L"/Home/Home.json", root))
        MessageBoxW(nullptr, m_openFailedText, L"", MB_OK);
    const std::vector<CDuiString> names = ApplyLayoutRoot(root, pm);
    // Nothing is removed first: loading a file of 5 controls twice leaves 10 entries.
    m_names.insert(m_names.end(), names.begin(), names.end());
    return m_names;
}
