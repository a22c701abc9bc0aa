/*
 * Passes each ZIP operation on to a module object that is looked up on first use and then kept in
 * one shared pointer. Arguments and results go through unchanged; a failed load surfaces here as
 * an exception.
 */
#include "ziplayer.h"

#include "modules.h"
#include "zipmodule.h"

#include <QObject>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

// The layer's module, loaded on first use; one that cannot load is tried again next time.
ZipLayerModule& zipModule()
{
    static std::mutex loading;
    static ZipLayerModule* loaded = nullptr;
    // Keeps two first calls from loading at once. The lock ends when this function returns, so a
    // long archive operation does not hold up another thread's call.
    const std::lock_guard<std::mutex> hold(loading);
    if (!loaded) {
        QString why;
        loaded = qobject_cast<ZipLayerModule*>(loadModule("tarvex_zip", &why));
        // Also null when the loaded object does not implement the interface, not just when loading
        // failed.
        if (!loaded)
            throw std::runtime_error(
                QStringLiteral("The ZIP module could not be loaded (%1)").arg(why).toLocal8Bit().toStdString());
    }
    return *loaded;
}

} // namespace

int32_t zipArchive(const QByteArray& archivePath, std::span<const QByteArray> names, const ZipArchiveOptions& options,
    const ZipCallbacks& callbacks)
{
    return zipModule().zipArchive(archivePath, names, options, callbacks);
}

int32_t zipCarry(const QByteArray& archivePath, const QByteArray& base, const QByteArray& older,
    const std::function<bool(const QByteArray& entry)>& take, const ZipCallbacks& callbacks)
{
    return zipModule().zipCarry(archivePath, base, older, take, callbacks);
}

int32_t unzipArchive(const std::vector<QByteArray>& include, const std::vector<QByteArray>& exclude,
    const UnzipOptions& options, const UnzipCallbacks& callbacks)
{
    return zipModule().unzipArchive(include, exclude, options, callbacks);
}

ZipLayerVersion zipLayerVersion()
{
    return zipModule().version();
}

void loadZipLayer()
{
    // The reference is dropped: only the load, or its exception, matters here.
    zipModule();
}

} // namespace platform
