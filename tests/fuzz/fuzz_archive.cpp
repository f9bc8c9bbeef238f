// The catalogue archive reader over arbitrary archive bytes: listing and extracting every entry
// must neither crash nor write outside the extraction folder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/ZipArchive.h"
#include "platform/win/Utf.h"
#include "tests/fuzz/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Members are initialised in declaration order, so root must stay first: archive and out are built
// from it. The folder out is made anew for each input, not here.
struct Workspace {
    fs::path root = FuzzScratchFolder("plenk-fuzz-archive");
    fs::path archive = root / "arc" / "Ndevice.zip";
    fs::path out = root / "out";
    Workspace()
    {
        // The folder must exist first, since an ofstream creates no parent folders.
        fs::create_directories(root / "arc");
        std::ofstream(root / "arc" / "Catalog.ini") << "[Archive]\nPassword=QarPlumbTokVexWin\n";
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Workspace ws;
    {
        // The inner block closes the stream, so the whole archive is on disk before OpenZip reads
        // it.
        std::ofstream f(ws.archive, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::error_code ec;
    // Files extracted from an earlier input must not influence this one.
    fs::remove_all(ws.out, ec);
    fs::create_directories(ws.out, ec);

    ZipHandle* zip = OpenZip(plenk::FromUtf8(ws.archive.string()).c_str());
    if (!zip)
        return 0;
    ZipSetRootFolder(zip, plenk::FromUtf8(ws.out.string()).c_str());
    ZipEntryInfo info;
    if (ZipGetItem(zip, -1, &info) == ZipOk) {
        // At most 64 entries are tried: a count of 1000 gives entries 0 to 63, and zero or a
        // negative count gives none.
        int count = info.index < 64 ? info.index : 64;
        for (int i = 0; i < count; ++i) {
            ZipEntryInfo entry;
            if (ZipGetItem(zip, i, &entry) == ZipOk)
                ZipUnzipItem(zip, i, entry.name);
        }
    }
    CloseZip(zip);
    // Nothing may have been written beside the extraction folder.
    for (const auto& e : fs::directory_iterator(ws.root, ec)) {
        // An entry "../x" that escaped from out would show up here as "x"; one named "../arc/x" is
        // caught by the next loop.
        std::string name = e.path().filename().string();
        if (name != "arc" && name != "out")
            __builtin_trap();
    }
    for (const auto& e : fs::directory_iterator(ws.root / "arc", ec)) {
        std::string name = e.path().filename().string();
        if (name != "Catalog.ini" && name != "Ndevice.zip")
            __builtin_trap();
    }
    return 0;
}
