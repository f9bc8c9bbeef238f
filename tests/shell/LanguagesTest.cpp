// The interface languages: the language files are complete, the text query's order, the
// [Controls] widths, and the switch on the main window with every script's glyphs.
#include <gtest/gtest.h>

#include "common/DuiStringPrinter.h"
#include "common/RecordFiles.h"
#include "shell/IdleProgramWindow.h"

#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QTextLayout>
#include <QXmlStreamReader>
#include <map>
#include <set>

#include "device/CustomMessages.h"
#include "dui/UIlib.h"
#include "platform/win/Ini.h"
#include "platform/win/UserData.h"
#include "platform/win/Utf.h"
#include "shell/Languages.h"
#include "shell/SettingWnd.h"

namespace fs = std::filesystem;

namespace {

// A language file as plain text lines: section -> key -> text (the first of a key), read here
// without the INI layer so that the files are checked on their own.
struct PlainLanguageFile {
    std::vector<std::string> sections;                                // in file order
    // Holds the pairs of each section in file order with duplicates kept. A header that occurs
    // twice adds to the same entry, while the list of sections then names it twice.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> pairs;
    bool utf8 = true;

    // Compares section and key exactly, case included, and the first pair of a repeated key wins.
    // Null means the section or key is absent, while a key with nothing after its '=' gives an
    // empty string. The pointer leads into this object, so it must not outlive it.
    const std::string* Find(const std::string& section, const std::string& key) const
    {
        auto s = pairs.find(section);
        if (s == pairs.end())
            return nullptr;
        for (const auto& [k, v] : s->second)
            if (k == key)
                return &v;
        return nullptr;
    }
};

// Splits the bytes by hand into headers and pairs. Nothing is trimmed, so blanks around a key or a
// text count in the comparisons made with the result.
PlainLanguageFile ReadPlain(const fs::path& file)
{
    PlainLanguageFile out;
    const std::string bytes = testfiles::Bytes(file);
    // Round trip as a UTF-8 check: decoding puts a replacement character in place of an invalid
    // byte, so encoding again no longer gives the same bytes.
    out.utf8 = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8().toStdString() == bytes;
    std::string section;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // The last line may lack its newline; it then ends with the file, and start moves past the
        // size so that the loop stops.
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        // Files with CRLF line ends leave a '\r' here, which would otherwise hide the closing
        // bracket of a header and stick to every text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            out.sections.push_back(section);
            // Naming the entry creates it, so that a section without any lines still counts as
            // present.
            out.pairs[section];
            continue;
        }
        const size_t eq = line.find('=');
        out.pairs[section].push_back({line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1)});
    }
    return out;
}

fs::path LanguageFolder() { return testfiles::Example("Language"); }

// The sections that hold translated texts. English must have all of them, and each other language
// is compared with English over exactly these; [WindowName], [FontName] and [Controls] are checked
// apart.
const char* const kTextSections[] = {"PadUI", "PublicLedUI", "OthersUI", "MacroUI", "MacroPopUI",
                                      "MouseUI", "KeyboardUI", "Mouse", "Macro"};

// Skin files whose texts are asked of a table other than the main window's page tables.
const std::map<std::string, std::vector<std::string>>& SectionsOfSkinFile()
{
    // Keyed by the bare file name, so one entry serves the files of that name in both skins. A key
    // passes if any of the listed sections has it.
    static const std::map<std::string, std::vector<std::string>> table = {
        {"setting.xml", {"OthersUI"}},   // the settings window's copy of [OthersUI]
        {"msg.xml", {"OthersUI"}},       {"msg2.xml", {"OthersUI"}}, {"msg3.xml", {"OthersUI"}},
        {"tray_menu.xml", {"OthersUI"}}, {"SoftVersion.xml", {"OthersUI"}},
        {"macro_page.xml", {"OthersUI", "MacroUI"}},
        {"MainWnd.xml", {"OthersUI", "MouseUI"}}, {"page_mouse_dpi.xml", {"OthersUI", "MouseUI"}},
    };
    return table;
}

// One use of a key in a skin. The file name is kept to choose the sections to search and to name
// the culprit in a failure.
struct SkinKey {
    std::string file;
    std::string key;
};

// Walks both skins and gathers the text and tooltip of each element marked as a resource. A key
// used several times is listed several times. The checks are EXPECT ones because a fatal gtest
// assertion cannot stand in a function that returns a value.
std::vector<SkinKey> ResourceKeysOfSkins()
{
    std::vector<SkinKey> keys;
    for (const char* skin : {"res_black", "res_white"}) {
        for (const auto& entry : fs::recursive_directory_iterator(testfiles::Example(skin))) {
            if (entry.path().extension() != ".xml")
                continue;
            QFile f(QString::fromStdString(entry.path().string()));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << entry.path();
            QXmlStreamReader xml(&f);
            // atEnd also turns true at a parse error, so a broken file ends the loop early; the
            // hasError check after it is what tells that apart from a file read to its end.
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement)
                    continue;
                const auto attrs = xml.attributes();
                // The mark is compared without regard to case, so "True" counts as well. An
                // element without the attribute gives an empty value and is passed over.
                if (attrs.value("resourcetext").toString().compare("true", Qt::CaseInsensitive) != 0)
                    continue;
                // A control without a text (an icon button) shows no key; its tooltip is a key too.
                for (const char* attr : {"text", "tooltip"})
                    if (!attrs.value(attr).isEmpty())
                        keys.push_back({entry.path().filename().string(), attrs.value(attr).toString().toStdString()});
            }
            EXPECT_FALSE(xml.hasError()) << entry.path() << ": " << xml.errorString().toStdString();
        }
    }
    return keys;
}

// Glyphs that no installed font has for the text in this font (drawn as boxes).
int MissingGlyphs(const QFont& font, const QString& text)
{
    // A layout gives glyph runs only for lines that were created. The one line here is given no
    // width, so it takes the whole text when the layout ends.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    // The layout falls back to other fonts for characters the asked font lacks and gives a run for
    // each font. Glyph index 0 is a font's "not defined" glyph, so each one counted is a character
    // left without a shape.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            missing += glyph == 0;
    return missing;
}

CDuiString WidePath(const fs::path& p) { return CDuiString(plenk::FromUtf8(p.string())); }

// The control's key: its text with the resource marking off for a moment.
std::string KeyOf(CControlUI* c)
{
    // With the mark off, GetText gives the raw key instead of the looked-up text. The mark is set
    // again without asking for its former state, so this may be called only for controls that
    // carry it, as those from ResourceControls do.
    c->SetResourceText(false);
    const std::string key = plenk::ToUtf8(c->GetText().str());
    c->SetResourceText(true);
    return key;
}

// Each control shows the text of its key from one of the sections, in glyphs that some font has,
// and the text fits its control (a text that wraps has room below instead).
void CheckControlTexts(CPaintManagerUI& pm, const std::vector<CControlUI*>& controls, const PlainLanguageFile& lang,
                       const std::vector<std::string>& sections, const std::string& where)
{
    // A failed ASSERT in here leaves this function only: the remaining controls of this call go
    // unchecked, but the calling test runs on.
    for (CControlUI* c : controls) {
        // The tooltip shares the control's resource mark, so its key is read in the same way as
        // KeyOf reads that of the text.
        c->SetResourceText(false);
        const std::string tipKey = plenk::ToUtf8(c->GetToolTip().str());
        c->SetResourceText(true);
        if (!tipKey.empty()) {
            // The first section in the list that has the key wins, so the callers must pass the
            // sections in the order in which the window asks them.
            const std::string* tip = nullptr;
            for (const std::string& s : sections)
                if (!tip)
                    tip = lang.Find(s, tipKey);
            // A tooltip whose key is in none of the sections is passed over, while the same case
            // for a text is a failure further down.
            if (tip) {
                EXPECT_EQ(plenk::ToUtf8(c->GetToolTip().str()), *tip) << where << " tooltip " << tipKey;
            }
        }
        const std::string key = KeyOf(c);
        if (key.empty())
            continue;   // an icon without a text shows no key
        const std::string text = plenk::ToUtf8(c->GetText().str());
        const std::string* expected = nullptr;
        for (const std::string& s : sections)
            if (!expected)
                expected = lang.Find(s, key);
        // Without a text in the sections there is nothing to compare with, and the pointer is read
        // right below, so this check has to be fatal.
        ASSERT_NE(expected, nullptr) << where << ": the key \"" << key << "\" of " << plenk::ToUtf8(c->GetName().str())
                                     << " shows itself";
        EXPECT_EQ(text, *expected) << where << " " << key;
        EXPECT_EQ(MissingGlyphs(pm.GetQFont(c->GetFont()), QString::fromStdString(text)), 0)
            << where << ": boxes in \"" << text << "\"";
        // Only labels and the controls derived from them have a text style and padding to measure
        // with; for others the cast gives null and the width check is left out.
        auto* label = dynamic_cast<CLabelUI*>(c);
        const RECT rc = c->GetPos();
        // A control with no width has not been laid out or is collapsed, so it says nothing about
        // the fit.
        if (label && !(label->GetTextStyle() & DT_WORDBREAK) && rc.right > rc.left) {
            const RECT pad = label->GetTextPadding();
            const SIZE size = CRenderEngine::GetTextSize(&pm, c->GetText(), c->GetFont(), 0);
            // One pixel of slack is allowed. A text 60 wide with padding 5 on both sides needs 70:
            // a control 69 wide still passes, since 70 <= 69 + 1, and one 68 wide fails.
            EXPECT_LE(size.cx + pad.left + pad.right, rc.right - rc.left + 1)
                << where << ": \"" << text << "\" does not fit " << plenk::ToUtf8(c->GetName().str());
        }
    }
}

// Every control of the window whose text is a resource key.
std::vector<CControlUI*> ResourceControls(CPaintManagerUI& pm)
{
    std::vector<CControlUI*> found;
    // The search serves as a walk over the tree: the callback notes each marked control and
    // returns null, which means "not found, go on", so the search never stops early. The result of
    // FindControl itself is of no use here.
    pm.GetRoot()->FindControl(
        [](CControlUI* c, LPVOID data) -> CControlUI* {
            if (c->IsResourceText())
                static_cast<std::vector<CControlUI*>*>(data)->push_back(c);
            return nullptr;
        },
        &found, UIFIND_ALL);
    // The pointers belong to the window's control tree and are good only as long as that tree
    // stands, so the list is made anew after each change of page.
    return found;
}

} // namespace

TEST(LanguageFiles, TheChineseFileKeepsTheProgramsOwnChineseTexts)
{
    struct Case {
        const char* section;
        const char* key;
        const char* text;
    };
    // The texts are compared byte for byte. The limit text begins with a blank that belongs to it,
    // and ReadPlain keeps it.
    const Case cases[] = {
        {"Mouse", "BleUnavailable", "蓝牙不可用"},
        {"Mouse", "BleFailed", "蓝牙连接失败，重启软件"},
        {"Macro", "DpiRestore", "[DPI]:返回执行前的值"},
        {"Macro", "TipBox", "提示框"},
        {"Macro", "LibraryLimit", " More than limit!"},
        {"OthersUI", "HomeJsonWarn", "无法打开json文件"},
    };
    const PlainLanguageFile cn = ReadPlain(LanguageFolder() / "lan_cn.ini");
    const PlainLanguageFile en = ReadPlain(LanguageFolder() / "lan_en.ini");
    for (const Case& c : cases) {
        const std::string* text = cn.Find(c.section, c.key);
        ASSERT_NE(text, nullptr) << c.key;
        EXPECT_EQ(*text, c.text) << c.key;
        const std::string* english = en.Find(c.section, c.key);
        ASSERT_NE(english, nullptr) << c.key;
        // Holds for the limit text too, which is in Latin letters in the Chinese file but must
        // still be worded differently in the English one.
        EXPECT_NE(*english, c.text) << c.key << " has its own English text";
    }
}

TEST(LanguageFiles, EveryLanguageHoldsEveryKeyOfEnglishWithItsOwnTexts)
{
    const PlainLanguageFile en = ReadPlain(LanguageFolder() / "lan_en.ini");
    // Checked first because the loop below takes each of these sections from English with at(),
    // which throws for a missing one.
    for (const char* section : kTextSections)
        EXPECT_EQ(en.pairs.count(section), 1u) << "lan_en lacks [" << section << "]";
    for (int index = 0; index < kLanguageCount; ++index) {
        const std::string tag = plenk::ToUtf8(LanguageIndexToTag(index));
        const fs::path path = LanguageFolder() / (tag + ".ini");
        // Fatal, so the first missing language file ends the test instead of filling the output
        // with a failure for each of its keys.
        ASSERT_TRUE(fs::exists(path)) << tag;
        const PlainLanguageFile lang = ReadPlain(path);
        EXPECT_TRUE(lang.utf8) << tag << " is not UTF-8";
        // These two sections each hold a single key with the name of the section itself.
        for (const char* single : {"WindowName", "FontName"}) {
            const std::string* value = lang.Find(single, single);
            EXPECT_TRUE(value && !value->empty()) << tag << " [" << single << "]";
        }
        // Counts, over all sections of one language, the texts found and those among them that
        // equal the English ones.
        size_t same = 0, total = 0;
        for (const char* section : kTextSections) {
            EXPECT_EQ(lang.pairs.count(section), 1u) << tag << " lacks [" << section << "]";
            // Goes by the keys of English, so a key that only the other language has is not
            // noticed here.
            for (const auto& [key, english] : en.pairs.at(section)) {
                const std::string* text = lang.Find(section, key);
                EXPECT_TRUE(text && !text->empty()) << tag << " [" << section << "] " << key;
                if (text) {
                    // Missing texts were reported above and stay out of the total, so that they do
                    // not shift the share of untranslated ones.
                    ++total;
                    same += *text == english;
                }
            }
        }
        // Written in the language: only names and numbers may stay as in English.
        if (tag != "lan_en") {
            // Fewer than one text in five may equal English. Of 200 texts, 39 equal ones pass (195
            // < 200) and 40 fail (200 < 200 is false).
            EXPECT_LT(same * 5, total) << tag << ": " << same << " of " << total << " texts are the English ones";
        }
        // Every [Controls] line names a control, a known type and a width.
        for (const auto& [name, value] : lang.pairs.count("Controls") ? lang.pairs.at("Controls")
                                                                        : std::vector<std::pair<std::string, std::string>>{}) {
            // Without a comma this takes the whole value, so "label" alone passes the type check
            // and is caught by the comma check after it.
            const std::string type = value.substr(0, value.find(','));
            EXPECT_TRUE(type == "label" || type == "option" || type == "button" || type == "edit") << tag << " " << name;
            EXPECT_NE(value.find(','), std::string::npos) << tag << " " << name;
        }
    }
}

TEST(LanguageFiles, EveryResourceKeyOfTheSkinsIsInEnglishWhereTheWindowAsksForIt)
{
    const PlainLanguageFile en = ReadPlain(LanguageFolder() / "lan_en.ini");
    const std::vector<SkinKey> keys = ResourceKeysOfSkins();
    // Guards against an empty run: if the skins were not found or no element were marked, the loop
    // below would pass without having checked anything.
    ASSERT_GT(keys.size(), 40u);
    for (const SkinKey& k : keys) {
        auto known = SectionsOfSkinFile().find(k.file);
        // A file not in the table: any text section of the main window will do.
        const std::vector<std::string> sections = known != SectionsOfSkinFile().end()
            ? known->second : std::vector<std::string>{"OthersUI", "MacroUI", "MouseUI", "MacroPopUI"};
        bool found = false;
        for (const std::string& s : sections)
            found = found || en.Find(s, k.key) != nullptr;
        // Joins the searched sections for the failure message, for example "[OthersUI][MouseUI]".
        std::string where;
        for (const std::string& s : sections)
            where += "[" + s + "]";
        EXPECT_TRUE(found) << k.file << " uses the key \"" << k.key << "\", which lan_en.ini lacks in " << where;
    }
}

TEST(LanguageFiles, TheKeysThePagesAndMessagesLookUpAreInEnglish)
{
    // These keys are listed by hand, apart from those the skins mention. Several of them, such as
    // "Tip", "Error" and "MessageOK", are needed in both [Mouse] and [Macro], since a lookup names
    // its section. Only their presence is checked, not their text.
    const PlainLanguageFile en = ReadPlain(LanguageFolder() / "lan_en.ini");
    const std::map<std::string, std::vector<std::string>> used = {
        {"Mouse", {"Json Warn", "Tip", "OnlyOneKey", "Error", "ImportErr", "ExportErr", "MessageOK", "MessageCancel",
                   "NoDevice", "CloseWarn", "WireLessUnconnectTip", "WireLessUnconnectTip1", "WireLessUnconnectTip2",
                   "WireLessUnconnectTip3", "UpdateSoftware", "maxDataWarn", "Current DPI Position", "Profile1",
                   "Profile2", "Profile3", "Profile4", "BleUnavailable", "BleFailed", "MacroLoading"}},
        {"Macro", {"New Macro", "Json Warn", "Tip", "RecordWarn", "New Group", "Exceed", "SelMacro", "DelMacro",
                   "SelWarn", "SelOne", "NullWarn", "MacroRecord", "MessageOK", "MessageCancel", "Error", "ImportErr",
                   "DpiRestore", "TipBox", "StepLimit", "EmptyGroup"}},
        {"OthersUI", {"HomeJsonWarn"}},
    };
    for (const auto& [section, keys] : used)
        for (const std::string& key : keys)
            EXPECT_NE(en.Find(section, key), nullptr) << "[" << section << "] " << key;
}

TEST(LanguageIndex, TagsAnyCaseAndNothingElse)
{
    // The value -7 is what index holds before the call, so the rows with -7 show that an unknown
    // tag leaves the caller's variable untouched. A tag must match as a whole: a trailing blank or
    // the bare "de" is refused.
    struct Case {
        const wchar_t* tag;
        bool known;
        int index;
    } cases[] = {
        {L"lan_cn", true, 0},  {L"lan_en", true, 1},   {L"lan_de", true, 4},   {L"LAN_DE", true, 4},
        {L"Lan_Ar", true, 13}, {L"lan_sl", true, 22},  {L"lan_cntw", true, 19}, {L"lan_xx", false, -7},
        {L"", false, -7},      {L"lan_de ", false, -7}, {L"de", false, -7},
    };
    for (const Case& c : cases) {
        int index = -7;
        EXPECT_EQ(CPlenkMainWnd::LanguageIndexFromName(c.tag, index), c.known) << plenk::ToUtf8(c.tag);
        EXPECT_EQ(index, c.index) << plenk::ToUtf8(c.tag);
    }
    // The table both ways.
    for (int i = 0; i < kLanguageCount; ++i) {
        // Starts outside the table, so that a lookup which wrote nothing could not pass for index
        // 0.
        int back = -1;
        EXPECT_TRUE(LanguageIndexFromTag(LanguageIndexToTag(i), back));
        EXPECT_EQ(back, i);
    }
}

// A desktop locale names one of the language files: a territory with a file of its own takes
// it, any other takes the language's file; codesets, modifiers and case do not matter.
TEST(LanguageIndex, TheLanguageFileOfADesktopLocale)
{
    // Rows in pairs show the rule: fr_BE has a file of its own (lan_bili) while fr_CA falls back
    // to lan_fr, and zh_HK shares the file of zh_TW while zh_SG takes that of zh_CN. The language
    // part must match as a whole, so "deu" finds nothing, and neither does "_DE", whose language
    // is empty.
    const struct {
        const char* locale;
        const wchar_t* tag;   // null: none of the program's languages
    } cases[] = {
        {"de_DE.UTF-8", L"lan_de"},   {"de_AT", L"lan_de"},        {"de", L"lan_de"},
        {"DE_de.utf8", L"lan_de"},    {"fr_FR.UTF-8", L"lan_fr"},  {"fr_BE.UTF-8", L"lan_bili"},
        {"fr_CA", L"lan_fr"},         {"nl_NL", L"lan_nl"},        {"nl_BE@euro", L"lan_nlbe"},
        {"pt_PT.UTF-8", L"lan_po"},   {"pt_BR.UTF-8", L"lan_pobr"}, {"zh_CN.GB18030", L"lan_cn"},
        {"zh_SG", L"lan_cn"},         {"zh_TW.Big5", L"lan_cntw"}, {"zh_HK.UTF-8", L"lan_cntw"},
        {"en_GB.UTF-8", L"lan_en"},   {"es_MX", L"lan_sp"},        {"cs_CZ", L"lan_cz"},
        {"sv_SE", L"lan_se"},         {"ja_JP.eucJP", L"lan_jp"},  {"ko_KR", L"lan_kr"},
        {"tr_TR", L"lan_tu"},         {"sl_SI", L"lan_sl"},        {"da_DK", L"lan_da"},
        {"ar_EG", L"lan_ar"},         {"th_TH", L"lan_th"},        {"sr_RS", nullptr},
        {"C", nullptr},               {"POSIX", nullptr},          {"C.UTF-8", nullptr},
        {"", nullptr},                {"_DE", nullptr},            {"deu", nullptr},
    };
    for (const auto& c : cases) {
        const int index = LanguageIndexOfLocale(c.locale);
        if (c.tag) {
            EXPECT_GE(index, 0) << c.locale;
            EXPECT_STREQ(LanguageIndexToTag(index), c.tag) << c.locale;
        }
        else
            EXPECT_EQ(index, -1) << c.locale;
    }
}

TEST(LanguageIndex, FileOfAnIndexAndEnglishOutsideTheTable)
{
    // 22 is the last index of the table and 23 the first one past it. Both 23 and -1 give the
    // English file, so the path names a file whatever the index is. The folder is passed with its
    // closing slash.
    const struct {
        int index;
        const wchar_t* file;
    } cases[] = {
        {0, L"/p/res\\Language\\lan_cn.ini"},  {1, L"/p/res\\Language\\lan_en.ini"},
        {4, L"/p/res\\Language\\lan_de.ini"},  {22, L"/p/res\\Language\\lan_sl.ini"},
        {23, L"/p/res\\Language\\lan_en.ini"}, {-1, L"/p/res\\Language\\lan_en.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFilePath(L"/p/", c.index), c.file) << c.index;
}

TEST(LanguageSections, ReadWholeInFileOrderWithDuplicatesAndLongLines)
{
    testfiles::ScratchDir dir;
    // A long text and a large section, to rule out fixed buffers. The 400 lines of [Big] come to
    // 9380 characters.
    const std::string longText(600, 'x');
    std::string big = "[Big]\n";
    for (int i = 0; i < 400; ++i)
        big += "key" + std::to_string(i) + "=text of line " + std::to_string(i) + "\n";
    testfiles::Put(dir / "lan.ini", "[A]\nb=2\na=1\nb=two\nurl=http://x/?q=1\nlong=" + longText +
                                        "\nbare\n[Empty]\n" + big +
                                        "[Controls]\nlab_a=label,120\nbtn_b=button,0\nopt_c=option,wide\nedit_d=edit, -5\n"
                                        "lone=label\n");
    const CDuiString file = WidePath(dir / "lan.ini");
    // Asked for as "a" though the file has [A]: section names are matched without regard to case.
    const std::vector<LanguageTextPair> a = ReadIniSection(file, L"a");
    // The six are b, a, b, url, long and bare. Unlike a lookup by key, the whole read keeps both
    // lines of b, in file order.
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0].key, L"b");
    EXPECT_EQ(a[0].text, L"2");
    EXPECT_EQ(a[2].text, L"two");
    EXPECT_EQ(a[3].key, L"url");
    EXPECT_EQ(a[3].text, L"http://x/?q=1");          // split at the first '='
    EXPECT_EQ(a[4].text.GetLength(), 600);           // a line of any length, whole
    EXPECT_EQ(a[5].key, L"bare");
    EXPECT_EQ(a[5].text, L"");
    // An empty section, an absent one and an absent file all give an empty list, so a caller
    // cannot tell them apart by the result.
    EXPECT_TRUE(ReadIniSection(file, L"Empty").empty());
    EXPECT_TRUE(ReadIniSection(file, L"Absent").empty());
    EXPECT_TRUE(ReadIniSection(WidePath(dir / "absent.ini"), L"A").empty());
    const std::vector<LanguageTextPair> bigSection = ReadIniSection(file, L"Big");
    ASSERT_EQ(bigSection.size(), 400u);                // far beyond 4096 characters
    EXPECT_EQ(bigSection.back().text, L"text of line 399");

    const std::vector<ControlWidthInfo> widths = ReadControlWidths(file);
    ASSERT_EQ(widths.size(), 5u);
    // The number after the comma may follow a blank ("edit, -5" gives -5). Text that is no number
    // ("option,wide") and a value without a comma ("lone=label") both give 0, and the line is kept
    // all the same.
    const struct {
        const wchar_t* name;
        const wchar_t* type;
        int width;
    } expected[] = {{L"lab_a", L"label", 120}, {L"btn_b", L"button", 0}, {L"opt_c", L"option", 0},
                    {L"edit_d", L"edit", -5}, {L"lone", L"label", 0}};
    for (size_t i = 0; i < widths.size(); ++i) {
        EXPECT_EQ(widths[i].name, expected[i].name) << i;
        EXPECT_EQ(widths[i].type, expected[i].type) << i;
        EXPECT_EQ(widths[i].width, expected[i].width) << i;
    }
    // The settings window's copy reads the same way.
    testfiles::Put(dir / "others.ini", "[OthersUI]\nSetTitle=Réglages\n" + big.substr(6));
    // The substr(6) cut off the six characters of "[Big]" and its newline, so the 400 lines went
    // on under [OthersUI] after SetTitle, which makes 401.
    EXPECT_EQ(ReadOthersTexts(WidePath(dir / "others.ini")).size(), 401u);
}

TEST(LanguageQuery, OthersFirstThenTheMacroTabOrTheMousePage)
{
    // "Shared" is in all three tables and "Steps" in two, each with a different text, so that the
    // answer shows which table it came from.
    const std::vector<LanguageTextPair> others = {{L"Shared", L"from others"}, {L"Tip", L"Notice"}};
    const std::vector<LanguageTextPair> macro = {{L"Shared", L"from macro"}, {L"Steps", L"Steps"}};
    const std::vector<LanguageTextPair> mouse = {{L"Shared", L"from mouse"}, {L"Fire", L"Fire"}, {L"Steps", L"mouse steps"}};
    struct Case {
        const wchar_t* key;
        bool macroTab, mousePage;
        const wchar_t* text;   // null: no text
    } cases[] = {
        {L"Shared", true, false, L"from others"},  {L"shared", false, true, L"from others"},
        {L"TIP", false, false, L"Notice"},
        {L"Steps", true, false, L"Steps"},         {L"Steps", true, true, L"Steps"},
        {L"Fire", true, true, nullptr},            {L"Fire", true, false, nullptr},   // macro tab: no [MouseUI]
        {L"Fire", false, true, L"Fire"},           {L"Steps", false, true, L"mouse steps"},
        {L"Fire", false, false, nullptr},          {L"Absent", false, true, nullptr},
    };
    for (const Case& c : cases) {
        // The macro tab takes precedence over the mouse page: with both flags set "Steps" comes
        // from the macro table, and "Fire", which only the mouse table has, is not found. With
        // neither flag only the first table is asked. Case does not matter.
        const wchar_t* got = QueryLanguageText(c.key, others, macro, mouse, c.macroTab, c.mousePage);
        if (!c.text)
            EXPECT_EQ(got, nullptr) << plenk::ToUtf8(c.key) << c.macroTab << c.mousePage;
        else
            EXPECT_STREQ(got, c.text) << plenk::ToUtf8(c.key) << c.macroTab << c.mousePage;
    }
}

TEST(LanguageWidths, FixedFittedOrLeftAlone)
{
    // A manager without a window is enough here: the tree is built from a string, attached and
    // laid out by hand.
    CPaintManagerUI pm;
    pm.AddFont(0, L"DejaVu Sans", 13, false, false, false);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        L"<Window size=\"600,200\"><HorizontalLayout>"
        L"<Button name=\"btn\" width=\"80\" text=\"Go\" /><Option name=\"opt\" width=\"70\" />"
        L"<Edit name=\"edit\" width=\"60\" /><Label name=\"lab_fixed\" width=\"50\" text=\"Fixed\" />"
        L"<Label name=\"lab_fit\" width=\"30\" text=\"A much longer label text\" />"
        L"</HorizontalLayout></Window>",
        nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    // Lays the controls out once, so that the rectangle read below is a real one to compare with.
    root->SetPos(RECT{0, 0, 600, 200});
    CControlUI* fit = pm.FindControl(L"lab_fit");
    const RECT before = fit->GetPos();

    // All entries go in one call, so those that are skipped must not keep the others from being
    // applied. The button is named twice and must come out with its old width both times: first
    // with width 0, then with an unknown type.
    ApplyControlWidths(pm, {{L"btn", L"button", 0},        // 0 leaves a button alone
                            {L"opt", L"option", 140},
                            {L"edit", L"edit", 90},
                            {L"lab_fixed", L"label", 120},
                            {L"lab_fit", L"label", 0},     // fitted to its text
                            {L"missing", L"label", 0},     // no such control: skipped
                            {L"missing", L"button", 10},
                            {L"btn", L"slider", 300}});    // an unknown type does nothing
    EXPECT_EQ(pm.FindControl(L"btn")->GetFixedWidth(), 80);
    EXPECT_EQ(pm.FindControl(L"opt")->GetFixedWidth(), 140);
    EXPECT_EQ(pm.FindControl(L"edit")->GetFixedWidth(), 90);
    EXPECT_EQ(pm.FindControl(L"lab_fixed")->GetFixedWidth(), 120);
    // The fitted label is judged by its rectangle rather than its fixed width. The left and top
    // edges stay and only the right one moves, here without another layout of the window in
    // between.
    const RECT after = fit->GetPos();
    const SIZE text = CRenderEngine::GetTextSize(&pm, L"A much longer label text", fit->GetFont(), 0);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, text.cx);
    // The text must be wider than the 30 of the layout, or the check before it could not show that
    // the label grew.
    EXPECT_GT(after.right - after.left, 30);
}

// ---- the switch on the main window ---------------------------------------------------------

class LanguageSwitchTest : public plenktest::IdleProgramWindow {
protected:
    // Every control whose text is a resource key, on the tab page shown or outside the tabs.
    std::vector<CControlUI*> ResourceControlsShown()
    {
        // If the window has no such tab control, the walk below does not run and all the resource
        // controls count as shown.
        auto* tab = dynamic_cast<CTabLayoutUI*>(wnd->GetPM().FindControl(L"tab_main"));
        std::vector<CControlUI*> shown;
        for (CControlUI* c : ResourceControls(wnd->GetPM())) {
            bool otherPage = false;
            // Climbs from the control to the root. The ancestor whose parent is the tab control is
            // the page it lies on, and an index other than the selected one means it is on a
            // hidden page. A control outside the tabs never meets that parent and is kept.
            for (CControlUI* p = c; p && tab; p = p->GetParent())
                otherPage = otherPage || (p->GetParent() == tab && tab->GetItemIndex(p) != tab->GetCurSel());
            if (!otherPage)
                shown.push_back(c);
        }
        return shown;
    }
    // The settings window in the language the main window shows (made here, with the texts the
    // main window gives it), each of its pages checked.
    void CheckSettingWindow(const PlainLanguageFile& lang, const std::string& name, const fs::path& out)
    {
        // The fields are filled in before Create, so that they are in place for whatever the
        // window does while it is being made. The charge count is a fixed answer of 12, so no
        // device is asked.
        auto* setting = new Setting();
        setting->m_TextTable = wnd->OthersTexts();
        setting->m_SetIniPath = CDuiString(plenk::FromUtf8((folder / "res" / "Set.ini").string()));
        setting->m_SensorType = 4;
        setting->m_ReadChargeCount = [](bool) { return std::optional<uint8_t>(12); };
        const HWND settingWnd = setting->Create(hwnd, L"setting", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
        ASSERT_NE(settingWnd, nullptr);
        // Lets the messages posted during creation run before the pages are used; the same is done
        // after each change of page.
        ASSERT_TRUE(plenktest::PumpPosted());
        const wchar_t* pages[] = {L"opt_routine", L"opt_more", L"opt_about"};
        for (int page = 0; page < 3; ++page) {
            if (CControlUI* nav = setting->GetPM().FindControl(pages[page]))
                nav->Activate();
            ASSERT_TRUE(plenktest::PumpPosted());
            // Drawn before the positions are read, so that the controls are measured as they stand
            // on the page just chosen.
            const QImage img = setting->GetPM().RenderToImage();
            std::vector<CControlUI*> visible;
            // This window's controls come from all its pages at once; those that are hidden or
            // have no width are left out of the check.
            for (CControlUI* c : ResourceControls(setting->GetPM()))
                if (c->IsVisible() && c->GetPos().right > c->GetPos().left)
                    visible.push_back(c);
            CheckControlTexts(setting->GetPM(), visible, lang, {"OthersUI"}, name + " settings");
            // Pictures are kept for three languages only; the checks above run for each language.
            if (name == "lan_ar" || name == "lan_de" || name == "lan_th")
                img.save(QString::fromStdString((out / ("language_" + name + "_setting" + std::to_string(page) + ".png")).string()));
        }
        // Its close button: the main window takes the texts back.
        ClickIn(setting->GetPM(), L"btn_close");
        // The window goes away some time after the click, so its handle is polled for up to 20
        // seconds. The next language must not start while the old settings window is still up.
        ASSERT_TRUE(plenktest::PumpUntil([&] { return !::IsWindow(settingWnd); }, std::chrono::seconds(20)));
        ASSERT_TRUE(plenktest::PumpPosted());
    }
};

TEST_F(LanguageSwitchTest, TitleTrayAndEveryControlTextComeFromTheChosenLanguageInRealGlyphs)
{
    // The start-up synchronisation ends before the pages are switched and measured.
    StartIdle("res_black");
    const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
    // The pictures go to the folder named by the environment, or to the temporary folder if it
    // names none.
    const fs::path out = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
    fs::create_directories(out);
    auto* tab = dynamic_cast<CTabLayoutUI*>(wnd->GetPM().FindControl(L"tab_main"));
    ASSERT_NE(tab, nullptr);
    const CDuiString setIni = CDuiString(plenk::FromUtf8((folder / "res" / "Set.ini").string()));

    // Every language (Chinese, Latin, Cyrillic, Arabic, Thai, Japanese and Korean scripts among
    // them), and English back at the end.
    std::vector<const wchar_t*> tags;
    // Runs from the last index down to 0, so English is visited in its turn and once more at the
    // end. The last visit matters: the check of the unknown tag below expects English as the
    // language in force.
    for (int i = kLanguageCount - 1; i >= 0; --i)
        tags.push_back(LanguageIndexToTag(i));
    tags.push_back(L"lan_en");
    for (const wchar_t* tag : tags) {
        const std::string name = plenk::ToUtf8(tag);
        int index = -1;
        ASSERT_TRUE(CPlenkMainWnd::LanguageIndexFromName(tag, index));
        ::SendMessageW(hwnd, WM_ChangeLanguage, reinterpret_cast<WPARAM>(tag), 0);
        // The tag went as a bare pointer, which works because SendMessage returns only after the
        // handler is done. What the handler itself posted is run here.
        ASSERT_TRUE(plenktest::PumpPosted());

        // Read from the folder the window under test runs in, with the test's own reader, so the
        // expected texts do not pass through the code being tested.
        const PlainLanguageFile lang = ReadPlain(folder / "res" / "Language" / (name + ".ini"));
        const std::string windowName = *lang.Find("WindowName", "WindowName");
        wchar_t title[512] = {};
        ::GetWindowTextW(hwnd, title, 512);
        EXPECT_EQ(plenk::ToUtf8(title), windowName) << name;
        EXPECT_EQ(plenk::ToUtf8(wnd->TrayIcon().GetTooltipText().str()), windowName) << name;
        // The choice must have reached the settings file as the index, not only the screen. The
        // default of -1 shows up if the entry was not written.
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"Set", L"Language", -1, setIni)), index) << name;

        for (int page : {0, 1}) {
            // The device page's and the macro page's buttons of the navigation bar.
            Click(page == 0 ? L"btn_Null" : L"btn_Mac");
            ASSERT_TRUE(plenktest::PumpPosted());
            ASSERT_EQ(tab->GetCurSel(), page);
            // Controls the window shows later (the macro's loop options, the apply progress) are
            // shown now to be measured; those outside the pages are hidden again for the picture.
            std::vector<CControlUI*> shownForNow;
            // The ancestors are shown as well, since a visible control inside a hidden container
            // gets no place to be measured in. The climb stops below the tab control, so the
            // choice of page is left alone.
            for (CControlUI* c : ResourceControlsShown())
                for (CControlUI* p = c; p && p != tab; p = p->GetParent())
                    if (!p->IsVisible()) {
                        p->SetVisible(true);
                        shownForNow.push_back(p);
                    }
            ASSERT_TRUE(plenktest::PumpPosted());
            // Only the drawing matters, not the image: what was just shown has its place before it
            // is measured.
            wnd->GetPM().RenderToImage();
            // Collected again rather than reused, so that the list matches the tree after the
            // messages have run.
            const std::vector<CControlUI*> controls = ResourceControlsShown();
            // Keeps the check from passing on a page where hardly a control was found.
            EXPECT_GT(controls.size(), 5u);
            // The shared section comes first and the page's own second, the order in which the
            // text query asks them.
            CheckControlTexts(wnd->GetPM(), controls, lang,
                              page == 1 ? std::vector<std::string>{"OthersUI", "MacroUI"}
                                        : std::vector<std::string>{"OthersUI", "MouseUI"},
                              name + " page " + std::to_string(page));
            // What lies inside the tab pages stays visible; the rest is hidden again, or it would
            // cover the picture and stay up for the next page.
            for (CControlUI* c : shownForNow) {
                bool inPages = false;
                for (CControlUI* p = c; p; p = p->GetParent())
                    inPages = inPages || p == tab;
                if (!inPages)
                    c->SetVisible(false);
            }
            QImage img = wnd->GetPM().RenderToImage();
            EXPECT_TRUE(img.save(QString::fromStdString((out / ("language_" + name + "_page" + std::to_string(page) + ".png")).string())));
        }
        // Back to the device page, so that the settings window and the next language both start
        // from the same place.
        Click(L"btn_Null");
        ASSERT_TRUE(plenktest::PumpPosted());
        CheckSettingWindow(lang, name, out);
    }

    // A tag outside the table changes nothing.
    ::SendMessageW(hwnd, WM_ChangeLanguage, reinterpret_cast<WPARAM>(L"lan_xx"), 0);
    // 1 is the index of lan_en, the last language chosen, so the refused tag was not stored
    // either.
    EXPECT_EQ(GetPrivateProfileIntW(L"Set", L"Language", -1, setIni), 1u);
    wchar_t title[512] = {};
    ::GetWindowTextW(hwnd, title, 512);
    EXPECT_EQ(plenk::ToUtf8(title), *ReadPlain(folder / "res" / "Language" / "lan_en.ini").Find("WindowName", "WindowName"));
}

TEST_F(LanguageSwitchTest, WhatTheChosenFileLacksComesFromEnglish)
{
    const fs::path french = folder / "res" / "Language" / "lan_fr.ini";
    // The good content is kept in memory, because each case spoils the file on disk.
    const std::string whole = plenktest::ReadText(french);
    struct Case {
        const char* name;
        std::function<void()> damage;
        bool frenchTitle;   // the file still gives its own title
    };
    // The first four cases leave nothing usable and must give English throughout. The oversized
    // one is the good file with a tail of ';', so it is refused for its size and not for its
    // content. The damaged one passes the length 4 along, since its NUL would otherwise end the
    // string. The last must lose two texts only.
    const Case cases[] = {
        {"missing", [&] { fs::remove(french); }, false},
        {"empty", [&] { std::ofstream(french, std::ios::trunc); }, false},
        {"damaged", [&] { std::ofstream(french, std::ios::binary | std::ios::trunc) << std::string("\xFF\xFE\x00[", 4) << std::string(300, '\x01'); }, false},
        {"oversized", [&] { std::ofstream(french, std::ios::binary | std::ios::trunc) << whole << std::string(plenk::kMaxIniFileBytes, ';'); }, false},
        {"without some keys", [&] {
             std::string cut = whole;
             for (const char* key : {"\nSetTitle=", "\nPageKeysDpi="})
                 if (const size_t at = cut.find(key); at != std::string::npos)
                     cut.erase(at + 1, cut.find('\n', at + 1) - at);
             std::ofstream(french, std::ios::binary | std::ios::trunc) << cut;
         }, true},
    };
    StartShown("res_white");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the whole file, which also brings it back after the case that
        // removed it. The stream is a temporary and closes at the end of the statement, so the
        // content is on disk before the damage is done. Each round ends in English, so the next is
        // a real change to French.
        std::ofstream(french, std::ios::binary | std::ios::trunc) << whole;
        c.damage();
        ::SendMessageW(hwnd, WM_ChangeLanguage, reinterpret_cast<WPARAM>(L"lan_fr"), 0);
        wchar_t title[128] = {};
        ::GetWindowTextW(hwnd, title, 128);
        EXPECT_EQ(std::wstring(title), c.frenchTitle ? L"Plenk – Réglages de la souris" : L"Plenk Mouse Settings");
        // Holds in all five cases: the key was cut out of the file or the file gave nothing at
        // all, and either way the English text stands in.
        EXPECT_STREQ(wnd->QueryControlText(L"SetTitle", nullptr), L"Settings") << "no raw key";
        EXPECT_STREQ(wnd->QueryControlText(L"PageKeysDpi", nullptr), L"Buttons & DPI");
        if (c.frenchTitle) {
            EXPECT_STREQ(wnd->QueryControlText(L"Device", nullptr), L"Appareil") << "the file's own texts stand";
        }
        ::SendMessageW(hwnd, WM_ChangeLanguage, reinterpret_cast<WPARAM>(L"LAN_EN"), 0);
    }
}

TEST_F(LanguageSwitchTest, TheLanguageWidthsAndFaceStayAfterASkinSwitch)
{
    StartShown("res_black");
    ::SendMessageW(hwnd, WM_ChangeLanguage, reinterpret_cast<WPARAM>(L"lan_de"), 0);
    // Looks the control up by name at each call instead of keeping the pointer, since a skin
    // switch may replace the controls.
    auto width = [&](const wchar_t* name) { return wnd->GetPM().FindControl(name)->GetFixedWidth(); };
    const int german = width(L"opt_Macro_CycleTimes");
    // Makes sure that the language has changed the width at all; otherwise the comparison after
    // the skin switch would prove nothing.
    EXPECT_GT(german, 112) << "the German file widens the loop-count option";
    Click(L"ChangeSkin");
    ASSERT_TRUE(plenktest::PumpPosted());
    // Shows that the other skin is really in use. Without it the next check would also pass if the
    // click had done nothing.
    ASSERT_EQ(g_ResourcePath, L"./res/res_white");
    EXPECT_EQ(width(L"opt_Macro_CycleTimes"), german);
    EXPECT_EQ(wnd->GetPM().GetFontInfo(1)->sFontName, L"DejaVu Sans");
}
