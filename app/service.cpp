#include "app/service.h"

#include "app/frmMain.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "platform/msgbox.h"
#include "platform/servicecontrol.h"

#include <QCoreApplication>

namespace {
constexpr int kErrorEntry = 1;
constexpr int kWarningEntry = 2;
} // namespace

Win2kService& Win2kService::instance()
{
    static Win2kService service;
    return service;
}

Win2kService::~Win2kService() = default;

bool Win2kService::started() const
{
    return m_control && m_control->started();
}

bool Win2kService::StartService()
{
    if (started())
        return true;
    auto control = std::make_unique<platform::ServiceControl>();
    connect(control.get(), &platform::ServiceControl::Start, this, &Win2kService::Win2KService_Start);
    connect(control.get(), &platform::ServiceControl::Stop, this, &Win2kService::Win2KService_Stop);
    if (!control->StartService()) {
        platform::ServiceControl::LogEvent(kErrorEntry, 0,
            modQuillon::BrandingProduct + QStringLiteral(" could not take the service's stop request"));
        return false;
    }
    m_control = std::move(control);
    // Nobody answers a message box under the service manager: the message goes to the logs.
    platform::SetUnattended(true);
    platform::SetUnattendedLogger([](const QString& text) {
        modGeneral::LogEvent(text);
        platform::ServiceControl::LogEvent(kWarningEntry, 0, text);
    });
    return true;
}

void Win2kService::Win2KService_Start(bool& Success)
{
    Success = true;
    ServiceMode = true;
}

void Win2kService::Win2KService_Stop()
{
    try {
        modGeneral::LogEvent("Stop requested by the system (SIGTERM)");
        ServiceMode = false;
        if (m_control)
            m_control->reportStopping();
        // The main window's exit sequence cancels a run in progress and ends the program,
        // which leaves once the run has unwound.
        if (frmMain* window = frmMain::loaded())
            window->ExitProgram();
        // A stopped service never stays alive doing nothing: without a main window, or when
        // its exit sequence failed before its end, the program ends here.
        if (frmMain::loaded())
            frmMain::unload();
        QCoreApplication::exit(0);
    } catch (...) {
        modErrHandler::SetErrFromCurrentException();
        LogError(109, 1);
        ServiceMode = true;
        modErrHandler::ErrorIn(QStringLiteral("frmMain.Win2KService_Stop"));
        Err.Clear();
    }
}

void Win2kService::LogError(int eventType, int eventId)
{
    platform::ServiceControl::LogEvent(eventType, eventId,
        QStringLiteral("[%1] %2").arg(Err.Number).arg(Err.Description));
}

void Win2kService::reset()
{
    m_control.reset();
}
