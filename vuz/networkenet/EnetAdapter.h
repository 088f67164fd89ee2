// EnetAdapter: the thin seam between the session and the ENet 1.3 library. It keeps the
// library initialised while anyone uses it, creates hosts with the one channel the session uses,
// connects with a connect-data word, and can drop a share of a host's inbound datagrams (a
// seeded generator behind ENet's intercept callback) so tests play over a lossy link.
// Used by NetworkImpl, the match server peer and the benchmarks. Stands on libenet.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <string>

namespace VUZ::NetworkEnet::Enet {

// Reference-counted enet_initialize / enet_deinitialize.
bool Acquire();
void Release();

// A host bound to address (null: not bound, for outgoing links) for `peers` peers, with the
// channel limit 1 and no bandwidth limits. Null on failure.
ENetHost* CreateHost(const ENetAddress* address, size_t peers);
// Destroys host (null is fine) and forgets its drop rate.
void DestroyHost(ENetHost* host);
// Drops that share (0 to 1) of the datagrams host receives, drawn from a generator seeded with
// seed. 0 turns dropping off.
void SetInboundDrop(ENetHost* host, double rate, uint32_t seed);
// The process-wide drop rate that every host created afterwards gets (tests and the end-to-end
// program set it; 0 by default).
void SetDefaultInboundDrop(double rate, uint32_t seed);

// How long the look-up of a server's name is waited for: as long as the connection to it is
// given (NetworkImpl::kTimeoutMs).
inline constexpr double kLookUpSeconds = 2.0;

// Resolves a name or a dotted address to an IPv4 address; false when it cannot be resolved (a
// name not answered within kLookUpSeconds, or while the program ends, cannot; its look-up is
// left to finish by itself, host/net/NameLookUp.h).
bool ResolveHost(const std::string& name, uint16_t port, ENetAddress& out);

}  // namespace VUZ::NetworkEnet::Enet
