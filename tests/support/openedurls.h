#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace testsupport {

// Records what the desktop was asked to open; tests hand it to QDesktopServices::setUrlHandler
// with the slot "open".
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace testsupport
