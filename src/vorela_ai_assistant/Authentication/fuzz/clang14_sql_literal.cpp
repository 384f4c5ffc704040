// clang 14 leaves calls to the consteval "_sql" literal in coroutine bodies of the settings store,
// which the account session links but this target never runs; gcc evaluates them at compile
// time. The symbol stands in for the link only and stops the run if it is ever reached.
#include <cstdio>
#include <cstdlib>

extern "C" [[noreturn]] void fuzzUnreachableSqlLiteral() __asm__("_ZN11DatabaseKit8literalsli4_sqlEPKcm");

extern "C" void fuzzUnreachableSqlLiteral()
{
    std::fputs("the settings store ran an SQL literal clang 14 left unevaluated\n", stderr);
    std::abort();
}
