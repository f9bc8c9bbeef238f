#pragma once
// Helpers for tests of the configuration and macro files: a scratch folder per test, file
// bytes, the example model in the source tree, and a check that python3's json module reads a
// file we wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/win/Files.h"

namespace testfiles {

namespace fs = std::filesystem;

inline std::string Bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void Put(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file of the example resource tree in the source folder.
inline fs::path Example(const std::string& relative) { return fs::path(PLENK_SOURCE_DIR) / "res" / relative; }

// True when python3's json module parses every one of the files (one interpreter for all).
inline bool PythonParses(const std::vector<fs::path>& files)
{
    std::string cmd = "python3 -c 'import json,sys\nfor f in sys.argv[1:]: json.load(open(f, encoding=\"utf-8\"))'";
    for (const fs::path& f : files)
        cmd += " '" + f.string() + "'";
    cmd += " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}
inline bool PythonParses(const fs::path& p) { return PythonParses(std::vector<fs::path>{p}); }

// Files in a folder whose name contains the text.
inline int CountFiles(const fs::path& dir, const std::string& part)
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().find(part) != std::string::npos)
            ++n;
    return n;
}

// A fresh scratch folder for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "scratch";
        const char* artifacts = std::getenv("PLENK_TEST_ARTIFACTS");
        fs::path base = artifacts ? fs::path(artifacts) : fs::temp_directory_path();
        m_path = base / "records" / (name + "_" + std::to_string(::getpid()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~ScratchDir()
    {
        plenk::FlushFileWrites(); // the queued saves land before their folder goes
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& rel) const { return m_path / rel; }
    std::wstring wide() const { return m_path.wstring(); }

private:
    fs::path m_path;
};

} // namespace testfiles
