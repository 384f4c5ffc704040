#pragma once
// Libraries the program opens on first use instead of linking them.

#include <QString>

namespace fdn {

// Opens the library `fileName` (RTLD_NOW | RTLD_LOCAL) from the folders the loader searches for
// the program's own dependencies (LD_LIBRARY_PATH, the program's run path, the system's), each by
// its whole path: a dlopen that a sanitizer intercepts searches from the sanitizer's library and
// would miss the program's run path. Null, with the loader's reason in `error`, when none has it.
void* openProgramLibrary(const char* fileName, QString* error = nullptr);

} // namespace fdn
