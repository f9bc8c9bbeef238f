// The file dialogs as a person meets them: Qt's dialog owned by our window, with the filter,
// the default extension and the overwrite question the caller asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "DuiFixture.h"
#include "dui/UIFileDialog.h"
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

    void Arm(const QString& name)
    {
        QTimer::singleShot(0, [this, name] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            filters = dialog->nameFilters();
            suffix = dialog->defaultSuffix();
            confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            save = dialog->acceptMode() == QFileDialog::AcceptSave;
            parent = dialog->parentWidget();
            if (name.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(name);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }
};

} // namespace

TEST_F(DuiWindowTest, SaveDialogOffersTheFilterAndAddsTheDefaultExtension)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("plenk-dialog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    wchar_t file[260] = {};
    wchar_t title[260] = {};
    OPENFILENAMEW ofn;
    ofn.hwndOwner = wnd->GetHWND();
    ofn.lpstrFilter = L"Config Flie(*.Mouse.Config)\0*.Mouse.Config\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 260;
    ofn.lpstrDefExt = L"Config";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_EXPLORER;

    DialogAnswer answer;
    answer.Arm(QString::fromStdString((dir / "mine").string()));
    ASSERT_EQ(GetSaveFileNameW(&ofn), TRUE);
    EXPECT_TRUE(answer.save);
    EXPECT_TRUE(answer.confirmsOverwrite);
    EXPECT_EQ(answer.parent, wnd->GetWidget());
    EXPECT_EQ(answer.filters, QStringList{QStringLiteral("Config Flie(*.Mouse.Config) (*.Mouse.Config)")});
    EXPECT_EQ(answer.suffix, QStringLiteral("Config"));
    EXPECT_EQ(plenk::ToUtf8(file), (dir / "mine.Config").string());
    EXPECT_STREQ(title, L"mine.Config");

    // A cancel leaves the buffers and answers FALSE.
    file[0] = L'\0';
    answer.Arm(QString());
    EXPECT_EQ(GetOpenFileNameW(&ofn), FALSE);
    EXPECT_EQ(file[0], L'\0');
    std::filesystem::remove_all(dir);
}
