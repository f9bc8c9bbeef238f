#pragma once
// The folders in memory that the file dialogs write their settings to: "plenk-dialog-" and a
// random suffix in the user's runtime folder or in /dev/shm. The program that made one holds a
// lock on the file "owner" in it for as long as it runs; a folder whose lock nobody holds was
// left by a program that ended without removing it (killed).
#include <memory>
#include <string>

class DialogFolder {
public:
    // Makes a folder in base, whole (with its lock held) before it shows under its name; null
    // when base cannot hold one.
    static std::unique_ptr<DialogFolder> Make(const std::string& base);
    ~DialogFolder(); // removes the folder
    DialogFolder(const DialogFolder&) = delete;
    DialogFolder& operator=(const DialogFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    DialogFolder(std::string path, int lock) : m_path(std::move(path)), m_lock(lock) {}
    std::string m_path;
    int m_lock;
};

// Removes this user's dialog folders whose program has ended; those of running programs (and
// other users' folders) stay.
void RemoveStaleDialogFolders();
