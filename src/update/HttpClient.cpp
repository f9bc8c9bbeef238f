/*
 * Fetches http and https addresses through a libcurl opened at run time, into a string or a file.
 * HttpGet and DownloadToFile both check the address, let MakeRequest set the options and Perform
 * run the transfer; they differ in where their CappedSink writes. libcurl gets the settings and
 * the sink by address, so both must live until the transfer is over. DownloadToFile writes to a
 * temporary file and renames it only when everything has succeeded.
 */
#include "update/HttpClient.h"

#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <dlfcn.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/Files.h"
#include "platform/win/Spawn.h"

namespace plenk {

namespace {

// libcurl is loaded on the first transfer, not with the program: it brings a TLS stack of several
// megabytes that a tray utility only needs when an update is looked for.
struct CurlApi {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    bool loaded = false;
};

template <typename F>
bool Resolve(void* library, const char* name, F& function)
{
    // F comes from the CurlApi member passed in, so the untyped address takes on that member's
    // signature.
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

// The library of the system's libcurl package, by its versioned name; null when it is missing.
const CurlApi* Curl()
{
    // A static local is initialised once, even if several threads get here together. A failure is
    // kept as well: a missing library is not looked for again while the program runs.
    static const CurlApi api = [] {
        CurlApi a;
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return a;
        a.loaded = Resolve(library, "curl_global_init", a.global_init) &&
                   Resolve(library, "curl_easy_init", a.easy_init) &&
                   Resolve(library, "curl_easy_cleanup", a.easy_cleanup) &&
                   Resolve(library, "curl_easy_setopt", a.easy_setopt) &&
                   Resolve(library, "curl_easy_perform", a.easy_perform) &&
                   Resolve(library, "curl_easy_getinfo", a.easy_getinfo) &&
                   Resolve(library, "curl_easy_strerror", a.easy_strerror);
        // Global initialisation sits inside the same one-time step, so it is finished before a
        // handle can be made on any thread.
        if (a.loaded)
            a.global_init(CURL_GLOBAL_ALL);
        return a;
    }();
    return api.loaded ? &api : nullptr;
}

struct CurlHandle {
    // A handle can only come from a loaded table, so Curl() is not null here.
    void operator()(CURL* c) const { Curl()->easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlHandle>;

// A sink with a size cap: returning less than asked makes libcurl abort the transfer.
struct CappedSink {
    // The default of 0 lets no byte through; the caller sets the cap before the transfer.
    size_t maxBytes = 0;
    size_t written = 0;
    bool overflow = false;
    std::string* text = nullptr;
    FILE* file = nullptr;
};

size_t WriteCapped(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<CappedSink*>(userdata);
    const size_t n = size * count;
    // Checked before storing, so the cap is never passed: with maxBytes 1000 and 900 written, a
    // chunk of 200 is refused whole and 900 stay. Reaching exactly 1000 is allowed.
    if (sink->written + n > sink->maxBytes) {
        sink->overflow = true;
        return 0;
    }
    if (sink->text)
        sink->text->append(data, n);
    // A short write, as on a full disk, aborts too, but leaves overflow false, so Perform reports
    // libcurl's own text.
    if (sink->file && std::fwrite(data, 1, n, sink->file) != n)
        return 0;
    sink->written += n;
    return n;
}

int OnTransferInfo(void* userdata, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    const auto* settings = static_cast<const HttpSettings*>(userdata);
    // A nonzero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which Perform turns into
    // cancelled. The flag is therefore noticed only when libcurl next calls in.
    if (settings->cancel && settings->cancel->load())
        return 1;
    if (settings->progress)
        settings->progress(static_cast<int64_t>(received), static_cast<int64_t>(total));
    return 0;
}

size_t DiscardHeaders(char*, size_t size, size_t count, void*)
{
    // libcurl takes any other count as a failed write and would end the transfer.
    return size * count;
}

// Options of every request: the URL, the time limits, http and https only, no redirects, and no
// signals (the request may run on a worker thread).
CurlPtr MakeRequest(const std::string& url, const HttpSettings& settings, CappedSink* sink)
{
    const CurlApi* api = Curl();
    if (!api)
        return nullptr;
    CurlPtr curl(api->easy_init());
    if (!curl)
        return nullptr;
    CURL* c = curl.get();
    const auto setopt = api->easy_setopt;
    setopt(c, CURLOPT_URL, url.c_str());
    if (settings.cancel || settings.progress) {
        // libcurl does not call the transfer function while NOPROGRESS is on, which is its
        // default.
        setopt(c, CURLOPT_NOPROGRESS, 0L);
        setopt(c, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
        setopt(c, CURLOPT_XFERINFODATA, &settings);
    } else {
        setopt(c, CURLOPT_NOPROGRESS, 1L);
    }
    setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A redirect comes back as a plain 3xx status: HttpGet returns it in the result,
    // DownloadToFile rejects it for not being 200.
    setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    setopt(c, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
    // Both values are needed, since libcurl stops when the speed stays below the limit for that
    // many seconds. With a total time of 0, meaning no limit, this is what ends a stalled
    // transfer.
    if (settings.lowSpeedBytesPerSec > 0 && settings.lowSpeedSeconds > 0) {
        setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSec);
        setopt(c, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedSeconds);
    }
    // Refuses an answer whose announced length is too large before its body is read; WriteCapped
    // covers lengths that were not announced.
    setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBytes));
    setopt(c, CURLOPT_WRITEFUNCTION, WriteCapped);
    setopt(c, CURLOPT_WRITEDATA, sink);
    setopt(c, CURLOPT_HEADERFUNCTION, DiscardHeaders);
    return curl;
}

bool Perform(CURL* c, const CappedSink& sink, HttpResult& result)
{
    const CurlApi* api = Curl();
    const CURLcode rc = api->easy_perform(c);
    // Read before the error check, so a transfer that broke off midway still carries the status it
    // received.
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    if (rc != CURLE_OK) {
        result.cancelled = rc == CURLE_ABORTED_BY_CALLBACK;
        // Tested first because libcurl reports the refused chunk as a mere write error, which
        // would hide the real cause.
        if (sink.overflow)
            result.error = "answer larger than allowed";
        else if (result.cancelled)
            result.error = "cancelled";
        else if (rc == CURLE_OPERATION_TIMEDOUT)
            result.error = std::string("stalled or timed out: ") + api->easy_strerror(rc);
        else
            result.error = api->easy_strerror(rc);
        return false;
    }
    // Says only that the exchange completed: a 404 sets it too, so callers must look at the
    // status.
    result.transferred = true;
    return true;
}

} // namespace

HttpSettings DownloadHttpSettings()
{
    HttpSettings settings;
    // 0 lifts the total limit, so a large file on a slow line is not cut off for its duration
    // alone.
    settings.totalTimeoutMs = 0;
    return settings;
}

void InitHttp()
{
    // The result is dropped; if the library is missing, the first transfer reports it.
    Curl();
}

HttpResult HttpGet(const std::string& url, const HttpSettings& settings)
{
    HttpResult result;
    if (!IsHttpUrl(url)) {
        result.error = "only http and https addresses are fetched";
        return result;
    }
    CappedSink sink;
    sink.maxBytes = settings.maxBytes;
    sink.text = &result.body;
    // Declared after the sink, so the handle is destroyed before the sink it points to.
    CurlPtr curl = MakeRequest(url, settings, &sink);
    if (!curl) {
        result.error = Curl() ? "no transfer handle" : "libcurl cannot be loaded";
        return result;
    }
    // A broken transfer leaves no partial body, while a complete error answer such as a 404 page
    // keeps its text.
    if (!Perform(curl.get(), sink, result))
        result.body.clear();
    return result;
}

bool DownloadToFile(const std::string& url, const std::string& targetPath, const HttpSettings& settings,
                    std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!IsHttpUrl(url))
        return fail("only http and https addresses are fetched");
    const size_t slash = targetPath.rfind('/');
    // The temporary file goes in the target's own folder because rename works only within one file
    // system. "/a/b.bin" gives "/a", "b.bin" gives ".", and "/b.bin" gives an empty folder, which
    // still makes the right path "/.download-XXXXXX".
    const std::string folder = slash == std::string::npos ? std::string(".") : targetPath.substr(0, slash);
    std::string tempPath = folder + "/.download-XXXXXX";
    const int fd = CreateTemporaryFile(tempPath);
    if (fd < 0)
        return fail("cannot create a file in " + folder);
    // Runs ForgetTemporaryFile on each return below, after the file has been renamed or removed.
    struct Forget {
        const std::string& path;
        ~Forget() { ForgetTemporaryFile(path); }
    } forget{tempPath};
    ::fchmod(fd, 0644);   // as an ordinary new file, not the private mode of a temporary one
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        // No stream owns the descriptor yet, so it is closed and the file removed by hand; later
        // on fclose does the closing.
        std::remove(tempPath.c_str());
        return fail("cannot write " + tempPath);
    }
    CappedSink sink;
    sink.maxBytes = settings.maxBytes;
    sink.file = file;
    HttpResult result;
    bool ok = false;
    if (CurlPtr curl = MakeRequest(url, settings, &sink)) {
        ok = Perform(curl.get(), sink, result);
        if (ok && result.status != 200) {
            ok = false;
            result.error = "HTTP status " + std::to_string(result.status);
        }
        // Stays null when the answer names no content type, and the text check then passes. The
        // string belongs to the handle, so it is used inside this block.
        const char* type = nullptr;
        Curl()->easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
        // Compares the first five characters without regard to case: "Text/HTML; charset=utf-8" is
        // refused, "application/zip" is not.
        if (ok && settings.refuseTextPages && type && ::strncasecmp(type, "text/", 5) == 0) {
            ok = false;
            result.error = std::string("a text page (") + type + ") in place of the file";
        }
    } else {
        result.error = Curl() ? "no transfer handle" : "libcurl cannot be loaded";
    }
    // fflush hands the buffered bytes to the system and fsync puts them on disk. Doing this before
    // the rename keeps a crash from leaving the target name on a file with missing contents.
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)
        ok = false;
    // Closed after a failure as well, and checked because closing can report a late write error.
    if (std::fclose(file) != 0)
        ok = false;
    // rename replaces an existing target in one step; until then, and after any failure, the old
    // file stays as it was.
    if (ok && std::rename(tempPath.c_str(), targetPath.c_str()) != 0) {
        ok = false;
        result.error = "cannot rename the download to " + targetPath;
    }
    if (!ok) {
        std::remove(tempPath.c_str());
        // Failures of flush, sync or close set no text of their own and get the general message.
        return fail(result.error.empty() ? "cannot write the download" : result.error);
    }
    return true;
}

} // namespace plenk
