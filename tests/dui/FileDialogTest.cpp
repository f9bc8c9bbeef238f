// The file dialogs as a person meets them: Qt's dialog owned by our window, with the filter,
// the default extension and the overwrite question the caller asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

#include "DuiFixture.h"
#include "dui/UIFileDialog.h"
#include "platform/win/Files.h"
#include "platform/win/Utf.h"

namespace {

// Answers the next modal file dialog: records what it offers, then types name and accepts (or
// cancels when name is empty).
struct DialogAnswer {
    QStringList filters;
    QString suffix;
    bool confirmsOverwrite = false;
    bool save = false;
    QWidget* parent = nullptr;

    // Answers once the dialog shows (it is made a turn of the loop before it shows).
    void Arm(const QString& name)
    {
        // The modal call blocks the test's own thread, so Arm() has to come before it. The timer
        // then fires inside the dialog's nested loop. The callback writes through this, so the
        // DialogAnswer must outlive that call.
        auto* timer = new QTimer(qApp);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QObject::connect(timer, &QTimer::timeout, [this, name, timer, deadline] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Until the deadline, a missing or still hidden dialog just means another try 5 ms
            // later. After it the callback goes on either way, and a null dialog fails the
            // assertion below instead of polling forever.
            if ((!dialog || !dialog->isVisible()) && std::chrono::steady_clock::now() < deadline)
                return;
            // Stopped before the dialog is answered, so it cannot fire a second time in a loop
            // that accept() or reject() may run. It is deleted later because this code runs inside
            // its own signal.
            timer->stop();
            timer->deleteLater();
            // A failed ASSERT in a lambda returns from the lambda only; the test that armed it
            // carries on.
            ASSERT_NE(dialog, nullptr) << "no file dialog showed";
            filters = dialog->nameFilters();
            suffix = dialog->defaultSuffix();
            confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            save = dialog->acceptMode() == QFileDialog::AcceptSave;
            parent = dialog->parentWidget();
            if (name.isEmpty()) {
                dialog->reject();
                return;
            }
            // typed into the name field, as a person does
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(name);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object. Caller and dialog share a thread, so it runs before this line returns.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        timer->start(5);
    }
};

} // namespace

TEST_F(DuiWindowTest, SaveDialogOffersTheFilterAndAddsTheDefaultExtension)
{
    // The process id in the folder's name keeps test processes running side by side out of each
    // other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("plenk-dialog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    wchar_t file[260] = {};
    wchar_t title[260] = {};
    OPENFILENAMEW ofn;
    ofn.hwndOwner = wnd->GetHWND();
    // The filter is a list of label and pattern pairs, each string ended by a NUL and the list by
    // an empty string. The literal's own terminator supplies that last NUL.
    ofn.lpstrFilter = L"Config Flie(*.Mouse.Config)\0*.Mouse.Config\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 260;
    ofn.lpstrDefExt = L"Config";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_EXPLORER;

    DialogAnswer answer;
    // The typed name has no extension, so the "Config" of lpstrDefExt has to be added: "mine"
    // comes back as "mine.Config". The path is absolute, so the result does not depend on the
    // folder the dialog opens in.
    answer.Arm(QString::fromStdString((dir / "mine").string()));
    ASSERT_EQ(GetSaveFileNameW(&ofn), TRUE);
    EXPECT_TRUE(answer.save);
    EXPECT_TRUE(answer.confirmsOverwrite);
    EXPECT_EQ(answer.parent, wnd->GetWidget());
    // The expected entry is the caller's label, kept letter for letter, followed by its pattern in
    // brackets, which is where Qt reads the pattern from.
    EXPECT_EQ(answer.filters, QStringList{QStringLiteral("Config Flie(*.Mouse.Config) (*.Mouse.Config)")});
    EXPECT_EQ(answer.suffix, QStringLiteral("Config"));
    EXPECT_EQ(plenk::ToUtf8(file), (dir / "mine.Config").string());
    EXPECT_STREQ(title, L"mine.Config");

    // A cancel leaves the buffers and answers FALSE.
    file[0] = L'\0';
    answer.Arm(QString());
    EXPECT_EQ(GetOpenFileNameW(&ofn), FALSE);
    // The buffer was emptied before the call, so a path written despite the cancel would show
    // here.
    EXPECT_EQ(file[0], L'\0');
    std::filesystem::remove_all(dir);
}

// The dialog keeps its last folder in the toolkit's settings file, which it writes synced to the
// disk: the write reaches the file from the program's writer thread, after the window's thread
// has gone on, and keeps the file's other groups.
TEST_F(DuiWindowTest, TheDialogsSettingsReachTheirFileOffTheWindowsThread)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("plenk-dialog-settings-" + std::to_string(::getpid()));
    const std::filesystem::path config = dir / "config";
    std::filesystem::create_directories(config);
    // setPath() affects only QSettings objects made afterwards and holds for the whole process.
    // The lambda therefore has to run before the first settings object, and the test must undo it
    // at its end.
    const auto pointSettingsTo = [](const QString& folder) {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, folder);
    };
    pointSettingsTo(QString::fromStdString(config.string()));
    const QString file = QString::fromStdString((config / "QtProject.conf").string());
    {
        // The inner scope matters: the destructor writes the value out, so the file already holds
        // a foreign group before the dialog adds its own.
        QSettings other(QSettings::UserScope, QStringLiteral("QtProject"));
        ASSERT_EQ(other.fileName(), file);
        other.setValue(QStringLiteral("Other/kept"), QStringLiteral("yes"));
    }
    // Opens the file by its full path on each call, so what it reads does not depend on where user
    // settings currently point.
    const auto lastVisited = [&] { return QSettings(file, QSettings::IniFormat).value(QStringLiteral("FileDialog/lastVisited")).toString(); };
    ASSERT_TRUE(lastVisited().isEmpty());

    // The writer thread is held at the write, until the window's thread is back from the dialog.
    std::promise<void> back;
    // A shared_future can be copied, so the hook keeps its own copy, and its wait_for() may be
    // called on the const capture. A plain future allows neither.
    const std::shared_future<void> isBack = back.get_future().share();
    std::atomic<bool> writtenOffTheWindowsThread{false};
    const std::thread::id windowsThread = std::this_thread::get_id();
    plenk::SetAtomicWriteHookForTests([&, isBack](const std::string& temporary) {
        if (temporary.find("QtProject.conf") == std::string::npos)
            return;
        writtenOffTheWindowsThread = std::this_thread::get_id() != windowsThread;
        // Only another thread waits. On the window's thread the wait would hold up the very call
        // that must return before the promise is set. The 30 seconds bound the hold.
        if (writtenOffTheWindowsThread)
            isBack.wait_for(std::chrono::seconds(30));
    });

    // offered in the folder, where the dialog opens
    wchar_t chosen[260] = {};
    const std::wstring offered = (dir / "mine.Config").wstring();
    // The extra character copies the terminating NUL. Path and terminator together must fit the
    // 260 characters of the buffer.
    std::wmemcpy(chosen, offered.c_str(), offered.size() + 1);
    OPENFILENAMEW ofn;
    ofn.hwndOwner = wnd->GetHWND();
    ofn.lpstrFile = chosen;
    ofn.nMaxFile = 260;
    DialogAnswer answer;
    answer.Arm(QString::fromStdString((dir / "mine.Config").string()));
    ASSERT_EQ(GetSaveFileNameW(&ofn), TRUE);
    // The writer is still held in the hook, so the key must be absent here. A write made on the
    // window's thread would already have put it in the file.
    EXPECT_TRUE(lastVisited().isEmpty()) << "written before the window's thread went on";
    EXPECT_EQ(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName(), file) << "the settings' place is given back";
    // The promise is set before the flush, because the held write can finish only then or when its
    // 30 seconds run out.
    back.set_value();
    EXPECT_TRUE(plenk::FlushFileWrites());
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    plenk::SetAtomicWriteHookForTests(nullptr);
    EXPECT_TRUE(writtenOffTheWindowsThread);
    // The folder is stored as a URL, so it is turned back into a local path before the comparison.
    EXPECT_EQ(QUrl(lastVisited()).toLocalFile().toStdString(), dir.string());
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Other/kept")).toString(), QStringLiteral("yes"));

    // A new user's settings folder is not there yet: it is made, as the toolkit makes it.
    const std::filesystem::path newConfig = dir / "new-user" / "config";
    // Neither "new-user" nor "config" below it exists at this point; only the parent folder was
    // made.
    pointSettingsTo(QString::fromStdString(newConfig.string()));
    DialogAnswer again;
    again.Arm(QString::fromStdString((dir / "mine.Config").string()));
    ASSERT_EQ(GetSaveFileNameW(&ofn), TRUE);
    EXPECT_TRUE(plenk::FlushFileWrites());
    const QString newFile = QString::fromStdString((newConfig / "QtProject.conf").string());
    EXPECT_EQ(QUrl(QSettings(newFile, QSettings::IniFormat).value(QStringLiteral("FileDialog/lastVisited")).toString()).toLocalFile().toStdString(),
              dir.string());

    // The redirection outlives the test, so user settings are pointed back at the usual
    // configuration folder before the temporary one is deleted.
    pointSettingsTo(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    std::filesystem::remove_all(dir);
}

TEST_F(DuiWindowTest, TheDialogsShareTheStyleIconsAsTheStyleDrawsThem)
{
    // The name is read before the icons are shared and the style pointer below is taken after, so
    // the test compares whatever style is then current with a fresh instance made from the
    // original name.
    const QString baseName = QApplication::style()->name();
    UseSharedDialogIcons();
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(baseName));
    ASSERT_NE(plain, nullptr);
    QStyle* style = QApplication::style();

    struct Case {
        const char* name;
        QStyle::StandardPixmap icon;
    };
    const Case kCases[] = {
        {"folder", QStyle::SP_DirIcon},          {"file", QStyle::SP_FileIcon},
        {"computer", QStyle::SP_ComputerIcon},   {"save", QStyle::SP_DialogSaveButton},
        {"open", QStyle::SP_DialogOpenButton},   {"cancel", QStyle::SP_DialogCancelButton},
        {"back", QStyle::SP_ArrowBack},          {"forward", QStyle::SP_ArrowForward},
        {"new folder", QStyle::SP_FileDialogNewFolder},
    };
    // Both directions are tried because arrows such as back and forward are mirrored in a
    // right-to-left layout; an icon kept from one direction would be wrong in the other.
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QGuiApplication::setLayoutDirection(direction);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (direction == Qt::RightToLeft ? ", right to left" : ""));
            const QIcon first = style->standardIcon(c.icon);
            // Equal cache keys mean both calls returned the same icon data; an icon built again
            // would carry a new key.
            EXPECT_EQ(style->standardIcon(c.icon).cacheKey(), first.cacheKey()) << "made once";
            const QIcon expected = plain->standardIcon(c.icon);
            // the sizes a drawing up to 32 pixels (on these screens) picks from, and no larger
            QList<QSize> sizes = expected.availableSizes();
            // The cut below needs ascending widths. With 16, 24, 32, 48 and 128 the first width of
            // at least 32 is 32, so 48 and 128 go. With 16, 24 and 64 the 64 stays, as nothing
            // smaller covers 32. If all are below 32, nothing is cut.
            std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
            const auto cover = std::find_if(sizes.begin(), sizes.end(), [](QSize s) { return s.width() >= 32; });
            if (expected.name().isEmpty() && cover != sizes.end())
                sizes.erase(cover + 1, sizes.end());
            QList<QSize> kept = first.availableSizes();
            std::sort(kept.begin(), kept.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
            EXPECT_EQ(kept, sizes);
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
                for (const int size : {16, 20, 24, 32})
                    EXPECT_EQ(first.pixmap(size, mode).toImage(), expected.pixmap(size, mode).toImage())
                        << "size " << size << (mode == QIcon::Disabled ? ", disabled" : "");
        }
    }
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);

    // A dialog's buttons show the shared icons.
    qint64 backIcon = 0, cancelIcon = 0;
    auto* timer = new QTimer(qApp);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The two keys are captured by reference and filled while GetOpenFileNameW() below blocks this
    // function. A back button that is not found leaves its key at 0, which matches no real icon.
    QObject::connect(timer, &QTimer::timeout, [&, timer, deadline] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if ((!dialog || !dialog->isVisible()) && std::chrono::steady_clock::now() < deadline)
            return;
        timer->stop();
        timer->deleteLater();
        ASSERT_NE(dialog, nullptr) << "no file dialog showed";
        if (auto* back = dialog->findChild<QToolButton*>(QStringLiteral("backButton")))
            backIcon = back->icon().cacheKey();
        if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel))
                cancelIcon = cancel->icon().cacheKey();
        dialog->reject();
    });
    timer->start(10);
    wchar_t file[260] = {};
    OPENFILENAMEW ofn;
    ofn.hwndOwner = wnd->GetHWND();
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    EXPECT_EQ(GetOpenFileNameW(&ofn), FALSE);
    EXPECT_EQ(backIcon, style->standardIcon(QStyle::SP_ArrowBack).cacheKey());
    if (style->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons))
        EXPECT_EQ(cancelIcon, style->standardIcon(QStyle::SP_DialogCancelButton).cacheKey());
    else
        EXPECT_EQ(cancelIcon, QIcon().cacheKey()) << "buttons without icons on this desktop";
}

// A window's first showing is drawn once what waited in the queue when it was exposed has run; a
// later showing is drawn as it comes.
TEST(FileDialogShowing, TheFirstShowingIsDrawnAfterWhatWaitsAndALaterOneAtOnce)
{
    std::vector<std::string> log;
    struct Window : QWidget {
        std::vector<std::string>* log = nullptr;
        void paintEvent(QPaintEvent*) override { log->push_back("drawn"); }
    } window;
    window.log = &log;
    window.resize(160, 90);
    DrawFirstShowingOnNextTurn(window);
    // The window has not been shown yet, so its native handle exists only because the call above
    // made it; the spy needs it for its filter.
    ASSERT_NE(window.windowHandle(), nullptr);
    // Asked before the deferral (the filter installed last is asked first): at each expose that
    // shows the window, something is queued.
    struct Spy : QObject {
        std::vector<std::string>* log = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // Expose events also arrive when a window stops being exposed, for example on hiding;
            // those are not logged.
            if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
                log->push_back("exposed");
                QMetaObject::invokeMethod(this, [this] { log->push_back("queued"); }, Qt::QueuedConnection);
            }
            return false;
        }
    } spy;
    spy.log = &log;
    window.windowHandle()->installEventFilter(&spy);

    const auto showAndWait = [&] {
        log.clear();
        window.show();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end &&
               (std::find(log.begin(), log.end(), "drawn") == log.end() ||
                std::find(log.begin(), log.end(), "queued") == log.end()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Gives the first index of an entry, or the log's size when it is missing, hence the
        // checks against size. A first showing logged as exposed, queued, drawn yields 0, 1, 2, 3;
        // a later one, exposed, drawn, queued, yields 0, 2, 1, 3.
        const auto at = [&](const char* what) { return std::find(log.begin(), log.end(), what) - log.begin(); };
        return std::make_tuple(at("exposed"), at("queued"), at("drawn"), static_cast<long>(log.size()));
    };
    const auto [exposed, queued, drawn, size] = showAndWait();
    ASSERT_LT(drawn, size) << "the first showing is drawn";
    ASSERT_LT(queued, size);
    EXPECT_EQ(exposed, 0);
    EXPECT_LT(queued, drawn) << "the first drawing waits for what was queued";

    window.hide();
    // Lets the events of hiding run now, so they cannot land in the log of the next showing.
    QCoreApplication::processEvents();
    const auto [exposedAgain, queuedAgain, drawnAgain, sizeAgain] = showAndWait();
    ASSERT_LT(drawnAgain, sizeAgain) << "the next showing is drawn";
    EXPECT_EQ(exposedAgain, 0);
    EXPECT_LT(drawnAgain, queuedAgain) << "a later showing is drawn as it is exposed";
}
