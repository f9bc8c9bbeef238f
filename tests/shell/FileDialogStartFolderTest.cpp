// Where the export and import dialogs start, on the program started as an installed program
// (its folder marked installed and not writable, its files in the per-user copy): where the
// person keeps files, never one of the program's own folders.
#include "shell/ProgramStartWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QUrl>

#include <cstdlib>
#include <optional>

#include "dui/UIFileDialog.h"

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;
namespace fs = std::filesystem;

class FileDialogStartFolderTest : public ProgramStartWindow {
protected:
    void SetUp() override
    {
        ProgramStartWindow::SetUp();
        if (IsSkipped())
            return;
        if (const char* old = std::getenv("HOME"))
            oldHome = old;
        home = folder / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        SetFileDialogHandler(nullptr);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ec);
        ProgramStartWindow::TearDown();
        if (oldHome)
            setenv("HOME", oldHome->c_str(), 1);
        else
            unsetenv("HOME");
    }
    // Marks the program folder as an installation marks it, and takes the right to write it away.
    void Install()
    {
        std::ofstream(folder / "installed") << "This program folder belongs to an installation.\n";
        fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    // Opens a dialog through the program's controls and answers it: a file name typed and
    // confirmed, or a cancel. Returns the folder the dialog showed when it opened.
    std::string DialogFolder(const std::function<void()>& open, const std::string& typed = {})
    {
        std::string shown;
        WhenFileDialogShows([&](QFileDialog& dialog) {
            shown = QDir(dialog.directory()).absolutePath().toStdString();
            if (typed.empty())
                dialog.reject();
            else
                TypeFileNameAndConfirm(dialog, QString::fromStdString(typed));
        });
        open();
        EXPECT_TRUE(plenktest::PumpUntil([&] { return !shown.empty() && !QApplication::activeModalWidget(); }, 30s))
            << "the dialog showed and ended";
        return shown;
    }

    fs::path home;
    std::optional<std::string> oldHome;
};

TEST_F(FileDialogStartFolderTest, ExportAndImportStartWhereThePersonKeepsFiles)
{
    Install();
    // The toolkit's record of the folder its dialogs last visited holds one of the program's
    // folders, as the dialogs of an earlier version left it: the program folder (the per-user
    // copy), or the executable's.
    const fs::path perUser = folder / "data" / "plenk";
    const auto recordProgramFolder = [&](const QString& path) {
        plenk::FlushFileWrites();   // what a dialog wrote goes first
        QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
        ASSERT_EQ(qt.fileName().toStdString().rfind((folder / "config").string(), 0), 0u)
            << "the toolkit's settings are the test's own: " << qt.fileName().toStdString();
        qt.setValue(QStringLiteral("FileDialog/lastVisited"), QUrl::fromLocalFile(path));
    };
    recordProgramFolder(QString::fromStdString(perUser.string()));
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 30s)) << "the mouse is found";
    ASSERT_EQ(plenk::ToUtf8(plenk::ProgramFolder()), perUser.string()) << "the program works in the per-user copy";

    const auto exportConfig = [&] {
        Click(L"btn_Mouse_More");
        ClickMenuItem(L"Export");
    };
    const auto importConfig = [&] {
        Click(L"btn_Mouse_More");
        ClickMenuItem(L"Import");
    };
    const auto exportGroup = [&] {
        Click(L"btn_Mac");
        RightClickControl(Find(L"Office"));
        ClickMenuItem(L"group_export");
    };

    // No folder used yet (the program's own passed over) and no documents folder: the home folder.
    EXPECT_EQ(DialogFolder(importConfig), home.string());
    // With a documents folder, that.
    recordProgramFolder(QCoreApplication::applicationDirPath());
    fs::create_directories(home / "Documents");
    EXPECT_EQ(DialogFolder(importConfig), (home / "Documents").string());
    // A file saved elsewhere makes its folder the start of the next dialogs, of every kind.
    fs::create_directories(home / "exports");
    EXPECT_EQ(DialogFolder(exportConfig, (home / "exports" / "mine").string()), (home / "Documents").string());
    EXPECT_TRUE(plenktest::PumpUntil([&] { return fs::exists(home / "exports" / "mine.Mouse.Config"); }, 20s));
    EXPECT_EQ(DialogFolder(importConfig), (home / "exports").string());
    EXPECT_EQ(DialogFolder(exportGroup), (home / "exports").string());
}

} // namespace
