// macroConfig.json through the macro store's load, save of the loaded document, rebuild and
// save, and the same bytes as a built-in macro list.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "macro/MacroListFile.h"
#include "macro/MacroStore.h"
#include "platform/win/JsonFile.h"
#include "tests/fuzz/ScratchFolder.h"

namespace {

const std::filesystem::path& Root()
{
    static const std::filesystem::path root = [] {
        std::filesystem::create_directories(FuzzScratchFolder("fuzz_macroconfig") / "res/MacroVand/MacroData");
        return FuzzScratchFolder("fuzz_macroconfig");
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path dir = Root() / "res/MacroVand/MacroData";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove(e.path(), ec);
    const std::filesystem::path file = dir / "macroConfig.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    LoadMacroListFile(file.wstring());

    CMacroStore store;
    store.SetRootFolder(Root().wstring());
    store.Load();
    for (const auto& g : store.groups)
        for (const auto& m : g.macros)
            if (m.steps.num > 500 || m.steps.numLed > 5)
                std::abort();
    if (!store.groups.empty())
        store.SelectMacro(0, 0);

    // The document as it was loaded is written back first (what any change does), then
    // loads again to the same groups.
    store.Save();
    {
        CMacroStore loaded;
        loaded.SetRootFolder(Root().wstring());
        loaded.Load();
        if (loaded.groups.size() != store.groups.size())
            std::abort();
    }

    store.RebuildJson();
    store.Save();

    // The rebuilt library loads back whole.
    CMacroStore again;
    again.SetRootFolder(Root().wstring());
    again.Load();
    if (again.groups.size() != store.groups.size())
        std::abort();
    return 0;
}
