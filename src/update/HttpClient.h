#pragma once
// HTTP for the update query and the downloads: libcurl with a connect time limit, a stall limit
// (a transfer slower than a floor for a while fails), an optional overall time limit, a size cap,
// http and https only, and no redirects followed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plenk {

struct HttpSettings {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 20000;  // 0: no overall limit (downloads: a large file may take long)
    // A transfer that moves fewer than lowSpeedBytesPerSec bytes a second for lowSpeedSeconds
    // seconds has stalled and fails. 0 bytes turns the check off.
    long lowSpeedBytesPerSec = 1024;
    long lowSpeedSeconds = 30;
    size_t maxBytes = 1u << 20;   // a body beyond this aborts the transfer
    // A download answered with a text page (Content-Type text/*, such as a server's HTML page
    // in place of a program file) fails.
    bool refuseTextPages = false;
    // When set and true, a running transfer stops (a cancel, or the program is closing).
    std::shared_ptr<std::atomic<bool>> cancel;
    // Called on the transfer's thread as bytes arrive: bytes so far and the announced total
    // (0 while unknown).
    std::function<void(int64_t received, int64_t total)> progress;
};

struct HttpResult {
    bool transferred = false;     // the transfer ran to its end (any status)
    long status = 0;              // HTTP status, 0 when no answer arrived
    std::string body;
    std::string error;            // why the transfer failed
    bool cancelled = false;       // it stopped because it was cancelled
};

// libcurl's global set-up, done once for the process (safe from any thread).
void InitHttp();

// GET of url into memory.
HttpResult HttpGet(const std::string& url, const HttpSettings& settings);

// GET of url into targetPath (a native path). The body goes to a temporary file in the target's
// folder (".download-XXXXXX"), which is renamed over the target only when the whole body of an
// HTTP 200 answer arrived, of the announced length (and no text page with refuseTextPages);
// otherwise it is removed and the target is left as it was. True on success.
bool DownloadToFile(const std::string& url, const std::string& targetPath, const HttpSettings& settings,
                    std::string* error = nullptr);

// The settings of a download: no overall time limit, so a large file on a slow but moving link
// arrives; a stalled one fails on the low-speed limit.
HttpSettings DownloadHttpSettings();

} // namespace plenk
