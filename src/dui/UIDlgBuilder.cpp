/*
 * Turns skin XML into a tree of controls, and applies an edited skin to a tree that is already
 * live. Building runs from Create through ParseWindowSettings, which hands fonts and defaults to
 * the manager first, to ParseNode and _Parse, which call each other down the markup. Each included
 * file gets a builder of its own that takes over the nesting depth and passes its skipped elements
 * and depth error back. _ReParse walks the markup in the same order but makes no controls: it
 * looks for the existing one by name or by place and sets its attributes again.
 */
#include "dui/UIDlgBuilder.h"

#include <cwchar>
#include <functional>

#include "dui/UIAttrHelpers.h"
#include "dui/UICommonControls.h"
#include "dui/UIList.h"
#include "dui/UIManager.h"
#include "platform/win/Debug.h"
#include "platform/win/Utf.h"

namespace {
using duiattr::eq;

// Held per thread and outside any builder, so the reason can still be read after the builder that
// failed is gone. A later successful build does not clear it.
CDuiString& lastBuildFailure()
{
    thread_local CDuiString failure;
    return failure;
}

// An attribute that names an image: "bkimage", "normalimage", "selectedhotimage"...
bool EndsWithImage(LPCTSTR name)
{
    const size_t n = name ? std::wcslen(name) : 0;
    // The length test comes first, so a null or short name never reaches the pointer arithmetic.
    // For "normalimage" n is 11 and the comparison starts at index 6.
    return n >= 5 && duiattr::eqNoCase(name + n - 5, L"image");
}

// These elements configure the manager or are passed over; they make no control and take no place
// among the children. "Window" is not among them because callers treat it differently as a root.
bool isSettingElement(LPCTSTR name)
{
    return eq(name, L"Image") || eq(name, L"Font") || eq(name, L"Default") || eq(name, L"Style");
}

void applyFont(CMarkupNode& node, CPaintManagerUI* pManager)
{
    int id = -1;
    CDuiString name;
    int size = 12;
    bool bold = false, underline = false, italic = false, isDefault = false;
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        LPCTSTR n = node.GetAttributeName(i);
        LPCTSTR v = node.GetAttributeValue(i);
        if (eq(n, L"id")) id = ParseInt(v);
        else if (eq(n, L"name")) name = v;
        else if (eq(n, L"size")) size = ParseInt(v);
        else if (eq(n, L"bold")) bold = ParseBool(v);
        else if (eq(n, L"underline")) underline = ParseBool(v);
        else if (eq(n, L"italic")) italic = ParseBool(v);
        else if (eq(n, L"default")) isDefault = ParseBool(v);
    }
    // The two uses are independent: a font with an id and default="true" is both added and made
    // the default, while one without an id keeps -1 and is not added.
    if (id >= 0)
        pManager->AddFont(id, name, size, bold, underline, italic);
    if (isDefault)
        pManager->SetDefaultFont(name, size, bold, underline, italic);
}
} // namespace

// Returns a new control that the caller owns, or null for an unknown tag, which ParseNode reports
// as skipped.
CControlUI* CDialogBuilder::CreateBuiltinControl(LPCTSTR c)
{
    if (eq(c, L"Control")) return new CControlUI;
    if (eq(c, L"Container")) return new CContainerUI;
    if (eq(c, L"VerticalLayout")) return new CVerticalLayoutUI;
    if (eq(c, L"HorizontalLayout")) return new CHorizontalLayoutUI;
    if (eq(c, L"TabLayout")) return new CTabLayoutUI;
    if (eq(c, L"AnimationTabLayout")) return new CAnimationTabLayoutUI;
    if (eq(c, L"Label")) return new CLabelUI;
    if (eq(c, L"Text")) return new CTextUI;
    if (eq(c, L"Button")) return new CButtonUI;
    if (eq(c, L"Option")) return new COptionUI;
    if (eq(c, L"CheckBox")) return new CCheckBoxUI;
    if (eq(c, L"Progress")) return new CProgressUI;
    if (eq(c, L"Slider")) return new CSliderUI;
    if (eq(c, L"Edit")) return new CEditUI;
    if (eq(c, L"Combo")) return new CComboUI;
    if (eq(c, L"List")) return new CListUI;
    if (eq(c, L"ListHeader")) return new CListHeaderUI;
    if (eq(c, L"ListHeaderItem")) return new CListHeaderItemUI;
    if (eq(c, L"ListElement") || eq(c, L"ListLabelElement")) return new CListLabelElementUI;
    if (eq(c, L"ListTextElement")) return new CListTextElementUI;
    if (eq(c, L"ListContainerElement")) return new CListContainerElementUI;
    if (eq(c, L"TreeView")) return new CTreeViewUI;
    if (eq(c, L"TreeNode")) return new CTreeNodeUI;
    if (eq(c, L"ScrollBar")) return new CScrollBarUI;
    if (eq(c, L"GifAnim")) return new CGifAnimUI;
    if (eq(c, L"ColorPalette")) return new CColorPaletteUI;
    return nullptr;
}

CControlUI* CDialogBuilder::Create(LPCTSTR xml, LPCTSTR type, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent)
{
    // The argument is XML text when its first character after white space is '<', else a file
    // name: "  <Window>" is parsed as it stands, "main.xml" is loaded. An empty string counts as a
    // file name.
    if (!xml)
        return nullptr;
    const wchar_t* p = xml;
    while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
    const bool fromFile = *p != L'<';
    m_sSource = fromFile ? CDuiString(xml) : CDuiString(L"skin text");
    bool ok = fromFile ? m_xml.LoadFromFile(xml) : m_xml.Load(xml);
    if (!ok) {
        // A file's message is passed on unchanged; only a non-empty message about XML text gets
        // the prefix, as there is no file to name.
        lastBuildFailure() = fromFile || m_xml.GetLastErrorMessage().IsEmpty()
                                 ? m_xml.GetLastErrorMessage()
                                 : CDuiString(L"skin text: ") + m_xml.GetLastErrorMessage();
        plenk::DebugPrintf("skin: %s\n", plenk::ToUtf8(lastBuildFailure().str()).c_str());
        return nullptr;
    }
    // Only the pointer is kept, and it is handed to the builders of included files, so the string
    // must stay valid during the build.
    m_pstrtype = type;
    return Create(pCallback, pManager, pParent);
}

CDuiString CDialogBuilder::GetLastBuildFailure() { return lastBuildFailure(); }

void CDialogBuilder::ParseWindowSettings(CMarkupNode& root, CPaintManagerUI* pManager)
{
    for (CMarkupNode node = root.GetChild(); node.IsValid(); node = node.GetSibling()) {
        LPCTSTR name = node.GetName();
        if (eq(name, L"Font")) {
            applyFont(node, pManager);
        } else if (eq(name, L"Default")) {
            LPCTSTR n = node.GetAttributeValue(L"name");
            LPCTSTR v = node.GetAttributeValue(L"value");
            if (n && v)
                pManager->AddDefaultAttributeList(n, v);
        }
    }
    // Any other root is itself a control, and its attributes belong to that control rather than to
    // the window.
    if (eq(root.GetName(), L"Window") && !m_bIncluded) {
        for (int i = 0; i < root.GetAttributeCount(); ++i)
            pManager->SetWindowAttribute(root.GetAttributeName(i), root.GetAttributeValue(i));
    }
}

// Works on markup that is already loaded. The error, the depth flag and the skipped list start
// afresh, but m_depth does not: an including builder has set it before the call.
CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager, CControlUI* pParent)
{
    m_pCallback = pCallback;
    m_sError.Empty();
    m_bTooDeep = false;
    if (m_sSource.IsEmpty())
        m_sSource = L"skin text";
    CMarkupNode root = m_xml.GetRoot();
    if (!root.IsValid())
        return nullptr;
    // Must come before any control is made, since ParseNode reads the class defaults that this
    // registers.
    if (pManager)
        ParseWindowSettings(root, pManager);
    m_skipped.clear();
    // a file whose top element is a control builds that control
    CControlUI* built = eq(root.GetName(), L"Window") ? _Parse(&root, pParent, pManager) : ParseNode(root, pParent, pManager);
    if (!m_bTooDeep)
        return built;
    lastBuildFailure() = m_sError;
    // An included file's builder stays silent here, because the error travels up and the outermost
    // builder logs it once.
    if (!m_bIncluded)
        plenk::DebugPrintf("skin: %s\n", plenk::ToUtf8(m_sError.str()).c_str());
    if (built && !pParent)
        delete built;   // a tree cut at the limit is not the skin's: nothing of it is used
    // With a parent given, the built controls already hang in its tree, so deleting them here
    // would leave the parent with dangling pointers.
    return pParent ? built : nullptr;
}

CControlUI* CDialogBuilder::_Parse(CMarkupNode* pRoot, CControlUI* pParent, CPaintManagerUI* pManager)
{
    CControlUI* pReturn = nullptr;
    for (CMarkupNode node = pRoot->GetChild(); node.IsValid(); node = node.GetSibling()) {
        CControlUI* c = ParseNode(node, pParent, pManager);
        // The result is the first control actually made; settings and left-out elements give null
        // and are passed over.
        if (!pReturn)
            pReturn = c;
    }
    return pReturn;
}

// Makes one element's control with everything inside it and adds it to pParent, which then holds
// it. Null means that nothing was added for this element, be it a setting, a left-out tag or a
// failed include.
CControlUI* CDialogBuilder::ParseNode(CMarkupNode& node, CControlUI* pParent, CPaintManagerUI* pManager)
{
    LPCTSTR pstrClass = node.GetName();
    if (isSettingElement(pstrClass) || eq(pstrClass, L"Window"))
        return nullptr;
    if (eq(pstrClass, L"Include")) {
        LPCTSTR source = node.GetAttributeValue(L"source");
        if (!source)
            return nullptr;
        // Without the attribute the file is built once; count="3" builds three copies side by side
        // under the same parent, and zero or a negative number builds none.
        int count = node.HasAttribute(L"count") ? ParseInt(node.GetAttributeValue(L"count")) : 1;
        CControlUI* first = nullptr;
        for (int i = 0; i < count && !m_bTooDeep; ++i) {
            CDialogBuilder builder;
            builder.m_bIncluded = true;
            // The include counts as a level itself, and the controls of the included file go on
            // counting from there.
            builder.m_depth = m_depth + 1;
            CControlUI* c = builder.Create(source, m_pstrtype, m_pCallback, pManager, pParent);
            m_skipped.insert(m_skipped.end(), builder.m_skipped.begin(), builder.m_skipped.end());
            if (builder.m_bTooDeep) {
                // Raising the flag here ends this loop and lets every including builder see that
                // the tree was cut.
                m_bTooDeep = true;
                m_sError = builder.m_sError;
            }
            if (!first)
                first = c;
        }
        return first;
    }
    // m_depth is the number of levels around this element, so controls are made at depths 0 to
    // kMaxDepth - 1 and the next one is refused.
    if (m_depth >= CMarkup::kMaxDepth) {
        m_bTooDeep = true;
        m_sError = m_sSource + CDuiString::Formatted(L": controls nested deeper than %d levels (with included files)",
                                                      CMarkup::kMaxDepth);
        return nullptr;
    }
    CControlUI* pControl = nullptr;
    // The callback is asked first, so it can supply its own class even for a built-in tag.
    if (m_pCallback)
        pControl = m_pCallback->CreateControl(pstrClass);
    if (!pControl)
        pControl = CreateBuiltinControl(pstrClass);
    if (!pControl) {
        // Returning here means the children are never visited, which is why the message lists the
        // names inside.
        Skipped(node, L"no control is made for this tag");
        return nullptr;
    }

    // default attributes of the class, then the element's own
    if (pManager) {
        LPCTSTR defaults = pManager->GetDefaultAttributeList(pstrClass);
        if (defaults)
            pControl->ApplyAttributeList(defaults);
    }
    // children first, so that attributes that address them ("selectedid") find them
    if (node.HasChildren()) {
        ++m_depth;
        _Parse(&node, pControl, pManager);
        // Lowered again so that the next sibling starts from the same depth as this element.
        --m_depth;
    }
    for (int i = 0; i < node.GetAttributeCount(); ++i)
        pControl->SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));

    if (pParent) {
        bool added = false;
        // The tree node interface is asked for first, so a child of a tree node goes through the
        // node's own Add rather than the general container's.
        if (auto* treeNode = static_cast<CTreeNodeUI*>(pParent->GetInterface(L"TreeNode")))
            added = treeNode->Add(pControl);
        else if (auto* container = static_cast<IContainerUI*>(pParent->GetInterface(L"IContainer")))
            added = container->Add(pControl);
        if (!added) {
            Skipped(node, CDuiString(L"its parent <") + pParent->GetClass() + L"> holds no children");
            // No parent took the control, so this method still owns it.
            delete pControl;
            return nullptr;
        }
    }
    // Done only once the control has found its parent: noted earlier, the manager could be left
    // with a pointer to a control deleted above.
    if (pManager)
        for (int i = 0; i < node.GetAttributeCount(); ++i)
            if (EndsWithImage(node.GetAttributeName(i)))
                pManager->NoteControlImage(pControl, node.GetAttributeValue(i));
    return pControl;
}

namespace {
// The names of the elements inside node, in document order.
void collectNames(CMarkupNode& node, CDuiString& names)
{
    // Goes into unnamed elements too, since named ones may lie below them. An included file is not
    // opened, so its names do not appear.
    for (CMarkupNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
        LPCTSTR name = child.GetAttributeValue(L"name");
        if (name && *name)
            names += (names.IsEmpty() ? L"" : L", ") + CDuiString(name);
        collectNames(child, names);
    }
}
} // namespace

void CDialogBuilder::Skipped(CMarkupNode& node, const CDuiString& why)
{
    // The element goes with everything inside it: say which names will not be found.
    LPCTSTR name = node.GetAttributeValue(L"name");
    // A full message reads: main.xml: <Foo> "bar" left out, no control is made for this tag; with
    // it: a, b.
    CDuiString message = m_sSource + L": <" + node.GetName() + L">";
    if (name && *name)
        message += CDuiString(L" \"") + name + L"\"";
    message += L" left out, " + why;
    CDuiString inside;
    collectNames(node, inside);
    if (!inside.IsEmpty())
        message += L"; with it: " + inside;
    m_skipped.push_back(message);
    plenk::DebugPrintf("skin: %s\n", plenk::ToUtf8(message.str()).c_str());
}

namespace {

// Re-applies a skin file to the controls it built. A named element goes to the control of its
// name; an unnamed one (a separator, a section marker) to the control at its place under the
// control of its parent element, when that control is unnamed too and of the element's class.
class SkinReapplier {
public:
    // The settings of included files come in as a function because ParseWindowSettings is private
    // to CDialogBuilder, and this class has no access to it.
    SkinReapplier(CPaintManagerUI* pm, std::function<void(CMarkupNode&)> includedSettings)
        : m_pm(pm), m_includedSettings(std::move(includedSettings))
    {
    }

    // The elements below parent, matched in order against the children of container (null: by
    // name only) from child index next on.
    void Children(CMarkupNode& parent, CContainerUI* container, int& next, int depth)
    {
        // Every nested element and every included file adds at least one level, so a file that
        // includes itself ends here.
        if (depth > CMarkup::kMaxDepth)
            return;
        for (CMarkupNode node = parent.GetChild(); node.IsValid(); node = node.GetSibling()) {
            LPCTSTR cls = node.GetName();
            if (isSettingElement(cls) || eq(cls, L"Window"))
                continue;
            if (eq(cls, L"Include")) {
                Include(node, container, next, depth);
                continue;
            }
            Element(node, container, next, depth);
        }
    }

    void Element(CMarkupNode& node, CContainerUI* container, int& next, int depth)
    {
        CControlUI* atPlace = container && next < container->GetCount() ? container->GetItemAt(next) : nullptr;
        // The index moves on whether or not a control is found, so one element without a match
        // does not shift those after it.
        ++next;
        Apply(node, atPlace, depth);
    }

    void Apply(CMarkupNode& node, CControlUI* atPlace, int depth)
    {
        LPCTSTR name = node.GetAttributeValue(L"name");
        CControlUI* c = nullptr;
        if (name && *name)
            c = m_pm->FindControl(name);
        else if (atPlace && atPlace->GetName().IsEmpty() && atPlace->GetInterface(node.GetName()))
            c = atPlace;
        // Without a control the elements inside are not visited either, even those with names of
        // their own.
        if (!c)
            return;
        // As at build time: the class's defaults of the new file first, then the element's own.
        if (LPCTSTR defaults = m_pm->GetDefaultAttributeList(node.GetName()))
            c->ApplyAttributeList(defaults);
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            // The control was found by this name or has none, so there is nothing to set.
            if (eq(node.GetAttributeName(i), L"name"))
                continue;
            c->SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));
        }
        // The children count from 0 in their own container. If the control is no container the
        // cast gives null, and they are matched by name only. Unlike at build time the attributes
        // go first, which works because the children already exist.
        int first = 0;
        Children(node, static_cast<CContainerUI*>(c->GetInterface(L"Container")), first, depth + 1);
    }

    void Include(CMarkupNode& node, CContainerUI* container, int& next, int depth)
    {
        LPCTSTR source = node.GetAttributeValue(L"source");
        CMarkup included;
        if (!source || !included.LoadFromFile(source))
            return;
        CMarkupNode root = included.GetRoot();
        const int count = node.HasAttribute(L"count") ? ParseInt(node.GetAttributeValue(L"count")) : 1;
        // All copies share next, so each goes on where the last one stopped: from next 2, a window
        // file of two controls with count 3 covers children 2 to 7 and leaves next at 8.
        for (int i = 0; i < count; ++i) {
            if (eq(root.GetName(), L"Window")) {
                // Comes before the elements, whose defaults are looked up in the manager as they
                // are applied.
                m_includedSettings(root);
                Children(root, container, next, depth + 1);
            } else {
                Element(root, container, next, depth + 1);
            }
        }
    }

private:
    CPaintManagerUI* m_pm;
    std::function<void(CMarkupNode&)> m_includedSettings;   // fonts and defaults of an included file
};

} // namespace

void CDialogBuilder::_ReParse(CMarkupNode& root, CPaintManagerUI* pManager)
{
    if (!pManager || !root.IsValid())
        return;
    SkinReapplier reapplier(pManager, [pManager](CMarkupNode& included) {
        CDialogBuilder settings;
        settings.m_bIncluded = true;
        settings.ParseWindowSettings(included, pManager);
    });
    int next = 0;
    if (eq(root.GetName(), L"Window")) {
        CDialogBuilder settings;
        // This builder is not marked as included, so the window's own attributes are applied again
        // as well, unlike in the function above.
        settings.ParseWindowSettings(root, pManager);
        // The window file's first control element built the manager's root control.
        for (CMarkupNode node = root.GetChild(); node.IsValid(); node = node.GetSibling()) {
            if (isSettingElement(node.GetName()))
                continue;
            // There is no container around the root control, so the top elements of an included
            // file are matched by name only.
            if (eq(node.GetName(), L"Include"))
                reapplier.Include(node, nullptr, next, 0);
            else
                reapplier.Apply(node, pManager->GetRoot(), 0);
            // Only the first element that is not a setting is applied; later siblings are not
            // looked at.
            break;
        }
        return;
    }
    // A file whose root is a control does not say where in the tree it belongs, so that root is
    // found by name or not at all.
    reapplier.Element(root, nullptr, next, 0);
}
