/*
 * Trims glibc's heaps, with zero padding kept at the top.
 */
#include "platform/win/Memory.h"

#include <malloc.h>

namespace plenk {

void ReleaseFreeMemory() { ::malloc_trim(0); }

} // namespace plenk
