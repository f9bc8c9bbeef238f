// Loading the catalogue from its archive in the program's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>

#include "device/DeviceCatalog.h"
#include "platform/hid/Hid.h"
#include "platform/hid/SimHidBackend.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "sim/SimMouse.h"
#include "tests/device/ArchiveFixture.h"
#include "common/OtherUser.h"

namespace fs = std::filesystem;

namespace {

const std::string kPassword = "QarPlumbTokVexWin";
const char* const kIcons = "res/Home/Icons";

// A single record without images. Its presence in the catalogue shows that a parse took place,
// whether or not a device is plugged in.
const char* const kOneRecord =
    R"({"NDevice":[{"DevType":1,"Pid":"7A01","Vid":"3412","isUSB":1,"DevName":"Plenk M1 Mouse","DevFolder":"MouseA","DevTypeString":"Mouse"}]})";

// Gives each test its own working folder, a simulated HID backend and an unplugged mouse. Tests
// fill the icons folder, call Load and then look at finder_, the files on disk and the log.
class CatalogLoadTest : public plenk::test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fs::create_directories(dir_ / kIcons);
        fs::create_directories(dir_ / "stage");
        // The old folder is remembered before the change, as TearDown has to return to it.
        // LoadDeviceCatalog takes no path, so the tests rely on the current folder to lead it to
        // the files they put under dir_.
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
        backend_ = std::make_shared<plenk::hid::SimHidBackend>();
        // The backend is installed before any load, and the mouse is created on the same object,
        // so that plugging the mouse is visible to the code under test.
        plenk::hid::SetBackend(backend_);
        mouse_ = plenk::sim::SimMouse::Create(backend_);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. Handles held by the records are closed while the backend they
        // came from is still installed; only then do the mouse and the backend go. The working
        // folder is left before the base class runs its own TearDown.
        for (auto& r : finder_.m_Catalog) {
            CloseHandle(r.InputHandle);
            CloseHandle(r.FeatureHandle);
        }
        mouse_.reset();
        plenk::hid::SetBackend(nullptr);
        fs::current_path(oldCwd_);
        TempFolderTest::TearDown();
    }

    // The archive res/Home/Icons/Ndevice.zip from files of the staging folder, in this order.
    void MakeArchive(const std::vector<std::pair<std::string, std::string>>& files, const std::string& password = kPassword)
    {
        // The names keep the order of the caller's list, because the order of extraction decides
        // which version of Ndevice.json each parse sees.
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files) {
            Put("stage/" + name, bytes);
            names.push_back(name);
        }
        Zip(std::string(kIcons) + "/Ndevice.zip", "stage", names, password);
        // The setting gets kPassword even when the archive was made with another password. That is
        // how a test obtains an archive whose password does not match.
        PutPasswordSetting(kIcons, kPassword);
    }

    // Runs the load on finder_ with stdout captured and hands the printed text to callers that ask
    // for it. Google Test allows one stdout capture at a time, so the capture is ended before
    // returning.
    int Load(std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        int rc = finder_.LoadDeviceCatalog();
        std::string printed = testing::internal::GetCapturedStdout();
        if (out)
            *out = printed;
        return rc;
    }

    fs::path oldCwd_;
    std::shared_ptr<plenk::hid::SimHidBackend> backend_;
    std::shared_ptr<plenk::sim::SimMouse> mouse_;
    FindDev finder_;
};

TEST_F(CatalogLoadTest, TheBuiltArchiveUnpacksAndOpensThePluggedDevice)
{
    const fs::path built = fs::path(PLENK_BINARY_DIR) / "bin" / kIcons;
    ASSERT_TRUE(fs::exists(built / "Ndevice.zip")) << "the build makes the catalogue archive";
    fs::copy_file(built / "Ndevice.zip", dir_ / kIcons / "Ndevice.zip");
    // The setting travels with the archive, since it holds the password needed to unpack it.
    fs::copy_file(built / "Catalog.ini", dir_ / kIcons / "Catalog.ini");
    // The mouse is plugged in before the load because the load itself looks for devices. Only the
    // cable face is plugged, so the receiver's record must be listed with Present at 0.
    mouse_->Plug(plenk::sim::Face::Cable);

    std::string printed;
    EXPECT_EQ(Load(&printed), 0);
    EXPECT_EQ(printed, "Start Unzip...\n");
    ASSERT_EQ(finder_.m_Catalog.size(), 2u);
    const DeviceCatalogRecord* cable = finder_.CatalogRecord(0);
    const DeviceCatalogRecord* receiver = finder_.CatalogRecord(1);
    ASSERT_TRUE(cable && receiver);
    EXPECT_EQ(cable->Pid, 0x7A01u);
    EXPECT_EQ(receiver->Pid, 0x7A02u);
    EXPECT_EQ(cable->DevFolder, L"MouseA");
    EXPECT_EQ(cable->UITextName, L"Plenk M1");
    EXPECT_EQ(cable->Present, 1);
    EXPECT_EQ(receiver->Present, 0);
    EXPECT_EQ(finder_.CatalogRecord(2), nullptr);

    // The extracted text must equal the source byte for byte; the images are only checked for the
    // eight-byte PNG signature.
    EXPECT_EQ(Get(std::string(kIcons) + "/Ndevice.json"), Get(std::string(PLENK_SOURCE_DIR) + "/tools/catalog/Ndevice.json"));
    for (const auto* r : {cable, receiver}) {
        for (const CDuiString* image : {&r->NormalImage, &r->HotImage, &r->PushedImage}) {
            std::string png = Get(std::string(kIcons) + "/" + plenk::ToUtf8(image->str()));
            EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << plenk::ToUtf8(image->str());
        }
    }
}

TEST_F(CatalogLoadTest, EveryExtractionParsesAgainAndTheLogOverwritesItsStart)
{
    // Two icons before Ndevice.json: on a clean folder the first two parses find no file.
    MakeArchive({{"a.png", "icon a"}, {"b.png", "icon b"}, {"Ndevice.json", kOneRecord}});
    // The log has to exist beforehand to be written at all. The filler makes overwriting visible:
    // the size stays at 1000 and the tail of '#' survives behind the new lines.
    Put("res/file_error.txt", std::string(1000, '#'));
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(finder_.m_Catalog.size(), 1u);
    EXPECT_EQ(finder_.m_Catalog[0].Present, 0);

    std::string log = Get("res/file_error.txt");
    ASSERT_EQ(log.size(), 1000u);
    std::smatch m;
    // Each extraction logs a [2.1] line, and each failed parse adds a [3] line. The icons a.png
    // and b.png give both lines, as no catalogue is on disk yet; Ndevice.json gives only the
    // first, because its parse succeeds. The error number is left open.
    ASSERT_TRUE(std::regex_search(log, m,
                                  std::regex("^\\[2\\.1\\]ERROR:GetLastError:\\d+\n\\[3\\] ERROR\n"
                                             "\\[2\\.1\\]ERROR:GetLastError:\\d+\n\\[3\\] ERROR\n"
                                             "\\[2\\.1\\]ERROR:GetLastError:\\d+\n#+$")))
        << log.substr(0, 200);
}

TEST_F(CatalogLoadTest, WithoutALogFileNothingIsLogged)
{
    MakeArchive({{"Ndevice.json", kOneRecord}});
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(finder_.m_Catalog.size(), 1u);
    EXPECT_FALSE(Exists("res/file_error.txt"));
}

TEST_F(CatalogLoadTest, AWrongPasswordKeepsTheFilesOnDiskAndLoadsNothing)
{
    MakeArchive({{"Ndevice.json", kOneRecord}, {"a.png", "new icon"}}, "SomeOtherPassword");
    // The file on disk would give two records if it were parsed. An empty catalogue therefore
    // shows that a failed extraction is not followed by a parse.
    Put(std::string(kIcons) + "/Ndevice.json", "{\"NDevice\":[{},{}]}");
    Put(std::string(kIcons) + "/a.png", "old icon");
    Put("res/file_error.txt", std::string(200, '#'));
    ASSERT_EQ(Load(), 0);
    EXPECT_TRUE(finder_.m_Catalog.empty());
    EXPECT_EQ(Get(std::string(kIcons) + "/Ndevice.json"), "{\"NDevice\":[{},{}]}");
    EXPECT_EQ(Get(std::string(kIcons) + "/a.png"), "old icon");
    // The pattern asks for exactly two pairs of lines before the filler, one pair per entry: a
    // failure on the first entry does not stop the second from being tried.
    std::string log = Get("res/file_error.txt");
    // A wrong password fails the one-byte check (4096), or, one time in 256, passes it and fails
    // the CRC (83886080); either way nothing is written.
    EXPECT_TRUE(std::regex_search(log, std::regex("^(\\[2\\.1\\]ERROR:GetLastError:\\d+\n\\[2\\.2\\] ERROR:zrt:(4096|83886080)\n){2}#")))
        << log.substr(0, 200);
}

TEST_F(CatalogLoadTest, AMissingArchiveLeavesTheCatalogueEmpty)
{
    // A usable catalogue is already on disk, yet it must not be used as a fallback when the
    // archive cannot be opened.
    Put(std::string(kIcons) + "/Ndevice.json", kOneRecord);
    Put("res/file_error.txt", std::string(100, '#'));
    std::string printed;
    ASSERT_EQ(Load(&printed), 0);
    EXPECT_EQ(printed, "Unzip failed!err=65536\n");
    EXPECT_TRUE(finder_.m_Catalog.empty());
    // The 17 characters are the 16 of the log line with its newline, plus one '#' showing that
    // nothing else was logged.
    EXPECT_EQ(Get("res/file_error.txt").substr(0, 17), "[1] ERROR:65536\n#");
}

TEST_F(CatalogLoadTest, AMalformedCatalogueKeepsTheRecordsBeforeTheFault)
{
    // The second record fails because Padding has three numbers instead of four. The first stays
    // and the third is never reached, which leaves one record, while the load still returns 0.
    MakeArchive({{"Ndevice.json", R"({"NDevice":[{"DevTypeString":"Mouse"},{"Padding":[1,2,3]},{}]})"}});
    // Must exist before the load so that it catches the message naming the faulty key.
    plenk::DebugCapture debug;
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(finder_.m_Catalog.size(), 1u);
    EXPECT_EQ(finder_.m_TypeNames.size(), 1u);
    EXPECT_TRUE(debug.Contains("Padding")) << debug.Text();

    // Text that does not parse leaves the catalogue of the previous parse.
    Put("stage/z.png", "icon");
    Put("stage/Ndevice.json", "{\"NDevice\":[");
    // The archive is rebuilt with the icon first, so that a parse of the good file on disk happens
    // before the broken text replaces it.
    fs::remove(dir_ / kIcons / "Ndevice.zip");
    Zip(std::string(kIcons) + "/Ndevice.zip", "stage", {"z.png", "Ndevice.json"}, kPassword);
    Put(std::string(kIcons) + "/Ndevice.json", kOneRecord);
    // A new finder starts with an empty catalogue, so the one record found afterwards can only
    // come from this load.
    FindDev second;
    testing::internal::CaptureStdout();
    second.LoadDeviceCatalog();
    testing::internal::GetCapturedStdout();
    // The icon's extraction parsed the old file; the broken one that followed changed nothing.
    EXPECT_EQ(second.m_Catalog.size(), 1u);
    // The broken text still reaches the disk: extraction writes the file before the parse judges
    // it.
    EXPECT_EQ(Get(std::string(kIcons) + "/Ndevice.json"), "{\"NDevice\":[");
}

} // namespace

namespace {

// Looks for a part of a message, so the tests depend on the file or reason named and not on the
// full wording.
bool AnyMentions(const std::vector<std::string>& problems, const std::string& part)
{
    for (const std::string& p : problems)
        if (p.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_F(CatalogLoadTest, TheArchiveWritesOnlyTheCataloguesOwnFilesOfBoundedSize)
{
    // An archive that also carries the password settings, a program and an image larger than
    // any device image.
    MakeArchive({{"Ndevice.json", kOneRecord},
                 {"a.png", "icon"},
                 {"Catalog.ini", "[Archive]\r\nPassword=taken over\r\n"},
                 {"run.sh", "#!/bin/sh\n"},
                 {"big.png", std::string(5 * 1024 * 1024, '\0')}});
    // Read before the load, to be compared afterwards with what is on disk; the archive's own
    // Catalog.ini must not have replaced it.
    const std::string setting = Get(std::string(kIcons) + "/Catalog.ini");
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(finder_.m_Catalog.size(), 1u);
    EXPECT_EQ(Get(std::string(kIcons) + "/a.png"), "icon");
    EXPECT_EQ(Get(std::string(kIcons) + "/Catalog.ini"), setting);
    EXPECT_FALSE(Exists(std::string(kIcons) + "/run.sh"));
    EXPECT_FALSE(Exists(std::string(kIcons) + "/big.png"));
    EXPECT_TRUE(AnyMentions(finder_.m_LoadProblems, "big.png")) << "the refused entry is named";

    // The next load still finds its password and its devices.
    FindDev again;
    testing::internal::CaptureStdout();
    again.LoadDeviceCatalog();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(again.m_Catalog.size(), 1u);
}

TEST_F(CatalogLoadTest, AWrongPasswordOrADamagedSettingNamesTheFileAndWhy)
{
    // One way to spoil the setting, with the text that a reported problem must contain. breakIt is
    // a function because it has to run after MakeArchive, which writes a good setting each time.
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        const char* why;
    };
    const Case cases[] = {
        {"wrong password", [&] { PutPasswordSetting(kIcons, "NotThePassword"); }, "Catalog.ini"},
        {"no password setting", [&] { Put(std::string(kIcons) + "/Catalog.ini", "[Archive\r\nPasswort=x\r\n"); },
         "has no [Archive] Password"},
        {"setting cannot be read",
         [&] {
             // A folder takes the name of the settings file, so the path exists but cannot be read
             // as a file. This must be reported like a missing password.
             fs::remove(dir_ / kIcons / "Catalog.ini");
             fs::create_directories(dir_ / kIcons / "Catalog.ini");
         },
         "has no [Archive] Password"},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty icons folder, since the previous one may have left a
        // changed setting or a folder in its place.
        fs::remove_all(dir_ / kIcons);
        fs::create_directories(dir_ / kIcons);
        MakeArchive({{"Ndevice.json", kOneRecord}});
        c.breakIt();
        // Called to discard problems collected earlier, so that the check after the load sees only
        // those of this case.
        plenk::TakeFileProblems();
        FindDev finder;
        testing::internal::CaptureStdout();
        finder.LoadDeviceCatalog();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(finder.m_Catalog.empty()) << c.what;
        EXPECT_TRUE(AnyMentions(finder.m_LoadProblems, "Ndevice.zip")) << c.what;
        EXPECT_TRUE(AnyMentions(finder.m_LoadProblems, c.why)) << c.what;
        EXPECT_TRUE(AnyMentions(plenk::TakeFileProblems(), c.why)) << c.what << ": the window is told too";
    }
}

TEST_F(CatalogLoadTest, AFolderThatCannotBeWrittenStillGivesTheCatalogueAndFindsTheMouse)
{
    // An installed program without a per-user copy: the archive's folder cannot be written, so
    // the catalogue is read from the archive in memory. The images are done without.
    const fs::path built = fs::path(PLENK_BINARY_DIR) / "bin" / kIcons;
    fs::copy_file(built / "Ndevice.zip", dir_ / kIcons / "Ndevice.zip");
    fs::copy_file(built / "Catalog.ini", dir_ / kIcons / "Catalog.ini");
    mouse_->Plug(plenk::sim::Face::Cable);
    // Other users get read and search rights on the outer folder, as the load may run under
    // another user and must still reach the archive.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir_ / kIcons, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    // Reports the first failed condition as text, or an empty string on success, so the same
    // function can run directly or through RunAsUser. The catalogue is examined inside it, in the
    // context where the load ran.
    auto load = [this]() -> std::string {
        if (Load() != 0)
            return "the load fails";
        if (finder_.m_Catalog.size() != 2)
            return "the catalogue has " + std::to_string(finder_.m_Catalog.size()) + " records";
        if (finder_.m_Catalog[0].Present != 1 || finder_.m_Catalog[0].DevFolder != L"MouseA")
            return "the plugged mouse is not found";
        if (!finder_.m_LoadProblems.empty())
            return "a problem is reported: " + finder_.m_LoadProblems.front();
        return {};
    };
    // root writes into any folder: the load runs as a user who cannot
    const std::string failure = plenktest::CanChangeUser() ? plenktest::RunAsUser(plenktest::SpareUid(), load) : load();
    // Write access returns before the outcome is checked, so a failed expectation cannot leave the
    // folder locked. The absent Ndevice.json then confirms that the records did not come from a
    // file written to disk.
    fs::permissions(dir_ / kIcons, fs::perms::owner_all);
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(Exists(std::string(kIcons) + "/Ndevice.json"));
}

} // namespace
