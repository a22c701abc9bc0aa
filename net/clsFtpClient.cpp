#include "clsFtpClient.h"

#include "clsFtpSocket.h"
#include "clsFtpTimeout.h"
#include "ftplisting.h"
#include "modFtpSocketSupport.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "platform/msgbox.h"
#include "platform/wholeio.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopedValueRollback>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The client's steps, for the developer (QT_LOGGING_RULES="tarvex.ftp.debug=true").
namespace {
Q_LOGGING_CATEGORY(lcFtp, "tarvex.ftp", QtInfoMsg)
}

namespace {

constexpr int kPortAttempts = 200;        // listeners tried for one PORT before giving up
constexpr int kSendsPerTurn = 16;         // upload sends made before the event loop runs again
constexpr int64_t kSendChunk = 64 * 1024; // bytes of whole blocks handed to one send

const QString kInvalidArgument = errornumbers::Text(errornumbers::kInvalidProcedureCall);

QString failedPrefix(const char* procedure)
{
    return QStringLiteral("clsFtpClient.") + QLatin1String(procedure) + QStringLiteral(" failed: ");
}

// The failure being handled (inside a catch block) as a VbError.
VbError currentFailure()
{
    modErrHandler::SetErrFromCurrentException();
    VbError failure(Err.Number, Err.Source, Err.Description, Err.LastDllError);
    Err.Clear();
    return failure;
}

// The dotted address of a connected socket's peer; empty when unknown.
QString peerAddress(int fd)
{
    sockaddr_in addr {};
    socklen_t len = sizeof addr;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return QString();
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// A local file failure as the error the file functions of the system report.
[[noreturn]] void raiseFileError(int err, const char* procedure)
{
    const int32_t number = errornumbers::FromErrno(err);
    Raise(number, QStringLiteral("clsFtpClient.") + QLatin1String(procedure), errornumbers::Text(number), err);
}

// Runs a step of an upload's source reader: its failure's errno goes into failure, and it is
// raised as the file error of procedure.
template <typename Step>
auto readingSource(const char* procedure, int& failure, Step step)
{
    try {
        return step();
    } catch (const std::filesystem::filesystem_error& e) {
        failure = e.code().value();
        if (e.code().value() == EINVAL) // the reader's refusal of what is no regular file
            Raise(errornumbers::FromErrno(EINVAL), QStringLiteral("clsFtpClient.") + QLatin1String(procedure),
                QStringLiteral("not a regular file"), EINVAL);
        raiseFileError(e.code().value(), procedure);
    }
}

bool isPreliminary(int code)
{
    return code >= 100 && code < 200;
}
bool isTransferComplete(int code)
{
    return code == 226 || code == 250;
}

} // namespace

clsFtpClient::clsFtpClient(QObject* parent)
    : QObject(parent), m_objControlSocket(new clsFtpSocket(this)), m_objDataSocket(new clsFtpSocket(this)),
      m_objTimeOut(new clsFtpTimeout(this))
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
    connect(m_objDataSocket, &clsFtpSocket::OnConnectionRequest, this,
        &clsFtpClient::m_objDataSocket_OnConnectionRequest);
    connect(m_objDataSocket, &clsFtpSocket::OnDataArrival, this, &clsFtpClient::m_objDataSocket_OnDataArrival);
    connect(m_objDataSocket, &clsFtpSocket::OnSendComplete, this, &clsFtpClient::m_objDataSocket_OnSendComplete);
    connect(m_objDataSocket, &clsFtpSocket::OnSendProgress, this, &clsFtpClient::m_objDataSocket_OnSendProgress);
    connect(m_objDataSocket, &clsFtpSocket::OnClose, this, &clsFtpClient::m_objDataSocket_OnClose);
    connect(m_objDataSocket, &clsFtpSocket::OnError, this,
        [this](int16_t number, const QString& description, int32_t, const QString& source, const QString&, int32_t,
            bool&) { m_objDataSocket_OnError(number, description, source); });

    connect(m_objTimeOut, &clsFtpTimeout::TimeOut, this, &clsFtpClient::m_objTimeOut_TimeOut);
}

clsFtpClient::~clsFtpClient()
{
    m_objTimeOut->StopTimer();
    CloseLocalFile(false);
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
    m_held = {};
    ++m_methodSerial;
    m_objTimeOut->StartTimer();
}

void clsFtpClient::EndMethod()
{
    m_objTimeOut->StopTimer();
    m_pending = opNone;
    m_held = {};
    setStep(Step::Idle);
    SetState(ftpIdle);
}

void clsFtpClient::setStep(Step next)
{
    if (next != m_step)
        qCDebug(lcFtp) << "step" << m_step << "->" << next;
    m_step = next;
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

void clsFtpClient::succeed()
{
    const Operation op = m_pending;
    EndMethod();
    RaiseCompletion(op, ftpResultOk);
}

void clsFtpClient::abort(std::optional<AsyncResultStatus> status, const std::optional<clsFtpError>& error,
    Session session)
{
    const Operation op = m_pending;
    if (error)
        qCDebug(lcFtp) << "abort in step" << m_step << "error" << error->Number << error->Description;
    // The server may still owe replies to the operation's commands (a RETR whose data
    // the client gave up on); they must not be taken for the next operation's.
    m_staleReplies = m_outstanding;
    releaseTransfer();
    EndMethod();
    if (session != Session::Keep) {
        endSession(session);
        if (session == Session::Drop)
            SetState(ftpClosed);
    }
    if (error)
        m_error = *error;
    if (status)
        RaiseCompletion(op, *status);
}

void clsFtpClient::refuse(Operation op, const clsFtpError& error)
{
    m_error = error;
    RaiseCompletion(op, ftpResultFailed);
}

// The local file (an unfinished download's data removed), the data connection and the
// listing text of the transfer.
void clsFtpClient::releaseTransfer()
{
    CloseLocalFile(false);
    m_listingBuffer.clear();
    CloseDataConnection();
}

void clsFtpClient::endSession(Session session)
{
    if (session == Session::Close) {
        if (m_objControlSocket->State() != clsFtpSocket::sckClosed)
            m_objControlSocket->CloseSocket();
    } else if (session == Session::Drop) {
        m_objControlSocket->Abort();
    }
    m_parser.clear();
    m_outstanding = 0;
    m_staleReplies = 0;
}

void clsFtpClient::procedure(const char* name, Operation own, const std::function<void()>& body)
{
    try {
        body();
    } catch (...) {
        const VbError failure = currentFailure();
        if (own != opNone && m_pending == own)
            EndMethod();
        Raise(failure.number, failure.source, failedPrefix(name) + failure.description, failure.systemError);
    }
}

void clsFtpClient::handler(const char* name, bool prefixed, const std::function<void()>& body)
{
    try {
        body();
    } catch (...) {
        const VbError failure = currentFailure();
        clsFtpError error;
        if (prefixed)
            error.Set(failure.number, failedPrefix(name) + failure.description, failure.source);
        else
            error.Set(failure.number, failure.description, QStringLiteral("clsFtpClient.") + QLatin1String(name));
        abort(ftpResultFailed, error);
    }
}

void clsFtpClient::ShowError(int32_t number, const QString& text)
{
    platform::MsgBox(QStringLiteral("Error ") + QString::number(number) + text, platform::vbOKOnly);
}

// ---------------------------------------------------------------------------------------
// Public operations

void clsFtpClient::Connect()
{
    procedure("Connect", opConnect, [&] {
        if (m_server.isEmpty())
            Raise(errornumbers::kInvalidPropertyValue, QStringLiteral("clsFtpClient.Connect"));
        if (m_username.isEmpty()) {
            m_username = "anonymous";
            m_password = kAnonymousPassword;
        }
        if (!ftpreply::isSafeArgument(m_username) || !ftpreply::isSafeArgument(m_password)) {
            refuse(opConnect,
                { errornumbers::kInvalidProcedureCall, kInvalidArgument, QStringLiteral("clsFtpClient.Connect") });
            return;
        }
        // A pending operation is replaced without its event; its connections end here.
        releaseTransfer();
        endSession(Session::Drop);
        SetState(ftpConnecting);
        BeginMethod(opConnect);
        setStep(Step::Connecting);
        m_objControlSocket->Connect(m_server, m_remotePort);
    });
}

void clsFtpClient::SetCurrentDirectory(const QByteArray& strDirectoryPath)
{
    if (m_pending != opNone || strDirectoryPath.isEmpty())
        return;
    start(opSetCurrentDirectory, Step::Cwd, "CWD", strDirectoryPath);
}

void clsFtpClient::GetCurrentDirectory()
{
    procedure("GetCurrentDirectory", opGetCurrentDirectory, [&] {
        if (m_pending != opNone) {
            ShowError(clsFtpError::kBusy,
                QStringLiteral(
                    ": Cannot get current directory.  Waiting for server response on previous command.\n\n"));
            return;
        }
        start(opGetCurrentDirectory, Step::Pwd, "PWD", QByteArray());
    });
}

void clsFtpClient::CreateDirectory(const QByteArray& strDirectoryPath)
{
    procedure("CreateDirectory", opCreateDirectory, [&] {
        if (m_pending != opNone) {
            FailureReason = QStringLiteral("Could not write to FTP.  Check username and password.");
            return;
        }
        if (!strDirectoryPath.isEmpty())
            start(opCreateDirectory, Step::Mkd, "MKD", strDirectoryPath);
    });
}

void clsFtpClient::RemoveDirectory(const QByteArray& strDirectoryPath)
{
    procedure("RemoveDirectory", opRemoveDirectory, [&] {
        if (m_pending != opNone) {
            ShowError(clsFtpError::kBusy, QStringLiteral(": Remove Directory Failed"));
            return;
        }
        if (strDirectoryPath.isEmpty()) {
            ShowError(errornumbers::kInvalidProcedureCall, QStringLiteral(": Remove Directory Failed"));
            return;
        }
        start(opRemoveDirectory, Step::Rmd, "RMD", strDirectoryPath);
    });
}

void clsFtpClient::DeleteFile(const QByteArray& strFilePath)
{
    if (m_pending != opNone || strFilePath.isEmpty())
        return;
    start(opDeleteFile, Step::Dele, "DELE", strFilePath);
}

void clsFtpClient::RenameFile(const QByteArray& strOldFileName, const QByteArray& strNewFileName)
{
    if (m_pending != opNone) {
        ShowError(clsFtpError::kBusy, QStringLiteral(": FTP Rename File failed"));
        return;
    }
    if (strOldFileName.isEmpty() || strNewFileName.isEmpty()) {
        ShowError(errornumbers::kInvalidProcedureCall, QStringLiteral(": FTP RenameFile failed"));
        return;
    }
    if (const auto refusal = commandRefusal(strNewFileName)) {
        refuse(opRenameFile, *refusal);
        return;
    }
    m_renameTarget = strNewFileName;
    start(opRenameFile, Step::Rnfr, "RNFR", strOldFileName);
}

void clsFtpClient::DownloadFile(const QByteArray& strRemoteFilePath, const QByteArray& strLocalFilePath, bool OverWrite)
{
    if (m_pending != opNone)
        CancelAsyncMethod();
    if (strRemoteFilePath.isEmpty() || strLocalFilePath.isEmpty()) {
        FailureReason = QStringLiteral("Download Failed: Invalid Procedure Call or Argument");
        return;
    }
    if (const auto refusal = commandRefusal(strRemoteFilePath)) {
        refuse(opDownloadFile, *refusal);
        return;
    }
    try {
        m_remotePath = strRemoteFilePath;
        m_localPath = strLocalFilePath;
        m_overwrite = OverWrite;
        m_bytesReceived = 0;
        start(opDownloadFile, Step::Type, "TYPE", m_transferMode == 0 ? "A" : "I");
    } catch (...) {
        (void)currentFailure();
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
        Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("clsFtpClient.UploadFile"));
    // The session and the name are checked before the local file is opened.
    if (const auto refusal = commandRefusal(strRemoteFile)) {
        refuse(opUploadFile, *refusal);
        return;
    }
    m_remotePath = strRemoteFile;
    m_localPath = strLocalFile;
    m_uploadState = {};
    m_uploadSourceError = 0;
    m_uploadStart = std::max<int64_t>(lngStartPosition, 0);
    try {
        OpenLocalFileForUpload();
    } catch (const VbError& e) {
        CloseLocalFile(false);
        refuse(opUploadFile, { e.number, e.description, e.source });
        return;
    }
    start(opUploadFile, Step::Type, "TYPE", m_transferMode == 0 ? "A" : "I");
}

void clsFtpClient::EnumFiles()
{
    if (m_pending != opNone) {
        if (m_pending == opEnumFiles)
            abort(std::nullopt, std::nullopt); // ends itself, without its event
        ShowError(clsFtpError::kBusy, QStringLiteral(": FTP Enumerate File failed"));
        return;
    }
    m_listingBuffer.clear();
    start(opEnumFiles, Step::Type, "TYPE", "A");
}

void clsFtpClient::QuitSession()
{
    if (m_pending != opNone)
        return;
    start(opQuitSession, Step::Quit, "QUIT", QByteArray());
}

void clsFtpClient::CancelAsyncMethod()
{
    if (m_pending == opNone) {
        EndMethod();
        return;
    }
    // A cancelled QUIT raises nothing: the session ends as asked or stays.
    abort(m_pending == opQuitSession ? std::nullopt : std::optional(ftpResultCancelled), std::nullopt);
}

void clsFtpClient::CloseControlConnection()
{
    procedure("CloseControlConnection", opNone, [&] { abort(std::nullopt, std::nullopt, Session::Close); });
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
        Raise(errornumbers::kInvalidPropertyValue, QStringLiteral("clsFtpClient.SendBufferLenght"));
    m_sendBufferLength = int16_t(NewValue);
}

void clsFtpClient::setRemotePort(int32_t NewValue)
{
    if (NewValue < 1 || NewValue > 65535)
        Raise(errornumbers::kInvalidPropertyValue, QStringLiteral("clsFtpClient.RemotePort"));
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

// Why a command with this argument cannot go out now (FailureReason says it too), or
// nothing when it can.
std::optional<clsFtpError> clsFtpClient::commandRefusal(const QByteArray& argument)
{
    if (!ftpreply::isSafeArgument(argument)) {
        FailureReason = QStringLiteral("The FTP name is refused (it holds a line break or NUL): ")
            + QString::fromLocal8Bit(argument)
                  .replace(QLatin1Char('\r'), QLatin1String("\\r"))
                  .replace(QLatin1Char('\n'), QLatin1String("\\n"))
                  .remove(QChar(0));
        return clsFtpError { errornumbers::kInvalidProcedureCall, kInvalidArgument,
            QStringLiteral("clsFtpClient.SendFtpCommand") };
    }
    if (m_objControlSocket->State() != clsFtpSocket::sckConnected) {
        FailureReason = QStringLiteral("The connection is not established");
        return clsFtpError { clsFtpError::kNotConnected,
            modFtpSocketSupport::GetErrorDescription(clsFtpError::kNotConnected),
            QStringLiteral("clsFtpClient.SendFtpCommand") };
    }
    return std::nullopt;
}

// Starts an operation with its first command, or refuses it at once.
void clsFtpClient::start(Operation op, Step step, const QByteArray& verb, const QByteArray& argument)
{
    if (const auto refusal = commandRefusal(argument)) {
        refuse(op, *refusal);
        return;
    }
    BeginMethod(op);
    sendCommand(step, verb, argument);
}

void clsFtpClient::sendCommand(Step next, const QByteArray& verb, const QByteArray& argument)
{
    if (const auto refusal = commandRefusal(argument)) {
        abort(ftpResultFailed, refusal);
        return;
    }
    SetState(CommandState(verb));
    if (m_staleReplies > 0) {
        // The server still owes replies to commands of an operation given up on. The reply
        // to an abandoned transfer comes when the server notices its data connection end,
        // which may be after it has answered a command sent meanwhile; so the command
        // waits until those replies are in, and every reply after that is this one's.
        m_held = { next, verb, argument };
        setStep(Step::Owed);
        return;
    }
    try {
        m_objControlSocket->SendData(ftpreply::commandLine(verb, argument));
    } catch (const VbError& e) {
        abort(ftpResultFailed, clsFtpError { e.number, e.description, QStringLiteral("clsFtpClient.SendFtpCommand") });
        return;
    }
    setStep(next);
    ++m_outstanding; // counted once sent: a command that never left is owed nothing
    m_objTimeOut->Reset();
    emit SessionProtocolMessage(ftpreply::protocolText(verb, argument), ftpCommandSent);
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

// The next whole reply of the control connection (status Incomplete when none is).
FtpReplyParser::Result clsFtpClient::GetResponseCode()
{
    FtpReplyParser::Result reply;
    procedure("GetResponseCode", opNone, [&] {
        reply = m_parser.next();
        if (reply.status == FtpReplyParser::Status::Malformed)
            Raise(clsFtpError::kReplyBase, QStringLiteral("clsFtpClient.GetResponseCode"),
                QStringLiteral("The server's reply is too long."));
    });
    return reply;
}

bool clsFtpClient::GetDirFromResponse(const QByteArray& replyText)
{
    bool found = false;
    procedure("GetDirFromResponse", opNone, [&] {
        const auto dir = ftpreply::dirFromReply(replyText);
        m_currentDirectory = dir.value_or(QByteArray());
        found = dir.has_value();
    });
    return found;
}

void clsFtpClient::RaiseFTPError(int code)
{
    qCDebug(lcFtp) << "reply" << code << "not expected in step" << m_step;
    abort(ftpResultFailed,
        clsFtpError { clsFtpError::kReplyBase + code, clsFtpError::replyText(code), clsFtpError::replySource() });
}

// A refused login: the connection is closed before the event, so that a handler may
// connect again at once.
void clsFtpClient::failLogin(int code)
{
    qCDebug(lcFtp) << "login refused with" << code << "in step" << m_step;
    abort(ftpResultFailed,
        clsFtpError { clsFtpError::kReplyBase + code, clsFtpError::replyText(code), clsFtpError::replySource() },
        Session::Close);
}

void clsFtpClient::m_objControlSocket_OnConnect()
{
    // A connection whose Connect was cancelled meanwhile is not used: nothing would log
    // in on it, and its state would leave the client busy for ever.
    if (m_step != Step::Connecting) {
        m_objControlSocket->Abort();
        SetState(ftpClosed);
        return;
    }
    m_objTimeOut->Reset();
    m_controlPeer = peerAddress(m_objControlSocket->SocketHandle());
    SetState(ftpConnected);
    setStep(Step::Greeting);
}

void clsFtpClient::m_objControlSocket_OnClose()
{
    const Operation op = m_pending;
    if (op == opNone) {
        endSession(Session::Keep);
        SetState(ftpClosed);
    } else if (op == opQuitSession) {
        // The server ended the session as asked.
        EndMethod();
        endSession(Session::Drop);
        SetState(ftpClosed);
        emit OnQuitSession(ftpResultOk);
    } else {
        abort(ftpResultFailed,
            clsFtpError { clsFtpError::kReplyBase + 421, clsFtpError::replyText(421),
                QStringLiteral("clsFtpClient.m_objControlSocket_OnClose") },
            Session::Drop);
    }
}

void clsFtpClient::m_objControlSocket_OnError(int16_t Number, const QString& Description)
{
    handler("m_objControlSocket_OnError", true, [&] {
        // A QUIT whose connection fails raises nothing: the session is over either way.
        const bool announce = m_pending != opNone && m_pending != opQuitSession;
        abort(announce ? std::optional(ftpResultFailed) : std::nullopt,
            clsFtpError { Number, Description, QStringLiteral("clsFtpClient.m_objControlSocket_OnError") },
            Session::Drop);
    });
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
        FtpReplyParser::Result reply;
        try {
            reply = GetResponseCode();
        } catch (const VbError& e) {
            // The replies can no longer be told apart: the session ends.
            abort(ftpResultFailed,
                clsFtpError { e.number, e.description,
                    QStringLiteral("clsFtpClient.m_objControlSocket_OnDataArrival") },
                Session::Drop);
            return;
        }
        if (reply.status == FtpReplyParser::Status::Incomplete)
            return;
        if (!reply.message.isEmpty())
            m_serverMessage = reply.message;
        emit SessionProtocolMessage(QString::fromLatin1(reply.text()), reply.code < 400 ? ftpReplyOk : ftpReplyError);
        if (!self)
            return;
        handler("m_objControlSocket_OnDataArrival", false, [&] { onReply(reply); });
    }
}

void clsFtpClient::onReply(const FtpReplyParser::Result& reply)
{
    const int code = reply.code;
    const bool final = !isPreliminary(code);
    if (final && m_outstanding > 0)
        --m_outstanding;
    if (m_staleReplies > 0) { // a late reply to a command of an operation given up on
        if (final)
            --m_staleReplies;
        if (code != 421) {
            if (m_staleReplies == 0 && m_step == Step::Owed) {
                const HeldCommand held = std::exchange(m_held, {});
                sendCommand(held.step, held.verb, held.argument);
            }
            return;
        }
        if (m_step == Step::Owed) { // the server ends the session before the command went out
            RaiseFTPError(code);
            return;
        }
    }
    switch (m_step) {
    case Step::Idle:
        if (code == 421)
            CloseControlConnection();
        return;
    case Step::Connecting:
    case Step::Owed: return;
    case Step::Greeting:
    case Step::User:
    case Step::Pass:
    case Step::LoginPwd: return onLoginReply(code, reply.text());
    case Step::Pwd:
        if (code != 257)
            return RaiseFTPError(code);
        if (GetDirFromResponse(reply.text()))
            return succeed();
        return abort(ftpResultFailed,
            clsFtpError { clsFtpError::kNoDirectory,
                QStringLiteral("Cannot retrieve the current directory path. Unexpected server response."), QString() });
    case Step::Cwd:
    case Step::Rmd:
    case Step::Dele:
    case Step::Rnto: return code == 250 ? succeed() : RaiseFTPError(code);
    case Step::Mkd: return code == 257 ? succeed() : RaiseFTPError(code);
    case Step::Rnfr: return code == 350 ? sendCommand(Step::Rnto, "RNTO", m_renameTarget) : RaiseFTPError(code);
    case Step::Type:
        if (code != 200)
            return RaiseFTPError(code);
        return m_passive ? sendCommand(Step::Pasv, "PASV") : SendPORTCommand();
    case Step::Pasv: return code == 227 ? EstablishPasvDataConnection(reply.text()) : RaiseFTPError(code);
    case Step::DataConnect: return RaiseFTPError(code);
    case Step::Port: return code == 200 ? StartDataCommand() : RaiseFTPError(code);
    case Step::Rest:
        if (code != 350)
            return RaiseFTPError(code);
        return m_pending == opDownloadFile ? sendCommand(Step::Transfer, "RETR", m_remotePath)
                                           : sendCommand(Step::Stor, "STOR", m_remotePath);
    case Step::Transfer:
    case Step::TransferEnded:
    case Step::TransferReplied: return onTransferReply(code);
    case Step::Stor:
    case Step::StorAccepted:
    case Step::Sending:
    case Step::StorSent: return onStorReply(code);
    case Step::Quit:
        if (code != 221)
            return RaiseFTPError(code);
        EndMethod();
        m_objControlSocket->CloseSocket();
        emit OnQuitSession(ftpResultOk);
        return;
    }
}

void clsFtpClient::onLoginReply(int code, const QByteArray& replyText)
{
    switch (m_step) {
    case Step::Greeting: return code == 220 ? sendCommand(Step::User, "USER", m_username) : failLogin(code);
    case Step::User:
        if (code == 331)
            return sendCommand(Step::Pass, "PASS", m_password);
        if (code != 230)
            return failLogin(code);
        break;
    case Step::Pass:
        if (code != 202 && code != 230)
            return failLogin(code);
        break;
    case Step::LoginPwd:
        if (code != 257)
            return failLogin(code);
        if (GetDirFromResponse(replyText))
            return succeed();
        return abort(ftpResultFailed,
            clsFtpError { clsFtpError::kNoDirectory,
                QStringLiteral("Cannot retrieve the current directory path. Unexpected server response."), QString() },
            Session::Close);
    default: return;
    }
    // Logged in.
    SetState(ftpLoggedIn);
    sendCommand(Step::LoginPwd, "PWD");
}

// RETR and LIST: done once both the final reply and the data connection's end are in,
// in either order.
void clsFtpClient::onTransferReply(int code)
{
    if (isPreliminary(code))
        return;
    if (!isTransferComplete(code))
        return RaiseFTPError(code);
    if (m_step == Step::Transfer)
        setStep(Step::TransferReplied);
    else if (m_step == Step::TransferEnded)
        finishTransfer();
}

void clsFtpClient::onStorReply(int code)
{
    if (isPreliminary(code)) {
        if (m_step != Step::Stor)
            return;
        // Sending starts once the data connection is up (in active mode the server may
        // connect only now).
        if (m_objDataSocket->State() == clsFtpSocket::sckConnected)
            StartUpload();
        else
            setStep(Step::StorAccepted);
        return;
    }
    if (!isTransferComplete(code))
        return RaiseFTPError(code);
    if (m_step != Step::StorSent) {
        // The server claims the file complete before the client sent all of it.
        return abort(ftpResultFailed,
            clsFtpError { clsFtpError::kTransferAborted,
                QStringLiteral("The transfer ended before all data were sent."),
                QStringLiteral("clsFtpClient.m_objControlSocket_OnDataArrival") });
    }
    CloseDataConnection();
    succeed();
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
    procedure("EstablishPasvDataConnection", opNone, [&] {
        SetState(ftpOpeningDataConnection);
        const auto target = ftpreply::parsePasv(replyText);
        if (!target)
            Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("clsFtpClient.EstablishPasvDataConnection"));
        // Only the control connection's server is trusted: an announced address other than
        // its own (a private address behind NAT, or a third host) is replaced by it.
        QString host = target->host;
        if (!m_controlPeer.isEmpty() && host != m_controlPeer)
            host = m_controlPeer;
        m_objDataSocket->Abort();
        m_objDataSocket->setLocalPort(0);
        m_objDataSocket->setExpectedPeerIP(QString());
        setStep(Step::DataConnect);
        m_objDataSocket->Connect(host, int32_t(target->port));
    });
}

int32_t clsFtpClient::GetFreePort()
{
    procedure("GetFreePort", opNone, [&] {
        if (m_portCounter == 0)
            m_portCounter = 20000 + int32_t(QRandomGenerator::global()->bounded(20002));
        else
            ++m_portCounter;
        if (m_portCounter > 65535)
            m_portCounter = 20000;
    });
    return m_portCounter;
}

void clsFtpClient::SendPORTCommand()
{
    procedure("SendPORTCommand", opNone, [&] {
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
            Raise(clsFtpError::kNoPort, QStringLiteral("clsFtpClient.SendPORTCommand"),
                QStringLiteral("No local port is free for the data connection."));
        }
        const auto argument = ftpreply::portArgument(localIP, uint16_t(port));
        if (!argument)
            Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("clsFtpClient.SendPORTCommand"));
        sendCommand(Step::Port, "PORT", *argument);
    });
}

// The data side is ready (PASV connected or PORT accepted by the server): the command of
// the transfer goes out, after REST when a download resumes or an upload starts later.
void clsFtpClient::StartDataCommand()
{
    switch (m_pending) {
    case opDownloadFile:
        OpenLocalFile();
        if (m_resumeBase > 0)
            sendCommand(Step::Rest, "REST", QByteArray::number(qlonglong(m_resumeBase)));
        else
            sendCommand(Step::Transfer, "RETR", m_remotePath);
        break;
    case opUploadFile:
        if (m_uploadStart > 0)
            sendCommand(Step::Rest, "REST", QByteArray::number(qlonglong(m_uploadStart)));
        else
            sendCommand(Step::Stor, "STOR", m_remotePath);
        break;
    case opEnumFiles: sendCommand(Step::Transfer, "LIST"); break;
    default: break;
    }
}

void clsFtpClient::OpenLocalFile()
{
    procedure("OpenLocalFile", opNone, [&] {
        if (m_localPath.contains('\0'))
            raiseFileError(EINVAL, "OpenLocalFile");
        const std::string path = m_localPath.toStdString();
        int64_t size = 0;
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
        if (exists) {
            if (m_overwrite) {
                if (::unlink(path.c_str()) != 0)
                    raiseFileError(errno, "OpenLocalFile");
            } else {
                size = st.st_size;
            }
        }
        m_localFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_localFd < 0)
            raiseFileError(errno, "OpenLocalFile");
        m_localWritten = true;
        m_localCreated = !exists || m_overwrite;
        m_resumeBase = size;
        if (size > 0) {
            m_bytesReceived = size;
            if (::lseek(m_localFd, size, SEEK_SET) < 0)
                raiseFileError(errno, "OpenLocalFile");
        }
    });
}

void clsFtpClient::OpenLocalFileForUpload()
{
    procedure("OpenLocalFileForUpload", opNone, [&] {
        if (m_localPath.contains('\0'))
            raiseFileError(EINVAL, "OpenLocalFileForUpload");
        // Opened the one way a source is: a pipe at its name holds nothing.
        const auto source = std::make_shared<UploadSource>(m_localPath.toStdString());
        if (!source->file.isOpen()) {
            m_uploadSourceError = source->file.error();
            raiseFileError(m_uploadSourceError, "OpenLocalFileForUpload");
        }
        m_source = source;
        m_localFd = source->file.fd();
        readingSource("OpenLocalFileForUpload", m_uploadSourceError, [&] {
            source->reader.begin(); // a folder or another file that is not a regular one is refused
            // A later start: the reading still begins at the file's start, and what comes
            // before the start is passed over.
            m_sendBuffer.resize(qsizetype(std::min<int64_t>(m_uploadStart, 1 << 20)));
            for (int64_t skipped = 0; skipped < m_uploadStart;) {
                const size_t n = source->reader.read(m_sendBuffer.data(),
                    size_t(std::min<int64_t>(m_sendBuffer.size(), m_uploadStart - skipped)));
                if (n == 0)
                    break;
                skipped += int64_t(n);
            }
        });
        m_localLength = int64_t(source->reader.size());
        m_uploadPosition = m_uploadStart;
    });
}

// Closes the transfer's local file. keep false (a download that failed or was cancelled)
// removes what this download wrote: the file it created, or the part it appended. A kept
// download whose file does not close cleanly may have lost data: it is removed the same
// way and the failure raised. keep false never raises.
void clsFtpClient::CloseLocalFile(bool keep)
{
    int failure = 0;
    if (m_source) {     // an upload's source, only read: nothing to lose
        m_localFd = -1; // first: the events its close may run find no file to send from
        m_source.reset();
    }
    if (m_localFd >= 0) {
        if (::close(std::exchange(m_localFd, -1)) != 0 && keep && m_localWritten)
            failure = errno;
        if (m_localWritten && (!keep || failure != 0)) {
            const std::string path = m_localPath.toStdString();
            if (m_localCreated)
                ::unlink(path.c_str());
            else if (m_resumeBase > 0)
                (void)::truncate(path.c_str(), m_resumeBase);
        }
    }
    m_localWritten = false;
    m_localCreated = false;
    m_resumeBase = 0;
    m_localPath.clear();
    m_remotePath.clear();
    m_bytesReceived = 0;
    m_uploadPosition = 0;
    m_localLength = 0;
    m_uploadStart = 0;
    m_overwrite = false;
    if (failure != 0)
        procedure("CloseLocalFile", opNone, [&] { raiseFileError(failure, "CloseLocalFile"); });
}

void clsFtpClient::StartUpload()
{
    setStep(Step::Sending);
    m_uploadPosition = m_uploadStart;
    m_sendQueueEmpty = true;
    UploadData();
}

// Reads the file in blocks of SendBufferLenght bytes and hands them to the data socket,
// as many whole blocks per send as fit in kSendChunk (one send per block would cost a
// system call and an event-loop turn per 1460 bytes); progress is still reported per
// block. Goes on while the socket takes each send whole; otherwise waits for
// OnSendComplete. After the last block (a file that ends before the size it had when it was
// opened ends there) the reader looks at the file again (LastUploadState), the local file is
// closed and the sending side shut, which tells the server the file is complete.
void clsFtpClient::UploadData()
{
    procedure("UploadData", opNone, [&] {
        // A progress handler may end this upload and start the next one: this call then stops.
        const QPointer<clsFtpClient> self(this);
        const uint32_t serial = m_methodSerial;
        const auto sending = [&] { return self && m_methodSerial == serial && m_step == Step::Sending; };
        // A step of the reading, which holds the source: a read that waits on a share runs events,
        // a cancel among them, which ends the upload (sending() false once it returns), and a
        // socket's message, whose call of this function passes: this call goes on from its read.
        const auto reading = [&](auto step) {
            const std::shared_ptr<UploadSource> source = m_source;
            const QScopedValueRollback<bool> waiting(m_readingSource, true);
            return readingSource("UploadData", m_uploadSourceError, [&] { return step(source->reader); });
        };
        if (m_readingSource)
            return;
        for (int turn = 0; turn < kSendsPerTurn; ++turn) {
            if (!sending() || !m_sendQueueEmpty || m_localFd < 0)
                return;
            if (m_uploadPosition < m_localLength) {
                const int64_t block = m_sendBufferLength;
                const int64_t chunk = std::max<int64_t>(1, kSendChunk / block) * block;
                const int64_t length = std::min<int64_t>(chunk, m_localLength - m_uploadPosition);
                m_sendBuffer.resize(qsizetype(length));
                const int64_t got = int64_t(reading(
                    [&](platform::SourceReader& reader) { return reader.read(m_sendBuffer.data(), size_t(length)); }));
                if (!sending())
                    return;
                if (got < length) // the file ended before the size it had: it changed; what it held is sent
                    m_localLength = m_uploadPosition + got;
                if (got > 0) {
                    m_sendBuffer.resize(qsizetype(got));
                    const int64_t start = m_uploadPosition;
                    m_uploadPosition += got;
                    m_sendQueueEmpty = false; // OnSendProgress says whether the socket took it all
                    m_objDataSocket->SendData(m_sendBuffer);
                    for (int64_t done = start; self && m_methodSerial == serial && done < m_uploadPosition;) {
                        done = std::min(done + block, m_uploadPosition);
                        emit OnDataTransferProgress(done);
                    }
                    continue;
                }
            }
            // Whether the file changed while it was read is known before the server learns
            // that the file is whole.
            const platform::ReadingEnd reached = reading([](platform::SourceReader& reader) {
                const platform::SourceState state = reader.end();
                return platform::ReadingEnd { state, reader.size(), mode_t(reader.endStatus().st_mode & 0777) };
            });
            if (!sending())
                return;
            m_uploadState = reached;
            m_localFd = -1;
            setStep(Step::StorSent);
            // Closed once the upload is marked sent: the close of a file on a share runs the
            // events while it waits, and a send-complete event among them finds nothing to send.
            m_source.reset(); // only read: nothing to lose
            if (!self)
                return;
            m_objDataSocket->CloseSocket();
            return;
        }
    });
}

// A download or listing whose final reply and data connection's end are both in.
void clsFtpClient::finishTransfer()
{
    if (m_pending == opDownloadFile) {
        CloseLocalFile(true);
        succeed();
        return;
    }
    m_listingText = m_listingBuffer;
    auto files = ftplisting::ParseListing(m_listingBuffer);
    m_listingBuffer.clear();
    if (!files) {
        m_files.reset();
        abort(ftpResultFailed,
            clsFtpError { clsFtpError::kUnknownListing, QStringLiteral("Unknown listing format."),
                QStringLiteral("clsFtpClient.m_objDataSocket_OnClose") });
        return;
    }
    m_files = std::make_unique<clsFtpFiles>(std::move(*files));
    succeed();
}

void clsFtpClient::m_objDataSocket_OnConnect()
{
    if (m_pending != opNone)
        m_objTimeOut->Reset();
    if (m_step == Step::DataConnect)
        handler("m_objDataSocket_OnConnect", false, [&] { StartDataCommand(); });
}

void clsFtpClient::m_objDataSocket_OnConnectionRequest(int32_t requestID)
{
    handler("m_objDataSocket_OnConnectionRequest", false, [&] {
        if (m_objDataSocket->State() != clsFtpSocket::sckClosed)
            m_objDataSocket->CloseSocket(); // ends the listener
        m_objDataSocket->Accept(requestID);
        if (m_pending != opNone)
            m_objTimeOut->Reset();
        if (m_step == Step::StorAccepted)
            StartUpload();
    });
}

void clsFtpClient::m_objDataSocket_OnDataArrival(int32_t bytesTotal)
{
    if (m_pending != opNone)
        m_objTimeOut->Reset();
    if (bytesTotal < 1)
        return;
    QByteArray data;
    m_objDataSocket->GetData(data);
    handler("m_objDataSocket_OnDataArrival", false, [&] {
        if (m_pending == opDownloadFile) {
            if (m_localFd < 0)
                return;
            if (!platform::writeAll(m_localFd, data)) {
                const int err = errno;
                const int32_t number = errornumbers::FromErrno(err);
                Raise(number, QStringLiteral("clsFtpClient.m_objDataSocket_OnDataArrival"), errornumbers::Text(number),
                    err);
            }
            m_bytesReceived += data.size();
            emit OnDataTransferProgress(m_bytesReceived);
        } else if (m_pending == opEnumFiles) {
            m_listingBuffer += data;
            emit OnDataTransferProgress(m_listingBuffer.size());
        }
    });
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
    handler("m_objDataSocket_OnSendComplete", false, [&] { UploadData(); });
}

void clsFtpClient::m_objDataSocket_OnClose()
{
    handler("m_objDataSocket_OnClose", true, [&] {
        if (m_step == Step::Transfer)
            setStep(Step::TransferEnded);
        else if (m_step == Step::TransferReplied)
            finishTransfer();
    });
}

void clsFtpClient::m_objDataSocket_OnError(int16_t Number, const QString& Description, const QString& Source)
{
    handler("m_objDataSocket_OnError", true, [&] {
        if (!DataTransferInProgress()) {
            m_objDataSocket->Abort();
            return;
        }
        abort(ftpResultFailed, clsFtpError { Number, Description, Source });
    });
}

void clsFtpClient::m_objTimeOut_TimeOut()
{
    if (m_pending == opNone)
        return;
    // The server shows no sign of life: the operation ends, and with it the session,
    // whose replies could no longer be told apart.
    abort(ftpResultTimedOut,
        clsFtpError { 10060, modFtpSocketSupport::GetErrorDescription(10060),
            QStringLiteral("clsFtpClient.m_objTimeOut_TimeOut") },
        Session::Drop);
}
