// The MX look-up against real DNS peers: dnsmasq with MX records, and a crafted peer
// (python3-dnslib) that answers with wrong identifiers, pointer loops, truncation and
// records of other types.

#include "core/modErrHandler.h"
#include "net/modMXQuery.h"
#include "support/testsupport.h"

#include <QUdpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <memory>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The description of the VbError that MXQuery throws; empty when it returns.
QString errorOf(const QString& domain, QString* result = nullptr)
{
    // The result is written only when MXQuery returns, so a caller can preset it and see
    // afterwards that a failed look-up left it alone. A wrong error number or source is turned
    // into a text that no row expects, which makes the comparison fail and show both values.
    try {
        const QString found = modMXQuery::MXQuery(domain);
        if (result)
            *result = found;
        return QString();
    } catch (const VbError& e) {
        if (e.number != modMXQuery::kMXError || e.source != QLatin1String("MXQuery"))
            return QStringLiteral("unexpected error %1 from %2").arg(e.number).arg(e.source);
        return e.description;
    }
}

// Turns each record into "host:preference", so that one comparison covers hosts, preferences and
// order, and a mismatch prints readable lists.
QStringList hosts(const QList<modMXQuery::MXRecord>& records)
{
    QStringList out;
    for (const auto& r : records)
        out << QStringLiteral("%1:%2").arg(r.host).arg(r.preference);
    return out;
}

} // namespace

// The look-up is a set of free functions that share settings and results: SetDNSConfig() and
// SetQueryTimeout() come first, then MXQuery() runs through errorOf(), and MXRecords() shows what
// the last look-up found. Tests that need a server start a peer process on the local machine and
// use the port it reports.
class tstMXQuery : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        testsupport::ResetGlobals();
        // Servers, port, timeout and records belong to the unit and not to an object, so without
        // this they would carry over from one row to the next.
        modMXQuery::ResetUnitState();
    }

    void makeQName_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QByteArray>("name"); // empty: refused
        // Each label is preceded by its length: 4 for mail, 7 for example, 3 for com. The literals
        // are split because a hex escape takes in every hex digit that follows; "\x07example"
        // would swallow the "e". The closing zero byte is not part of this result.
        QTest::newRow("three labels") << "mail.example.com"
                                      << QByteArray("\x04mail\x07"
                                                    "example\x03"
                                                    "com");
        // One final dot is accepted and gives the same name as without it.
        QTest::newRow("final dot") << "example.test."
                                   << QByteArray("\x07"
                                                 "example\x04test");
        // 0x3f is 63, the longest label DNS allows; the next row has one character more and is
        // refused.
        QTest::newRow("63-byte label") << QString(63, 'a') + ".test"
                                       << QByteArray("\x3f") + QByteArray(63, 'a') + "\x04test";
        QTest::newRow("64-byte label") << QString(64, 'a') + ".test" << QByteArray();
        QTest::newRow("empty label") << "a..test" << QByteArray();
        QTest::newRow("leading dot") << ".test" << QByteArray();
        QTest::newRow("only a dot") << "." << QByteArray();
        // Four labels of 62 take 4 * 63 = 252 bytes, "cd" takes 3, and the closing zero makes 256,
        // one over the DNS limit of 255. Each label on its own is valid, so only the total can
        // refuse it.
        QTest::newRow("name of 256 bytes")
            << QStringList(4, QString(62, QLatin1Char('b'))).join(QLatin1Char('.')) + ".cd" << QByteArray();
    }
    void makeQName()
    {
        QFETCH(QString, domain);
        QFETCH(QByteArray, name);
        const std::optional<QByteArray> made = modMXQuery::MakeQName(domain);
        // An empty expected name means a refusal. Otherwise value_or() puts the word "refused"
        // into the comparison, so a missing result shows up as a plain mismatch instead of an
        // exception.
        if (name.isEmpty())
            QVERIFY(!made);
        else
            QCOMPARE(made.value_or("refused"), name);
    }

    void buildQueryLayout()
    {
        const QByteArray query = modMXQuery::BuildQuery("example.com", 0x11DF).value();
        // 12 bytes of header, 13 of name and 4 of type and class make 29.
        QCOMPARE(query.size(), 29);
        // The identifier goes out high byte first, followed by the flags with only "recursion
        // desired" set, a count of one question, and three zero counts.
        QCOMPARE(query.left(12).toHex(' '), QByteArray("11 df 01 00 00 01 00 00 00 00 00 00"));
        // The explicit length of 13 takes in the zero byte that ends the name: 1 + 7 + 1 + 3 + 1.
        QCOMPARE(query.mid(12, 13),
            QByteArray("\x07"
                       "example\x03"
                       "com\x00",
                13));
        // Type 15 is MX and class 1 is Internet, each two bytes with the high byte first.
        QCOMPARE(query.right(4), QByteArray("\x00\x0f\x00\x01", 4));
    }

    void sortRecords()
    {
        // "b" and "d" share preference 10, so the order between them shows whether the sort is
        // stable.
        QList<modMXQuery::MXRecord> records { { "a", 20 }, { "b", 10 }, { "c", 30 }, { "d", 10 } };
        modMXQuery::SortMXRecords(records, false);
        QCOMPARE(hosts(records), QStringList({ "b:10", "d:10", "a:20", "c:30" }));
        modMXQuery::SortMXRecords(records, true);
        // In descending order "b" still stands before "d". Reversing the ascending list would swap
        // them.
        QCOMPARE(hosts(records), QStringList({ "c:30", "a:20", "b:10", "d:10" }));
    }

    // dnsmasq holds two exchangers; the lower preference wins whatever order they come in.
    void dnsmasqTwoPreferences()
    {
        testsupport::Peer dns("dns_peer.py",
            { "dnsmasq", "example.test", "mx-low.example.test:20", "mx-high.example.test:5" });
        QVERIFY2(dns.start(), qPrintable(dns.errorText()));
        // The third argument is the local domain. It stands in for an empty domain below and sets
        // how far the search through parent domains may go.
        modMXQuery::SetDNSConfig({ "127.0.0.1" }, dns.port(), "example.test");
        QString found;
        QCOMPARE(errorOf("example.test", &found), QString());
        QCOMPARE(found, QString("mx-high.example.test"));
        // The records stay available after the look-up, sorted by preference, so 5 comes before 20
        // although dnsmasq was given them the other way round.
        QCOMPARE(hosts(modMXQuery::MXRecords()), QStringList({ "mx-high.example.test:5", "mx-low.example.test:20" }));

        // An empty domain stands for the local domain; a domain below it without records
        // falls back to the parent domains down to the base domain.
        QCOMPARE(errorOf("", &found), QString());
        QCOMPARE(found, QString("mx-high.example.test"));
        QCOMPARE(errorOf("a.b.example.test", &found), QString());
        QCOMPARE(found, QString("mx-high.example.test"));
        // A domain outside the base domain has no fallback.
        QCOMPARE(errorOf("nothing.test", &found), QString());
        // Finding no records is not an error: the result is empty, and the records of the look-up
        // before are gone.
        QCOMPARE(found, QString());
        QVERIFY(modMXQuery::MXRecords().isEmpty());
    }

    // Without records the parent domains are asked in turn, down to the base domain and no
    // further, and only real parents: a domain that merely ends in the base domain's letters
    // has none, and a one-label base domain is not asked (too short a domain).
    void parentClimb_data()
    {
        QTest::addColumn<QString>("localDomain");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("error");
        // The base domain is the local domain without its first label, here example.test. The
        // search drops one label at a time and stops after asking for the base itself.
        QTest::newRow("below the base domain")
            << "host.example.test"
            << "a.b.example.test" << QStringList { "a.b.example.test", "b.example.test", "example.test" } << "";
        QTest::newRow("base domain in other case")
            << "host.Example.Test"
            << "b.example.test" << QStringList { "b.example.test", "example.test" } << "";
        // "myexample.com" ends in the letters of example.com but not at a dot, so it is not below
        // the base and only the domain itself is asked.
        QTest::newRow("look-alike suffix") << "host.example.com"
                                           << "myexample.com" << QStringList { "myexample.com" } << "";
        QTest::newRow("look-alike label") << "host.example.com"
                                          << "mail.myexample.com" << QStringList { "mail.myexample.com" } << "";
        QTest::newRow("one-label base, outside it") << "lan"
                                                    << "mail.plan" << QStringList { "mail.plan" } << "";
        // "lan" is a true parent of mail.lan but too short to ask for. The climb therefore ends in
        // kNoDomain after one query, while the row above returns an empty result without an error.
        QTest::newRow("one-label base, below it") << "lan"
                                                  << "mail.lan" << QStringList { "mail.lan" } << modMXQuery::kNoDomain;
    }
    void parentClimb()
    {
        QFETCH(QString, localDomain);
        QFETCH(QString, domain);
        QFETCH(QStringList, asked);
        QFETCH(QString, error);
        // The peer writes each query it receives to its standard error as a line of hex, which is
        // read back below to learn what was asked.
        testsupport::Peer dns("dns_peer.py", { "crafted", "empty" });
        QVERIFY2(dns.start(), qPrintable(dns.errorText()));
        modMXQuery::SetDNSConfig({ "127.0.0.1" }, dns.port(), localDomain);
        QString found = "unchanged";
        QCOMPARE(errorOf(domain, &found), error);
        // A search that finds nothing returns an empty string; one that throws leaves the preset
        // text in place.
        QCOMPARE(found, error.isEmpty() ? QString() : QString("unchanged"));
        // The peer must have ended before its output is read, or the last queries might still be
        // missing from it.
        dns.process().terminate();
        QVERIFY(dns.process().waitForFinished(5000));
        QStringList seen;
        for (const QByteArray& line : dns.process().readAllStandardError().split('\n')) {
            const QByteArray query = QByteArray::fromHex(line.trimmed());
            // A query has a 12-byte header and at least one byte of name; shorter lines, such as
            // the empty one after the last line break, are not queries.
            if (query.size() < 13)
                continue;
            QStringList labels;
            // Walks the name from the end of the header, one label per step, until the zero byte.
            // For a.b.example.test the length bytes lie at 12, 14, 16 and 24. The uchar cast keeps
            // a byte above 127 from turning negative and moving the position backwards.
            for (qsizetype at = 12; at < query.size() && query[at] != 0; at += 1 + uchar(query[at]))
                labels << QString::fromLatin1(query.mid(at + 1, uchar(query[at])));
            seen << labels.join('.');
        }
        // The comparison covers order and number too, so a domain asked twice or out of turn fails
        // the row.
        QCOMPARE(seen, asked);
    }

    void craftedAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("best"); // the exchanger found
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("error"); // or the description thrown
        // The expected host names are built on this domain, so it must be the same one that
        // craftedAnswers() looks up.
        const QString q = "mail.example.test";
        QTest::newRow("equal preferences keep the first")
            << "good"
            << "mx10a." + q << QStringList { "mx10a." + q + ":10", "mx10b." + q + ":10", "mx20." + q + ":20" } << "";
        QTest::newRow("record of another type passed over")
            << "nonmx"
            << "mx10." + q << QStringList { "mx10." + q + ":10", "mx20." + q + ":20" } << "";
        // A compression pointer holds a 14-bit offset spread over two bytes. A target above 255
        // needs the upper bits as well, and reading only the low byte would lead to the wrong
        // place.
        QTest::newRow("pointer above 255")
            << "farpointer"
            << "mx.far." + q << QStringList { "mx.far." + q + ":10", "mx.far." + q + ":20" } << "";
        // An answer whose identifier differs from the query's is not accepted, so the look-up ends
        // as if nothing had arrived.
        QTest::newRow("wrong identifier") << "wrongid"
                                          << "" << QStringList() << modMXQuery::kReceiveProblem;
        QTest::newRow("wrong question") << "wrongname"
                                        << "" << QStringList() << modMXQuery::kReceiveProblem;
        // Pointers that lead back to themselves must end in an error; followed blindly, they would
        // keep the look-up running forever.
        QTest::newRow("pointer loop") << "loop"
                                      << "" << QStringList() << modMXQuery::kDamaged;
        QTest::newRow("pointer past the end") << "outside"
                                              << "" << QStringList() << modMXQuery::kDamaged;
        QTest::newRow("data length past the end") << "rdlength"
                                                  << "" << QStringList() << modMXQuery::kDamaged;
        // The name is checked against the end of its own record's data, not just against the end
        // of the packet.
        QTest::newRow("name past its data") << "spill"
                                            << "" << QStringList() << modMXQuery::kDamaged;
        QTest::newRow("truncated") << "truncated"
                                   << "" << QStringList() << modMXQuery::kTruncated;
    }
    void craftedAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(QString, best);
        QFETCH(QStringList, records);
        QFETCH(QString, error);
        testsupport::Peer dns("dns_peer.py", { "crafted", mode });
        QVERIFY2(dns.start(), qPrintable(dns.errorText()));
        modMXQuery::SetDNSConfig({ "127.0.0.1" }, dns.port(), "example.test");
        // A single try keeps short the rows in which no acceptable answer arrives.
        modMXQuery::SetQueryTimeout(1, 1);
        QString found = "unchanged";
        QCOMPARE(errorOf("mail.example.test", &found), error);
        if (error.isEmpty()) {
            QCOMPARE(found, best);
            QCOMPARE(hosts(modMXQuery::MXRecords()), records);
        } else {
            QCOMPARE(found, QString("unchanged"));
            // A failed look-up must not leave half of its records behind for the caller to read.
            QVERIFY(modMXQuery::MXRecords().isEmpty());
        }
    }

    // A server that does not answer at all: the wait ends after the tries.
    void silentServerEnds()
    {
        QUdpSocket silent;
        // Port 0 lets the system pick a free port. Because the socket is bound, the query is
        // neither answered nor refused, and the look-up has to run into its own time limit.
        QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
        modMXQuery::SetDNSConfig({ "127.0.0.1" }, silent.localPort(), "example.test");
        modMXQuery::SetQueryTimeout(1, 1);
        QCOMPARE(errorOf("example.test"), QString(modMXQuery::kReceiveProblem));
        // The datagram is still waiting because nothing reads it. Without this check, a look-up
        // that failed before sending could pass as well.
        QVERIFY(silent.hasPendingDatagrams()); // the query did go out
    }

    // Every way a look-up ends leaves nothing behind, neither a socket nor memory (checked by
    // LeakSanitizer at once in a build that has it): servers that never answer, waited for over
    // two tries; more of them than the system's configuration names; a server that refuses
    // before one that answers.
    void lookUpLeavesNothingBehind_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<bool>("answering"); // dnsmasq on 127.0.0.1, else a socket that never answers
        QTest::addColumn<int>("tries");
        QTest::addColumn<QString>("error");
        QTest::newRow("no answer, two tries")
            << QStringList { "127.0.0.1" } << false << 2 << modMXQuery::kReceiveProblem;
        // The system resolver takes at most three servers, so four of them go past the room its
        // configuration has.
        QTest::newRow("more servers than the system names, none answers") << QStringList { "127.0.0.2", "127.0.0.3",
            "127.0.0.4", "127.0.0.5" } << false << 1 << modMXQuery::kReceiveProblem;
        QTest::newRow("a server refuses, the next answers")
            << QStringList { "127.0.0.2", "127.0.0.1" } << true << 2 << QString();
    }
    void lookUpLeavesNothingBehind()
    {
        QFETCH(QStringList, servers);
        QFETCH(bool, answering);
        QFETCH(int, tries);
        QFETCH(QString, error);
        QUdpSocket silent;
        std::unique_ptr<testsupport::Peer> dns;
        quint16 port = 0;
        if (answering) {
            dns = std::make_unique<testsupport::Peer>("dns_peer.py",
                QStringList { "dnsmasq", "example.test", "mx.example.test:10" });
            QVERIFY2(dns->start(), qPrintable(dns->errorText()));
            port = dns->port();
        } else {
            QVERIFY(silent.bind(QHostAddress::AnyIPv4, 0));
            port = silent.localPort();
        }
        // Counts this process's open descriptors through /proc. Sockets appear there as links to
        // names that do not exist as files, and QDir lists such entries only with the System
        // filter. The descriptor that the listing itself opens is in both counts and cancels out.
        const auto openFiles = [] { return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size(); };
        // Counted after the peer or the silent socket is up, so that only what the look-up opens
        // can change the number.
        const qsizetype before = openFiles();
        modMXQuery::SetDNSConfig(servers, port, "example.test");
        modMXQuery::SetQueryTimeout(1, tries);
        QString found;
        QCOMPARE(errorOf("example.test", &found), error);
        QCOMPARE(found, error.isEmpty() ? QString("mx.example.test") : QString());
        QCOMPARE(openFiles(), before);
#if defined(__SANITIZE_ADDRESS__)
        // This form of the check reports leaks without ending the process and can be run
        // repeatedly, so a leak shows up in the row that caused it and not at exit.
        QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
#endif
    }

    void refusedBeforeAsking_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("localDomain");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("error");
        QTest::newRow("no servers") << QStringList() << "example.test"
                                    << "example.test" << modMXQuery::kNoServers;
        // "a.de" has two valid labels, so it is refused for its length alone.
        QTest::newRow("four characters") << QStringList { "127.0.0.1" } << "example.test"
                                         << "a.de" << modMXQuery::kNoDomain;
        // The empty domain is replaced by the local domain, which is empty too, so there is
        // nothing to ask for.
        QTest::newRow("no local domain") << QStringList { "127.0.0.1" } << ""
                                         << "" << modMXQuery::kNoDomain;
        QTest::newRow("empty label") << QStringList { "127.0.0.1" } << ""
                                     << "mail..test" << modMXQuery::kNoDomain;
    }
    void refusedBeforeAsking()
    {
        QFETCH(QStringList, servers);
        QFETCH(QString, localDomain);
        QFETCH(QString, domain);
        QFETCH(QString, error);
        QUdpSocket watch; // a query sent here would show
        // Every row uses this socket's port. An error text alone would not show that the refusal
        // came before any traffic; an empty socket does.
        QVERIFY(watch.bind(QHostAddress::LocalHost, 0));
        modMXQuery::SetDNSConfig(servers, watch.localPort(), localDomain);
        QCOMPARE(errorOf(domain), error);
        QVERIFY(!watch.hasPendingDatagrams());
    }

    // The system resolver's configuration gives the servers.
    void systemServers()
    {
        QFile conf("/etc/resolv.conf");
        QStringList expected;
        if (conf.open(QIODevice::ReadOnly))
            for (const QByteArray& line : conf.readAll().split('\n')) {
                // simplified() turns tabs and repeated blanks into single blanks, so the split
                // gives the keyword and the address as the first two words.
                const QList<QByteArray> words = line.simplified().split(' ');
                in_addr a;
                // The size is tested first so that words[1] exists. inet_pton with AF_INET accepts
                // only IPv4, so IPv6 name servers are left out of the expected list.
                if (words.size() >= 2 && words[0] == "nameserver" && inet_pton(AF_INET, words[1].constData(), &a) == 1)
                    expected << QString::fromLatin1(words[1]);
            }
        if (expected.isEmpty())
            expected << "127.0.0.1"; // the resolver's own default
        modMXQuery::GetDNSServers();
        // The resolver keeps at most three servers, so further lines in the file are not expected.
        // The order of the file matters.
        QCOMPARE(modMXQuery::DNSServers(), expected.mid(0, 3));
    }

    void hostLookups()
    {
        // The address comes back in network byte order, hence htonl(). A failed look-up turns into
        // 0, which can never equal the loopback address.
        QCOMPARE(modMXQuery::ResolveHost("127.0.0.1").value_or(0), htonl(INADDR_LOOPBACK));
        QCOMPARE(modMXQuery::ResolveHost("localhost").value_or(0), htonl(INADDR_LOOPBACK));
        // The top-level name .invalid is reserved and never resolves, so this does not depend on
        // which network the test runs in.
        QVERIFY(!modMXQuery::ResolveHost("no-such-host.invalid"));
        QVERIFY(!modMXQuery::ResolveHost(""));
        QCOMPARE(modMXQuery::HostFromIP("127.0.0.1"), QString("localhost"));
        QCOMPARE(modMXQuery::HostFromIP("localhost"), QString()); // not a dotted address
    }
};

// Unlike the APPLESS form, this creates a QCoreApplication, which the sockets and the peer
// processes of these tests need.
QTEST_GUILESS_MAIN(tstMXQuery)
#include "tstMXQuery.moc"
