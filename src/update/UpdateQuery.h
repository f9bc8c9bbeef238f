#pragma once
// The update query: the updater's version file names the product, its version and the server;
// the server answers whether a newer version exists.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/win/WinTypes.h"
#include "update/HttpClient.h"

namespace plenk {

// The updater's version file, relative to the folder of the installed program.
inline constexpr const char* kVersionInfoPath = "AutoUpdate/res/version/VersionInfo.json";

struct VersionInfo {
    std::string productName;
    std::string version;
    std::string updateUrl;
};

// Reads the three strings; false when the file is missing, too large, not JSON, not an object, or
// a key is missing or not a string (the reason goes to *error).
bool ReadVersionInfo(const std::string& nativePath, VersionInfo& out, std::string* error = nullptr);

// update_url + product_name + "/" + version, nothing escaped, nothing added.
std::string UpdateQueryUrl(const VersionInfo& info);

// Whether an answer reports an update: status 200, a JSON object whose "code" is 200 and whose
// "data"."total" is a number above 0.
bool UpdateReplyHasUpdate(long status, const std::string& body);

// The whole query, blocking: false on every failure (no version file, a transfer failure or time
// out, any other answer).
bool CheckForUpdate(const std::string& versionInfoPath, const HttpSettings& settings);

// Runs the query on a worker thread. When the server reports an update, WM_CheckUpdate(1, 0) is
// posted to the window, whose handler starts the updater; otherwise nothing is posted. A query
// still running when the runner goes away is cancelled and waited for.
class UpdateQueryRunner {
public:
    UpdateQueryRunner() = default;
    ~UpdateQueryRunner();
    UpdateQueryRunner(const UpdateQueryRunner&) = delete;
    UpdateQueryRunner& operator=(const UpdateQueryRunner&) = delete;

    // Starts a query unless one is running; false when one was running.
    bool Start(HWND window, const std::string& versionInfoPath, HttpSettings settings = {});
    bool Running() const { return m_running && *m_running; }

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_running;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace plenk
