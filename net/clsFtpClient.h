#pragma once

#include "clsFtpError.h"
#include "clsFtpFiles.h"
#include "ftpreply.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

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
    // Sends the local file from byte lngStartPosition (0: all of it). The local file is
    // only read.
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
    QByteArray LastServerResponse() const { return m_lastServerResponse; }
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
    // Operation life.
    void BeginMethod(Operation op);
    void EndMethod();
    void RaiseCompletion(Operation op, AsyncResultStatus status);
    void FailPendingMethod(Operation op) { RaiseCompletion(op, ftpResultFailed); }
    void FailNow(Operation op, int32_t number, const QString& description, const QString& source);
    void FailPending(int32_t number, const QString& description, const QString& source);
    bool StartCommand(Operation op, const QByteArray& verb, const QByteArray& argument);
    void SetState(int32_t state);
    void ShowError(int32_t number, const QString& text);

    // Commands and replies.
    void SendFtpCommand(const QByteArray& verb, const QByteArray& argument);
    int32_t CommandState(const QByteArray& verb) const; // the session state while verb is pending
    void RaiseFTPError(int code);
    void Dispatch(const FtpReplyParser::Result& reply);
    void DispatchConnect(int code, const QByteArray& replyText);
    void DispatchTransfer(int code, const FtpReplyParser::Result& reply);
    void LoggedIn();
    void Succeed();

    // Data connections and files.
    void CloseDataConnection();
    void EstablishPasvDataConnection(const QByteArray& replyText);
    void SendPORTCommand();
    int32_t GetFreePort();
    void OpenLocalFile();
    void OpenLocalFileForUpload();
    void CloseLocalFile(bool keepData = true);
    void StartDataCommand();
    void StartUpload();
    void UploadData();
    void TryFinishTransfer();
    void FinishListing();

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

    // Owned objects; sockets are replaced (old ones released later) when a connection
    // must end at once.
    clsFtpSocket* m_objControlSocket = nullptr;
    clsFtpSocket* m_objDataSocket = nullptr;
    clsFtpTimeout* m_objTimeOut = nullptr;

    // The pending operation and its progress.
    Operation m_pending = opNone;
    uint32_t m_methodSerial = 0;   // counts the operations begun, so a nested call can tell its own
    FtpReplyParser m_parser;       // control-connection text not yet taken into replies
    QByteArray m_lastCommand;      // verb of the last command sent; empty after Connect
    int m_outstanding = 0;         // final replies still owed to the commands sent
    int m_staleReplies = 0;        // of those, the ones owed to commands of a cancelled or failed operation
    QByteArray m_waitingVerb;      // the pending operation's first command, held until no stale reply is owed
    QByteArray m_waitingArgument;
    QString m_controlPeer;         // dotted address of the control connection's peer
    QByteArray m_renameTarget;
    QByteArray m_remotePath;
    QByteArray m_localPath;
    bool m_overwrite = false;
    int m_localFd = -1;            // open local file of the transfer; -1 when none
    bool m_localCreated = false;   // the download created the local file
    int64_t m_resumeBase = 0;      // local bytes present before a resumed download
    int64_t m_bytesReceived = 0;
    int64_t m_uploadPosition = 0;
    int64_t m_uploadStart = 0;
    int64_t m_localLength = 0;
    bool m_storAccepted = false;   // the server answered STOR with 110, 125 or 150
    bool m_uploadStarted = false;  // the first block has gone out
    bool m_uploadSent = false;     // every block handed over and the data side closed
    bool m_sendQueueEmpty = true;  // the data socket took the whole last block
    QByteArray m_listingBuffer;
    QByteArray m_sendBuffer;
    int32_t m_portCounter = 0;
    bool m_dataDone = false;       // the transfer's data connection has closed
    bool m_finalOk = false;        // the server's final reply to RETR/LIST was 226/250
};
