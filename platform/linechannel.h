#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

// One request line and its answer line between processes of the same user, over a
// Unix-domain socket at a path in the file system. Plain sockets on the event loop (Qt Core
// only), so that a program holding a server carries no network library for it.
namespace platform {

class LineServer : public QObject
{
    Q_OBJECT

public:
    // answer gets each request line (without its line end) on the event loop; its result,
    // unless empty, goes back as one line before the connection is closed.
    explicit LineServer(std::function<QByteArray(const QByteArray& request)> answer, QObject* parent = nullptr);
    ~LineServer() override; // closes the socket and removes its file

    // Listens at path, only for this user (mode 0600), replacing a socket file left there;
    // false when that cannot be done (a path too long for a socket among the causes).
    bool listen(const QByteArray& path);

private:
    void accept();

    std::function<QByteArray(const QByteArray&)> m_answer;
    QByteArray m_path;
    int m_fd = -1;
};

// Sends request as one line to the server at path and returns its answer line; empty when
// no server listens there or no answer came within timeoutMs.
QByteArray askLineServer(const QByteArray& path, const QByteArray& request, int timeoutMs);

} // namespace platform
