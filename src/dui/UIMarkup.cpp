/*
 * Parses an XML document into one flat vector of elements and lets callers walk it through small
 * node cursors. The elements refer to their parent, first child and next sibling by index, with -1
 * for none. The load methods clear the old tree and hand text or bytes to one shared parser, which
 * fills the vector in start-tag order or leaves it empty with an error text. A node holds just the
 * owning document and an index, so it depends on that document staying in place and unchanged.
 */
#include "dui/UIMarkup.h"

#include <QXmlStreamReader>

#include <cwchar>
#include <filesystem>

#include "dui/UIManager.h"
#include "platform/win/Files.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

CMarkupNode CMarkupNode::GetParent()
{
    if (!IsValid())
        return CMarkupNode();
    // The root's parent is -1, which yields a node that has an owner but still fails IsValid.
    return CMarkupNode(m_pOwner, m_pOwner->m_elements[m_iPos].parent);
}

CMarkupNode CMarkupNode::GetSibling()
{
    if (!IsValid())
        return CMarkupNode();
    int next = m_pOwner->m_elements[m_iPos].next;
    return next < 0 ? CMarkupNode() : CMarkupNode(m_pOwner, next);
}

CMarkupNode CMarkupNode::GetChild()
{
    if (!IsValid())
        return CMarkupNode();
    int child = m_pOwner->m_elements[m_iPos].firstChild;
    return child < 0 ? CMarkupNode() : CMarkupNode(m_pOwner, child);
}

CMarkupNode CMarkupNode::GetChild(LPCTSTR pstrName)
{
    // Looks at direct children only and returns the first match in document order; pstrName must
    // not be null.
    for (CMarkupNode n = GetChild(); n.IsValid(); n = n.GetSibling())
        if (std::wcscmp(n.GetName(), pstrName) == 0)
            return n;
    return CMarkupNode();
}

bool CMarkupNode::HasSiblings() const { return IsValid() && m_pOwner->m_elements[m_iPos].next >= 0; }
bool CMarkupNode::HasChildren() const { return IsValid() && m_pOwner->m_elements[m_iPos].firstChild >= 0; }
LPCTSTR CMarkupNode::GetName() const { return IsValid() ? m_pOwner->m_elements[m_iPos].name.GetData() : L""; }
LPCTSTR CMarkupNode::GetValue() const { return IsValid() ? m_pOwner->m_elements[m_iPos].value.GetData() : L""; }
bool CMarkupNode::HasAttributes() { return GetAttributeCount() > 0; }

bool CMarkupNode::HasAttribute(LPCTSTR pstrName)
{
    if (!IsValid())
        return false;
    for (auto& [n, v] : m_pOwner->m_elements[m_iPos].attributes)
        if (n == pstrName)
            return true;
    return false;
}

int CMarkupNode::GetAttributeCount()
{
    return IsValid() ? static_cast<int>(m_pOwner->m_elements[m_iPos].attributes.size()) : 0;
}

LPCTSTR CMarkupNode::GetAttributeName(int iIndex)
{
    // An invalid node has a count of 0, so this range test covers it as well.
    if (iIndex < 0 || iIndex >= GetAttributeCount())
        return nullptr;
    // The pointer refers to text held by the element, so it must not be used after a Release or
    // another load.
    return m_pOwner->m_elements[m_iPos].attributes[iIndex].first.GetData();
}

LPCTSTR CMarkupNode::GetAttributeValue(int iIndex)
{
    if (iIndex < 0 || iIndex >= GetAttributeCount())
        return nullptr;
    return m_pOwner->m_elements[m_iPos].attributes[iIndex].second.GetData();
}

LPCTSTR CMarkupNode::GetAttributeValue(LPCTSTR pstrName)
{
    if (!IsValid() || !pstrName)
        return nullptr;
    for (auto& [n, v] : m_pOwner->m_elements[m_iPos].attributes)
        if (n == pstrName)
            return v.GetData();
    // Null means the attribute is absent, which differs from one present with an empty value.
    return nullptr;
}

bool CMarkupNode::GetAttributeValue(int iIndex, LPTSTR pstrValue, size_t cchMax)
{
    LPCTSTR v = GetAttributeValue(iIndex);
    if (!v || !pstrValue || cchMax == 0)
        return false;
    std::wcsncpy(pstrValue, v, cchMax - 1);
    // wcsncpy writes no terminator when the value fills the count. With cchMax 4, "hello" becomes
    // "hel", and the result is still true.
    pstrValue[cchMax - 1] = 0;
    return true;
}

bool CMarkupNode::GetAttributeValue(LPCTSTR pstrName, LPTSTR pstrValue, size_t cchMax)
{
    LPCTSTR v = GetAttributeValue(pstrName);
    if (!v || !pstrValue || cchMax == 0)
        return false;
    std::wcsncpy(pstrValue, v, cchMax - 1);
    pstrValue[cchMax - 1] = 0;
    return true;
}

CMarkup::CMarkup(LPCTSTR pstrXML)
{
    if (pstrXML)
        Load(pstrXML);
}

// Nodes taken earlier keep their index and still report IsValid, so drop them before calling this
// or a load method.
void CMarkup::Release()
{
    m_elements.clear();
}

namespace {
// The element type is private to CMarkup, so it is deduced from the vector. Source is a QString
// for text or a QByteArray for raw bytes, whose encoding the reader detects.
template <class Source, class Elements>
bool parseInto(Source&& source, CDuiString& error, Elements& elements)
{
    QXmlStreamReader xml(source);
    std::vector<int> stack;
    std::vector<int> lastChild;
    int lastTop = -1;
    while (!xml.atEnd()) {
        QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            // The stack holds the ancestors still open, so level 200 is accepted and level 201 is
            // refused.
            if (stack.size() >= static_cast<size_t>(CMarkup::kMaxDepth)) {
                error = CDuiString::Formatted(L"elements nested deeper than %d levels (line %d)", CMarkup::kMaxDepth,
                                              static_cast<int>(xml.lineNumber()));
                elements.clear();
                return false;
            }
            typename Elements::value_type e;
            e.name = CDuiString(xml.name().toString().toStdWString());
            for (const QXmlStreamAttribute& a : xml.attributes())
                e.attributes.emplace_back(CDuiString(a.name().toString().toStdWString()), CDuiString(a.value().toString().toStdWString()));
            int index = static_cast<int>(elements.size());
            e.parent = stack.empty() ? -1 : stack.back();
            elements.push_back(std::move(e));
            if (stack.empty()) {
                if (lastTop >= 0)
                    elements[lastTop].next = index;
                lastTop = index;
            } else {
                // For <a><b/><c/></a>, a is 0, b is 1 and c is 2: b becomes firstChild of 0, then
                // c becomes next of 1. The reference must not outlive this block, since the
                // push_back below can move the vector's storage.
                int& prev = lastChild.back();
                if (prev < 0)
                    elements[stack.back()].firstChild = index;
                else
                    elements[prev].next = index;
                prev = index;
            }
            stack.push_back(index);
            // Both stacks grow and shrink together; -1 marks an element that has no child yet.
            lastChild.push_back(-1);
        } else if (t == QXmlStreamReader::EndElement) {
            stack.pop_back();
            lastChild.pop_back();
        } else if (t == QXmlStreamReader::Characters && !stack.empty() && !xml.isWhitespace()) {
            // Text can arrive in pieces around child elements and is joined: "x<b/>y" gives "xy".
            elements[stack.back()].value += CDuiString(xml.text().toString().toStdWString());
        }
    }
    // A parse error also ends the loop, so the partly built tree is discarded here.
    if (xml.hasError()) {
        error = CDuiString(xml.errorString().toStdWString()) +
                CDuiString::Formatted(L" (line %d)", static_cast<int>(xml.lineNumber()));
        elements.clear();
        return false;
    }
    return !elements.empty();
}
} // namespace

bool CMarkup::Load(LPCTSTR pstrXML)
{
    Release();
    m_sError.Empty();
    return parseInto(QString::fromWCharArray(pstrXML ? pstrXML : L""), m_sError, m_elements);
}

bool CMarkup::LoadFromMem(const char* data, size_t size)
{
    Release();
    m_sError.Empty();
    return parseInto(QByteArray(data, static_cast<qsizetype>(size)), m_sError, m_elements);
}

bool CMarkup::LoadFromFile(LPCTSTR pstrFilename)
{
    Release();
    CDuiString path = CPaintManagerUI::ResolveResourcePath(pstrFilename);
    const std::string native = plenk::NativePath(path.str());
    std::error_code ec;
    const bool exists = std::filesystem::exists(native, ec);
    const uintmax_t size = exists ? std::filesystem::file_size(native, ec) : 0;
    if (!exists) {
        m_sError = path + L": the file does not exist";
        return false;
    }
    // A failed file_size returns the largest value and sets ec; testing ec first lets that case
    // reach the read error below.
    if (!ec && size > kMaxFileBytes) {
        m_sError = path + CDuiString::Formatted(L": the file is larger than %u bytes", static_cast<unsigned>(kMaxFileBytes));
        return false;
    }
    std::string bytes;
    if (ec || !plenk::ReadFileBytes(native, bytes)) {
        m_sError = path + L": the file exists but cannot be read";
        return false;
    }
    if (LoadFromMem(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        return true;
    // LoadFromMem has reset the message, so the path is put in front of its text here.
    m_sError = path + L": " + (m_sError.IsEmpty() ? CDuiString(L"no element") : m_sError);
    return false;
}

CMarkupNode CMarkup::GetRoot()
{
    if (m_elements.empty())
        return CMarkupNode();
    // The root's start tag comes first, so it is element 0.
    return CMarkupNode(this, 0);
}
