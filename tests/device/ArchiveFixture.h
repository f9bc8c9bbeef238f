#pragma once
// Helpers for tests that build catalogue archives with the real Info-ZIP writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/RecordFiles.h"
#include "platform/win/Utf.h"

extern char** environ;

namespace plenk::test {

// Runs a program with arguments in folder cwd and returns its exit status (-1 if it did not start).
inline int RunProgram(const std::vector<std::string>& args, const std::string& cwd)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A fresh folder per test (the shared scratch folder), with file helpers relative to it.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_.emplace();
        dir_ = scratch_->path();
    }
    void TearDown() override { scratch_.reset(); }

    std::string Native(const std::string& rel) const { return (dir_ / rel).string(); }
    // The program's path text of a file below the folder.
    std::wstring Path(const std::string& rel) const { return plenk::FromUtf8(Native(rel)); }

    void Put(const std::string& rel, const std::string& bytes) const { testfiles::Put(dir_ / rel, bytes); }
    std::string Get(const std::string& rel) const { return testfiles::Bytes(dir_ / rel); }
    bool Exists(const std::string& rel) const { return std::filesystem::exists(dir_ / rel); }

    // Zips the files and folders (relative to staging folder src) into archive with zip -P.
    // extra holds further zip options, e.g. "-0" for stored entries.
    void Zip(const std::string& archive, const std::string& src, const std::vector<std::string>& names,
             const std::string& password, const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> args = {"zip", "-q", "-r"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("-P");
        args.push_back(password);
        args.push_back(Native(archive));
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(RunProgram(args, Native(src)), 0) << "zip failed";
    }

    // The archive's password setting beside it.
    void PutPasswordSetting(const std::string& folder, const std::string& password) const
    {
        Put(folder + "/Catalog.ini", "[Archive]\r\nPassword=" + password + "\r\n");
    }

    // Replaces every occurrence of from by to (same length) in a file: used to give an entry
    // a name that zip itself would never write.
    void PatchBytes(const std::string& rel, const std::string& from, const std::string& to) const
    {
        ASSERT_EQ(from.size(), to.size());
        std::string bytes = Get(rel);
        size_t count = 0;
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
            bytes.replace(at, from.size(), to);
            ++count;
        }
        ASSERT_GT(count, 0u);
        Put(rel, bytes);
    }

    std::optional<testfiles::ScratchDir> scratch_;
    std::filesystem::path dir_;
};

inline std::string PseudoRandomBytes(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (auto& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

} // namespace plenk::test
