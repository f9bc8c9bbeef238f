#pragma once
// Where the program keeps its files. Every path the program gives relative to its folder (res\...,
// Set.ini, the unpacked catalogue, the configurations) resolves against the program folder. When
// the folder of the executable can be written (a build folder, a copy in the home folder), it is
// the program folder. When it cannot, or when it is an installed program folder (it holds the
// file "installed", which the installation puts there), the program works in a per-user copy
// under $XDG_DATA_HOME/plenk (default ~/.local/share/plenk), filled at every start from the
// installed res/ (which the "installed" file may place elsewhere, see InstalledDataFolder): files
// missing from the copy are copied, files the user never changed follow a newer installed
// version, files the user changed are kept, except Set.ini and DeviceFeature.ini,
// which both the program and the installation change: those are merged key by key (the keys
// the program writes keep the user's values, every other key follows the installed file).
// A file an earlier installed version had and the installed one no longer has leaves the copy
// when the user never changed it; a changed one stays as the user's own.
// Whether a copy was changed is judged by its content, against a hash of the installed file it
// was taken from.
#include <string>
#include <string_view>

namespace plenk {

// The folder of the running executable (from /proc/self/exe), without a trailing separator.
// Programs and libraries that ship beside the executable are found here.
std::wstring InstallFolder();

// Stands the executable in folder for InstallFolder (empty: its real folder again). For tests
// that start the program's own start path in a scratch program folder.
void UseInstallFolder(std::wstring_view folder);

// The per-user data folder: $XDG_DATA_HOME/plenk when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/plenk; empty when neither can be formed.
std::wstring UserDataFolder();

// True when files can be created in folder by this process.
bool FolderWritable(std::wstring_view folder);

struct UserCopyResult {
    bool ok = false;
    int copied = 0;      // files that were missing from the copy
    int refreshed = 0;   // unchanged copies replaced by a newer installed file
    int merged = 0;      // changed copies of files the program writes, merged key by key
    int kept = 0;        // copies the user changed (or that match), left as they are
    int removed = 0;     // untouched copies of files the installed version no longer has
    std::string error;   // what failed, when !ok
};

// Brings userFolder/res up to date with installFolder/res as described above. The record of what
// was copied lives in userFolder/res/.plenk-copy. Only regular files and folders are copied;
// links are passed over. Every file is written through a temporary file and a rename.
UserCopyResult SyncUserCopy(std::wstring_view installFolder, std::wstring_view userFolder);

// The folder whose res/ an installed program ships: the "installed" file in installFolder names it
// on a line "data=<folder>" (relative to installFolder, or absolute), as an installation that
// keeps its architecture-independent data apart from the program does; without one, installFolder.
std::wstring InstalledDataFolder(std::wstring_view installFolder);

// Chooses the program folder for this run (see above), preparing the per-user copy when needed,
// and makes ProgramFolder() answer it from now on. On failure the error says why and the
// executable's folder stays the program folder.
struct ProgramFolderChoice {
    std::wstring folder;
    bool perUser = false;
    std::string error;
    // With an error: the folder the program could not write its files to (the per-user folder,
    // or the program folder when there is no home folder), for the window to tell the user.
    std::wstring unwritable;
};
ProgramFolderChoice ChooseProgramFolder();

// Makes ProgramFolder() answer folder (empty: the executable's folder again).
void UseProgramFolder(std::wstring_view folder);
// The folder set by UseProgramFolder, or empty.
std::wstring ChosenProgramFolder();

// The program to start for the desktop's autostart: the launcher on the PATH that an installed
// package puts at <prefix>/bin/<name> when it leads to this executable, else the executable.
std::wstring LauncherPath();

} // namespace plenk
