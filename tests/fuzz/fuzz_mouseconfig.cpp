// MouseConfig.json documents into the configuration record and back.
#include <cstdint>
#include <cstdlib>

#include "device/records/MouseConfigRecord.h"
#include "platform/win/JsonFile.h"

namespace {

// Aborts unless the lists have their fixed lengths and the checked selections lie inside their
// ranges, whatever the document held.
void CheckShape(const MouseConfigRecord& r)
{
    bool ok = r.buttonMaps.size() == 4 && r.curporfile >= 0 && r.curporfile <= 2;
    for (const auto& map : r.buttonMaps)
        ok = ok && map.size() == 20;
    for (const auto& p : r.dpiProfiles)
        ok = ok && p.levels.size() == 8 && p.cruseldpi >= 0 && p.cruseldpi < 8;
    for (int i = 0; i < 42; ++i)
        ok = ok && r.ledModes[i].colours.size() == 7;
    // The 42 modes form three runs of 14, and the selection is read from the first of each run:
    // entries 0, 14 and 28.
    for (int p = 0; p < 3; ++p)
        ok = ok && r.ledModes[p * 14].curselmode >= 0 && r.ledModes[p * 14].curselmode < 14;
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nlohmann::json doc;
    if (!plenk::ParseJsonText(std::string_view(reinterpret_cast<const char*>(data), size), doc))
        return 0;
    MouseConfigRecord r;
    // The result is ignored on purpose of the check below: even a refused document must leave a
    // well-shaped record.
    r.FromJson(doc);
    CheckShape(r);
    r.RefreshFunctionNames();
    nlohmann::json out;
    r.ToJson(out);
    // What we write reads back completely and gives the same document.
    MouseConfigRecord again;
    // Goes through text, so the serialiser is exercised too. Here FromJson must succeed.
    if (!again.FromJson(nlohmann::json::parse(plenk::SerializeJson(out))))
        std::abort();
    nlohmann::json out2;
    again.ToJson(out2);
    // Compares the two written documents, not the input, which may be incomplete.
    if (out != out2)
        std::abort();
    return 0;
}
