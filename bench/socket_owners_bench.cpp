// The loopback listener check every client makes before it sends to a local service: the
// listening sockets as the kernel's socket diagnostics give them against its /proc tables, and
// the whole check as the program makes it. At launch three local services are asked in turn on
// the main thread, before the shortcuts listen.
#include "Platform/SocketOwners/linux_socket_owner_source.h"
#include "Platform/SocketOwners/netlink_socket_owner_source.h"
#include "Platform/SocketOwners/socket_owner_source.h"

#include <QTcpServer>
#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using namespace Platform::SocketOwners;

void listAll(benchmark::State& state, SocketOwnerSource& source)
{
    QTcpServer ours;
    if (!ours.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        state.SkipWithError("no listener on 127.0.0.1");
        return;
    }
    std::size_t found = 0;
    for (auto _ : state) {
        const auto sockets = source.listeningSockets();
        if (!sockets) {
            state.SkipWithError("the listening sockets cannot be read");
            return;
        }
        found = sockets->size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["sockets"] = double(found);
}

void BM_ListeningSocketsFromTheProcTables(benchmark::State& state)
{
    LinuxSocketOwnerSource source;
    listAll(state, source);
}
BENCHMARK(BM_ListeningSocketsFromTheProcTables)->Unit(benchmark::kMillisecond);

void BM_ListeningSocketsFromSocketDiagnostics(benchmark::State& state)
{
    NetlinkSocketOwnerSource source;
    listAll(state, source);
}
BENCHMARK(BM_ListeningSocketsFromSocketDiagnostics)->Unit(benchmark::kMillisecond);

// The check as the program makes it, for a port nothing listens on (a local service not
// started), as at the launch measured.
void BM_LoopbackListenerCheckOfAFreePort(benchmark::State& state)
{
    LoopbackListenerGuard guard(systemSocketOwners(), ::geteuid());
    quint16 free = 0;
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
            state.SkipWithError("no listener on 127.0.0.1");
            return;
        }
        free = probe.serverPort();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(guard.isOwn({QHostAddress(QHostAddress::LocalHost)}, free));
}
BENCHMARK(BM_LoopbackListenerCheckOfAFreePort)->Unit(benchmark::kMillisecond);

} // namespace
