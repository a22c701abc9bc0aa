/*
 * Sends one ICMP echo request and blocks until its answer arrives or the time is up. Echo opens a
 * socket, sends a checksummed packet, then reads datagrams and drops those that do not match. No
 * socket, a failed send, a read error and a time-out look alike to the caller: replied stays
 * false.
 */
#include "net/icmpecho.h"

#include <QElapsedTimer>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace icmpecho {

namespace {

uint16_t checksum(const unsigned char* bytes, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (length % 2)
        sum += uint32_t(bytes[length - 1]) << 8;
    // Adds the carries back into the low 16 bits. One pass can carry again, hence the loop:
    // 0x1FFFF gives 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(uint16_t(~sum));
}

} // namespace

EchoReply Echo(uint32_t target, const QByteArray& data, int timeoutMs)
{
    EchoReply reply;
    bool raw = false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        // Remembered because a raw socket delivers the IP header before the ICMP part, which
        // changes how answers are read below.
        raw = true;
    }
    if (fd < 0)
        return reply;

    const uint16_t id = uint16_t(::getpid());
    const uint16_t sequence = 1;
    QByteArray packet(sizeof(icmphdr), '\0');
    packet.append(data);
    auto* header = reinterpret_cast<icmphdr*>(packet.data());
    header->type = ICMP_ECHO;
    header->un.echo.id = htons(id);
    header->un.echo.sequence = htons(sequence);
    // The sum covers its own field, which must still be zero here; the zero-filled header sees to
    // that. It comes last, after all other fields are set.
    header->checksum = checksum(reinterpret_cast<const unsigned char*>(packet.constData()), size_t(packet.size()));

    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    QElapsedTimer clock;
    clock.start();
    if (::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        ::close(fd);
        return reply;
    }
    // Read until the matching echo reply, or the time is up.
    while (true) {
        // Worked out anew on each pass, so dropped datagrams do not prolong the wait. A negative
        // value must not reach poll, which would then wait without limit.
        const int left = timeoutMs - int(clock.elapsed());
        pollfd p { fd, POLLIN, 0 };
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            break;
        unsigned char buffer[65536];
        sockaddr_in peer {};
        socklen_t peerLength = sizeof peer;
        const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (got < 0)
            break;
        size_t offset = 0;
        if (raw) {
            if (size_t(got) < sizeof(iphdr))
                continue;
            // The header length counts 32-bit words: 5 means 20 bytes.
            offset = size_t(reinterpret_cast<const iphdr*>(buffer)->ihl) * 4;
        }
        // Also keeps the data length below from going under zero: 36 bytes with an offset of 20
        // leave 8 after the ICMP header.
        if (size_t(got) < offset + sizeof(icmphdr))
            continue;
        icmphdr answer;
        std::memcpy(&answer, buffer + offset, sizeof answer);
        // A datagram socket's identifier is the kernel's choice; a raw socket sees every echo.
        if (answer.type != ICMP_ECHOREPLY || ntohs(answer.un.echo.sequence) != sequence
            || (raw && ntohs(answer.un.echo.id) != id))
            continue;
        reply.replied = true;
        reply.from = peer.sin_addr.s_addr;
        reply.roundTripMs = int32_t(clock.elapsed());
        reply.data = QByteArray(reinterpret_cast<const char*>(buffer + offset + sizeof(icmphdr)),
            qsizetype(size_t(got) - offset - sizeof(icmphdr)));
        break;
    }
    ::close(fd);
    return reply;
}

} // namespace icmpecho
