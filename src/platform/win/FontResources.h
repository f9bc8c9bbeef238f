#pragma once
// Fonts registered for this program's run only (the desktop's other programs never see them):
// the stand-in for AddFontResourceW and RemoveFontResourceW. UI thread.
#include <string_view>

namespace plenk {

// Registers the font file (TrueType, OpenType or a collection) at path. Returns the number of
// font faces it added, 0 when the file is not a regular file or not a font. Registering a path
// again adds nothing and answers its count again.
int AddFontResourceW(std::wstring_view path);
// Removes what AddFontResourceW registered from path. Non-zero on success, 0 when the path was
// never registered.
int RemoveFontResourceW(std::wstring_view path);

} // namespace plenk
