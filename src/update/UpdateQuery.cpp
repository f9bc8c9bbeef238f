/*
 * Asks a server whether an update exists and tells a window when the answer is yes.
 * UpdateQueryRunner::Start runs CheckForUpdate on its own thread, which reads the version file,
 * builds the query URL, fetches it and judges the reply. A failure on the way counts as no update,
 * so the window gets a message only for a positive answer. The runner shares its running and
 * cancel flags with the thread.
 */
#include "update/UpdateQuery.h"

#include "device/CustomMessages.h"
#include "platform/win/Debug.h"
#include "platform/win/Messages.h"
#include "update/VersionFiles.h"

namespace plenk {

namespace {

bool StringAt(const nlohmann::json& doc, const char* key, std::string& out)
{
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

} // namespace

bool ReadVersionInfo(const std::string& nativePath, VersionInfo& out, std::string* error)
{
    nlohmann::json doc;
    if (ReadVersionJson(nativePath, doc, error) != VersionFileRead::Ok)
        return false;
    // Filled aside and moved to out at the end, so a file with one bad field leaves the caller's
    // data unchanged.
    VersionInfo info;
    if (!doc.is_object() || !StringAt(doc, "product_name", info.productName) ||
        !StringAt(doc, "version", info.version) || !StringAt(doc, "update_url", info.updateUrl)) {
        if (error)
            *error = nativePath + ": product_name, version and update_url must be texts";
        return false;
    }
    out = std::move(info);
    return true;
}

std::string UpdateQueryUrl(const VersionInfo& info)
{
    // No slash is put after updateUrl, so it must bring its own: "base/", "app" and "1.2" give
    // "base/app/1.2".
    return info.updateUrl + info.productName + "/" + info.version;
}

bool UpdateReplyHasUpdate(long status, const std::string& body)
{
    if (status != 200)
        return false;
    nlohmann::json doc;
    if (ParseVersionJson(body, doc) != VersionFileRead::Ok || !doc.is_object())
        return false;
    auto code = doc.find("code");
    if (code == doc.end() || !code->is_number() || code->get<double>() != 200)
        return false;
    auto data = doc.find("data");
    if (data == doc.end() || !data->is_object())
        return false;
    auto total = data->find("total");
    if (total == data->end() || !total->is_number())
        return false;
    return total->get<double>() > 0;
}

bool CheckForUpdate(const std::string& versionInfoPath, const HttpSettings& settings)
{
    VersionInfo info;
    std::string error;
    if (!ReadVersionInfo(versionInfoPath, info, &error)) {
        DebugPrintf("update query: %s\n", error.c_str());
        return false;
    }
    const HttpResult reply = HttpGet(UpdateQueryUrl(info), settings);
    if (!reply.transferred) {
        DebugPrintf("update query: %s\n", reply.error.c_str());
        return false;
    }
    return UpdateReplyHasUpdate(reply.status, reply.body);
}

UpdateQueryRunner::~UpdateQueryRunner()
{
    // Set before the join so that a transfer in progress stops early instead of holding up the
    // destructor until it ends.
    if (m_cancel)
        *m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool UpdateQueryRunner::Start(HWND window, const std::string& versionInfoPath, HttpSettings settings)
{
    if (Running())
        return false;
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // ends the program.
    if (m_thread.joinable())
        m_thread.join();
    m_running = std::make_shared<std::atomic<bool>>(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    settings.cancel = m_cancel;
    m_thread = std::thread([window, versionInfoPath, settings, running = m_running] {
        // The flag is read again after the query, so one cancelled meanwhile posts nothing.
        if (CheckForUpdate(versionInfoPath, settings) && !settings.cancel->load())
            ::PostMessageW(window, WM_CheckUpdate, 1, 0);
        *running = false;
    });
    return true;
}

} // namespace plenk
