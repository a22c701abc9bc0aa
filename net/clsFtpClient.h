#pragma once

#include "clsFtpError.h"
#include "clsFtpFiles.h"
#include "ftpreply.h"

#include "platform/sourceread.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class clsFtpSocket;
class clsFtpTimeout;

// The program's asynchronous FTP client: one control connection, and a data connection
// (passive PASV or active PORT) for transfers and listings. One operation at a time:
// every operation checks its arguments, becomes the pending operation, sends its first
// command and returns at once; it advances on the server's replies and the data
// connection's notifications, and ends with its completion event carrying a status
// (0 ok, 1 failed, 2 timed out, 3 cancelled). Holders either handle the events or wait
// (platform::WaitUntil) while Busy is true and then read the properties.
//
// Inside, one step machine: each step waits for one thing (mostly the reply to one
// command), one command sender refuses CR, LF and NUL and restarts the reply timer, and
// every ending other than success goes through one abort path. Steps are traced at debug
// level of the logging category "tarvex.ftp".
//
// Everything runs on the program's one thread; events are emitted directly, so a
// handler may start the next operation. The time-out ends an operation that shows no
// progress for TimeOut seconds (status 2, its connections closed). When an operation is
// cancelled or fails while the server still owes replies to its commands, the next
// operation sends its first command only once those replies are in (or its time-out
// ends it), so a late reply is never taken for its own. Failures inside an
// operation are recorded in LastFtpError; failures of a call itself (an invalid property
// value, an empty upload path) are thrown to the caller as VbError. Remote paths and
// login texts are bytes; an argument holding CR, LF or NUL is refused before anything is
// sent. Local paths are bytes of the local file system.
class clsFtpClient : public QObject
{
    Q_OBJECT

public:
    // Codes of the pending operation.
    enum Operation : int32_t {
        opNone = 0,
        opConnect = 1,
        opGetCurrentDirectory = 2,
        opSetCurrentDirectory = 3,
        opCreateDirectory = 4,
        opRemoveDirectory = 5,
        opRenameFile = 6,
        opDeleteFile = 7,
        opDownloadFile = 8,
        opUploadFile = 9,
        opEnumFiles = 10,
        opQuitSession = 11,
    };

    // FtpSessionState values (12, 14, 16 and 18 are never set).
    enum SessionState : int32_t {
        ftpIdle = 0,
        ftpClosed = 1,
        ftpConnecting = 2,
        ftpConnected = 3,
        ftpLoggingIn = 4,
        ftpLoggedIn = 5,
        ftpChangingDirectory = 6,
        ftpDeletingFile = 7,
        ftpRemovingDirectory = 8,
        ftpCreatingDirectory = 9,
        ftpRenamingFile = 10,
        ftpOpeningDataConnection = 11,
        ftpListing = 13,
        ftpDownloading = 15,
        ftpUploading = 17,
        ftpQuitting = 19,
    };

    // AsyncResultStatus values of the completion events.
    enum AsyncResultStatus : int32_t {
        ftpResultOk = 0,
        ftpResultFailed = 1,
        ftpResultTimedOut = 2,
        ftpResultCancelled = 3,
    };

    // MessageType values of SessionProtocolMessage.
    enum MessageType : int32_t {
        ftpCommandSent = 0,
        ftpReplyOk = 1,    // a reply below 400
        ftpReplyError = 2, // a reply of 400 or more
    };

    // The step of the pending operation: each one waits for one thing, mostly the reply to
    // one command. A reply is acted on by the step; every ending that is not a success
    // goes through one abort path.
    enum class Step {
        Idle,            // no operation pending
        Connecting,      // Connect: waiting for the control connection
        Greeting,        // waiting for the server's greeting (220)
        User,            // waiting for the reply to USER (230, or 331 for a password)
        Pass,            // waiting for the reply to PASS (202, 230)
        LoginPwd,        // waiting for the reply to the login's PWD (257)
        Pwd,             // waiting for the reply to PWD (257)
        Cwd,             // waiting for the reply to CWD (250)
        Mkd,             // waiting for the reply to MKD (257)
        Rmd,             // waiting for the reply to RMD (250)
        Dele,            // waiting for the reply to DELE (250)
        Rnfr,            // waiting for the reply to RNFR (350)
        Rnto,            // waiting for the reply to RNTO (250)
        Type,            // waiting for the reply to TYPE (200)
        Pasv,            // waiting for the reply to PASV (227)
        DataConnect,     // waiting for the passive data connection to come up
        Port,            // waiting for the reply to PORT (200)
        Rest,            // waiting for the reply to REST (350)
        Transfer,        // waiting for the final reply to RETR or LIST (226, 250) and the data connection's end
        TransferEnded,   // the data connection has ended: waiting for the final reply to RETR or LIST
        TransferReplied, // the final reply is in: waiting for the data connection's end
        Stor,            // waiting for the preliminary reply to STOR (110, 125, 150)
        StorAccepted,    // STOR accepted: waiting for the server's active data connection
        Sending,         // waiting for the file's blocks to go out
        StorSent,        // every block sent and the data side closed: waiting for the final reply to STOR (226, 250)
        Quit,            // waiting for the reply to QUIT (221)
        Owed,            // waiting for the replies still owed to an abandoned operation; the first command is held
    };
    Q_ENUM(Step)

    // The anonymous login's password.
    static constexpr const char* kAnonymousPassword = "tarvex@example.invalid";

    explicit clsFtpClient(QObject* parent = nullptr);
    ~clsFtpClient() override;

    // Operations.
    void Connect();
    void SetCurrentDirectory(const QByteArray& strDirectoryPath);
    void GetCurrentDirectory();
    void CreateDirectory(const QByteArray& strDirectoryPath);
    void RemoveDirectory(const QByteArray& strDirectoryPath);
    void DeleteFile(const QByteArray& strFilePath);
    void RenameFile(const QByteArray& strOldFileName, const QByteArray& strNewFileName);
    // OverWrite false resumes an existing local file (REST).
    void DownloadFile(const QByteArray& strRemoteFilePath, const QByteArray& strLocalFilePath, bool OverWrite);
    void EnumFiles();
    // Sends the local file from byte lngStartPosition (0: all of it), up to the size it had
    // when it was opened. The local file is only read, through one platform::SourceReader,
    // which looks at it again after its last byte (LastUploadState).
    void UploadFile(const QByteArray& strLocalFile, const QByteArray& strRemoteFile, int64_t lngStartPosition);
    void QuitSession();
    void CancelAsyncMethod();
    // Ends the pending operation without its event and closes the data and control
    // connections without QUIT.
    void CloseControlConnection();

    // Properties.
    bool DataTransferInProgress() const;
    bool Busy() const;
    const clsFtpFiles* CurrentDirectoryFiles() const { return m_files.get(); } // null before the first listing
    QByteArray CurrentDirectoryListing() const { return m_listingText; }
    QByteArray CurrentDirectory() const { return m_currentDirectory; }
    QByteArray FtpServerMessage(); // returns the text and empties it
    QString FtpServer() const { return m_server; }
    void setFtpServer(const QString& NewValue) { m_server = NewValue; }
    QByteArray Password() const { return m_password; }
    void setPassword(const QByteArray& NewValue) { m_password = NewValue; }
    QByteArray Username() const { return m_username; }
    void setUsername(const QByteArray& NewValue) { m_username = NewValue; }
    bool PassiveMode() const { return m_passive; }
    void setPassiveMode(bool NewValue) { m_passive = NewValue; }
    int16_t SendBufferLenght() const { return m_sendBufferLength; }
    void setSendBufferLenght(int32_t NewValue); // 512..8192, else error 380
    int32_t RemotePort() const { return m_remotePort; }
    void setRemotePort(int32_t NewValue); // 1..65535, else error 380
    int32_t TransferMode() const { return m_transferMode; }
    void setTransferMode(int32_t NewValue) { m_transferMode = NewValue; }
    int16_t TimeOut() const;
    void setTimeOut(int16_t intSeconds);
    int32_t FtpSessionState() const { return m_state; }
    Step step() const { return m_step; } // for diagnostics and tests
    QByteArray LastServerResponse() const { return m_lastServerResponse; }
    // How the local file of the last upload stood after its last byte was read, before the
    // server was told the file is whole: Unchanged, Grew (what was sent is the file's first
    // bytes, as many as it held when opened, as they stood when read) or Changed (what was sent
    // may be no one state of it), with the size the reading began with. Unchanged until an
    // upload has read its last byte; each UploadFile call resets it.
    platform::ReadingEnd LastUploadState() const { return m_uploadState; }
    // The errno with which the last upload's own local file failed (its open or a read); 0
    // when it did not (the upload succeeded or failed otherwise).
    int UploadSourceError() const { return m_uploadSourceError; }
    clsFtpError& LastFtpError() { return m_error; }

signals:
    void OnConnect(int32_t AsyncResultStatus);
    void OnCreateDirectory(int32_t AsyncResultStatus);
    void OnDeleteFile(int32_t AsyncResultStatus);
    void OnGetCurrentDirectory(int32_t AsyncResultStatus);
    void OnSetCurrentDirectory(int32_t AsyncResultStatus);
    void OnRemoveDirectory(int32_t AsyncResultStatus);
    void OnRenameFile(int32_t AsyncResultStatus);
    void OnDownloadFile(int32_t AsyncResultStatus);
    void OnUploadFile(int32_t AsyncResultStatus);
    void OnEnumFiles(int32_t AsyncResultStatus);
    // Download: bytes received (a resumed part included); upload: bytes read for sending
    // (the start position included); listing: characters of listing text so far.
    void OnDataTransferProgress(int64_t lngBytesTransferred);
    // Every command sent (type 0; the password shown as "****") and every reply (1, 2).
    void SessionProtocolMessage(const QString& strMessage, int32_t MessageType);
    void OnStateChange(int32_t SessionState);
    void OnQuitSession(int32_t AsyncResultStatus);

private:
    // What an ending does with the control connection.
    enum class Session {
        Keep,  // stays open
        Close, // closed in order (state 0 until the server's close arrives)
        Drop,  // closed at once; state 1
    };

    // Operation life.
    void BeginMethod(Operation op);
    void EndMethod();
    void setStep(Step next);
    void SetState(int32_t state);
    void RaiseCompletion(Operation op, AsyncResultStatus status);
    void succeed();
    // Ends the pending operation (if any): releases its transfer (an unfinished download's
    // data removed), marks the replies still owed to it as stale, ends the method, does
    // with the control connection what session says, records error when given, and raises
    // the operation's completion event with status when given.
    void abort(std::optional<AsyncResultStatus> status, const std::optional<clsFtpError>& error,
        Session session = Session::Keep);
    // An operation that cannot start: error recorded and its event with status 1 at once;
    // nothing pending, the state untouched.
    void refuse(Operation op, const clsFtpError& error);
    void releaseTransfer();
    void endSession(Session session);
    // Runs the body of the named procedure: a failure inside leaves it as a VbError whose
    // text starts with "clsFtpClient.<name> failed: " (number and source kept); the
    // pending operation is first ended without its event when it is own.
    void procedure(const char* name, Operation own, const std::function<void()>& body);
    // Runs a socket or timer handler: a failure inside fails the pending operation through
    // abort, recorded with the handler as its source, or, when prefixed, with the text
    // "clsFtpClient.<name> failed: ..." and the failure's own source.
    void handler(const char* name, bool prefixed, const std::function<void()>& body);
    void ShowError(int32_t number, const QString& text);

    // Commands and replies.
    std::optional<clsFtpError> commandRefusal(const QByteArray& argument);
    void start(Operation op, Step step, const QByteArray& verb, const QByteArray& argument);
    void sendCommand(Step next, const QByteArray& verb, const QByteArray& argument = QByteArray());
    int32_t CommandState(const QByteArray& verb) const; // the session state while verb is pending
    FtpReplyParser::Result GetResponseCode();
    bool GetDirFromResponse(const QByteArray& replyText);
    void onReply(const FtpReplyParser::Result& reply);
    void onLoginReply(int code, const QByteArray& replyText);
    void onTransferReply(int code);
    void onStorReply(int code);
    void RaiseFTPError(int code);
    void failLogin(int code);

    // Data connections and files.
    void CloseDataConnection();
    void EstablishPasvDataConnection(const QByteArray& replyText);
    void SendPORTCommand();
    int32_t GetFreePort();
    void StartDataCommand();
    void OpenLocalFile();
    void OpenLocalFileForUpload();
    void CloseLocalFile(bool keep);
    void StartUpload();
    void UploadData();
    void finishTransfer();

    // Socket and timer handlers.
    void m_objControlSocket_OnConnect();
    void m_objControlSocket_OnClose();
    void m_objControlSocket_OnDataArrival(int32_t bytesTotal);
    void m_objControlSocket_OnError(int16_t Number, const QString& Description);
    void m_objDataSocket_OnConnect();
    void m_objDataSocket_OnConnectionRequest(int32_t requestID);
    void m_objDataSocket_OnDataArrival(int32_t bytesTotal);
    void m_objDataSocket_OnSendComplete();
    void m_objDataSocket_OnSendProgress(int32_t bytesSent, int32_t bytesRemaining);
    void m_objDataSocket_OnClose();
    void m_objDataSocket_OnError(int16_t Number, const QString& Description, const QString& Source);
    void m_objTimeOut_TimeOut();

    // Properties.
    QString m_server;
    int32_t m_remotePort = 21;
    QByteArray m_username;
    QByteArray m_password;
    bool m_passive = false;
    int32_t m_transferMode = 1;
    int16_t m_sendBufferLength = 1460;
    std::unique_ptr<clsFtpFiles> m_files;
    QByteArray m_listingText;
    QByteArray m_currentDirectory;
    QByteArray m_serverMessage;
    int32_t m_state = ftpClosed;
    QByteArray m_lastServerResponse;
    clsFtpError m_error;

    // Owned objects.
    clsFtpSocket* m_objControlSocket = nullptr;
    clsFtpSocket* m_objDataSocket = nullptr;
    clsFtpTimeout* m_objTimeOut = nullptr;

    // The pending operation and its step.
    Operation m_pending = opNone;
    Step m_step = Step::Idle;
    uint32_t m_methodSerial = 0; // counts the operations begun, so a nested call can tell its own
    FtpReplyParser m_parser;     // control-connection text not yet taken into replies
    int m_outstanding = 0;       // final replies still owed to the commands sent
    int m_staleReplies = 0;      // of those, the ones owed to commands of an abandoned operation
    struct HeldCommand {
        Step step = Step::Idle;
        QByteArray verb;
        QByteArray argument;
    } m_held;              // the first command, held while step is Owed
    QString m_controlPeer; // dotted address of the control connection's peer
    QByteArray m_renameTarget;

    // The transfer.
    QByteArray m_remotePath;
    QByteArray m_localPath;
    bool m_overwrite = false;
    int m_localFd = -1; // open local file of the transfer; -1 when none
    // An upload's source: the file, opened as every source is, and its reading. Each step of
    // the reading holds it: a cancel that runs while a read waits on a share releases the
    // transfer without closing the file or ending the reader under that read.
    struct UploadSource {
        explicit UploadSource(const std::string& path) : file(path), reader(file.fd(), path) {}
        platform::ReadOnlyFile file;
        platform::SourceReader reader;
    };
    std::shared_ptr<UploadSource> m_source; // an upload's source, whose descriptor m_localFd is
    platform::ReadingEnd m_uploadState;
    int m_uploadSourceError = 0;
    bool m_localWritten = false; // the local file is a download's target
    bool m_localCreated = false; // the download created the local file
    int64_t m_resumeBase = 0;    // local bytes present before a resumed download
    int64_t m_bytesReceived = 0;
    int64_t m_uploadPosition = 0;
    int64_t m_uploadStart = 0;
    int64_t m_localLength = 0;
    bool m_sendQueueEmpty = true; // the data socket took the whole last block
    bool m_readingSource = false; // UploadData waits for a read of the source, whose events may call it again
    QByteArray m_listingBuffer;
    QByteArray m_sendBuffer;
    int32_t m_portCounter = 0;
};
