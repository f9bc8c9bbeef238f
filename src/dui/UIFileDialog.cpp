#include "dui/UIFileDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QExposeEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "dui/UIBase.h"
#include "dui/UIDialogFolders.h"
#include "dui/UIPreparation.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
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

// The folder of the file last chosen in a file dialog of this run.
QString& LastChosenFolder()
{
    static QString folder;
    return folder;
}

// Where a file dialog starts when its caller names no folder: where the person keeps files. The
// folder of the file last chosen in this run, else the last folder the toolkit's dialogs visited
// (kept in its settings across runs), else the documents folder, else the home folder. The
// program's own folders (the current folder, which is the program folder, and the executable's)
// are passed over, with what lies inside them: for an installed program they are no place of the
// person's. A save dialog also passes over folders it cannot write.
QString StartFolder(bool save)
{
    QStringList own;
    for (const QString& folder : {QDir::currentPath(), QCoreApplication::applicationDirPath()})
        if (const QString canonical = QFileInfo(folder).canonicalFilePath(); !canonical.isEmpty())
            own << canonical;
    const auto fits = [&](const QString& path) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isAbsolute() || !info.isDir() || (save && !info.isWritable()))
            return false;
        const QString canonical = info.canonicalFilePath();
        return std::none_of(own.begin(), own.end(), [&](const QString& folder) {
            return canonical == folder || canonical.startsWith(folder + QLatin1Char('/'));
        });
    };
    QStringList candidates{LastChosenFolder()};
    {
        const QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
        candidates << settings.value(QStringLiteral("FileDialog/lastVisited")).toUrl().toLocalFile();
    }
    candidates << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    for (const QString& candidate : candidates)
        if (fits(candidate))
            return candidate;
    return QDir::homePath();
}

FileDialogRequest RequestOf(const OPENFILENAMEW& ofn, bool save)
{
    FileDialogRequest r;
    r.save = save;
    r.owner = ofn.hwndOwner;
    r.filters = ParseFileDialogFilter(ofn.lpstrFilter);
    if (ofn.lpstrFile && ofn.nMaxFile > 0)
        r.initialName = CDuiString(std::wstring(ofn.lpstrFile, wcsnlen(ofn.lpstrFile, ofn.nMaxFile)));
    r.folder = ofn.lpstrInitialDir && *ofn.lpstrInitialDir ? CDuiString(ofn.lpstrInitialDir) : FromQ(StartFolder(save));
    if (ofn.lpstrDefExt)
        r.defaultExtension = ofn.lpstrDefExt;
    if (ofn.lpstrTitle)
        r.title = ofn.lpstrTitle;
    r.overwritePrompt = save && (ofn.Flags & OFN_OVERWRITEPROMPT) != 0;
    r.fileMustExist = !save && (ofn.Flags & OFN_FILEMUSTEXIST) != 0;
    return r;
}

// The standard icons the file dialogs show: their buttons, tool buttons, places, files and folders.
constexpr std::array kDialogIcons = {
    QStyle::SP_ArrowBack,          QStyle::SP_ArrowForward,         QStyle::SP_FileDialogToParent,
    QStyle::SP_FileDialogNewFolder, QStyle::SP_FileDialogListView,  QStyle::SP_FileDialogDetailedView,
    QStyle::SP_DialogOkButton,     QStyle::SP_DialogOpenButton,     QStyle::SP_DialogSaveButton,
    QStyle::SP_DialogCancelButton, QStyle::SP_FileIcon,             QStyle::SP_FileLinkIcon,
    QStyle::SP_DirIcon,            QStyle::SP_DirLinkIcon,          QStyle::SP_DriveHDIcon,
    QStyle::SP_DriveFDIcon,        QStyle::SP_DriveCDIcon,          QStyle::SP_DriveNetIcon,
    QStyle::SP_ComputerIcon,       QStyle::SP_DesktopIcon,          QStyle::SP_TrashIcon,
    QStyle::SP_DirHomeIcon,
};

// The largest the file dialogs draw an icon, in the screen's logical pixels: their buttons, tool
// buttons, places and list draw them at 16.
constexpr int kLargestDialogIcon = 32;

qreal LargestScreenRatio()
{
    qreal ratio = 1.0;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = std::max(ratio, screen->devicePixelRatio());
    return ratio;
}

// The style's own icon holds every size of its image, up to 128 pixels, all decoded when it is
// made. The kept copy holds the sizes a drawing up to kLargestDialogIcon on screens of that ratio
// can pick (every smaller size and the smallest that covers it), the same images, and lets the
// larger ones go: about a fourteenth of the memory. An icon of the desktop's theme reads a size only
// when it is drawn, and is kept as it is.
QIcon KeepDialogSizes(const QIcon& icon, qreal ratio)
{
    if (icon.isNull() || !icon.name().isEmpty())
        return icon;
    const int cover = static_cast<int>(std::ceil(kLargestDialogIcon * ratio));
    QIcon kept;
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
        for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
            QList<QSize> sizes = icon.availableSizes(mode, state);
            std::sort(sizes.begin(), sizes.end(),
                      [](const QSize& a, const QSize& b) { return a.width() * a.height() < b.width() * b.height(); });
            for (const QSize& size : sizes) {
                kept.addPixmap(icon.pixmap(size, 1.0, mode, state), mode, state);
                if (size.width() >= cover && size.height() >= cover)
                    break;
            }
        }
    return kept.isNull() ? icon : kept;
}

// The toolkit's style makes a standard icon afresh at each request, decoding every size of its
// image from the compressed file and looking its name up in the icon theme first: a file dialog
// asks for its buttons' and its list's icons a score of times, and each of its buttons twice or
// three times over. The same request gives the same icon, so each is made once and shared: the
// icons the file dialogs use, asked for without a style option (as the dialog, its buttons and
// its list's icon provider ask), per layout direction, icon theme and screens' pixel ratio.
// A widget's own style sheet is applied above this style, by the style sheet's own style.
class SharedIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option || std::find(kDialogIcons.begin(), kDialogIcons.end(), icon) == kDialogIcons.end())
            return QProxyStyle::standardIcon(icon, option, widget);
        auto key = KeyOf(icon);
        auto it = m_icons.find(key);
        if (it == m_icons.end())
            it = m_icons.emplace(key, KeepDialogSizes(QProxyStyle::standardIcon(icon, option, widget), std::get<3>(key)))
                     .first;
        return it->second;
    }

private:
    using Key = std::tuple<StandardPixmap, bool, QString, qreal>;
    static Key KeyOf(StandardPixmap icon)
    {
        return {icon, QGuiApplication::isRightToLeft(), QIcon::themeName(), LargestScreenRatio()};
    }

    mutable std::map<Key, QIcon> m_icons;
};

QPointer<SharedIconStyle>& sharedIconStyle()
{
    static QPointer<SharedIconStyle> style;
    return style;
}

// Draws a window's first showing in the turn of the loop after the one that shows it. The server
// tells a new window that it is on the screen in the same turn that brings the window manager's
// answers to its mapping and the pointer's entry, which the toolkit answers with round trips to
// the server; drawing the whole window in that turn as well made it the longest wait of a file
// dialog's opening. What the showing exposes is gathered and drawn once that turn has ended, after
// what already waits in the queue (at the queue's low priority, as the toolkit's own updates). A
// later showing is drawn as it comes. A child of the window: it ends with it.
class DrawFirstShowingLater : public QObject {
public:
    explicit DrawFirstShowingLater(QWidget& window)
        : QObject(&window)
        , m_window(window.windowHandle())
    {
        if (m_window)
            m_window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::Expose || m_drawn || !m_window->isExposed())
            return false;
        if (!m_queued) {
            m_queued = true;
            QCoreApplication::postEvent(this, new QEvent(DrawEvent()), Qt::LowEventPriority);
        }
        return true;
    }
    bool event(QEvent* event) override
    {
        if (event->type() != DrawEvent())
            return QObject::event(event);
        m_drawn = true;
        if (m_window && m_window->isExposed()) {
            QExposeEvent expose(QRect(QPoint(), m_window->size()));
            QCoreApplication::sendEvent(m_window, &expose);
        }
        return true;
    }

private:
    static QEvent::Type DrawEvent()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    QPointer<QWindow> m_window;
    bool m_queued = false;
    bool m_drawn = false;
};

// The toolkit's file dialog writes its settings (the last folder, the history, the view) to the
// toolkit's settings file as it goes, synced to the disk. Written there from the UI thread, a busy
// disk held the window for up to a quarter of a second after the person pressed Enter. So the
// dialog writes them to a file in memory, and the program's writer thread carries them over to the
// settings file, keeping its other groups (other programs share the file).
class SettingsWrittenAside {
protected:
    SettingsWrittenAside() = default;
    ~SettingsWrittenAside()
    {
        if (m_realFolder.isEmpty())
            return;
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, m_realFolder);
        // Made on the writer thread, in its turn. The settings file is read there too: nothing
        // of the program reads it through the file layer, whose read could make these bytes.
        plenk::QueueFileWrite(
            std::string(QFile::encodeName(m_realFile).constData()),
            [aside = m_asideFile, real = m_realFile, folder = AsideFolder()](std::string& bytes) {
                static std::atomic<unsigned> made{0};
                const QString merged = folder + QStringLiteral("/merged-%1.conf").arg(++made);
                const bool ok = [&] {
                    if (QFileInfo::exists(real) && !QFile::copy(real, merged))
                        return false;
                    {
                        QSettings from(aside, QSettings::IniFormat);
                        QSettings to(merged, QSettings::IniFormat);
                        for (const QString& key : from.allKeys())
                            to.setValue(key, from.value(key));
                        to.sync();
                        if (to.status() != QSettings::NoError)
                            return false;
                    }
                    QFile file(merged);
                    if (!file.open(QIODevice::ReadOnly))
                        return false;
                    const QByteArray content = file.readAll();
                    bytes.assign(content.constData(), static_cast<size_t>(content.size()));
                    // The toolkit makes the settings' folder when it is not there yet (a new
                    // user's); so does this.
                    return QDir().mkpath(QFileInfo(real).absolutePath());
                }();
                QFile::remove(merged);
                if (!ok)
                    plenk::DebugPrintf("file dialog: its settings could not be carried over to %s\n", real.toLocal8Bit().constData());
                return ok;
            },
            {});
    }
    // Points the toolkit's settings of this user to the folder in memory, until this goes. Without
    // such a folder the dialog writes its settings where it read them.
    void PointAside()
    {
        const QString& folder = AsideFolder();
        if (folder.isEmpty() || !m_realFolder.isEmpty())
            return;
        const QString real = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
        const QFileInfo file(real);
        m_realFile = real;
        m_realFolder = file.absolutePath();
        m_asideFile = folder + QLatin1Char('/') + file.fileName();
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, folder);
    }

private:
    // A private folder of the program's own in memory (the user's runtime folder, else the
    // shared memory folder), made once; empty when neither can hold one.
    static const QString& AsideFolder()
    {
        static std::unique_ptr<DialogFolder> dir;
        static const QString folder = [] {
            QStringList bases;
            if (const QByteArray run = qgetenv("XDG_RUNTIME_DIR"); run.startsWith('/'))
                bases << QFile::decodeName(run);
            bases << QStringLiteral("/dev/shm");
            for (const QString& base : bases) {
                if (auto made = DialogFolder::Make(QFile::encodeName(base).toStdString())) {
                    dir = std::move(made);
                    return QFile::decodeName(dir->Path().c_str());
                }
            }
            return QString();
        }();
        return folder;
    }

    QString m_realFolder;
    QString m_realFile;
    QString m_asideFile;
};

// The toolkit's file dialog, whose settings are written aside as it goes: this class's destructor
// runs before the toolkit dialog's, which saves them, and its first base's after.
class FileDialog : private SettingsWrittenAside, public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    ~FileDialog() override { PointAside(); }
};

// Lets the loop serve, for one turn, what waits (the window's updates, the server's events),
// leaving the person's input for the dialog about to show; then what that turn posted. A window
// closed in the turn (the menu the dialog was picked from) is so deleted now, while the server
// answers at once, rather than in the dialog's first turn, where each of its requests waits for
// the window manager busy with the new dialog. False when the window that asked for the dialog
// began to close meanwhile: the caller then gives up as after a cancel.
bool TurnTheLoopOnce()
{
    {
        QEventLoop loop;
        QTimer turn;
        turn.setSingleShot(true);
        QObject::connect(&turn, &QTimer::timeout, &loop, &QEventLoop::quit);
        turn.start(0);
        plenk::NestedLoopScope nested([&loop] { loop.quit(); });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // Posted during the turn (a deletion among them), left by it for the next.
        QCoreApplication::sendPostedEvents();
    }
    return !plenk::InsideClosingWindow();
}

CDuiString ShowQtDialog(const FileDialogRequest& r)
{
    CWindowWnd* owner = CWindowWnd::FromHandle(r.owner);
    FileDialog dialog(owner ? owner->GetWidget() : nullptr);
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
    dialog.setDirectory(ToQ(r.folder));
    if (!r.initialName.IsEmpty())
        dialog.selectFile(ToQ(r.initialName));
    // Made, it is shown in a turn of its own: building it and showing it in one would keep the
    // window from answering for both.
    if (!TurnTheLoopOnce())
        return {};
    DrawFirstShowingOnNextTurn(dialog);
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
    LastChosenFolder() = QFileInfo(ToQ(chosen)).absolutePath();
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

void UseSharedDialogIcons()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || sharedIconStyle())
        return;
    // The proxy takes the application's style as its base (and owns it from now on).
    auto* style = new SharedIconStyle(QApplication::style());
    QApplication::setStyle(style);
    sharedIconStyle() = style;
}

void DrawFirstShowingOnNextTurn(QWidget& window)
{
    (void)window.winId();   // the window's handle, made now rather than when it shows
    new DrawFirstShowingLater(window);
}

std::vector<PreparationStep> FileDialogPreparation()
{
    std::vector<PreparationStep> steps;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return steps;
    // Any look-up by name reads the icon theme's index; the dialogs' own look-ups then find it read.
    if (!QIcon::themeName().isEmpty())
        steps.emplace_back([] {
            (void)QIcon::fromTheme(QStringLiteral("document-open"));
            return false;
        });
    // The dialogs' icons, an icon a turn (the style decodes each size of its image).
    for (const QStyle::StandardPixmap icon : kDialogIcons)
        steps.emplace_back([icon] {
            (void)QApplication::style()->standardIcon(icon);
            return false;
        });
    // The dialogs' font, and the images of the glyphs of their texts, drawn once as a dialog's
    // painting draws them (the images are kept for the program's texts in that font).
    steps.emplace_back([] {
        DrawGlyphs(QApplication::font(),
                   QStringLiteral(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"),
                   true);
        return false;
    });
    return steps;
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
