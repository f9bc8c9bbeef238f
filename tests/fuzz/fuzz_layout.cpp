// Layout JSON files over arbitrary bytes: parsing, reading the container and its items, and
// applying them to a small built skin must neither crash nor throw.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "dui/UIlib.h"
#include "platform/win/JsonFile.h"
#include "uiext/HomeLayoutLoader.h"

namespace {

struct Skin {
    CPaintManagerUI pm;
    Skin()
    {
        CDialogBuilder builder;
        CControlUI* root = builder.Create(
            L"<Window size=\"200,100\"><VerticalLayout name=\"page\"><Button name=\"btn\" /><Option name=\"opt\" />"
            L"<Label name=\"lab\" /><Combo name=\"cmb\" /><Slider name=\"sl\" />"
            L"<VerticalLayout name=\"ver\"><Option name=\"switch\" /><Label name=\"value\" /></VerticalLayout>"
            L"</VerticalLayout></Window>",
            nullptr, nullptr, &pm);
        pm.AttachDialog(root);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Skin skin;
    // Read as the layout loader reads a file: nesting limited before parsing.
    nlohmann::json root;
    if (!plenk::ParseJsonText(std::string_view(reinterpret_cast<const char*>(data), size), root))
        root = nlohmann::json();
    ApplyLayoutRoot(root, &skin.pm);
    return 0;
}
