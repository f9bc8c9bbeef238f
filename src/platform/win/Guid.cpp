/*
 * Makes GUID text from a random libuuid value, adding the braces around it.
 */
#include "platform/win/Guid.h"

#include <cctype>
#include <uuid/uuid.h>

namespace plenk {

std::string NewGuidText()
{
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_upper(id, text);
    return "{" + std::string(text) + "}";
}

} // namespace plenk
