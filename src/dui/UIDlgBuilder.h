#pragma once
// CDialogBuilder: builds a control tree from skin XML: <Window> attributes, <Include>,
// <Font>, <Default> and <Image> elements, controls by tag, and custom controls through the
// callback.
#include "dui/UIContainer.h"
#include "dui/UIMarkup.h"

#include <vector>

class CDialogBuilder {
public:
    CDialogBuilder() = default;
    // Builds from a skin file name (relative to the resource path) or from XML text (starting
    // with '<'). Returns the root control, or null.
    CControlUI* Create(LPCTSTR xml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                       CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
    CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    CMarkup* GetMarkup() { return &m_xml; }
    // Why the last Create returned null (the file and the reason), or empty.
    CDuiString GetLastErrorMessage() const { return m_sError.IsEmpty() ? m_xml.GetLastErrorMessage() : m_sError; }
    // The reason of the most recent failed build of any builder on this thread, or empty: what
    // a caller shows when a window could not be created from its skin file.
    static CDuiString GetLastBuildFailure();

    // Applies the attributes of every element below root to the live control it built: a named
    // element to the control of its name, an unnamed one to the unnamed control of its class at
    // its place under its parent's control (controls are not created or removed); window, font
    // and default settings of the file are applied to the manager again.
    static void _ReParse(CMarkupNode& root, CPaintManagerUI* pManager);
    // Creates a control of a built-in class by its tag, or null.
    static CControlUI* CreateBuiltinControl(LPCTSTR pstrClass);
    // The elements the last Create left out, included files counted, one message each: a tag
    // neither the callback nor the built-in classes make, or a control under a parent that
    // holds no children. Everything inside such an element is left out with it, so the message
    // names the controls that will not be found.
    const std::vector<CDuiString>& GetSkippedElements() const { return m_skipped; }

private:
    CControlUI* _Parse(CMarkupNode* pRoot, CControlUI* pParent = nullptr, CPaintManagerUI* pManager = nullptr);
    CControlUI* ParseNode(CMarkupNode& node, CControlUI* pParent, CPaintManagerUI* pManager);
    void Skipped(CMarkupNode& node, const CDuiString& why);
    void ParseWindowSettings(CMarkupNode& root, CPaintManagerUI* pManager);
    bool m_bIncluded = false; // an included file: its <Window> attributes do not apply
    // Nesting of the control being built, counted across included files, so that neither a deep
    // file nor a file that includes itself can build a tree deeper than CMarkup::kMaxDepth.
    int m_depth = 0;
    bool m_bTooDeep = false;
    CDuiString m_sSource; // the file built from, for messages
    CDuiString m_sError;
    std::vector<CDuiString> m_skipped;

    CMarkup m_xml;
    IDialogBuilderCallback* m_pCallback = nullptr;
    LPCTSTR m_pstrtype = nullptr;
};
