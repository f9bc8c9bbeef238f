// The update's JSON inputs: server answers and version documents.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/UpdateQuery.h"
#include "update/VersionFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json doc;
    const plenk::VersionFileRead read = plenk::ParseVersionJson(text, doc);
    const bool update = plenk::UpdateReplyHasUpdate(200, text);
    // An answer that says "update" is always a document that parses.
    if (update && read != plenk::VersionFileRead::Ok)
        std::abort();
    if (plenk::UpdateReplyHasUpdate(404, text))
        std::abort();
    return 0;
}
