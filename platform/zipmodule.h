#pragma once

#include "platform/ziplayer.h"

#include <QtPlugin>

// The ZIP layer's module: its code on libzip, built apart from the program and loaded on the
// first archive or extraction (see ziplayer.h), so that a program that makes none (the one
// idling in the tray) carries neither libzip nor the libraries below it.
class ZipLayerModule
{
public:
    virtual ~ZipLayerModule() = default;
    virtual int32_t zipArchive(const QByteArray& archivePath, std::span<const QByteArray> names,
        const platform::ZipArchiveOptions& options, const platform::ZipCallbacks& callbacks)
        = 0;
    virtual int32_t unzipArchive(const std::vector<QByteArray>& include, const std::vector<QByteArray>& exclude,
        const platform::UnzipOptions& options, const platform::UnzipCallbacks& callbacks)
        = 0;
    virtual int32_t zipCarry(const QByteArray& archivePath, const QByteArray& base, const QByteArray& older,
        const std::function<bool(const QByteArray& entry)>& take, const platform::ZipCallbacks& callbacks)
        = 0;
    virtual platform::ZipLayerVersion version() = 0;
};

#define ZipLayerModule_iid "tarvex.ZipLayerModule/2"
Q_DECLARE_INTERFACE(ZipLayerModule, ZipLayerModule_iid)
