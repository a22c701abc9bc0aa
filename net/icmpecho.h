#pragma once

#include <QByteArray>
#include <cstdint>

// One ICMP echo request and its reply (IPv4), for the host check of the mail message
// class. Uses an unprivileged ICMP datagram socket where the system allows one, else a raw
// socket. Blocks the caller for at most the time-out.
namespace icmpecho {

struct EchoReply {
    bool replied = false; // an echo reply to this request came back in time
    uint32_t from = 0;    // the replying address, network byte order
    int32_t roundTripMs = 0;
    QByteArray data; // the echoed data
};

// Sends data to target (network byte order) and waits up to timeoutMs for the reply.
EchoReply Echo(uint32_t target, const QByteArray& data, int timeoutMs);

} // namespace icmpecho
