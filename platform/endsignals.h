#pragma once

#include <QObject>

class QSocketNotifier;

// The signals that end a desktop session's programs: SIGTERM, SIGINT and SIGHUP (a log-out
// sends them). While an EndSignals lives, they no longer kill the process: the first one
// raises received() once from the event loop (the handler only writes a byte into a pipe
// that a QSocketNotifier watches), so that the program can cancel its work, clean up and
// end through its own exit sequence. One EndSignals may live at a time; its destructor puts
// the signals' earlier handling back.
namespace platform {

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

    QSocketNotifier* m_notifier = nullptr;
    bool m_raised = false;
};

} // namespace platform
