#include "dui/UIFileDialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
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

// The dialog made ahead by PrepareFileDialog (gone with its owner's window).
QPointer<QFileDialog>& spareDialog()
{
    static QPointer<QFileDialog> dialog;
    return dialog;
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
    QWidget* ownerWidget = owner ? owner->GetWidget() : nullptr;
    // The dialog made ahead for this window, unless it is showing already (a dialog asked for
    // from inside another's loop gets one of its own). It keeps the folder last shown.
    std::unique_ptr<QFileDialog> own;
    QFileDialog* dialog = spareDialog();
    if (!dialog || dialog->isVisible() || dialog->parentWidget() != ownerWidget) {
        own = std::make_unique<QFileDialog>(ownerWidget);
        dialog = own.get();
    }
    QPointer<QFileDialog> alive(dialog);
    dialog->setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(r.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Every setting is made each time: a dialog used before keeps what it was given.
    dialog->setWindowTitle(!r.title.IsEmpty() ? ToQ(r.title)
                           : r.save           ? QFileDialog::tr("Save As")
                                              : QFileDialog::tr("Open"));
    QStringList filters;
    for (const auto& [text, patterns] : r.filters)
        filters << ToQ(text) + QStringLiteral(" (") + ToQ(patterns).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QStringLiteral(")");
    dialog->setNameFilters(filters.isEmpty() ? QStringList{QFileDialog::tr("All Files (*)")} : filters);
    dialog->setDefaultSuffix(ToQ(r.defaultExtension));
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !r.overwritePrompt);
    if (!r.initialName.IsEmpty())
        dialog->selectFile(ToQ(r.initialName));
    else if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();   // nothing of an earlier use stays chosen
    // A nested loop like a message box's: the close of the window that opened it (a stop signal,
    // the end of the session) ends it as a cancel instead of leaving it on the screen.
    int answer = QDialog::Rejected;
    {
        plenk::NestedLoopScope nested([alive] {
            if (alive)
                alive->reject();
        });
        answer = dialog->exec();
    }
    if (!alive)
        (void)own.release();   // gone with its owner's window
    if (!alive || answer != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return FromQ(dialog->selectedFiles().front());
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

void PrepareFileDialog(HWND owner)
{
    CWindowWnd* window = CWindowWnd::FromHandle(owner);
    QWidget* ownerWidget = window ? window->GetWidget() : nullptr;
    if (fileDialogHandler() || !ownerWidget || (spareDialog() && spareDialog()->parentWidget() == ownerWidget))
        return;
    delete spareDialog().data();
    auto* dialog = new QFileDialog(ownerWidget);
    // What its first showing would do besides: its look, its layout and its window.
    dialog->ensurePolished();
    if (dialog->layout())
        dialog->layout()->activate();
    dialog->winId();
    spareDialog() = dialog;
}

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
