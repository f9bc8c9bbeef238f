/*
 * Checks the reading of password-protected zip archives: entry data, names, times, attributes,
 * statuses and what ends up on disk. A typical test fills a temporary folder, packs an archive in
 * "arc" or builds one byte by byte, puts the password setting beside it, opens the archive and
 * extracts into "out". It then compares the files and the folder listing with what went in, and
 * closes the handle. g_ZipStatus is a global in which several tests look for the status of the
 * last call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <zlib.h>

#include "device/ZipArchive.h"
#include "platform/win/Utf.h"
#include "tests/device/ArchiveFixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kArchivePassword = "QarPlumbTokVexWin";

// An archive of one stored entry encrypted the way writers that know the CRC up front do it:
// no data descriptor (flag bit 3 clear), so the check byte is the CRC's high byte.
std::string CrcCheckedArchive(const std::string& name, const std::string& data, const std::string& password)
{
    const uint32_t* table = reinterpret_cast<const uint32_t*>(get_crc_table());
    uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    auto crcByte = [&](uint32_t c, uint8_t b) { return table[(c ^ b) & 0xFF] ^ (c >> 8); };
    // The order matters: keys[1] takes the new keys[0], and keys[2] takes the top byte of the new
    // keys[1]. The unsigned 32-bit arithmetic wraps, as the cipher needs.
    auto update = [&](uint8_t b) {
        keys[0] = crcByte(keys[0], b);
        keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
        keys[2] = crcByte(keys[2], static_cast<uint8_t>(keys[1] >> 24));
    };
    // The mask byte comes from keys[2] as the earlier bytes left it, and the keys are then fed the
    // plain byte, not the encrypted one. A reader must therefore decrypt a byte before it can
    // update its own keys.
    auto encrypt = [&](uint8_t plain) {
        uint32_t t = (keys[2] & 0xFFFF) | 2;
        uint8_t c = static_cast<uint8_t>(plain ^ ((t * (t ^ 1)) >> 8));
        update(plain);
        return c;
    };
    // The password only stirs the keys and yields no output. This has to come before the first
    // encrypt call, since the keys run on through header and data without a restart.
    for (unsigned char c : password)
        update(c);
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    std::string body;
    // A 12-byte encryption header leads the data: eleven filler bytes and then the check byte. The
    // filler is a fixed pattern rather than random, so the same arguments give the same archive on
    // every run.
    for (int i = 0; i < 11; ++i)
        body += static_cast<char>(encrypt(static_cast<uint8_t>(0x40 + 7 * i)));
    body += static_cast<char>(encrypt(static_cast<uint8_t>(crc >> 24)));
    // The data goes on with the same running keys, so body ends up 12 bytes longer than data: 30
    // bytes of text make 42.
    for (unsigned char c : data)
        body += static_cast<char>(encrypt(c));

    // Zip fields are little-endian whatever the host: le32 writes the low half first, so
    // 0x04034b50 comes out as the bytes 50 4B 03 04.
    auto le16 = [](std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF); s += static_cast<char>((v >> 8) & 0xFF); };
    auto le32 = [&](std::string& s, uint32_t v) { le16(s, v & 0xFFFF); le16(s, v >> 16); };
    const uint32_t dosTime = 0x6000, dosDate = 0x5A8C;
    std::string local;
    // Local header, 30 bytes before the name. Flag word 1 marks the entry as encrypted with bit 3
    // clear, and method 0 means stored.
    le32(local, 0x04034b50); le16(local, 20); le16(local, 1); le16(local, 0);
    le16(local, dosTime); le16(local, dosDate); le32(local, crc);
    le32(local, static_cast<uint32_t>(body.size())); le32(local, static_cast<uint32_t>(data.size()));
    le16(local, static_cast<uint32_t>(name.size())); le16(local, 0);
    local += name;
    std::string central;
    // The central record repeats the flags, CRC and sizes of the local header, and the two must
    // agree. Its last number is the offset of that header, 0 because the entry opens the archive.
    le32(central, 0x02014b50); le16(central, 20); le16(central, 20); le16(central, 1); le16(central, 0);
    le16(central, dosTime); le16(central, dosDate); le32(central, crc);
    le32(central, static_cast<uint32_t>(body.size())); le32(central, static_cast<uint32_t>(data.size()));
    le16(central, static_cast<uint32_t>(name.size())); le16(central, 0); le16(central, 0); le16(central, 0);
    le16(central, 0); le32(central, 0x20); le32(central, 0);
    central += name;
    // out holds only the local part at this point, so its size is the offset at which the central
    // directory starts. Appending central earlier would spoil the value written below.
    std::string out = local + body;
    std::string end;
    le32(end, 0x06054b50); le16(end, 0); le16(end, 0); le16(end, 1); le16(end, 1);
    le32(end, static_cast<uint32_t>(central.size())); le32(end, static_cast<uint32_t>(out.size())); le16(end, 0);
    return out + central + end;
}

class ZipArchiveTest : public plenk::test::TempFolderTest {
protected:
    // Staging folder "src" with the files of a small catalogue; the archive and its password
    // setting go to "arc", extraction to "out".
    void Stage()
    {
        Put("src/Ndevice.json", "{\"NDevice\":[]}\n");
        // Pseudo-random bytes hardly compress, so the deflated entry stays near 40000 bytes and
        // has a middle to damage; the repetitive text below shrinks a lot instead.
        Put("src/big.bin", plenk::test::PseudoRandomBytes(40000, 7));
        std::string text;
        for (int i = 0; text.size() < 100000; ++i)
            text += "line " + std::to_string(i % 97) + " of a long and very repetitive text\n";
        Put("src/icons/long.txt", text);
        Put("src/icons/a.png", std::string(3000, 'a') + "end");
        fs::create_directories(dir_ / "arc");
        fs::create_directories(dir_ / "out");
        PutPasswordSetting("arc", kArchivePassword);
    }

    // Opens an archive and points extraction at "out"; the caller has to close the handle. A null
    // result is recorded with EXPECT, as ASSERT works only in functions returning void, so callers
    // assert again before using the handle.
    ZipHandle* Open(const std::string& archive = "arc/t.zip")
    {
        ZipHandle* h = OpenZip(Path(archive).c_str());
        EXPECT_NE(h, nullptr);
        if (h) {
            EXPECT_EQ(ZipSetRootFolder(h, Path("out").c_str()), ZipOk);
        }
        return h;
    }

    // Index of the entry whose sanitised name is name, or -1.
    static int Find(ZipHandle* h, const std::wstring& name)
    {
        ZipEntryInfo info;
        // Index -1 asks about the archive as a whole, and info.index then holds the number of
        // entries. It is copied to count because the loop overwrites info. Of entries with equal
        // names the first is returned.
        if (ZipGetItem(h, -1, &info) != ZipOk)
            return -1;
        int count = info.index;
        for (int i = 0; i < count; ++i)
            if (ZipGetItem(h, i, &info) == ZipOk && name == info.name)
                return i;
        return -1;
    }

    std::vector<std::string> Listing(const std::string& rel) const
    {
        // Folders are listed too. The iterator gives no fixed order, so the names are sorted by
        // byte value, which puts "Ndevice.json" before "big.bin".
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_ / rel))
            names.push_back(fs::relative(e.path(), dir_ / rel).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ZipArchiveTest, ExtractsStoredAndDeflatedEntriesAsWritten)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"stored", {"-0"}}, {"deflated", {"-9"}}};
    Stage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh "out" keeps the files of the stored round from passing for those of the deflated
        // one, and the old archive goes because zip would update it rather than start anew.
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        fs::remove(dir_ / "arc/t.zip");
        Zip("arc/t.zip", "src", {"Ndevice.json", "big.bin", "icons"}, kArchivePassword, c.options);

        ZipHandle* h = Open();
        ASSERT_NE(h, nullptr);
        ZipEntryInfo info;
        ASSERT_EQ(ZipGetItem(h, -1, &info), ZipOk);
        ASSERT_EQ(info.index, 5); // Ndevice.json, big.bin, icons/, icons/a.png, icons/long.txt
        EXPECT_STREQ(info.name, L"");
        EXPECT_EQ(ZipGetItem(h, 5, &info), ZipBadArgs);
        EXPECT_EQ(g_ZipStatus, ZipBadArgs);
        EXPECT_EQ(ZipGetItem(h, -2, &info), ZipBadArgs);

        // Extract in an order that makes the reader go back in the archive.
        for (int i : {3, 0, 4, 2, 1}) {
            // Files 3 and 4 come before their folder entry 2, so extracting a file has to create
            // "icons" itself and the folder entry has to accept that it exists.
            ASSERT_EQ(ZipGetItem(h, i, &info), ZipOk);
            EXPECT_EQ(info.index, i);
            EXPECT_EQ(ZipUnzipItem(h, i, info.name), ZipOk) << plenk::ToUtf8(info.name);
        }
        ASSERT_EQ(ZipGetItem(h, Find(h, L"big.bin"), &info), ZipOk);
        EXPECT_EQ(info.uncompressedSize, 40000);
        EXPECT_EQ(CloseZip(h), ZipOk);

        EXPECT_EQ(Get("out/Ndevice.json"), Get("src/Ndevice.json"));
        EXPECT_EQ(Get("out/big.bin"), Get("src/big.bin"));
        EXPECT_EQ(Get("out/icons/a.png"), Get("src/icons/a.png"));
        EXPECT_EQ(Get("out/icons/long.txt"), Get("src/icons/long.txt"));
        // Nothing but the entries: no temporary files are left behind.
        EXPECT_EQ(Listing("out"),
                  (std::vector<std::string> {"Ndevice.json", "big.bin", "icons", "icons/a.png", "icons/long.txt"}));
    }
}

TEST_F(ZipArchiveTest, FailedExtractionLeavesTheExistingFileUntouched)
{
    Stage();
    Zip("arc/t.zip", "src", {"Ndevice.json", "big.bin"}, kArchivePassword, {"-9"});
    Zip("arc/other.zip", "src", {"Ndevice.json", "big.bin"}, "NotThePassword123", {"-9"});
    // A copy whose deflated data is damaged in the middle of big.bin.
    std::string bytes = Get("arc/t.zip");
    // The first hit is the name in the local header, since entries precede the central directory;
    // the 7 below steps over that name.
    size_t at = bytes.find("big.bin");
    ASSERT_NE(at, std::string::npos);
    // One changed byte also spoils bytes after it, because the cipher feeds what it decrypts into
    // its keys. The password check at the start of the entry is untouched, so the status is
    // ZipInflateFailed and not ZipWrongPassword.
    bytes[at + 7 + 28 + 20000] ^= 0x5A;
    Put("arc/damaged.zip", bytes);

    // The traditional encryption checks a password with one byte, so one wrong password in 256
    // passes that check (zip salts every archive at random); the CRC then refuses the data.
    struct Case {
        const char* archive;
        const wchar_t* entry;
        int status;
        int statusWhenTheCheckByteMatches;
    };
    const Case cases[] = {
        {"arc/other.zip", L"Ndevice.json", ZipWrongPassword, ZipInflateFailed},
        {"arc/other.zip", L"big.bin", ZipWrongPassword, ZipInflateFailed},
        {"arc/damaged.zip", L"big.bin", ZipInflateFailed, ZipInflateFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + plenk::ToUtf8(c.entry));
        Put("out/Ndevice.json", "good catalogue");
        Put("out/big.bin", "good data");
        ZipHandle* h = Open(c.archive);
        ASSERT_NE(h, nullptr);
        int i = Find(h, c.entry);
        ASSERT_GE(i, 0);
        const int status = ZipUnzipItem(h, i, c.entry);
        EXPECT_TRUE(status == c.status || status == c.statusWhenTheCheckByteMatches) << std::hex << status;
        EXPECT_EQ(g_ZipStatus, status);
        CloseZip(h);
        EXPECT_EQ(Get("out/Ndevice.json"), "good catalogue");
        EXPECT_EQ(Get("out/big.bin"), "good data");
        EXPECT_EQ(Listing("out"), (std::vector<std::string> {"Ndevice.json", "big.bin"}));
    }
}

TEST_F(ZipArchiveTest, WithoutADataDescriptorTheCrcHighByteChecksThePassword)
{
    fs::create_directories(dir_ / "arc");
    fs::create_directories(dir_ / "out");
    PutPasswordSetting("arc", kArchivePassword);
    Put("arc/t.zip", CrcCheckedArchive("crc.txt", "checked by the CRC's high byte", kArchivePassword));
    Put("arc/w.zip", CrcCheckedArchive("crc.txt", "checked by the CRC's high byte", "AnotherPassword"));
    // An independent reader agrees that the archive is sound.
    ASSERT_EQ(plenk::test::RunProgram({"unzip", "-qq", "-t", "-P", kArchivePassword, Native("arc/t.zip")}, Native("arc")), 0);

    ZipHandle* h = Open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZipUnzipItem(h, 0, L"crc.txt"), ZipOk);
    CloseZip(h);
    EXPECT_EQ(Get("out/crc.txt"), "checked by the CRC's high byte");

    h = Open("arc/w.zip");
    ASSERT_NE(h, nullptr);
    // One exact status is enough here, unlike with archives from zip: the header bytes are fixed,
    // so the check byte decrypts to the same value on every run.
    EXPECT_EQ(ZipUnzipItem(h, 0, L"crc.txt"), ZipWrongPassword);
    CloseZip(h);
}

TEST_F(ZipArchiveTest, ThePasswordComesFromTheSettingBesideTheArchive)
{
    Stage();
    Zip("arc/t.zip", "src", {"Ndevice.json"}, kArchivePassword);
    fs::remove(dir_ / "arc/Catalog.ini");
    ZipHandle* h = Open();
    ASSERT_NE(h, nullptr);
    // Without the setting the password is empty: the one-byte check refuses it, or one time in
    // 256 lets it pass and the CRC refuses the data.
    const int status = ZipUnzipItem(h, 0, L"Ndevice.json");
    EXPECT_TRUE(status == ZipWrongPassword || status == ZipInflateFailed) << std::hex << status;
    CloseZip(h);

    PutPasswordSetting("arc", kArchivePassword);
    // Opened again after the setting is back, so the result does not depend on whether the
    // password is read at opening or at extraction.
    h = Open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZipUnzipItem(h, 0, L"Ndevice.json"), ZipOk);
    CloseZip(h);
    EXPECT_EQ(Get("out/Ndevice.json"), Get("src/Ndevice.json"));
}

TEST_F(ZipArchiveTest, EntryNamesAreSanitised)
{
    // Climbing parts are cut off together with what precedes them, not resolved:
    // L"icons/../../../etc/passwd" keeps only what follows the last "../". Two dots count only as
    // a whole part, so "a..b/c.." stays. A final ".." with no separator after it also stays in the
    // name, and the safety check then refuses it.
    struct Case {
        const wchar_t* raw;
        const wchar_t* sanitised;
        bool extractable;
    };
    const Case cases[] = {
        {L"C:\\x\\..\\y.png", L"y.png", true},
        {L"/abs/a.png", L"abs/a.png", true},
        {L"../a.png", L"a.png", true},
        {L"..\\..\\a.png", L"a.png", true},
        {L"icons/../../../etc/passwd", L"etc/passwd", true},
        {L"\\\\server\\share\\a.png", L"server\\share\\a.png", true},
        {L"icons/a.png", L"icons/a.png", true},
        {L"a..b/c..", L"a..b/c..", true},
        {L"icons/..", L"icons/..", false},
        {L"..", L"..", false},
        {L"a/../", L"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plenk::ToUtf8(c.raw));
        wchar_t name[kZipNameChars] = {};
        std::wcsncpy(name, c.raw, kZipNameChars - 1);
        plenk::SanitizeZipEntryName(name);
        EXPECT_STREQ(name, c.sanitised);
        EXPECT_EQ(plenk::IsSafeZipEntryName(name), c.extractable);
    }
    EXPECT_FALSE(plenk::IsSafeZipEntryName(L"/etc/passwd"));
    EXPECT_FALSE(plenk::IsSafeZipEntryName(L"D:evil"));
    EXPECT_FALSE(plenk::IsSafeZipEntryName(L"a\\..\\..\\b"));
}

TEST_F(ZipArchiveTest, EntriesNeverLandOutsideTheRootFolder)
{
    // zip writes "qq/evil.txt" and "qq/zz"; their names are then patched to "../evil.txt" and
    // "qq/.." in both the local headers and the central directory.
    Put("src/qq/evil.txt", "evil");
    Put("src/qq/zz", "dots");
    fs::create_directories(dir_ / "arc");
    fs::create_directories(dir_ / "out");
    PutPasswordSetting("arc", kArchivePassword);
    Zip("arc/t.zip", "src", {"qq/evil.txt", "qq/zz"}, kArchivePassword, {"-D"});
    // Old and new names have equal lengths, 11 characters here and 5 in the next call, so the
    // sizes and offsets stored in the archive still hold after patching.
    PatchBytes("arc/t.zip", "qq/evil.txt", "../evil.txt");
    PatchBytes("arc/t.zip", "qq/zz", "qq/..");

    ZipHandle* h = Open();
    ASSERT_NE(h, nullptr);
    ZipEntryInfo info;
    ASSERT_EQ(ZipGetItem(h, 0, &info), ZipOk);
    EXPECT_STREQ(info.name, L"evil.txt");
    EXPECT_EQ(ZipUnzipItem(h, 0, info.name), ZipOk);
    ASSERT_EQ(ZipGetItem(h, 1, &info), ZipOk);
    EXPECT_STREQ(info.name, L"qq/..");
    EXPECT_EQ(ZipUnzipItem(h, 1, info.name), ZipBadArgs);
    // A caller's absolute or climbing name is refused too.
    EXPECT_EQ(ZipUnzipItem(h, 0, Path("escaped.txt").c_str()), ZipBadArgs);
    // Seen from "out", this name and the next lead to the same escaped.txt in the temporary folder
    // that the absolute path names, so one check below covers all three.
    EXPECT_EQ(ZipUnzipItem(h, 0, L"..\\escaped.txt"), ZipBadArgs);
    EXPECT_EQ(ZipUnzipItem(h, 0, L"sub/../../escaped.txt"), ZipBadArgs);
    CloseZip(h);

    EXPECT_EQ(Get("out/evil.txt"), "evil");
    EXPECT_EQ(Listing("out"), (std::vector<std::string> {"evil.txt"}));
    EXPECT_FALSE(Exists("evil.txt"));
    EXPECT_FALSE(Exists("escaped.txt"));
}

TEST_F(ZipArchiveTest, ATargetPathBeyond259CharactersIsNotFormed)
{
    fs::create_directories(dir_ / "arc");
    fs::create_directories(dir_ / "out");
    PutPasswordSetting("arc", kArchivePassword);
    // The added 1 is the separator after the root. With a rootLength of 60, fits has 199
    // characters and its full path 259, tooLong makes 260, and folder reaches 250 at its outer
    // level and 271 at its inner one.
    const size_t rootLength = Path("out").size() + 1;
    // Keeps the subtractions below positive; in size_t a longer root could wrap round to a huge
    // length.
    ASSERT_LT(rootLength, 200u);
    // One name that just fits below the root, one a character too long, and a folder entry too long.
    const std::string fits = std::string(259 - rootLength, 'f');
    const std::string tooLong = std::string(260 - rootLength, 'g');
    const std::string folder = std::string(250 - rootLength, 'd') + "/" + std::string(20, 'e');
    Put("src/" + fits, "fits");
    Put("src/" + tooLong, "too long");
    Put("src/" + folder + "/x", "x");
    Zip("arc/t.zip", "src", {fits, tooLong, folder}, kArchivePassword);

    ZipHandle* h = Open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZipUnzipItem(h, Find(h, plenk::FromUtf8(fits)), plenk::FromUtf8(fits).c_str()), ZipOk);
    EXPECT_EQ(ZipUnzipItem(h, Find(h, plenk::FromUtf8(tooLong)), plenk::FromUtf8(tooLong).c_str()), ZipNoFile);
    const std::wstring folderName = plenk::FromUtf8(folder + "/");
    // The status is ZipOk even though only the outer level is made, so it does not tell a caller
    // that a level was left out.
    EXPECT_EQ(ZipUnzipItem(h, Find(h, folderName), folderName.c_str()), ZipOk);
    CloseZip(h);
    EXPECT_EQ(Get("out/" + fits), "fits");
    // The folder's outer level fits and is made; the inner one would pass the limit.
    EXPECT_EQ(Listing("out"), (std::vector<std::string> {std::string(250 - rootLength, 'd'), fits}));
}

TEST_F(ZipArchiveTest, ReportsTimesAndAttributes)
{
    Put("src/plain.txt", "plain");
    Put("src/locked.txt", "locked");
    fs::create_directories(dir_ / "src/folder");
    fs::create_directories(dir_ / "arc");
    fs::create_directories(dir_ / "out");
    PutPasswordSetting("arc", kArchivePassword);
    // 2021-03-04 05:06:08 UTC as modification time, a day earlier as access time.
    const int64_t mtime = 1614834368;
    // The two times lie a whole day apart, so a reader that swapped them would be caught.
    const int64_t atime = mtime - 86400;
    struct timespec times[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
    for (const char* f : {"src/plain.txt", "src/locked.txt"})
        ASSERT_EQ(::utimensat(AT_FDCWD, Native(f).c_str(), times, 0), 0);
    ASSERT_EQ(::chmod(Native("src/locked.txt").c_str(), 0444), 0);
    Zip("arc/t.zip", "src", {"plain.txt", "locked.txt", "folder"}, kArchivePassword);

    ZipHandle* h = Open();
    ASSERT_NE(h, nullptr);
    ZipEntryInfo info;
    ASSERT_EQ(ZipGetItem(h, 0, &info), ZipOk);
    EXPECT_EQ(info.attributes, FILE_ATTRIBUTE_ARCHIVE);
    // Info-ZIP stores the modification and access times in the local "UT" block.
    EXPECT_EQ(plenk::UnixSecondsFromFileTime(info.modificationTime), mtime);
    EXPECT_EQ(plenk::UnixSecondsFromFileTime(info.accessTime), atime);
    // No creation time there: it is the DOS time, local time taken back to UTC (2 s steps).
    EXPECT_NEAR(static_cast<double>(plenk::UnixSecondsFromFileTime(info.creationTime)), static_cast<double>(mtime), 2.0);
    EXPECT_EQ(ZipUnzipItem(h, 0, info.name), ZipOk);

    ASSERT_EQ(ZipGetItem(h, 1, &info), ZipOk);
    EXPECT_EQ(info.attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ZipUnzipItem(h, 1, info.name), ZipOk);
    // Extracting over a read-only file replaces it.
    EXPECT_EQ(ZipUnzipItem(h, 1, info.name), ZipOk);

    ASSERT_EQ(ZipGetItem(h, 2, &info), ZipOk);
    EXPECT_STREQ(info.name, L"folder/");
    EXPECT_TRUE(info.attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(ZipUnzipItem(h, 2, info.name), ZipOk);
    CloseZip(h);

    struct stat st {};
    // The test has not read out/plain.txt up to this point; a read could move the access time
    // being checked.
    ASSERT_EQ(::stat(Native("out/plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, mtime);
    EXPECT_EQ(st.st_atim.tv_sec, atime);
    EXPECT_NE(st.st_mode & 0200, 0u);
    ASSERT_EQ(::stat(Native("out/locked.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(Get("out/locked.txt"), "locked");
    EXPECT_TRUE(fs::is_directory(dir_ / "out/folder"));
}

TEST_F(ZipArchiveTest, HandlesAndUnreadableArchivesGiveTheirStatuses)
{
    Put("arc/notzip.zip", "this is not an archive");
    g_ZipStatus = ZipOk;
    EXPECT_EQ(OpenZip(Path("arc/missing.zip").c_str()), nullptr);
    EXPECT_EQ(g_ZipStatus, ZipNoFile);
    EXPECT_EQ(OpenZip(Path("arc/notzip.zip").c_str()), nullptr);
    EXPECT_EQ(g_ZipStatus, ZipNoFile);
    EXPECT_EQ(OpenZip(Path("arc").c_str()), nullptr);
    EXPECT_EQ(g_ZipStatus, ZipNoFile);

    ZipEntryInfo info;
    EXPECT_EQ(ZipGetItem(nullptr, -1, &info), ZipBadArgs);
    EXPECT_EQ(ZipUnzipItem(nullptr, 0, L"x"), ZipBadArgs);
    EXPECT_EQ(CloseZip(nullptr), ZipBadArgs);
    ZipHandle other;
    // A handle of another kind must be refused before anything is freed: other lives on the stack,
    // so CloseZip must not release it.
    other.kind = 2;
    EXPECT_EQ(ZipGetItem(&other, -1, &info), ZipWrongMode);
    EXPECT_EQ(CloseZip(&other), ZipWrongMode);
    EXPECT_EQ(g_ZipStatus, ZipWrongMode);
}

TEST_F(ZipArchiveTest, EnsureDirectoryCreatesEveryLevel)
{
    std::wstring root = Path("made");
    root += L"\\";
    // The root brings its own final separator, while the relative part mixes both kinds of slash
    // and ends with one. With a null root, as in the second call, the other argument is the whole
    // path.
    ZipEnsureDirectory(root.c_str(), L"one\\two/three/");
    EXPECT_TRUE(fs::is_directory(dir_ / "made/one/two/three"));
    ZipEnsureDirectory(nullptr, (Path("solo") + L"/inner").c_str());
    EXPECT_TRUE(fs::is_directory(dir_ / "solo/inner"));
}

} // namespace
