// Linked into an instrumented build of the program (-finstrument-functions): remembers the entry
// address of every function the program runs and writes them, relative to the executable's load
// address, to $VORELA_CODE_ORDER_OUT/<program>.<pid> every 3 s and at exit (the benchmarks end the
// program in ways that do not all reach exit).
#define _GNU_SOURCE
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define PROBE __attribute__((no_instrument_function))
// Open addressing; a run of the instrumented program enters up to about 250,000 functions.
#define SLOTS (1u << 21)
static _Atomic(uintptr_t) seen[SLOTS];

PROBE void __cyg_profile_func_enter(void* function, void* caller)
{
    (void)caller;
    const uintptr_t address = (uintptr_t)function;
    uint32_t slot = (uint32_t)((address * 0x9E3779B97F4A7C15ull) >> 43) & (SLOTS - 1);
    for (;;) {
        uintptr_t held = atomic_load_explicit(&seen[slot], memory_order_relaxed);
        if (held == address) return;
        if (held == 0) {
            if (atomic_compare_exchange_strong(&seen[slot], &held, address) || held == address) return;
            continue;
        }
        slot = (slot + 1) & (SLOTS - 1);
    }
}

PROBE void __cyg_profile_func_exit(void* function, void* caller)
{
    (void)function;
    (void)caller;
}

PROBE static uintptr_t loadAddress(const char* executable)
{
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps) return 0;
    char line[8192];
    uintptr_t base = 0;
    while (fgets(line, sizeof line, maps)) {
        unsigned long start, offset;
        char path[4096] = "";
        if (sscanf(line, "%lx-%*x %*s %lx %*s %*s %4095s", &start, &offset, path) >= 2
            && offset == 0 && strcmp(path, executable) == 0) {
            base = start;
            break;
        }
    }
    fclose(maps);
    return base;
}

PROBE static void writeSeen(void)
{
    const char* folder = getenv("VORELA_CODE_ORDER_OUT");
    char executable[4096];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (!folder || length <= 0) return;
    executable[length] = 0;
    const uintptr_t base = loadAddress(executable);
    char name[4400], partial[4500];
    snprintf(name, sizeof name, "%s/%s.%d", folder, strrchr(executable, '/') + 1, (int)getpid());
    snprintf(partial, sizeof partial, "%s.partial", name);
    FILE* out = fopen(partial, "w");
    if (!out) return;
    for (uint32_t slot = 0; slot < SLOTS; ++slot) {
        const uintptr_t address = atomic_load_explicit(&seen[slot], memory_order_relaxed);
        if (address) fprintf(out, "%lx\n", (unsigned long)(address - base));
    }
    fclose(out);
    rename(partial, name);
}

PROBE static void* writeEvery3s(void* unused)
{
    (void)unused;
    for (;;) {
        sleep(3);
        writeSeen();
    }
    return NULL;
}

__attribute__((constructor)) PROBE static void startProbe(void)
{
    if (!getenv("VORELA_CODE_ORDER_OUT")) return;
    pthread_t writer;
    if (pthread_create(&writer, NULL, writeEvery3s, NULL) == 0) pthread_detach(writer);
    atexit(writeSeen);
}
