#pragma once
// The heap's free pages: memory freed by the program stays with the allocator until it is
// handed back, and counts against the program's resident size until then.
namespace plenk {

// Hands the free pages of every heap back to the system. Takes a few milliseconds at most on
// the program's heap; meant for moments after a burst of temporary buffers (the start-up).
void ReleaseFreeMemory();

} // namespace plenk
