#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <sys/inotify.h>
#include <unistd.h>

// The entries of one folder that were opened or read (or only opened, with events IN_OPEN), as
// the kernel reports them (inotify): a test's proof that a call took a file's type from its
// name and status and read none of it, or of how often a file was opened.
class FolderOpens
{
public:
    explicit FolderOpens(const QByteArray& folder, uint32_t events = IN_OPEN | IN_ACCESS)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, folder.constData(), events) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderOpens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderOpens(const FolderOpens&) = delete;
    FolderOpens& operator=(const FolderOpens&) = delete;

    bool watching() const { return m_fd >= 0; }

    // The names of the entries opened or read since the last call, in the order seen (an event
    // that repeats the one before it unread is reported once).
    QByteArrayList taken()
    {
        QByteArrayList names;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    names << QByteArray(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return names;
    }

private:
    int m_fd;
};
