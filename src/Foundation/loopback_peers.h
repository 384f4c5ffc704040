// Whether a listener on this machine may be sent what a client is about to send: another local
// user can listen on a loopback port our own service left free, and would then be handed our
// tokens. The check itself (who owns the listening socket) is the operating system's; the
// process installs it once at start and every client of this runtime asks it.
#pragma once

#include <QHostAddress>
#include <QUrl>

#include <functional>
#include <vector>

namespace fdn {

// True when every socket that would take a connection to one of `addresses` (all on this
// machine) at `port` is ours, and there is one.
using LoopbackListenerCheck = std::function<bool(const std::vector<QHostAddress>& addresses, quint16 port)>;

// Process-wide; an empty check trusts every listener (the state before one is installed).
void setLoopbackListenerCheck(LoopbackListenerCheck check);

// The loopback addresses a connection to `url` may reach ("localhost": both of them); empty for
// an address of another machine or a URL without a host.
std::vector<QHostAddress> loopbackAddressesOf(const QUrl& url);

// False when `url` names this machine and the installed check refuses its listener; true for
// any other address. Safe from any thread.
bool mayReachLoopbackPeer(const QUrl& url);

} // namespace fdn
