#pragma once
// A private temporary folder for a fuzz target that loads its input from a file, created at
// the first use and removed when the process ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::filesystem::path& FuzzScratchFolder(const char* name)
{
    struct Folder {
        std::filesystem::path path;
        explicit Folder(const char* n)
        {
            std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(n) + ".XXXXXX")).string();
            if (!::mkdtemp(tmpl.data()))
                std::abort();
            path = tmpl;
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder(name);
    return folder.path;
}
