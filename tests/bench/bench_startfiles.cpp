// Start-up with large outside files: a DeviceFeature.ini of 50 MB (refused at its size limit),
// one just under the limit (parsed once and kept while it does not change), the reads of a
// button release, and a catalogue archive of 10,000 devices.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/BenchGoals.h"
#include "bench/ThreadCpu.h"
#include "device/DeviceCatalog.h"
#include "device/records/MouseConfigRecord.h"
#include "platform/hid/Hid.h"
#include "platform/hid/SimHidBackend.h"
#include "platform/win/Files.h"
#include "platform/win/Ini.h"
#include "platform/win/Utf.h"

namespace fs = std::filesystem;

namespace {

// Steady clock, so a change of the system time during a run can't bend the figure; the result
// keeps fractions of a millisecond.
double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A capability file of about the given size: the usual sections, then filler keys.
void WriteFeatureIni(const fs::path& file, size_t bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    // KeyNum=8 also serves as the marker by which FeatureFigures tells a file that was read from
    // one that was refused.
    out << "[KEYMAP]\r\nKeyNum=8\r\n";
    for (int n = 1; n <= 8; ++n)
        out << "K" << n << "_MAP=" << n << "\r\nK" << n << "_DEF=" << n << "\r\n";
    out << "[Config]\r\nWriteTimes=1\r\nUI_DPI_GEAR_NUM=8\r\n[Chip0]\r\nDPI_GEAR_NUM=4\r\n1=400,400,0\r\n2=800,800,1\r\n";
    out << "[Filler]\r\n";
    // A rough allowance for the sections above, not a count. The loop ends with the first line
    // that reaches the target, so the size is approximate.
    size_t written = 200;
    for (size_t i = 0; written < bytes; ++i) {
        const std::string line = "Key" + std::to_string(i) + "=some value of the filler section\r\n";
        out << line;
        written += line.size();
    }
}

// Moves the access and modification times an hour back, so that the file doesn't look freshly
// written when it is loaded.
void Settle(const fs::path& file)
{
    struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), old, 0);
}

void FeatureFigures(const fs::path& root, plenkbench::Goals& goals)
{
    std::printf("DeviceFeature.ini at start-up (LoadDeviceFeature):\n");
    // Each size gets its own folder, so the second load can't be answered with anything kept for
    // the first path.
    for (size_t mb : {50, 1}) {
        const fs::path folder = root / ("feature" + std::to_string(mb));
        const fs::path file = folder / "Config/DeviceFeature.ini";
        WriteFeatureIni(file, mb * 1024 * 1024);
        Settle(file);
        // A new record for each size: a KeyNum left from the other load would falsify the "read"
        // or "refused" text below.
        MouseConfigRecord r;
        auto start = std::chrono::steady_clock::now();
        const double cpu0 = plenkbench::ThreadCpuMs();
        r.LoadDeviceFeature(CDuiString(plenk::FromUtf8(folder.string())));
        const double cpu = plenkbench::ThreadCpuMs() - cpu0;
        const double first = MsSince(start);
        std::printf("  %2zu MB: first load %.1f ms, %.1f ms of processor time (%s)\n", mb, first, cpu,
                    r.KeyNum == 8 ? "read" : "refused, larger than the limit");
        // The processor time: on a busy machine the wall time also holds the waits for a processor.
        goals.Under("DeviceFeature.ini of " + std::to_string(mb) + " MB: first load (processor)", cpu, 20, "ms");

        // A button release reads 34 keys of the file on the reader thread.
        const std::wstring path = plenk::FromUtf8(file.string());
        constexpr int kReleases = 200;
        start = std::chrono::steady_clock::now();
        // The key names cycle through K1 to K8, so 34 reads are four full rounds plus K1 and K2;
        // 200 releases make 6,800 lookups. Building the names is part of the measured time.
        for (int i = 0; i < kReleases; ++i)
            for (int k = 0; k < 34; ++k)
                GetPrivateProfileIntW(L"KEYMAP", (L"K" + std::to_wstring(k % 8 + 1) + L"_MAP").c_str(), 0, path.c_str());
        std::printf("  %2zu MB: one button release (34 keys) %.3f ms\n", mb, MsSince(start) / kReleases);
    }
    plenk::TakeFileProblems();
}

// Packs a generated device list and one icon per device into an archive, then times its loading.
// The figure is only printed; no goal depends on it.
void CatalogueFigures(const fs::path& root)
{
    constexpr int kDevices = 10000;
    const fs::path stage = root / "stage";
    const fs::path icons = root / "res/Home/Icons";
    fs::create_directories(stage);
    fs::create_directories(icons);
    {
        // The enclosing block closes this stream, so the whole list is on disk before zip reads
        // it.
        std::ofstream out(stage / "Ndevice.json", std::ios::binary);
        out << "{\"NDevice\":[";
        for (int i = 0; i < kDevices; ++i) {
            // Four hex digits and the terminator fit: the last index, 9999, gives 270F. Each
            // device thus has a distinct Pid under the same Vid.
            char pid[8];
            std::snprintf(pid, sizeof pid, "%04X", i);
            out << (i ? "," : "") << "{\"DevType\":1,\"Pid\":\"" << pid
                << "\",\"Vid\":\"3412\",\"isUSB\":1,\"DevName\":\"Mouse " << i << "\",\"NormalImage\":\"d" << i
                << ".png\",\"DevFolder\":\"MouseA\",\"DevTypeString\":\"Type" << i << "\"}";
            // The temporary stream closes at the end of the statement, so 10,000 icons don't pile
            // up open descriptors.
            std::ofstream(stage / ("d" + std::to_string(i) + ".png"), std::ios::binary) << "icon";
        }
        out << "]}";
    }
    // The cd affects only the child shell and keeps the stage path out of the entry names. The
    // password given here must match the one written to Catalog.ini.
    const std::string zip = "cd '" + stage.string() + "' && zip -q -r -P benchpass '" + (icons / "Ndevice.zip").string() + "' .";
    if (std::system(zip.c_str()) != 0) {
        std::printf("catalogue: zip failed, no figure\n");
        return;
    }
    std::ofstream(icons / "Catalog.ini") << "[Archive]\r\nPassword=benchpass\r\n";

    plenk::hid::SetBackend(std::make_shared<plenk::hid::SimHidBackend>());
    const fs::path oldCwd = fs::current_path();
    // LoadDeviceCatalog is given no path, so the res tree under root has to be reachable from the
    // current directory.
    fs::current_path(root);
    FindDev finder;
    auto start = std::chrono::steady_clock::now();
    // Text still buffered must go out before descriptor 1 is redirected, or it would end up in
    // /dev/null.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    finder.LoadDeviceCatalog();
    // Flushed while descriptor 1 still points to /dev/null; otherwise the loader's buffered output
    // would appear after the restore.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    const double ms = MsSince(start);
    fs::current_path(oldCwd);
    plenk::hid::SetBackend(nullptr);
    std::printf("catalogue of %d devices (%d archive entries): LoadDeviceCatalog %.0f ms, %zu records\n", kDevices,
                kDevices + 1, ms, finder.m_Catalog.size());
}

} // namespace

int main()
{
    plenk::InitTextLocale();
    // A writable array, because mkdtemp replaces the XXXXXX in place.
    char tmpl[] = "/tmp/plenk-bench-startfiles.XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const fs::path root(tmpl);
    plenkbench::Goals goals("bench_startfiles");
    FeatureFigures(root, goals);
    CatalogueFigures(root);
    // With an error code remove_all doesn't throw on a failed deletion, so leftovers can't change
    // the result of the goals.
    std::error_code ec;
    fs::remove_all(root, ec);
    return goals.Finish();
}
