#include "clsFtpClient.h"

#include "clsFtpSocket.h"
#include "clsFtpTimeout.h"
#include "ftplisting.h"
#include "modFtpSocketSupport.h"

#include "core/modGeneral.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "platform/msgbox.h"

#include <QPointer>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPortAttempts = 200;   // listeners tried for one PORT before giving up
constexpr int kSendsPerTurn = 16;         // upload sends made before the event loop runs again
constexpr int64_t kSendChunk = 64 * 1024; // bytes of whole blocks handed to one send

const QString kInvalidProperty = errornumbers::Text(errornumbers::kInvalidPropertyValue);
const QString kInvalidArgument = errornumbers::Text(errornumbers::kInvalidProcedureCall);

// The dotted address of a connected socket's peer; empty when unknown.
QString peerAddress(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return QString();
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// A local file failure as the error the file functions of the system report.
[[noreturn]] void raiseFileError(int err, const QString& procedure)
{
    const int32_t number = errornumbers::FromErrno(err);
    const QString text = errornumbers::Text(number);
    Raise(number, QStringLiteral("clsFtpClient.") + procedure,
        QStringLiteral("clsFtpClient.") + procedure + QStringLiteral(" failed: ") + text, err);
}

bool isPreliminary(int code) { return code >= 100 && code < 200; }

} // namespace

clsFtpClient::clsFtpClient(QObject* parent)
    : QObject(parent)
    , m_objControlSocket(new clsFtpSocket(this))
    , m_objDataSocket(new clsFtpSocket(this))
    , m_objTimeOut(new clsFtpTimeout(this))
{
    m_objTimeOut->setTimeOutValue(60);

    connect(m_objControlSocket, &clsFtpSocket::OnConnect, this, &clsFtpClient::m_objControlSocket_OnConnect);
    connect(m_objControlSocket, &clsFtpSocket::OnClose, this, &clsFtpClient::m_objControlSocket_OnClose);
    connect(m_objControlSocket, &clsFtpSocket::OnDataArrival, this, &clsFtpClient::m_objControlSocket_OnDataArrival);
    connect(m_objControlSocket, &clsFtpSocket::OnError, this,
        [this](int16_t number, const QString& description, int32_t, const QString&, const QString&, int32_t, bool&) {
            m_objControlSocket_OnError(number, description);
        });

    connect(m_objDataSocket, &clsFtpSocket::OnConnect, this, &clsFtpClient::m_objDataSocket_OnConnect);
    connect(m_objDataSocket, &clsFtpSocket::OnConnectionRequest, this, &clsFtpClient::m_objDataSocket_OnConnectionRequest);
    connect(m_objDataSocket, &clsFtpSocket::OnDataArrival, this, &clsFtpClient::m_objDataSocket_OnDataArrival);
    connect(m_objDataSocket, &clsFtpSocket::OnSendComplete, this, &clsFtpClient::m_objDataSocket_OnSendComplete);
    connect(m_objDataSocket, &clsFtpSocket::OnSendProgress, this, &clsFtpClient::m_objDataSocket_OnSendProgress);
    connect(m_objDataSocket, &clsFtpSocket::OnClose, this, &clsFtpClient::m_objDataSocket_OnClose);
    connect(m_objDataSocket, &clsFtpSocket::OnError, this,
        [this](int16_t number, const QString& description, int32_t, const QString& source, const QString&, int32_t, bool&) {
            m_objDataSocket_OnError(number, description, source);
        });

    connect(m_objTimeOut, &clsFtpTimeout::TimeOut, this, &clsFtpClient::m_objTimeOut_TimeOut);
}

clsFtpClient::~clsFtpClient()
{
    m_objTimeOut->StopTimer();
    CloseLocalFile(m_pending != opDownloadFile);
    // Released in this order; releasing a socket closes it without a word to the server.
    for (QObject* owned : { static_cast<QObject*>(m_objControlSocket), static_cast<QObject*>(m_objDataSocket),
             static_cast<QObject*>(m_objTimeOut) }) {
        owned->disconnect(this);
        delete owned;
    }
}

// ---------------------------------------------------------------------------------------
// Operation life

void clsFtpClient::BeginMethod(Operation op)
{
    m_error.Clear();
    m_pending = op;
    ++m_methodSerial;
    m_dataDone = false;
    m_finalOk = false;
    m_uploadSent = false;
    m_uploadStarted = false;
    m_storAccepted = false;
    m_objTimeOut->StartTimer();
}

void clsFtpClient::EndMethod()
{
    m_objTimeOut->StopTimer();
    m_pending = opNone;
    m_waitingVerb.clear();
    m_waitingArgument.clear();
    SetState(ftpIdle);
}

void clsFtpClient::SetState(int32_t state)
{
    m_state = state;
    emit OnStateChange(state);
}

void clsFtpClient::RaiseCompletion(Operation op, AsyncResultStatus status)
{
    switch (op) {
    case opConnect: emit OnConnect(status); break;
    case opGetCurrentDirectory: emit OnGetCurrentDirectory(status); break;
    case opSetCurrentDirectory: emit OnSetCurrentDirectory(status); break;
    case opCreateDirectory: emit OnCreateDirectory(status); break;
    case opRemoveDirectory: emit OnRemoveDirectory(status); break;
    case opRenameFile: emit OnRenameFile(status); break;
    case opDeleteFile: emit OnDeleteFile(status); break;
    case opDownloadFile: emit OnDownloadFile(status); break;
    case opUploadFile: emit OnUploadFile(status); break;
    case opEnumFiles: emit OnEnumFiles(status); break;
    case opQuitSession: emit OnQuitSession(status); break;
    case opNone: break;
    }
}

// An operation that cannot start: its event with status 1 at once, the state untouched.
void clsFtpClient::FailNow(Operation op, int32_t number, const QString& description, const QString& source)
{
    m_error.Set(number, description, source);
    RaiseCompletion(op, ftpResultFailed);
}

// Ends the pending operation as failed: its local file and data connection closed. The
// server may still owe replies to its commands (a RETR whose data the client gave up on);
// they must not be taken for the next operation's.
void clsFtpClient::FailPending(int32_t number, const QString& description, const QString& source)
{
    const Operation op = m_pending;
    m_staleReplies = m_outstanding;
    CloseLocalFile(op != opDownloadFile);
    CloseDataConnection();
    if (op == opEnumFiles)
        m_listingBuffer.clear();
    if (op != opNone)
        EndMethod();
    m_error.Set(number, description, source);
    FailPendingMethod(op);
}

// Starts a command operation, or fails it at once when the connection is down.
bool clsFtpClient::StartCommand(Operation op, const QByteArray& verb, const QByteArray& argument)
{
    if (!ftpproto::isSafeArgument(argument)) {
        FailureReason = QStringLiteral("The FTP name is refused (it holds a line break or NUL): ")
            + QString::fromLocal8Bit(argument).replace(QLatin1Char('\r'), QLatin1String("\\r"))
                  .replace(QLatin1Char('\n'), QLatin1String("\\n")).remove(QChar(0));
        FailNow(op, 5, kInvalidArgument, QStringLiteral("clsFtpClient.SendFtpCommand"));
        return false;
    }
    if (m_objControlSocket->State() != clsFtpSocket::sckConnected) {
        FailureReason = QStringLiteral("The connection is not established");
        FailNow(op, ftperrors::kNotConnected, modFtpSocketSupport::GetErrorDescription(ftperrors::kNotConnected),
            QStringLiteral("clsFtpClient.SendFtpCommand"));
        return false;
    }
    BeginMethod(op);
    if (m_staleReplies > 0) {
        // The server still owes replies to commands of an operation given up on. The reply
        // to an abandoned transfer comes when the server notices its data connection end,
        // which may be after it has answered a command sent meanwhile; so the first
        // command waits until those replies are in (Dispatch sends it), and every reply
        // after that belongs to this operation.
        m_waitingVerb = verb;
        m_waitingArgument = argument;
        SetState(CommandState(verb));
        return true;
    }
    SendFtpCommand(verb, argument);
    return true;
}

void clsFtpClient::ShowError(int32_t number, const QString& text)
{
    platform::MsgBox(QStringLiteral("Error ") + QString::number(number) + text, platform::vbOKOnly);
}

// ---------------------------------------------------------------------------------------
// Public operations

void clsFtpClient::Connect()
{
    if (m_server.isEmpty()) {
        if (m_pending == opConnect)
            EndMethod();
        Raise(380, QStringLiteral("clsFtpClient.Connect"), QStringLiteral("clsFtpClient.Connect failed: ") + kInvalidProperty);
    }
    if (m_username.isEmpty()) {
        m_username = "anonymous";
        m_password = kAnonymousPassword;
    }
    if (!ftpproto::isSafeArgument(m_username) || !ftpproto::isSafeArgument(m_password)) {
        FailNow(opConnect, 5, kInvalidArgument, QStringLiteral("clsFtpClient.Connect"));
        return;
    }
    // A pending operation is replaced; its connections end here.
    CloseLocalFile(m_pending != opDownloadFile);
    m_objDataSocket->Abort();
    m_objControlSocket->Abort();
    SetState(ftpConnecting);
    m_lastCommand.clear();
    m_parser.clear();
    m_outstanding = 0;
    m_staleReplies = 0;
    BeginMethod(opConnect);
    try {
        m_objControlSocket->Connect(m_server, m_remotePort);
    } catch (const VbError& e) {
        EndMethod();
        Raise(e.number, e.source, QStringLiteral("clsFtpClient.Connect failed: ") + e.description);
    }
}

void clsFtpClient::SetCurrentDirectory(const QByteArray& strDirectoryPath)
{
    if (m_pending != opNone || strDirectoryPath.isEmpty())
        return;
    StartCommand(opSetCurrentDirectory, "CWD", strDirectoryPath);
}

void clsFtpClient::GetCurrentDirectory()
{
    if (m_pending != opNone) {
        ShowError(ftperrors::kBusy,
            QStringLiteral(": Cannot get current directory.  Waiting for server response on previous command.\n\n"));
        return;
    }
    StartCommand(opGetCurrentDirectory, "PWD", QByteArray());
}

void clsFtpClient::CreateDirectory(const QByteArray& strDirectoryPath)
{
    if (m_pending != opNone) {
        FailureReason = QStringLiteral("Could not write to FTP.  Check username and password.");
        return;
    }
    if (strDirectoryPath.isEmpty())
        return;
    StartCommand(opCreateDirectory, "MKD", strDirectoryPath);
}

void clsFtpClient::RemoveDirectory(const QByteArray& strDirectoryPath)
{
    if (m_pending != opNone) {
        ShowError(ftperrors::kBusy, QStringLiteral(": Remove Directory Failed"));
        return;
    }
    if (strDirectoryPath.isEmpty()) {
        ShowError(5, QStringLiteral(": Remove Directory Failed"));
        return;
    }
    StartCommand(opRemoveDirectory, "RMD", strDirectoryPath);
}

void clsFtpClient::DeleteFile(const QByteArray& strFilePath)
{
    if (m_pending != opNone || strFilePath.isEmpty())
        return;
    StartCommand(opDeleteFile, "DELE", strFilePath);
}

void clsFtpClient::RenameFile(const QByteArray& strOldFileName, const QByteArray& strNewFileName)
{
    if (m_pending != opNone) {
        ShowError(ftperrors::kBusy, QStringLiteral(": FTP Rename File failed"));
        return;
    }
    if (strOldFileName.isEmpty() || strNewFileName.isEmpty()) {
        ShowError(5, QStringLiteral(": FTP RenameFile failed"));
        return;
    }
    if (!ftpproto::isSafeArgument(strNewFileName)) {
        FailNow(opRenameFile, 5, kInvalidArgument, QStringLiteral("clsFtpClient.RenameFile"));
        return;
    }
    m_renameTarget = strNewFileName;
    StartCommand(opRenameFile, "RNFR", strOldFileName);
}

void clsFtpClient::DownloadFile(const QByteArray& strRemoteFilePath, const QByteArray& strLocalFilePath, bool OverWrite)
{
    if (m_pending != opNone)
        CancelAsyncMethod();
    if (strRemoteFilePath.isEmpty() || strLocalFilePath.isEmpty()) {
        FailureReason = QStringLiteral("Download Failed: Invalid Procedure Call or Argument");
        return;
    }
    if (!ftpproto::isSafeArgument(strRemoteFilePath)) {
        StartCommand(opDownloadFile, "RETR", strRemoteFilePath); // refuses the name
        return;
    }
    try {
        m_remotePath = strRemoteFilePath;
        m_localPath = strLocalFilePath;
        m_overwrite = OverWrite;
        m_bytesReceived = 0;
        StartCommand(opDownloadFile, "TYPE", m_transferMode == 0 ? "A" : "I");
    } catch (const VbError&) {
        if (m_pending == opDownloadFile)
            EndMethod();
        FailureReason = QStringLiteral("FTP Download File Failed");
        modGeneral::LogEvent(FailureReason);
    }
}

void clsFtpClient::UploadFile(const QByteArray& strLocalFile, const QByteArray& strRemoteFile, int64_t lngStartPosition)
{
    if (m_pending != opNone)
        CancelAsyncMethod();
    if (strLocalFile.isEmpty() || strRemoteFile.isEmpty())
        Raise(5, QStringLiteral("clsFtpClient.UploadFile"), kInvalidArgument);
    if (!ftpproto::isSafeArgument(strRemoteFile)) {
        StartCommand(opUploadFile, "STOR", strRemoteFile); // refuses the name
        return;
    }
    if (m_objControlSocket->State() != clsFtpSocket::sckConnected) {
        StartCommand(opUploadFile, "TYPE", QByteArray()); // fails at once: not connected
        return;
    }
    m_remotePath = strRemoteFile;
    m_localPath = strLocalFile;
    m_uploadStart = std::max<int64_t>(lngStartPosition, 0);
    try {
        OpenLocalFileForUpload();
    } catch (const VbError& e) {
        CloseLocalFile();
        FailNow(opUploadFile, e.number, e.description, e.source);
        return;
    }
    StartCommand(opUploadFile, "TYPE", m_transferMode == 0 ? "A" : "I");
}

void clsFtpClient::EnumFiles()
{
    if (m_pending != opNone) {
        if (m_pending == opEnumFiles) {
            EndMethod();
            m_staleReplies = m_outstanding;
            m_listingBuffer.clear();
            CloseDataConnection();
        }
        ShowError(ftperrors::kBusy, QStringLiteral(": FTP Enumerate File failed"));
        return;
    }
    m_listingBuffer.clear();
    StartCommand(opEnumFiles, "TYPE", "A");
}

void clsFtpClient::QuitSession()
{
    if (m_pending != opNone)
        return;
    StartCommand(opQuitSession, "QUIT", QByteArray());
}

void clsFtpClient::CancelAsyncMethod()
{
    const Operation op = m_pending;
    EndMethod();
    if (op == opNone)
        return;
    // Replies still owed to the cancelled commands must not be taken for the next ones.
    m_staleReplies = m_outstanding;
    switch (op) {
    case opDownloadFile:
    case opUploadFile:
        CloseDataConnection();
        CloseLocalFile(op != opDownloadFile);
        break;
    case opEnumFiles:
        m_listingBuffer.clear();
        CloseDataConnection();
        break;
    default: break;
    }
    if (op != opQuitSession)
        RaiseCompletion(op, ftpResultCancelled);
}

void clsFtpClient::CloseControlConnection()
{
    const Operation op = m_pending;
    EndMethod();
    CloseLocalFile(op != opDownloadFile);
    m_listingBuffer.clear();
    CloseDataConnection();
    if (m_objControlSocket->State() != clsFtpSocket::sckClosed)
        m_objControlSocket->CloseSocket();
    m_parser.clear();
    m_staleReplies = 0;
    m_outstanding = 0;
}

// ---------------------------------------------------------------------------------------
// Properties

bool clsFtpClient::DataTransferInProgress() const
{
    return m_pending == opDownloadFile || m_pending == opUploadFile || m_pending == opEnumFiles;
}

bool clsFtpClient::Busy() const
{
    return m_state != ftpIdle && m_state != ftpClosed;
}

QByteArray clsFtpClient::FtpServerMessage()
{
    return std::exchange(m_serverMessage, QByteArray());
}

void clsFtpClient::setSendBufferLenght(int32_t NewValue)
{
    if (NewValue < 512 || NewValue > 8192)
        Raise(380, QStringLiteral("clsFtpClient.SendBufferLenght"), kInvalidProperty);
    m_sendBufferLength = int16_t(NewValue);
}

void clsFtpClient::setRemotePort(int32_t NewValue)
{
    if (NewValue < 1 || NewValue > 65535)
        Raise(380, QStringLiteral("clsFtpClient.RemotePort"), kInvalidProperty);
    m_remotePort = NewValue;
}

int16_t clsFtpClient::TimeOut() const
{
    return int16_t(m_objTimeOut->TimeOutValue());
}

void clsFtpClient::setTimeOut(int16_t intSeconds)
{
    m_objTimeOut->setTimeOutValue(intSeconds);
}

// ---------------------------------------------------------------------------------------
// Commands and replies

void clsFtpClient::SendFtpCommand(const QByteArray& verb, const QByteArray& argument)
{
    if (!ftpproto::isSafeArgument(argument)) {
        FailPending(5, kInvalidArgument, QStringLiteral("clsFtpClient.SendFtpCommand"));
        return;
    }
    if (m_objControlSocket->State() != clsFtpSocket::sckConnected) {
        FailureReason = QStringLiteral("The connection is not established");
        FailPending(ftperrors::kNotConnected, modFtpSocketSupport::GetErrorDescription(ftperrors::kNotConnected),
            QStringLiteral("clsFtpClient.SendFtpCommand"));
        return;
    }
    SetState(CommandState(verb));
    m_lastCommand = verb;
    try {
        m_objControlSocket->SendData(ftpproto::commandLine(verb, argument));
    } catch (const VbError& e) {
        FailPending(e.number, e.description, QStringLiteral("clsFtpClient.SendFtpCommand"));
        return;
    }
    ++m_outstanding; // counted once sent: a command that never left is owed nothing
    emit SessionProtocolMessage(ftpproto::protocolText(verb, argument), ftpCommandSent);
}

int32_t clsFtpClient::CommandState(const QByteArray& verb) const
{
    int32_t state = ftpIdle;
    if (verb == "USER" || verb == "PASS")
        state = ftpLoggingIn;
    else if (verb == "CWD")
        state = ftpChangingDirectory;
    else if (verb == "DELE")
        state = ftpDeletingFile;
    else if (verb == "RMD")
        state = ftpRemovingDirectory;
    else if (verb == "MKD")
        state = ftpCreatingDirectory;
    else if (verb == "RNFR")
        state = ftpRenamingFile;
    else if (verb == "LIST" || verb == "PWD")
        state = ftpListing;
    else if (verb == "RETR")
        state = ftpDownloading;
    else if (verb == "STOR")
        state = ftpUploading;
    else if (verb == "QUIT")
        state = ftpQuitting;
    else if (verb == "TYPE" || verb == "PASV" || verb == "PORT" || verb == "REST")
        state = m_pending == opDownloadFile ? ftpDownloading
            : m_pending == opUploadFile     ? ftpUploading
            : m_pending == opEnumFiles      ? ftpListing
                                            : ftpIdle;
    return state;
}

void clsFtpClient::RaiseFTPError(int code)
{
    const Operation op = m_pending;
    CloseLocalFile(op != opDownloadFile);
    CloseDataConnection();
    if (op == opEnumFiles)
        m_listingBuffer.clear();
    EndMethod();
    m_error.Set(ftperrors::kReplyBase + code, ftperrors::replyText(code), ftperrors::replySource());
    FailPendingMethod(op);
}

void clsFtpClient::m_objControlSocket_OnConnect()
{
    // A connection whose Connect was cancelled meanwhile is not used: nothing would log
    // in on it, and its state would leave the client busy for ever.
    if (m_pending != opConnect) {
        m_objControlSocket->Abort();
        SetState(ftpClosed);
        return;
    }
    m_objTimeOut->Reset();
    m_controlPeer = peerAddress(m_objControlSocket->SocketHandle());
    SetState(ftpConnected);
}

void clsFtpClient::m_objControlSocket_OnClose()
{
    const Operation op = m_pending;
    if (op != opNone) {
        CloseLocalFile(op != opDownloadFile);
        m_listingBuffer.clear();
        CloseDataConnection();
        EndMethod();
    }
    m_parser.clear();
    m_outstanding = 0;
    m_staleReplies = 0;
    SetState(ftpClosed);
    if (op == opQuitSession) {
        RaiseCompletion(op, ftpResultOk); // the server ended the session as asked
    } else if (op != opNone) {
        m_error.Set(ftperrors::kReplyBase + 421, ftperrors::replyText(421),
            QStringLiteral("clsFtpClient.m_objControlSocket_OnClose"));
        RaiseCompletion(op, ftpResultFailed);
    }
}

void clsFtpClient::m_objControlSocket_OnError(int16_t Number, const QString& Description)
{
    const Operation op = m_pending;
    CloseControlConnection();
    m_objControlSocket->Abort();
    SetState(ftpClosed);
    m_error.Set(Number, Description, QStringLiteral("clsFtpClient.m_objControlSocket_OnError"));
    if (op != opNone && op != opQuitSession)
        RaiseCompletion(op, ftpResultFailed);
}

void clsFtpClient::m_objControlSocket_OnDataArrival(int32_t)
{
    if (m_pending != opNone)
        m_objTimeOut->Reset();
    QByteArray chunk;
    m_objControlSocket->GetData(chunk);
    m_lastServerResponse = chunk;
    m_parser.feed(chunk);
    const QPointer<clsFtpClient> self(this);
    while (self) {
        const FtpReplyParser::Result reply = m_parser.next();
        if (reply.status == FtpReplyParser::Status::Incomplete)
            break;
        if (reply.status == FtpReplyParser::Status::Malformed) {
            const Operation op = m_pending;
            CloseControlConnection();
            m_objControlSocket->Abort();
            SetState(ftpClosed);
            m_error.Set(ftperrors::kReplyBase, QStringLiteral("The server's reply is too long."),
                QStringLiteral("clsFtpClient.GetResponseCode"));
            FailPendingMethod(op);
            break;
        }
        if (!reply.message.isEmpty())
            m_serverMessage = reply.message;
        emit SessionProtocolMessage(QString::fromLatin1(reply.text()), reply.code < 400 ? ftpReplyOk : ftpReplyError);
        if (!self)
            break;
        try {
            Dispatch(reply);
        } catch (const VbError& e) {
            FailPending(e.number, e.description, QStringLiteral("clsFtpClient.m_objControlSocket_OnDataArrival"));
        }
    }
}

void clsFtpClient::Succeed()
{
    const Operation op = m_pending;
    EndMethod();
    RaiseCompletion(op, ftpResultOk);
}

void clsFtpClient::Dispatch(const FtpReplyParser::Result& reply)
{
    const int code = reply.code;
    const bool final = !isPreliminary(code);
    if (final && m_outstanding > 0)
        --m_outstanding;
    if (m_staleReplies > 0) { // a late reply to a command of an operation given up on
        if (final)
            --m_staleReplies;
        if (code != 421) {
            if (m_staleReplies == 0 && !m_waitingVerb.isEmpty())
                SendFtpCommand(std::exchange(m_waitingVerb, QByteArray()), std::exchange(m_waitingArgument, QByteArray()));
            return;
        }
        if (!m_waitingVerb.isEmpty()) { // the server ends the session before the command went out
            RaiseFTPError(code);
            return;
        }
    }
    if (m_pending == opNone) {
        if (code == 421)
            CloseControlConnection();
        return;
    }
    switch (m_pending) {
    case opConnect:
        DispatchConnect(code, reply.text());
        break;
    case opGetCurrentDirectory:
        if (code == 257) {
            EndMethod();
            if (const auto dir = ftpproto::dirFromReply(reply.text())) {
                m_currentDirectory = *dir;
                emit OnGetCurrentDirectory(ftpResultOk);
            } else {
                m_currentDirectory.clear();
                m_error.Set(ftperrors::kNoDirectory,
                    QStringLiteral("Cannot retrieve the current directory path. Unexpected server response."), QString());
                emit OnGetCurrentDirectory(ftpResultFailed);
            }
        } else {
            RaiseFTPError(code);
        }
        break;
    case opSetCurrentDirectory:
    case opRemoveDirectory:
    case opDeleteFile:
        code == 250 ? Succeed() : RaiseFTPError(code);
        break;
    case opCreateDirectory:
        code == 257 ? Succeed() : RaiseFTPError(code);
        break;
    case opRenameFile:
        if (m_lastCommand == "RNFR")
            code == 350 ? SendFtpCommand("RNTO", m_renameTarget) : RaiseFTPError(code);
        else if (m_lastCommand == "RNTO")
            code == 250 ? Succeed() : RaiseFTPError(code);
        break;
    case opDownloadFile:
    case opUploadFile:
    case opEnumFiles:
        DispatchTransfer(code, reply);
        break;
    case opQuitSession:
        if (m_lastCommand != "QUIT")
            break;
        if (code == 221) {
            EndMethod();
            m_objControlSocket->CloseSocket();
            emit OnQuitSession(ftpResultOk);
        } else {
            RaiseFTPError(code);
        }
        break;
    case opNone:
        break;
    }
}

void clsFtpClient::DispatchConnect(int code, const QByteArray& replyText)
{
    // A refused login: the connection is closed before the event, so that a handler may
    // connect again at once.
    auto fail = [this](int failedCode) {
        CloseControlConnection();
        m_error.Set(ftperrors::kReplyBase + failedCode, ftperrors::replyText(failedCode), ftperrors::replySource());
        emit OnConnect(ftpResultFailed);
    };
    if (m_lastCommand.isEmpty()) {
        code == 220 ? SendFtpCommand("USER", m_username) : fail(code);
    } else if (m_lastCommand == "USER") {
        if (code == 230)
            LoggedIn();
        else if (code == 331)
            SendFtpCommand("PASS", m_password);
        else
            fail(code);
    } else if (m_lastCommand == "PASS") {
        code == 202 || code == 230 ? LoggedIn() : fail(code);
    } else if (m_lastCommand == "PWD") {
        if (code != 257) {
            fail(code);
            return;
        }
        if (const auto dir = ftpproto::dirFromReply(replyText)) {
            m_currentDirectory = *dir;
            EndMethod();
            emit OnConnect(ftpResultOk);
        } else {
            m_currentDirectory.clear();
            CloseControlConnection();
            m_error.Set(ftperrors::kNoDirectory,
                QStringLiteral("Cannot retrieve the current directory path. Unexpected server response."), QString());
            emit OnConnect(ftpResultFailed);
        }
    }
}

void clsFtpClient::LoggedIn()
{
    SetState(ftpLoggedIn);
    SendFtpCommand("PWD", QByteArray());
}

void clsFtpClient::DispatchTransfer(int code, const FtpReplyParser::Result& reply)
{
    const QByteArray& cmd = m_lastCommand;
    if (cmd == "TYPE") {
        if (code != 200)
            RaiseFTPError(code);
        else if (m_passive)
            SendFtpCommand("PASV", QByteArray());
        else
            SendPORTCommand();
    } else if (cmd == "PASV") {
        code == 227 ? EstablishPasvDataConnection(reply.text()) : RaiseFTPError(code);
    } else if (cmd == "PORT") {
        code == 200 ? StartDataCommand() : RaiseFTPError(code);
    } else if (cmd == "REST") {
        if (code != 350)
            RaiseFTPError(code);
        else
            SendFtpCommand(m_pending == opDownloadFile ? "RETR" : "STOR", m_remotePath);
    } else if (cmd == "RETR" || cmd == "LIST") {
        if (isPreliminary(code))
            return;
        if (code == 226 || code == 250) {
            m_finalOk = true;
            TryFinishTransfer();
        } else {
            RaiseFTPError(code);
        }
    } else if (cmd == "STOR") {
        if (isPreliminary(code)) {
            m_storAccepted = true;
            StartUpload();
        } else if ((code == 226 || code == 250) && m_uploadSent) {
            CloseDataConnection();
            Succeed();
        } else if (code == 226 || code == 250) {
            // The server claims the file complete before the client sent all of it.
            const Operation op = m_pending;
            CloseLocalFile();
            CloseDataConnection();
            EndMethod();
            m_error.Set(ftperrors::kTransferAborted, QStringLiteral("The transfer ended before all data were sent."),
                QStringLiteral("clsFtpClient.m_objControlSocket_OnDataArrival"));
            FailPendingMethod(op);
        } else {
            RaiseFTPError(code);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Data connections and files

void clsFtpClient::CloseDataConnection()
{
    if (m_objDataSocket->State() != clsFtpSocket::sckClosed)
        m_objDataSocket->Abort();
}

void clsFtpClient::EstablishPasvDataConnection(const QByteArray& replyText)
{
    SetState(ftpOpeningDataConnection);
    const auto target = ftpproto::parsePasv(replyText);
    if (!target)
        Raise(5, QStringLiteral("clsFtpClient.EstablishPasvDataConnection"),
            QStringLiteral("clsFtpClient.EstablishPasvDataConnection failed: ") + kInvalidArgument);
    // Only the control connection's server is trusted: an announced address other than
    // its own (a private address behind NAT, or a third host) is replaced by it.
    QString host = target->host;
    if (!m_controlPeer.isEmpty() && host != m_controlPeer)
        host = m_controlPeer;
    m_objDataSocket->Abort();
    m_objDataSocket->setLocalPort(0);
    m_objDataSocket->setExpectedPeerIP(QString());
    try {
        m_objDataSocket->Connect(host, int32_t(target->port));
    } catch (const VbError& e) {
        Raise(e.number, e.source, QStringLiteral("clsFtpClient.EstablishPasvDataConnection failed: ") + e.description);
    }
}

int32_t clsFtpClient::GetFreePort()
{
    if (m_portCounter == 0)
        m_portCounter = 20000 + int32_t(QRandomGenerator::global()->bounded(20002));
    else
        ++m_portCounter;
    if (m_portCounter > 65535)
        m_portCounter = 20000;
    return m_portCounter;
}

void clsFtpClient::SendPORTCommand()
{
    SetState(ftpOpeningDataConnection);
    const QString localIP = m_objControlSocket->LocalIP();
    int32_t port = 0;
    for (int attempt = 0; attempt < kPortAttempts && port == 0; ++attempt) {
        const int32_t candidate = GetFreePort();
        try {
            m_objDataSocket->Abort();
            m_objDataSocket->setExpectedPeerIP(m_controlPeer); // only the server may connect
            m_objDataSocket->Bind(candidate, localIP);
            m_objDataSocket->Listen();
            port = candidate;
        } catch (const VbError&) {
            // taken or refused: try the next port
        }
    }
    if (port == 0) {
        m_objDataSocket->Abort();
        Raise(ftperrors::kNoPort, QStringLiteral("clsFtpClient.SendPORTCommand"),
            QStringLiteral("clsFtpClient.SendPORTCommand failed: No local port is free for the data connection."));
    }
    const auto argument = ftpproto::portArgument(localIP, uint16_t(port));
    if (!argument)
        Raise(5, QStringLiteral("clsFtpClient.SendPORTCommand"),
            QStringLiteral("clsFtpClient.SendPORTCommand failed: ") + kInvalidArgument);
    SendFtpCommand("PORT", *argument);
}

// The data side is ready (PASV connected or PORT accepted by the server): the command of
// the transfer goes out, after REST when a download resumes or an upload starts later.
void clsFtpClient::StartDataCommand()
{
    switch (m_pending) {
    case opDownloadFile:
        OpenLocalFile();
        if (m_pending == opDownloadFile && m_lastCommand != "REST")
            SendFtpCommand("RETR", m_remotePath);
        break;
    case opUploadFile:
        if (m_uploadStart > 0)
            SendFtpCommand("REST", QByteArray::number(qlonglong(m_uploadStart)));
        else
            SendFtpCommand("STOR", m_remotePath);
        break;
    case opEnumFiles:
        SendFtpCommand("LIST", QByteArray());
        break;
    default:
        break;
    }
}

void clsFtpClient::OpenLocalFile()
{
    if (m_localPath.contains('\0'))
        raiseFileError(EINVAL, QStringLiteral("OpenLocalFile"));
    const std::string path = m_localPath.toStdString();
    int64_t size = 0;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    if (exists) {
        if (m_overwrite) {
            if (::unlink(path.c_str()) != 0)
                raiseFileError(errno, QStringLiteral("OpenLocalFile"));
        } else {
            size = st.st_size;
        }
    }
    m_localFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_localFd < 0)
        raiseFileError(errno, QStringLiteral("OpenLocalFile"));
    m_localCreated = !exists || m_overwrite;
    m_resumeBase = size;
    if (size > 0) {
        m_bytesReceived = size;
        if (::lseek(m_localFd, size, SEEK_SET) < 0)
            raiseFileError(errno, QStringLiteral("OpenLocalFile"));
        SendFtpCommand("REST", QByteArray::number(qlonglong(size)));
    }
}

void clsFtpClient::OpenLocalFileForUpload()
{
    if (m_localPath.contains('\0'))
        raiseFileError(EINVAL, QStringLiteral("OpenLocalFileForUpload"));
    const std::string path = m_localPath.toStdString();
    m_localFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_localFd < 0)
        raiseFileError(errno, QStringLiteral("OpenLocalFileForUpload"));
    struct stat st {};
    if (::fstat(m_localFd, &st) != 0)
        raiseFileError(errno, QStringLiteral("OpenLocalFileForUpload"));
    if (S_ISDIR(st.st_mode))
        raiseFileError(EISDIR, QStringLiteral("OpenLocalFileForUpload"));
    m_localLength = st.st_size;
    m_uploadPosition = m_uploadStart;
    m_localCreated = false;
}

// Closes the transfer's local file. keepData false (a failed or cancelled download)
// removes what this download wrote: the file it created, or the part it appended.
void clsFtpClient::CloseLocalFile(bool keepData)
{
    if (m_localFd >= 0) {
        if (!keepData && !m_localCreated && m_resumeBase > 0)
            (void)::ftruncate(m_localFd, m_resumeBase);
        ::close(m_localFd);
        if (!keepData && m_localCreated)
            ::unlink(m_localPath.toStdString().c_str());
    }
    m_localFd = -1;
    m_localCreated = false;
    m_resumeBase = 0;
    m_localPath.clear();
    m_remotePath.clear();
    m_bytesReceived = 0;
    m_uploadPosition = 0;
    m_localLength = 0;
    m_uploadStart = 0;
    m_overwrite = false;
}

// The first block goes out once the data connection is up and the server has answered
// STOR with its preliminary reply (some servers connect in active mode already on PORT,
// and data sent before STOR is refused).
void clsFtpClient::StartUpload()
{
    if (m_pending != opUploadFile || !m_storAccepted || m_uploadStarted || m_objDataSocket->State() != clsFtpSocket::sckConnected)
        return;
    m_uploadStarted = true;
    m_uploadPosition = m_uploadStart;
    m_sendQueueEmpty = true;
    UploadData();
}

// Reads the file in blocks of SendBufferLenght bytes and hands them to the data socket,
// as many whole blocks per send as fit in kSendChunk (one send per block would cost a
// system call and an event-loop turn per 1460 bytes); progress is still reported per
// block. Goes on while the socket takes each send whole; otherwise waits for
// OnSendComplete. After the last block the local file is closed and the sending side
// shut, which tells the server the file is complete.
void clsFtpClient::UploadData()
{
    // A progress handler may end this upload and start the next one: this call then stops.
    const QPointer<clsFtpClient> self(this);
    const uint32_t serial = m_methodSerial;
    for (int turn = 0; turn < kSendsPerTurn; ++turn) {
        if (!self || m_methodSerial != serial || m_pending != opUploadFile || m_uploadSent || !m_sendQueueEmpty
            || m_localFd < 0)
            return;
        if (m_uploadPosition >= m_localLength) {
            m_uploadSent = true;
            const int fd = std::exchange(m_localFd, -1);
            ::close(fd);
            m_objDataSocket->CloseSocket();
            return;
        }
        const int64_t block = m_sendBufferLength;
        const int64_t chunk = std::max<int64_t>(1, kSendChunk / block) * block;
        const int64_t length = std::min<int64_t>(chunk, m_localLength - m_uploadPosition);
        m_sendBuffer.resize(qsizetype(length));
        const ssize_t got = ::pread(m_localFd, m_sendBuffer.data(), size_t(length), off_t(m_uploadPosition));
        if (got <= 0)
            raiseFileError(got < 0 ? errno : EIO, QStringLiteral("UploadData"));
        m_sendBuffer.resize(qsizetype(got));
        const int64_t start = m_uploadPosition;
        m_uploadPosition += got;
        m_sendQueueEmpty = false; // OnSendProgress says whether the socket took it all
        m_objDataSocket->SendData(m_sendBuffer);
        for (int64_t done = start; self && m_methodSerial == serial && done < m_uploadPosition;) {
            done = std::min(done + block, m_uploadPosition);
            emit OnDataTransferProgress(done);
        }
    }
}

void clsFtpClient::TryFinishTransfer()
{
    if (!m_dataDone || !m_finalOk)
        return;
    if (m_pending == opDownloadFile) {
        EndMethod();
        CloseLocalFile();
        emit OnDownloadFile(ftpResultOk);
    } else if (m_pending == opEnumFiles) {
        FinishListing();
    }
}

void clsFtpClient::FinishListing()
{
    EndMethod();
    m_listingText = m_listingBuffer;
    auto files = ftplisting::ParseListing(m_listingBuffer);
    m_listingBuffer.clear();
    if (!files) {
        m_files.reset();
        m_error.Set(ftperrors::kUnknownListing, QStringLiteral("Unknown listing format."),
            QStringLiteral("clsFtpClient.m_objDataSocket_OnClose"));
        emit OnEnumFiles(ftpResultFailed);
        return;
    }
    m_files = std::make_unique<clsFtpFiles>(std::move(*files));
    emit OnEnumFiles(ftpResultOk);
}

void clsFtpClient::m_objDataSocket_OnConnect()
{
    if (m_pending != opNone)
        m_objTimeOut->Reset();
    try {
        StartDataCommand();
    } catch (const VbError& e) {
        FailPending(e.number, e.description, QStringLiteral("clsFtpClient.m_objDataSocket_OnConnect"));
    }
}

void clsFtpClient::m_objDataSocket_OnConnectionRequest(int32_t requestID)
{
    try {
        if (m_objDataSocket->State() != clsFtpSocket::sckClosed)
            m_objDataSocket->CloseSocket(); // ends the listener
        m_objDataSocket->Accept(requestID);
        if (m_pending != opNone)
            m_objTimeOut->Reset();
        if (m_pending == opUploadFile)
            StartUpload();
    } catch (const VbError& e) {
        FailPending(e.number, e.description, QStringLiteral("clsFtpClient.m_objDataSocket_OnConnectionRequest"));
    }
}

void clsFtpClient::m_objDataSocket_OnDataArrival(int32_t bytesTotal)
{
    if (m_pending != opNone)
        m_objTimeOut->Reset();
    if (bytesTotal < 1)
        return;
    QByteArray data;
    m_objDataSocket->GetData(data);
    try {
        if (m_pending == opDownloadFile) {
            if (m_localFd < 0)
                return;
            for (qsizetype done = 0; done < data.size();) {
                const ssize_t n = ::write(m_localFd, data.constData() + done, size_t(data.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    raiseFileError(n < 0 ? errno : EIO, QStringLiteral("OpenLocalFile"));
                done += n;
            }
            m_bytesReceived += data.size();
            emit OnDataTransferProgress(m_bytesReceived);
        } else if (m_pending == opEnumFiles) {
            m_listingBuffer += data;
            emit OnDataTransferProgress(m_listingBuffer.size());
        }
    } catch (const VbError& e) {
        FailPending(e.number, e.description, QStringLiteral("clsFtpClient.m_objDataSocket_OnDataArrival"));
    }
}

void clsFtpClient::m_objDataSocket_OnSendProgress(int32_t, int32_t bytesRemaining)
{
    m_sendQueueEmpty = bytesRemaining == 0;
}

void clsFtpClient::m_objDataSocket_OnSendComplete()
{
    if (m_pending != opUploadFile)
        return;
    m_objTimeOut->Reset();
    m_sendQueueEmpty = true;
    try {
        UploadData();
    } catch (const VbError& e) {
        FailPending(e.number, e.description, QStringLiteral("clsFtpClient.m_objDataSocket_OnSendComplete"));
    }
}

void clsFtpClient::m_objDataSocket_OnClose()
{
    if (m_pending == opDownloadFile || m_pending == opEnumFiles) {
        m_dataDone = true;
        TryFinishTransfer();
    }
}

void clsFtpClient::m_objDataSocket_OnError(int16_t Number, const QString& Description, const QString& Source)
{
    const Operation op = m_pending;
    if (op != opDownloadFile && op != opUploadFile && op != opEnumFiles) {
        m_objDataSocket->Abort();
        return;
    }
    FailPending(Number, Description, Source);
}

void clsFtpClient::m_objTimeOut_TimeOut()
{
    const Operation op = m_pending;
    if (op == opNone)
        return;
    // The server shows no sign of life: the operation ends, and with it the session,
    // whose replies could no longer be told apart.
    CloseLocalFile(op != opDownloadFile);
    m_listingBuffer.clear();
    CloseDataConnection();
    m_objControlSocket->Abort();
    m_parser.clear();
    m_outstanding = 0;
    m_staleReplies = 0;
    EndMethod();
    SetState(ftpClosed);
    m_error.Set(10060, modFtpSocketSupport::GetErrorDescription(10060), QStringLiteral("clsFtpClient.m_objTimeOut_TimeOut"));
    RaiseCompletion(op, ftpResultTimedOut);
}
