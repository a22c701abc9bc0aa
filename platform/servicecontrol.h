#pragma once

#include "platform/endsignals.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;

// The connection between the program and the service manager (systemd), standing in for
// the service control that connected it to the Windows service control manager.
//
// - A stored parameter of the service lives in the machine settings file
//   (registry-machine.ini in the base folder), key
//   "SYSTEM\CurrentControlSet\Services\<service name>\Parameters". The program only reads
//   it; the administrator (or the installed unit) writes it.
// - StartService() makes the running process the service: from then on SIGTERM, which the
//   service manager sends to stop it, raises Stop() from the event loop (the signal handler
//   only writes a byte into a pipe that a QSocketNotifier watches). Start() is raised once
//   from the event loop; when its handler answers success, the manager is told the
//   service is ready ("READY=1" on $NOTIFY_SOCKET, when the unit gives one).
// - LogEvent() writes an entry to the system log through syslog(3).
// Everything runs on the program's one thread; one ServiceControl may be started at a time.
namespace platform {

// The service's stored parameter name of service serviceName, or defaultValue when it,
// its key or the settings file is absent, or the file cannot be read. Never throws.
QByteArray ServiceParameter(const QString& serviceName, const QString& name, const QByteArray& defaultValue);
QString ServiceParametersKey(const QString& serviceName);

class ServiceControl : public QObject
{
    Q_OBJECT

public:
    explicit ServiceControl(QObject* parent = nullptr);
    ~ServiceControl() override; // puts SIGTERM's previous handling back

    // Starts the service: installs the stop request on SIGTERM and raises Start() from the
    // event loop. False (with nothing changed) when another ServiceControl is started or
    // the pipe cannot be made.
    bool StartService();
    bool started() const { return m_started; }

    // Tells the service manager that the service is stopping ("STOPPING=1").
    void reportStopping();

    // Writes text as one entry to the system log under the program's name: eventType 2 is a
    // warning, 4 information, any other type an error. The system log has no field for
    // eventId; it is not written.
    static void LogEvent(int eventType, int eventId, const QString& text);

    // Where LogEvent's entries go instead of syslog(3): the priority (LOG_ERR, LOG_WARNING,
    // LOG_INFO) and the entry's text. For tests; an empty function restores syslog(3).
    using EventSink = std::function<void(int priority, const QByteArray& text)>;
    static void SetEventSink(EventSink sink);

signals:
    // The service has started; the handler sets success to accept the start.
    void Start(bool& success);
    // The service manager asks the service to stop.
    void Stop();

private:
    void raiseStart();
    void readStopRequest();

    EndRequest m_endRequest; // a stop asked ends a reading that waits outside the event loop
    QSocketNotifier* m_notifier = nullptr;
    bool m_started = false;
    bool m_stopRaised = false;
};

} // namespace platform
