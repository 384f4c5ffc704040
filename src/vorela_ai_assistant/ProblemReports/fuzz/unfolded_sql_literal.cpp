// clang 14 leaves calls to the consteval "_sql" literal unfolded in the store's record-store
// templates, so the store's object file refers to a function that never exists. This target only
// reads rows back and never reaches those queries: the name is given a body that stops the run.
#include <cstdio>
#include <cstdlib>

extern "C" [[noreturn]] void vorelaFuzzUnfoldedSqlLiteral() __asm__("_ZN11DatabaseKit8literalsli4_sqlEPKcm");

extern "C" void vorelaFuzzUnfoldedSqlLiteral()
{
    std::fprintf(stderr, "an unfolded SQL literal was called\n");
    std::abort();
}
