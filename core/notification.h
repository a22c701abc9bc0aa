#pragma once

#include <QString>

// The notification settings: read at start-up from the key
// "Software\<company>\<product>\Settings" of the current user (HKEY_CURRENT_USER of the
// registry stand-in) into the notification globals of core/globals.h. Nothing writes
// these values and nothing reads the globals afterwards; the reader keeps their names,
// types and defaults.
namespace modGeneral {

// Fills UseNotification ... smtpPriority. A missing or empty value leaves its global as it
// is, except NotificationSubject (product name + " Notification"), NotificationBody
// (DefaultNotificationBody), SMTPPort ("25"), smtpEncoding (0) and smtpPriority (1).
// A value that does not convert to its global's type (a flag that is no truth value, a
// number out of the 16-bit range) leaves that global as it is; the load goes on.
void LoadNotificationSettings();

// The default body text, naming the product; $ITEMNAME$, $RUNTIME$ and $LASTRESULT$ stand
// for the set, its start time and its last result.
QString DefaultNotificationBody(const QString& product);

} // namespace modGeneral
