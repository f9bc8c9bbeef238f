#pragma once
// HTTP for the update query and the downloads: libcurl with a connect and an overall time limit,
// a size cap, http and https only, and no redirects followed.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace plenk {

struct HttpSettings {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 20000;
    size_t maxBytes = 1u << 20;   // a body beyond this aborts the transfer
    // When set and true, a running transfer stops (the program is closing).
    std::shared_ptr<std::atomic<bool>> cancel;
};

struct HttpResult {
    bool transferred = false;     // the transfer ran to its end (any status)
    long status = 0;              // HTTP status, 0 when no answer arrived
    std::string body;
    std::string error;            // why the transfer failed
};

// libcurl's global set-up, done once for the process (safe from any thread).
void InitHttp();

// GET of url into memory.
HttpResult HttpGet(const std::string& url, const HttpSettings& settings);

// GET of url into targetPath (a native path). The body goes to a temporary file in the target's
// folder, which is renamed over the target only when the whole body of an HTTP 200 answer
// arrived; otherwise it is removed and the target is left as it was. True on success.
bool DownloadToFile(const std::string& url, const std::string& targetPath, const HttpSettings& settings,
                    std::string* error = nullptr);

} // namespace plenk
