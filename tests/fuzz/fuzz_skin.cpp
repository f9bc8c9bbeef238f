// Skin XML: the markup parser, the attribute texts of every element applied to controls of the
// kinds that parse the most attributes, and the dialog builder with a layout pass over what it
// built (nesting of any depth, includes and unknown elements included).
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

#include "dui/UIlib.h"

namespace {
void walk(CMarkupNode node)
{
    // the markup refuses documents deeper than CMarkup::kMaxDepth, so this recursion is bounded
    for (; node.IsValid(); node = node.GetSibling()) {
        COptionUI option;
        CListUI list;
        CSliderUI slider;
        CControlUI* controls[] = {&option, &list, &slider};
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            for (CControlUI* c : controls)
                c->SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));
        }
        // attribute lists as the Default elements carry them
        if (LPCTSTR value = node.GetAttributeValue(L"value"))
            option.ApplyAttributeList(value);
        TDrawInfo image;
        if (LPCTSTR bk = node.GetAttributeValue(L"bkimage"))
            image.Parse(bk);
        walk(node.GetChild());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fonts of the skin need a GUI application (offscreen unless the environment says otherwise)
    static QGuiApplication* app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_skin";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    CDialogBuilder builder;
    if (!builder.GetMarkup()->LoadFromMem(reinterpret_cast<const char*>(data), size))
        return 0;
    walk(builder.GetMarkup()->GetRoot());
    CPaintManagerUI pm;
    if (CControlUI* root = builder.Create(nullptr, &pm)) {
        pm.AttachDialog(root);
        pm.UpdateLayout();
    }
    return 0;
}
