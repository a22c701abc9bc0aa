#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Finds the mail exchanger of a mail domain by asking a DNS server directly: one MX question
// over UDP on a socket of its own (the servers in turn, each try timed), the answer matched to
// the question (identifier and question section), every length and
// compression pointer of it checked, the exchangers sorted by ascending preference. Also
// resolves host names and turns IPv4 addresses back into names. Blocking calls on the
// caller's thread. MXQuery throws VbError 20000, source "MXQuery", with the texts below.
namespace modMXQuery {

struct MXRecord {
    QString host;
    uint16_t preference = 0;
};

inline constexpr int32_t kMXError = 20000;
inline constexpr char kNoServers[] = "No DNS entries found, MX Query cannot contine.";
inline constexpr char kNoDomain[] = "No Valid Domain Specified";
inline constexpr char kSendProblem[] = "Problem sending MX query";
inline constexpr char kReceiveProblem[] = "Problem receiving MX query";
inline constexpr char kTruncated[] = "The MX answer was truncated";
inline constexpr char kDamaged[] = "The MX answer is damaged";
inline constexpr char kMismatch[] = "The MX answer does not match the query";

// The host of the lowest preference among the MX records of domain (equal preferences:
// the earlier record); empty when the domain has none. An empty domain stands for the
// local domain. When the answer holds no records at all and the domain is a subdomain of
// the base domain, its parent is asked in turn (with the same checks), down to the base
// domain.
QString MXQuery(const QString& domain);

// The exchangers of the last MXQuery, by ascending preference.
QList<MXRecord> MXRecords();

// Fills the DNS servers (IPv4 servers of the system resolver's configuration), the local
// domain (its default domain, else the domain part of the first server's name) and the base
// domain (the local domain's last two labels).
void GetDNSServers();

// Replaces what GetDNSServers finds: the servers asked (dotted IPv4), their UDP port, and
// the local domain (the base domain follows from it). For tests and special set-ups.
void SetDNSConfig(const QStringList& servers, uint16_t port, const QString& localDomain);
// Seconds to wait for an answer per try, and the number of tries (at least 1 each).
void SetQueryTimeout(int seconds, int tries);
// Back to the start state: no servers, port 53, no domains, 3 seconds and 2 tries.
void ResetUnitState();

QStringList DNSServers();
QString LocalDomain();
QString BaseDomain();

// The domain as DNS labels (a length byte, then the label's bytes), without the final zero
// byte; nullopt for a label that is empty (a final "." aside) or longer than 63 bytes, or a
// name longer than 255 bytes with its final zero.
std::optional<QByteArray> MakeQName(const QString& domain);

// The whole query message: identifier id, recursion desired, one question for the MX
// records (type 15) of class Internet (1) of domain; nullopt where MakeQName refuses.
std::optional<QByteArray> BuildQuery(const QString& domain, uint16_t id);

// Reads an answer to the query made by BuildQuery(domain, id): the MX records of its answer
// section, in their order (records of other types are passed over). Throws VbError 20000
// with kTruncated, kDamaged or kMismatch.
QList<MXRecord> ParseMXAnswer(const QByteArray& answer, const QString& domain, uint16_t id);

// Sorts by preference; equal preferences keep their order.
void SortMXRecords(QList<MXRecord>& records, bool descending);

// The IPv4 address of host (a dotted quad, else looked up by name) in network byte order;
// nullopt when it does not resolve.
std::optional<uint32_t> ResolveHost(const QString& host);

// The name of the host at a dotted IPv4 address; empty when none is found.
QString HostFromIP(const QString& address);

} // namespace modMXQuery
