#pragma once

#include <QString>
#include <cstdint>

// The FTP client's error record (LastFtpError): number, text and source of the client's
// last failure; number 0 when there is none. The client keeps one for its lifetime and
// empties it when an operation starts.
class clsFtpError
{
public:
    int32_t Number = 0;
    QString Description;
    QString Source;

    void Clear() { *this = clsFtpError(); }
    void Set(int32_t number, const QString& description, const QString& source)
    {
        Number = number;
        Description = description;
        Source = source;
    }

    // The client's own error numbers.
    static constexpr int32_t kReplyBase = 16000;       // 16000 + an unexpected reply code
    static constexpr int32_t kNoDirectory = 16001;     // a 257 reply without a quoted folder
    static constexpr int32_t kUnknownListing = 16002;  // a listing that cannot be parsed
    static constexpr int32_t kBusy = 16007;            // an operation called while another is pending
    static constexpr int32_t kNotConnected = 10057;    // the control connection is down
    static constexpr int32_t kNoPort = 16009;          // no local port could be listened on for PORT
    static constexpr int32_t kTransferAborted = 16010; // the data connection ended without a good reply

    // Source of every reply error.
    static QString replySource();

    // The text of a reply code (empty for a code without one).
    static QString replyText(int code);
};
