/*
 * Adds font files to Qt's application fonts and keeps each one's id and count by native path, for
 * repeated adds and for the removal.
 */
#include "platform/win/FontResources.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <string>

#include "platform/win/Paths.h"

namespace plenk {

namespace {

struct Registered {
    int id = -1;
    int faces = 0;
};

std::map<std::string, Registered>& fontRegistry()
{
    static std::map<std::string, Registered> fonts;
    return fonts;
}

} // namespace

int AddFontResourceW(std::wstring_view path)
{
    const std::string native = NativePath(path);
    auto& fonts = fontRegistry();
    // A known path is answered before the disk is looked at, even if its file has gone since.
    if (const auto it = fonts.find(native); it != fonts.end())
        return it->second.faces;
    std::error_code ec;
    if (native.empty() || !std::filesystem::is_regular_file(native, ec))
        return 0;
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(native));
    if (id < 0)
        return 0;
    const int faces = static_cast<int>(QFontDatabase::applicationFontFamilies(id).size());
    // Without an entry no later call could remove this id, so it is given back here.
    if (faces == 0) {
        QFontDatabase::removeApplicationFont(id);
        return 0;
    }
    fonts[native] = Registered{id, faces};
    return faces;
}

int RemoveFontResourceW(std::wstring_view path)
{
    auto& fonts = fontRegistry();
    const auto it = fonts.find(NativePath(path));
    if (it == fonts.end())
        return 0;
    const bool removed = QFontDatabase::removeApplicationFont(it->second.id);
    // The entry goes even when Qt refuses the removal: a second call returns 0.
    fonts.erase(it);
    return removed ? 1 : 0;
}

} // namespace plenk
