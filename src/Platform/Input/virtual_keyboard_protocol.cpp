// The protocol's generated interface tables (in the build tree), compiled with the C++ of the rest: the header's
// declarations first give them external linkage (and make the generated hidden visibility moot).
#include <virtual-keyboard-unstable-v1-client-protocol.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include <virtual-keyboard-unstable-v1-protocol.c>
}
#pragma GCC diagnostic pop
