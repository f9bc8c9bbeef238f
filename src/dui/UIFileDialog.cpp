#include "dui/UIFileDialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <cwchar>
#include <memory>

#include "dui/UIBase.h"
#include "platform/win/Debug.h"
#include "platform/win/Messages.h"
#include "platform/win/Utf.h"

namespace {

FileDialogHandler& fileDialogHandler()
{
    static FileDialogHandler handler;
    return handler;
}

QString ToQ(const CDuiString& s) { return QString::fromWCharArray(s.GetData(), static_cast<int>(s.GetLength())); }

CDuiString FromQ(const QString& s)
{
    std::wstring w(static_cast<size_t>(s.size()) * 2, L'\0');
    w.resize(static_cast<size_t>(s.toWCharArray(w.data())));
    return CDuiString(w);
}

FileDialogRequest RequestOf(const OPENFILENAMEW& ofn, bool save)
{
    FileDialogRequest r;
    r.save = save;
    r.owner = ofn.hwndOwner;
    r.filters = ParseFileDialogFilter(ofn.lpstrFilter);
    if (ofn.lpstrFile && ofn.nMaxFile > 0)
        r.initialName = CDuiString(std::wstring(ofn.lpstrFile, wcsnlen(ofn.lpstrFile, ofn.nMaxFile)));
    if (ofn.lpstrDefExt)
        r.defaultExtension = ofn.lpstrDefExt;
    if (ofn.lpstrTitle)
        r.title = ofn.lpstrTitle;
    r.overwritePrompt = save && (ofn.Flags & OFN_OVERWRITEPROMPT) != 0;
    r.fileMustExist = !save && (ofn.Flags & OFN_FILEMUSTEXIST) != 0;
    return r;
}

CDuiString ShowQtDialog(const FileDialogRequest& r)
{
    CWindowWnd* owner = CWindowWnd::FromHandle(r.owner);
    QFileDialog dialog(owner ? owner->GetWidget() : nullptr);
    // The dialog blocks the window that asked for it, as the program's own boxes do (and as a
    // system's file dialog blocks its owner), not the whole program: a window manager answers
    // the activation of a dialog modal for the whole program with the focus on its owner, whose
    // focus the toolkit passes straight back to the dialog, and the two would pass it to each
    // other without end.
    if (dialog.parentWidget())
        dialog.setWindowModality(Qt::WindowModal);
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!r.title.IsEmpty())
        dialog.setWindowTitle(ToQ(r.title));
    QStringList filters;
    for (const auto& [text, patterns] : r.filters)
        filters << ToQ(text) + QStringLiteral(" (") + ToQ(patterns).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QStringLiteral(")");
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!r.defaultExtension.IsEmpty())
        dialog.setDefaultSuffix(ToQ(r.defaultExtension));
    if (!r.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!r.initialName.IsEmpty())
        dialog.selectFile(ToQ(r.initialName));
    // A nested loop like a message box's: the close of the window that opened it (a stop signal,
    // the end of the session) ends it as a cancel instead of leaving it on the screen.
    int answer = QDialog::Rejected;
    {
        plenk::NestedLoopScope nested([&dialog] { dialog.reject(); });
        answer = dialog.exec();
    }
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return FromQ(dialog.selectedFiles().front());
}

BOOL RunDialog(OPENFILENAMEW* ofn, bool save)
{
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return FALSE;
    const FileDialogRequest request = RequestOf(*ofn, save);
    if (!fileDialogHandler() && plenk::InsideClosingWindow())
        return FALSE;   // the code that asks ends with its window: nobody is left to choose
    const CDuiString chosen = fileDialogHandler() ? fileDialogHandler()(request) : ShowQtDialog(request);
    if (chosen.IsEmpty())
        return FALSE;
    if (static_cast<DWORD>(chosen.GetLength()) + 1 > ofn->nMaxFile) {
        plenk::DebugPrintf("file dialog: the chosen path of %d characters does not fit the caller's %u: %s\n",
                           chosen.GetLength(), static_cast<unsigned>(ofn->nMaxFile), plenk::ToUtf8(chosen.str()).c_str());
        return FALSE;
    }
    std::wmemcpy(ofn->lpstrFile, chosen.GetData(), static_cast<size_t>(chosen.GetLength()) + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        const std::wstring path = chosen.str();
        const size_t slash = path.find_last_of(L"/\\");
        const std::wstring title = slash == std::wstring::npos ? path : path.substr(slash + 1);
        if (title.size() + 1 <= ofn->nMaxFileTitle)
            std::wmemcpy(ofn->lpstrFileTitle, title.c_str(), title.size() + 1);
        else
            ofn->lpstrFileTitle[0] = L'\0';
    }
    return TRUE;
}

} // namespace

void SetFileDialogHandler(FileDialogHandler handler) { fileDialogHandler() = std::move(handler); }

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return RunDialog(ofn, false); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return RunDialog(ofn, true); }

std::vector<std::pair<CDuiString, CDuiString>> ParseFileDialogFilter(const wchar_t* filter)
{
    std::vector<std::pair<CDuiString, CDuiString>> out;
    if (!filter)
        return out;
    // Bounded walk: a list that never ends in two zeros stops at a sane length.
    constexpr size_t kMaxFilterChars = 4096;
    size_t pos = 0;
    while (pos < kMaxFilterChars && filter[pos] != L'\0') {
        const size_t textLen = wcsnlen(filter + pos, kMaxFilterChars - pos);
        const CDuiString text(std::wstring(filter + pos, textLen));
        pos += textLen + 1;
        if (pos >= kMaxFilterChars || filter[pos] == L'\0')
            break;   // a display text without its pattern
        const size_t patLen = wcsnlen(filter + pos, kMaxFilterChars - pos);
        out.emplace_back(text, CDuiString(std::wstring(filter + pos, patLen)));
        pos += patLen + 1;
    }
    return out;
}

bool SetToolkitLanguage(const std::string& locale)
{
    // One translation of Qt's own texts at a time: the previous language's goes first.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (locale.empty() || !QCoreApplication::instance())
        return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QString::fromStdString(locale)), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}
