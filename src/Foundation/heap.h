#pragma once
// Where a large part of the program has just gone (a window, a model), the allocator keeps the
// pages it freed under blocks still in use; this hands them back to the system.

namespace fdn {

void returnFreedHeapToSystem();

} // namespace fdn
