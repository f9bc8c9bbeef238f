#pragma once
#include <string>

namespace plenk {
// A new random GUID as text in the "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" upper-case form.
std::string NewGuidText();
} // namespace plenk
