/*
 * Passes start, stop and reset calls to modFtpTimeOutSupport, which runs the countdown under a
 * number. That number is obtained on the first start and then kept, so a later start resets the
 * same countdown instead of registering a second one.
 */
#include "net/clsFtpTimeout.h"

#include "net/modFtpTimeOutSupport.h"

clsFtpTimeout::clsFtpTimeout(QObject* parent) : QObject(parent)
{
    modFtpTimeOutSupport::CreateTimer();
}

clsFtpTimeout::~clsFtpTimeout()
{
    // RegisterTimer was given this pointer, so it must be released here.
    modFtpTimeOutSupport::ReleaseTimers(this);
}

void clsFtpTimeout::StartTimer()
{
    if (m_timeOutValue <= 0)
        return;
    if (m_timerNumber == 0)
        m_timerNumber = modFtpTimeOutSupport::RegisterTimer(m_timeOutValue, this);
    else
        modFtpTimeOutSupport::ResetTimer(m_timerNumber, m_timeOutValue);
}

void clsFtpTimeout::StopTimer()
{
    if (m_timerNumber != 0)
        modFtpTimeOutSupport::UnregisterTimer(m_timerNumber);
}

void clsFtpTimeout::Reset()
{
    if (m_timerNumber == 0)
        return;
    // A countdown of no length would fire at every turn of the event loop: stop instead.
    if (m_timeOutValue <= 0)
        modFtpTimeOutSupport::UnregisterTimer(m_timerNumber);
    else
        modFtpTimeOutSupport::ResetTimer(m_timerNumber, m_timeOutValue);
}

void clsFtpTimeout::RaiseTimeOut()
{
    emit TimeOut();
}
