/*
 * Supplies the fixed wording for errors that come from FTP server replies: one function gives the
 * source label, the other turns a reply code into English text. Both work without state, so they
 * can be called in any order.
 */
#include "clsFtpError.h"

QString clsFtpError::replySource()
{
    return QStringLiteral("ZudAdevuzU.clsFtpClient");
}

// Expects the bare reply code, not the error number built on kReplyBase: 530 gives "Not logged
// in.", while 16530 falls to the default and gives an empty text. Codes 452, 550 and 553 share one
// text, so the number must be kept to tell them apart.
QString clsFtpError::replyText(int code)
{
    switch (code) {
    case 120: return QStringLiteral("Service ready in nnn minutes.");
    case 332: return QStringLiteral("Need account for login.");
    case 350: return QStringLiteral("Requested file action pending further information.");
    case 421: return QStringLiteral("Service not available, closing control connection.");
    case 425: return QStringLiteral("Can 't open data connection.");
    case 426: return QStringLiteral("Connection closed; transfer aborted.");
    case 450: return QStringLiteral("Requested file action not taken.");
    case 451: return QStringLiteral("Requested action aborted: local error in processing.");
    case 452: return QStringLiteral("Requested action not taken.");
    case 500: return QStringLiteral("Syntax error, command unrecognized.");
    case 501: return QStringLiteral("Syntax error in parameters or arguments.");
    case 502: return QStringLiteral("Command not implemented.");
    case 503: return QStringLiteral("Bad sequence of commands.");
    case 504: return QStringLiteral("Command not implemented for that parameter.");
    case 530: return QStringLiteral("Not logged in.");
    case 532: return QStringLiteral("Need account for storing files.");
    case 550: return QStringLiteral("Requested action not taken.");
    case 551: return QStringLiteral("Requested action aborted: page type unknown.");
    case 552: return QStringLiteral("Requested file action aborted.");
    case 553: return QStringLiteral("Requested action not taken.");
    default: return QString();
    }
}
