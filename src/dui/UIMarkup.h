#pragma once
// CMarkup: a parsed XML document (skin files) with a node cursor API.
#include <memory>
#include <utility>
#include <vector>

#include "dui/UIDefine.h"

class CMarkup;

class CMarkupNode {
public:
    CMarkupNode() = default;
    bool IsValid() const { return m_pOwner != nullptr && m_iPos >= 0; }
    CMarkupNode GetParent();
    CMarkupNode GetSibling();
    CMarkupNode GetChild();
    CMarkupNode GetChild(LPCTSTR pstrName);
    bool HasSiblings() const;
    bool HasChildren() const;
    LPCTSTR GetName() const;
    LPCTSTR GetValue() const;
    bool HasAttributes();
    bool HasAttribute(LPCTSTR pstrName);
    int GetAttributeCount();
    LPCTSTR GetAttributeName(int iIndex);
    LPCTSTR GetAttributeValue(int iIndex);
    LPCTSTR GetAttributeValue(LPCTSTR pstrName);
    bool GetAttributeValue(int iIndex, LPTSTR pstrValue, size_t cchMax);
    bool GetAttributeValue(LPCTSTR pstrName, LPTSTR pstrValue, size_t cchMax);

private:
    friend class CMarkup;
    CMarkupNode(CMarkup* pOwner, int iPos) : m_pOwner(pOwner), m_iPos(iPos) {}
    CMarkup* m_pOwner = nullptr;
    int m_iPos = -1;
};

class CMarkup {
public:
    // Skin files are outside input: deeper nesting or a larger file is refused as unreadable
    // (a real skin nests a few dozen levels and is far below the size).
    static constexpr int kMaxDepth = 200;
    static constexpr size_t kMaxFileBytes = 16u << 20;

    explicit CMarkup(LPCTSTR pstrXML = nullptr);
    bool IsValid() const { return !m_elements.empty(); }
    bool Load(LPCTSTR pstrXML);
    bool LoadFromMem(const char* data, size_t size);
    // A skin file; relative names resolve under the resource path.
    bool LoadFromFile(LPCTSTR pstrFilename);
    void Release();
    void SetPreserveWhitespace(bool) {}
    CDuiString GetLastErrorMessage() const { return m_sError; }
    CMarkupNode GetRoot();

private:
    friend class CMarkupNode;
    struct Element {
        CDuiString name;
        CDuiString value;
        std::vector<std::pair<CDuiString, CDuiString>> attributes;
        int parent = -1;
        int firstChild = -1;
        int next = -1;
    };
    std::vector<Element> m_elements;
    CDuiString m_sError;
};
