#pragma once

#include <QObject>

class QSocketNotifier;

// The end of the program asked by a signal: the signals a desktop session's end sends
// (EndSignals), and the end asked as work outside the event loop sees it (EndRequest).
namespace platform {

// The end asked of the program, for work that waits outside the event loop: a descriptor that
// becomes readable at Ask() and stays so while the EndRequest that made it lives. The
// handlers of the signals that end the program (EndSignals, the service's stop) ask it. One
// EndRequest holds the descriptor at a time; it hands it to the calls on shares (SetEndAsked in
// platform/leavable), which are left once it is asked.
class EndRequest
{
public:
    EndRequest();
    ~EndRequest();
    EndRequest(const EndRequest&) = delete;
    EndRequest& operator=(const EndRequest&) = delete;
    // Asks the end; async-signal-safe. Nothing where no EndRequest holds a descriptor.
    static void Ask();

private:
    bool m_holds = false;
};

// The signals that end a desktop session's programs: SIGTERM, SIGINT and SIGHUP (a log-out
// sends them). While an EndSignals lives, they no longer kill the process: the first one
// raises received() once from the event loop (the handler only writes a byte into a pipe
// that a QSocketNotifier watches), so that the program can cancel its work, clean up and
// end through its own exit sequence. One EndSignals may live at a time; its destructor puts
// the signals' earlier handling back. A signal interrupts the system call it meets (no
// restart) and asks the end (EndRequest), for work that waits outside the event loop.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;

    // False when the pipe could not be made or another EndSignals lives: nothing changed.
    bool watching() const { return m_notifier != nullptr; }

signals:
    void received();

private:
    void read();

    EndRequest m_request;
    QSocketNotifier* m_notifier = nullptr;
    bool m_raised = false;
};

} // namespace platform
