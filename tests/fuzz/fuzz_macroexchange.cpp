// A macro exchange file through the group import: the bytes as an older .dat file and as a
// "*.Macro.Config" group. Whatever the file holds, an import either adds one group whose macros
// fit their blocks, or changes nothing; the library then loads whole.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dui/UIFileDialog.h"
#include "macro/MacroStore.h"
#include "tests/fuzz/ScratchFolder.h"

namespace {

const std::filesystem::path& Root()
{
    static const std::filesystem::path root = [] {
        std::filesystem::create_directories(FuzzScratchFolder("fuzz_macroexchange") / "res/MacroVand/MacroData");
        return FuzzScratchFolder("fuzz_macroexchange");
    }();
    return root;
}

void ImportAs(const char* name, const uint8_t* data, size_t size)
{
    const std::filesystem::path file = Root() / name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::error_code ec;
    std::filesystem::remove(Root() / "res/MacroVand/MacroData/macroConfig.json", ec);
    CMacroStore store;
    store.SetRootFolder(Root().wstring());
    store.Load();
    store.AddGroup(-1, L"Present");
    SetFileDialogHandler([&file](const FileDialogRequest&) { return CDuiString(file.wstring()); });
    const bool imported = store.ImportGroup(1, nullptr);
    SetFileDialogHandler(nullptr);
    if (store.groups.size() != (imported ? 2u : 1u))
        std::abort();
    for (const auto& g : store.groups)
        for (const auto& m : g.macros)
            if (m.steps.num > 500 || m.steps.numLed > 5 || m.steps.numCode251 > 6)
                std::abort();
    store.FlushSaves(); // the changes are written by the library's writer thread
    CMacroStore again;
    again.SetRootFolder(Root().wstring());
    again.Load();
    if (again.groups.size() != store.groups.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImportAs("input.dat", data, size);
    ImportAs("input.Macro.Config", data, size);
    return 0;
}
