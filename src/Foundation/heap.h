#pragma once
// Where a large part of the program has just gone (a window, a model), the allocator keeps the
// pages it freed under blocks still in use; this hands them back to the system.

namespace fdn {

void returnFreedHeapToSystem();

// As above, where the release itself ends a quiet spell (a model let go once unused for a while):
// the resident code waits no spell more and goes now.
void returnFreedHeapAfterAQuietSpell();

// From now on, freed memory at the top of any thread's heap goes back to the system once it
// passes 1 MB. The allocator's own threshold grows with the largest block freed so far (to 64 MB),
// and the handing back above then left what the recognizer's reader threads had freed resident
// (23-28 MB). Blocks of 128 KB and more are then mapped alone.
void returnFreedHeapTopsEagerly();

} // namespace fdn
