// The update query against a local server: the address it asks, the answers that mean an update,
// every failure that must mean "no update", and no request at all without a usable version file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "common/EventLoopSupport.h"
#include "device/CustomMessages.h"
#include "platform/win/Messages.h"
#include "update/LocalHttpServer.h"
#include "update/UpdateQuery.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plenktest::HttpReply;
using plenktest::LocalHttpServer;
using plenktest::Reply;

namespace {

// Runs the update query against a local HTTP server and checks both its verdict and the requests
// it made. Each fixture test gets its own directory, where a version file naming the server's
// address is written; CheckForUpdate reads that file, asks the server and turns the answer into
// true or false. The last test runs the same query through UpdateQueryRunner, where the outcome
// arrives as a window message once the event loop is pumped.
class UpdateQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() / ("plenk-update-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Short limits, so that a server that stays silent costs a test about 600 ms.
        settings.connectTimeoutMs = 300;
        settings.totalTimeoutMs = 600;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Each call overwrites the same file, so only the text written last is in effect.
    std::string WriteVersionInfo(const std::string& text)
    {
        const fs::path p = dir / "VersionInfo.json";
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // The address ends in a slash because the query adds none: "/api/" with product P and version
    // 1.2 becomes "/api/P/1.2".
    std::string VersionInfoFor(const LocalHttpServer& server)
    {
        return WriteVersionInfo(R"({"product_name":"P","version":"1.2","update_url":")" + server.Url("/api/") + R"("})");
    }

    fs::path dir;
    plenk::HttpSettings settings;
};

TEST(UpdateQueryUrl, PlainConcatenation)
{
    EXPECT_EQ(plenk::UpdateQueryUrl({"P", "1.2", "http://h/x/"}), "http://h/x/P/1.2");
    EXPECT_EQ(plenk::UpdateQueryUrl({"P", "1.2", "http://h/x"}), "http://h/xP/1.2") << "no separator is added";
}

TEST_F(UpdateQueryTest, AnswersOfTheServer)
{
    // 2 MiB of spaces. JSON allows trailing blanks, so the answer they follow would still parse as
    // an update; only the size limit can turn it into false.
    const std::string big(2u << 20, ' ');
    struct Case {
        const char* what;
        HttpReply reply;
        bool update;
    };
    // The failing rows mostly differ from the "total 3" row in one respect, so that respect alone
    // must decide. Status 500, for example, carries a body that would otherwise mean an update.
    const Case cases[] = {
        {"total 0", Reply(200, R"({"code":200,"data":{"total":0}})"), false},
        {"total 3", Reply(200, R"({"code":200,"data":{"total":3}})"), true},
        {"code 404 whatever the total", Reply(200, R"({"code":404,"data":{"total":3}})"), false},
        {"redirect not followed", Reply(301, "", "Location: /api/P/1.2/moved\r\n"), false},
        {"status 500", Reply(500, R"({"code":200,"data":{"total":3}})"), false},
        {"body not JSON", Reply(200, "<html>update</html>"), false},
        {"total missing", Reply(200, R"({"code":200,"data":{}})"), false},
        {"total not a number", Reply(200, R"({"code":200,"data":{"total":"3"}})"), false},
        {"code missing", Reply(200, R"({"data":{"total":3}})"), false},
        {"body beyond 1 MiB", Reply(200, R"({"code":200,"data":{"total":3}})" + big), false},
    };
    // One server per row, so Paths() holds this row's requests alone.
    for (const Case& c : cases) {
        LocalHttpServer server([&](const std::string& path) {
            // A redirect target that would say "update" if it were followed.
            if (path.find("moved") != std::string::npos)
                return Reply(200, R"({"code":200,"data":{"total":3}})");
            return c.reply;
        });
        EXPECT_EQ(plenk::CheckForUpdate(VersionInfoFor(server), settings), c.update) << c.what;
        // Exactly one request: a followed redirect would add "/api/P/1.2/moved", and a retry would
        // repeat the path.
        EXPECT_EQ(server.Paths(), std::vector<std::string>{"/api/P/1.2"}) << c.what;
    }
}

TEST_F(UpdateQueryTest, TransferFailuresAreNoUpdate)
{
    {
        const int port = plenktest::RefusingPort();
        const std::string info = WriteVersionInfo(R"({"product_name":"P","version":"1","update_url":"http://127.0.0.1:)" +
                                                  std::to_string(port) + R"(/"})");
        EXPECT_FALSE(plenk::CheckForUpdate(info, settings)) << "refused connection";
    }
    {
        // The second member is hang: the connection stays open without a byte sent, so the query
        // can end only on its own time limit. The server's destructor then releases the waiting
        // thread.
        LocalHttpServer server([](const std::string&) { return HttpReply{"", true}; });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(plenk::CheckForUpdate(VersionInfoFor(server), settings)) << "a server that never answers";
        // Far above the 600 ms limit, to leave room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the overall time limit ends the query";
    }
}

TEST_F(UpdateQueryTest, NoRequestWithoutAUsableVersionFile)
{
    // This server would report an update to whoever asks, so a false below cannot come from its
    // answer.
    LocalHttpServer server([](const std::string&) { return Reply(200, R"({"code":200,"data":{"total":3}})"); });
    const std::string url = server.Url("/api/");
    struct Case {
        const char* what;
        const char* text;   // null: no file
    };
    // A valid address member, reused so that the texts holding it fail for another reason.
    const std::string good = R"("update_url":")" + url + R"(")";
    // In order: an array instead of an object, no address, a version that is a number, a missing
    // closing brace, and an address that is not HTTP.
    const std::string keys[] = {
        "[1,2,3]",
        R"({"product_name":"P","version":"1.2"})",
        R"({"product_name":"P","version":1.2,)" + good + "}",
        R"({"product_name":"P","version":"1.2",)" + good,
        R"({"product_name":"P","version":"1.2","update_url":"file:///etc/passwd"})",
    };
    EXPECT_FALSE(plenk::CheckForUpdate((dir / "missing.json").string(), settings)) << "missing file";
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
    EXPECT_FALSE(plenk::CheckForUpdate((dir / "fifo.json").string(), settings)) << "a FIFO is never opened";
    for (const std::string& text : keys)
        EXPECT_FALSE(plenk::CheckForUpdate(WriteVersionInfo(text), settings)) << text;
    // Well-formed apart from its depth: the 200 opening brackets are all closed and the required
    // members are present.
    std::string deep = R"({"product_name":"P","version":"1.2",)" + good + R"(,"x":)";
    deep += std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_FALSE(plenk::CheckForUpdate(WriteVersionInfo(deep), settings)) << "nested too deeply";
    // Checked last, so it covers every attempt above.
    EXPECT_TRUE(server.Paths().empty());
}

TEST_F(UpdateQueryTest, RunnerAnswersWithTheStartMessageOnlyForAnUpdate)
{
    for (const int total : {3, 0}) {
        LocalHttpServer server([&](const std::string&) {
            return Reply(200, R"({"code":200,"data":{"total":)" + std::to_string(total) + "}}");
        });
        std::vector<std::pair<UINT, WPARAM>> seen;
        // The callback writes to seen by reference, so the window is unregistered before seen goes
        // out of scope.
        HWND target = plenk::RegisterWindow(L"UpdateQueryTarget", L"target", [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
            seen.emplace_back(m, w);
            return 0;
        });
        const std::string info = VersionInfoFor(server);
        {
            plenk::UpdateQueryRunner runner;
            ASSERT_TRUE(runner.Start(target, info, settings));
            ASSERT_TRUE(plenktest::PumpUntil([&] { return !runner.Running(); }, 20s));
            // The query posts its answer before it ends: handling what is queued delivers it.
            ASSERT_TRUE(plenktest::PumpPosted());
        }
        // An update gives one message with wParam 1; no update gives no message at all, so a
        // receiver cannot wait for a negative answer.
        if (total > 0) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].first, static_cast<UINT>(WM_CheckUpdate));
            EXPECT_EQ(seen[0].second, 1u);
        } else {
            EXPECT_TRUE(seen.empty());
        }
        plenk::UnregisterWindow(target);
    }
    // One query at a time; a query still running when the runner goes is stopped and waited for.
    LocalHttpServer silent([](const std::string&) { return HttpReply{"", true}; });
    plenk::HttpSettings slow = settings;
    // With 60 seconds allowed, the query cannot time out during the checks, and finishing within
    // 10 seconds shows that destroying the runner stopped it.
    slow.totalTimeoutMs = 60000;
    const std::string info = VersionInfoFor(silent);
    const auto start = std::chrono::steady_clock::now();
    {
        // Declared after the silent server and so destroyed first: the server is still holding the
        // connection open when the runner has to stop its query.
        plenk::UpdateQueryRunner runner;
        ASSERT_TRUE(runner.Start(nullptr, info, slow));
        // The refused second start leaves the first query running.
        EXPECT_FALSE(runner.Start(nullptr, info, slow));
        EXPECT_TRUE(runner.Running());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

} // namespace
