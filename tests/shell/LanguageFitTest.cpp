// Every language as the user meets it: the program started in that language (the one the
// preferences file keeps) shows each page with every text inside its control, and the English
// program shows no Chinese character anywhere.
#include "shell/ProgramStartWindow.h"

#include "common/TextFit.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/win/Ini.h"
#include "shell/Languages.h"
#include "shell/SettingWnd.h"

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;

bool HasChinese(const std::wstring& text)
{
    for (wchar_t ch : text)
        if ((ch >= 0x4E00 && ch <= 0x9FFF) || (ch >= 0x3400 && ch <= 0x4DBF) || (ch >= 0x3000 && ch <= 0x303F)
            || (ch >= 0xFF00 && ch <= 0xFFEF))
            return true;
    return false;
}

// A shown control whose text does not fit: its name, its text and the widths.
struct Overflow {
    std::string control;
    std::string text;
    int needed;
    int width;
};

class LanguageFitTest : public ProgramStartWindow, public ::testing::WithParamInterface<int> {
protected:
    // The language the preferences file keeps from the last run.
    void StartIn(int index)
    {
        const std::wstring ini = plenk::FromUtf8((folder / "res" / "Set.ini").string());
        WritePrivateProfileStringW(L"Set", L"Language", std::to_wstring(index).c_str(), ini.c_str());
        // The desktop tools' buttons show only with a tool to start: one is named, so that
        // their texts are measured too.
        WritePrivateProfileStringW(L"Set", L"MouseSettingsCommand", L"/bin/true", ini.c_str());
        WritePrivateProfileStringW(L"Set", L"OnScreenKeyboard", L"/bin/true", ini.c_str());
        Start("res_black");
    }

    // Every shown control of the window with a text.
    std::vector<CControlUI*> ShownTexts()
    {
        std::vector<CControlUI*> found;
        PM().GetRoot()->FindControl(
            [](CControlUI* c, LPVOID data) -> CControlUI* {
                if (!c->GetText().IsEmpty() && c->GetPos().right > c->GetPos().left)
                    static_cast<std::vector<CControlUI*>*>(data)->push_back(c);
                return nullptr;
            },
            &found, UIFIND_VISIBLE);
        return found;
    }

    // A single-line text needs its width and padding; a wrapping text needs the height its lines
    // take inside the control's width.
    void CollectOverflows(const std::string& page, std::vector<Overflow>& out)
    {
        PM().RenderToImage();
        for (CControlUI* c : ShownTexts()) {
            const RECT rc = c->GetPos();
            if (auto* combo = dynamic_cast<CComboUI*>(c)) {
                // The shown item's text stays clear of the arrow inside the right padding.
                const RECT pad = combo->GetTextPadding();
                const SIZE size = CRenderEngine::GetTextSize(&PM(), c->GetText(), combo->GetListInfo()->nFont, 0);
                if (size.cx + pad.left + pad.right > rc.right - rc.left)
                    out.push_back({page + "/" + plenk::ToUtf8(c->GetName().str()), plenk::ToUtf8(c->GetText().str()),
                                   int(size.cx + pad.left + pad.right), int(rc.right - rc.left)});
                continue;
            }
            auto* label = dynamic_cast<CLabelUI*>(c);
            if (!label || dynamic_cast<CEditUI*>(c))
                continue;   // an edit holds what the user types
            const plenktest::TextNeed need = plenktest::MeasureText(PM(), *label);
            if (!need.Fits())
                out.push_back({page + "/" + plenk::ToUtf8(c->GetName().str()) + (need.byHeight ? " (height)" : ""),
                               plenk::ToUtf8(c->GetText().str()), need.needed, need.room});
        }
    }

    void CollectChinese(const std::string& page, std::vector<std::string>& out)
    {
        for (CControlUI* c : ShownTexts())
            if (HasChinese(c->GetText().str()))
                out.push_back(page + "/" + plenk::ToUtf8(c->GetName().str()) + ": " + plenk::ToUtf8(c->GetText().str()));
    }

    // Visits the pages a user visits: the three mouse pages, then the macro page with a macro of
    // several steps shown; check runs on each.
    template <typename Check>
    void VisitPages(Check check)
    {
        for (const wchar_t* page : {L"opt_MousePage_Keys", L"opt_MousePage_Light", L"opt_MousePage_Power"}) {
            Click(page);
            check(plenk::ToUtf8(page));
        }
        // The button-function panel of a mouse button, each of its kinds.
        Click(L"opt_MousePage_Keys");
        Click(L"btn_MouseKey_Click1");
        ASSERT_NE(Find(L"ver_mousekeysel"), nullptr);
        ASSERT_TRUE(Find(L"ver_mousekeysel")->IsVisible()) << "the panel opens";
        for (const wchar_t* kind : {L"opt_MouseKey_Mouse", L"opt_MouseKey_ShortCut", L"opt_KBSet_Macro", L"opt_MouseKey_Media",
                                    L"opt_MouseKey_DPI", L"opt_MouseKey_Mode", L"opt_MouseKey_Led"}) {
            if (CControlUI* tab = Find(kind); tab && tab->IsVisible()) {
                Click(kind);
                check("keysel/" + plenk::ToUtf8(kind));
            }
        }
        Click(L"btn_MouseKey_Cancel");
        OpenMacro(L"Office", L"Hello");
        check("macro");
    }
};

TEST_P(LanguageFitTest, EveryShownTextFitsItsControl)
{
    const int index = GetParam();
    StartIn(index);
    std::vector<Overflow> overflows;
    VisitPages([&](const std::string& page) { CollectOverflows(page, overflows); });
    SaveShot("fit-" + plenk::ToUtf8(LanguageIndexToTag(index)) + ".png");
    std::set<std::string> reported;   // the rows of a list repeat the same control
    for (const Overflow& o : overflows)
        if (reported.insert(o.control).second)
            ADD_FAILURE() << LanguageIndexToTag(index) << " " << o.control << ": \"" << o.text << "\" needs " << o.needed
                      << " px, has " << o.width;
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, LanguageFitTest, ::testing::Range(0, kLanguageCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return plenk::ToUtf8(LanguageIndexToTag(info.param));
                         });

class EnglishProgramTest : public LanguageFitTest {};

TEST_F(EnglishProgramTest, ShowsNoChineseCharacter)
{
    StartIn(1);
    std::vector<std::string> chinese;
    VisitPages([&](const std::string& page) { CollectChinese(page, chinese); });
    for (const std::string& line : chinese)
        ADD_FAILURE() << line;
}

TEST_F(EnglishProgramTest, FileDialogsSpeakTheLanguageInUse)
{
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
        GTEST_SKIP() << "the toolkit's translations are not installed";
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(); };
    StartIn(4);   // lan_de
    EXPECT_EQ(cancel(), "Abbrechen");
    Stop();
    StartIn(1);
    EXPECT_EQ(cancel(), "Cancel");
}

} // namespace
