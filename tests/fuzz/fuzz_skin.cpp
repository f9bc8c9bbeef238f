// Skin XML: the markup parser and the attribute texts of every element, applied to controls of
// the kinds that parse the most attributes.
#include <cstddef>
#include <cstdint>

#include "dui/UIlib.h"

namespace {
void walk(CMarkupNode node, int depth)
{
    for (; node.IsValid() && depth < 64; node = node.GetSibling()) {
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
        walk(node.GetChild(), depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMarkup xml;
    if (!xml.LoadFromMem(reinterpret_cast<const char*>(data), size))
        return 0;
    walk(xml.GetRoot(), 0);
    return 0;
}
