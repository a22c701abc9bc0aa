#include "net/modMXQuery.h"

#include "core/modErrHandler.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace modMXQuery {

namespace {

struct UnitState {
    QStringList servers;
    uint16_t port = 53;
    bool configured = false; // SetDNSConfig chose the servers
    QString localDomain;
    QString baseDomain;
    int timeoutSeconds = 3;
    int tries = 2;
    QList<MXRecord> records;
};

UnitState& unit()
{
    static UnitState state;
    return state;
}

[[noreturn]] void fail(const char* description)
{
    Raise(kMXError, QStringLiteral("MXQuery"), QString::fromLatin1(description));
}

// The last two labels of a domain ("a.b.example.test" gives "example.test").
QString lastTwoLabels(const QString& domain)
{
    const QStringList labels = domain.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return domain;
    return labels.mid(labels.size() - 2).join(QLatin1Char('.'));
}

// Whether domain is a proper subdomain of parent: it ends in "." and parent, any case.
bool isBelow(const QString& domain, const QString& parent)
{
    return !parent.isEmpty() && domain.size() > parent.size() + 1
        && domain.endsWith(QLatin1Char('.') + parent, Qt::CaseInsensitive);
}

void setLocalDomain(const QString& domain)
{
    unit().localDomain = domain;
    unit().baseDomain = lastTwoLabels(domain);
}

// Whether the datagram answers the query: its identifier, one question, and that question the
// query's (its name in any case, its type and class).
bool answers(const QByteArray& datagram, const QByteArray& query)
{
    const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return datagram.size() >= query.size() && datagram.left(2) == query.left(2)
        && datagram.mid(4, 2) == QByteArray("\x00\x01", 2)
        && std::equal(query.cbegin() + NS_HFIXEDSZ, query.cend(), datagram.cbegin() + NS_HFIXEDSZ,
            [&](char x, char y) { return folded(x) == folded(y); });
}

// One try at the server to: the query over a UDP socket of its own, connected to the server so
// that only its datagrams are read (and a refusal is seen), waiting up to timeoutMs for a
// datagram that answers the query (identifier and question section); others are passed over.
// sent tells whether the query went out. The socket is closed on every path.
std::optional<QByteArray> askOnce(const sockaddr_in& to, const QByteArray& query, int timeoutMs, bool& sent)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0
        || ::send(fd, query.constData(), size_t(query.size()), 0) != query.size())
        return std::nullopt;
    sent = true;
    QByteArray answer(65536, Qt::Uninitialized);
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd ready { fd, POLLIN, 0 };
        const int polled = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        const ssize_t got = ::recv(fd, answer.data(), size_t(answer.size()), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt; // refused: nothing listens there
        if (answers(answer.left(got), query)) {
            answer.resize(got);
            return answer;
        }
    }
    return std::nullopt;
}

// Asks the servers of the unit state (at most MAXNS) in turn, the tries over, and gives the
// first answer to the query. The query is sent on sockets of its own: no resolver state is
// made, so nothing is left behind whether an answer comes, the waits end or a server refuses.
QByteArray sendQuery(const QByteArray& query)
{
    std::vector<sockaddr_in> servers;
    for (const QString& server : unit().servers) {
        if (servers.size() == MAXNS)
            break;
        if (const std::optional<uint32_t> address = ResolveHost(server)) {
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(unit().port);
            to.sin_addr.s_addr = *address;
            servers.push_back(to);
        }
    }
    if (servers.empty())
        fail(kSendProblem);
    bool sent = false;
    for (int attempt = 0; attempt < unit().tries; ++attempt)
        for (const sockaddr_in& to : servers)
            if (std::optional<QByteArray> answer = askOnce(to, query, unit().timeoutSeconds * 1000, sent))
                return *answer;
    // Nothing usable came back: time-outs, or refusing servers.
    fail(sent ? kReceiveProblem : kSendProblem);
}

// The answer's record count after matching: throws unless the answer is a complete answer
// to the question of domain with identifier id.
void checkHeader(ns_msg& msg, const QString& domain, uint16_t id)
{
    if (ns_msg_id(msg) != id || !ns_msg_getflag(msg, ns_f_qr) || ns_msg_getflag(msg, ns_f_opcode) != ns_o_query
        || ns_msg_count(msg, ns_s_qd) != 1)
        fail(kMismatch);
    if (ns_msg_getflag(msg, ns_f_tc))
        fail(kTruncated);
    ns_rr question;
    if (ns_parserr(&msg, ns_s_qd, 0, &question) != 0)
        fail(kDamaged);
    QString asked = domain;
    if (asked.endsWith(QLatin1Char('.')))
        asked.chop(1);
    if (ns_rr_type(question) != ns_t_mx || ns_rr_class(question) != ns_c_in
        || QString::fromLatin1(ns_rr_name(question)).compare(asked, Qt::CaseInsensitive) != 0)
        fail(kMismatch);
}

} // namespace

std::optional<QByteArray> MakeQName(const QString& domain)
{
    QByteArray name;
    const QByteArray bytes = domain.toLatin1();
    const QList<QByteArray> labels = bytes.split('.');
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QByteArray& label = labels[i];
        const bool finalDot = i == labels.size() - 1 && i > 0;
        if (label.isEmpty() && finalDot)
            break; // "example.test." ends in the root
        if (label.isEmpty() || label.size() > 63)
            return std::nullopt;
        name.append(char(label.size()));
        name.append(label);
    }
    if (name.size() + 1 > 255)
        return std::nullopt;
    return name;
}

std::optional<QByteArray> BuildQuery(const QString& domain, uint16_t id)
{
    const std::optional<QByteArray> qname = MakeQName(domain);
    if (!qname)
        return std::nullopt;
    QByteArray query;
    query.append(char(id >> 8)).append(char(id & 0xFF));
    query.append(char(0x01)).append(char(0x00));         // recursion desired; a standard query
    query.append("\x00\x01\x00\x00\x00\x00\x00\x00", 8); // one question, no other records
    query.append(*qname).append(char(0));
    query.append("\x00\x0F\x00\x01", 4); // type MX, class Internet
    return query;
}

QList<MXRecord> ParseMXAnswer(const QByteArray& answer, const QString& domain, uint16_t id)
{
    ns_msg msg;
    const auto* begin = reinterpret_cast<const unsigned char*>(answer.constData());
    // ns_initparse walks every record, so each length is known to lie inside the answer.
    if (ns_initparse(begin, int(answer.size()), &msg) != 0)
        fail(kDamaged);
    checkHeader(msg, domain, id);
    QList<MXRecord> records;
    for (int i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
        ns_rr rr;
        if (ns_parserr(&msg, ns_s_an, i, &rr) != 0)
            fail(kDamaged);
        if (ns_rr_type(rr) != ns_t_mx || ns_rr_class(rr) != ns_c_in)
            continue;
        if (ns_rr_rdlen(rr) < 3)
            fail(kDamaged);
        const unsigned char* rdata = ns_rr_rdata(rr);
        char host[NS_MAXDNAME];
        // dn_expand refuses pointers outside the answer and pointer loops; the name must
        // also end exactly where the record's data ends.
        const int used = dn_expand(begin, ns_msg_end(msg), rdata + 2, host, sizeof host);
        if (used < 0 || used != ns_rr_rdlen(rr) - 2)
            fail(kDamaged);
        const QString name = QString::fromLatin1(host).trimmed();
        if (!name.isEmpty())
            records.append({ name, uint16_t(ns_get16(rdata)) });
    }
    return records;
}

void SortMXRecords(QList<MXRecord>& records, bool descending)
{
    std::stable_sort(records.begin(), records.end(), [descending](const MXRecord& a, const MXRecord& b) {
        return descending ? a.preference > b.preference : a.preference < b.preference;
    });
}

QString MXQuery(const QString& domainArgument)
{
    UnitState& state = unit();
    state.records.clear();
    if (state.servers.isEmpty())
        GetDNSServers();
    if (state.servers.isEmpty())
        fail(kNoServers);
    QString domain = domainArgument.isEmpty() ? state.localDomain : domainArgument;

    while (true) {
        if (domain.size() < 5)
            fail(kNoDomain);
        const uint16_t id = uint16_t(QRandomGenerator::system()->bounded(65536));
        const std::optional<QByteArray> query = BuildQuery(domain, id);
        if (!query)
            fail(kNoDomain);
        const QByteArray answer = sendQuery(*query);
        if (answer.size() < NS_HFIXEDSZ)
            fail(kDamaged);
        QList<MXRecord> records = ParseMXAnswer(answer, domain, id);
        const int answerCount = (uchar(answer[6]) << 8) | uchar(answer[7]);
        if (answerCount == 0) {
            // No records at all: ask the parent domain, with the checks of a new look-up,
            // while the domain lies below the base domain. Each step drops one label, so
            // the climb ends at the base domain.
            if (isBelow(domain, state.baseDomain)) {
                domain = domain.mid(domain.indexOf(QLatin1Char('.')) + 1);
                continue;
            }
            return QString();
        }
        // The best is the first of the lowest preference; a stable sort keeps it first.
        SortMXRecords(records, false);
        state.records = records;
        return records.isEmpty() ? QString() : records.first().host;
    }
}

QList<MXRecord> MXRecords()
{
    return unit().records;
}

void GetDNSServers()
{
    UnitState& state = unit();
    if (state.configured)
        return;
    struct __res_state st {};
    if (res_ninit(&st) != 0)
        return;
    state.servers.clear();
    for (int i = 0; i < st.nscount; ++i) {
        const sockaddr_in& a = st.nsaddr_list[i];
        if (a.sin_family != AF_INET)
            continue; // IPv6 servers are kept elsewhere by the resolver; the unit asks IPv4 ones
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &a.sin_addr, text, sizeof text))
            state.servers.append(QString::fromLatin1(text));
    }
    QString domain = QString::fromLatin1(st.defdname);
    res_nclose(&st);
    if (domain.isEmpty() && !state.servers.isEmpty()) {
        const QString name = HostFromIP(state.servers.first());
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            domain = name.mid(dot + 1);
    }
    setLocalDomain(domain);
}

void SetDNSConfig(const QStringList& servers, uint16_t port, const QString& localDomain)
{
    unit().servers = servers;
    unit().port = port;
    unit().configured = true;
    setLocalDomain(localDomain);
}

void SetQueryTimeout(int seconds, int tries)
{
    unit().timeoutSeconds = std::max(1, seconds);
    unit().tries = std::max(1, tries);
}

void ResetUnitState()
{
    unit() = UnitState {};
}

QStringList DNSServers()
{
    return unit().servers;
}

QString LocalDomain()
{
    return unit().localDomain;
}

QString BaseDomain()
{
    return unit().baseDomain;
}

std::optional<uint32_t> ResolveHost(const QString& host)
{
    in_addr address {};
    const QByteArray name = host.trimmed().toLatin1();
    if (inet_pton(AF_INET, name.constData(), &address) == 1)
        return address.s_addr;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name.isEmpty() || getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    const uint32_t result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return result;
}

QString HostFromIP(const QString& address)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.trimmed().toLatin1().constData(), &a.sin_addr) != 1)
        return QString();
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return QString();
    return QString::fromLatin1(host).trimmed();
}

} // namespace modMXQuery
