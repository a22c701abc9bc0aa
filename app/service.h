#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace platform {
class ServiceControl;
}

// The program's service control (Win2kService) and its event handlers. It belongs to no
// window: a session that ends and takes the main window with it leaves the service, the
// scheduler and the process running. One instance, for the life of the process.
//
// The start-up decides service mode and calls StartService(); from then on the service
// manager drives the process: its start sets ServiceMode (Win2KService_Start), its stop
// (SIGTERM) runs the main window's exit sequence (Win2KService_Stop), which cancels a run
// in progress and ends the process once the run has unwound. While the service runs, every
// message that would wait for an answer is logged (status.log and the system log) and
// answered with its default button.
class Win2kService : public QObject
{
    Q_OBJECT

public:
    static Win2kService& instance();

    // Starts the service through the service control; false when it could not be started
    // (it is then written to the system log).
    bool StartService();
    bool started() const;

    // The service events.
    void Win2KService_Start(bool& Success);
    void Win2KService_Stop();

    // Writes an error entry "[<Err.Number>] <Err.Description>" to the system log; the
    // main window's load passes 1 and 109, the service handlers 109 and 1.
    static void LogError(int eventType, int eventId);

    // Drops the service control (SIGTERM's earlier handling comes back); for tests,
    // between cases.
    void reset();

private:
    Win2kService() = default;
    ~Win2kService() override;

    std::unique_ptr<platform::ServiceControl> m_control;
};
