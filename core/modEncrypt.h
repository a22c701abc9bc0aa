#pragma once

#include <QByteArray>

// The points at which a set file's text would be transformed on its way to and from the
// disk. No transformation is applied: set files are plain text, and both return their
// argument unchanged.
namespace modEncrypt {

QByteArray EncodeSetText(const QByteArray& strData);
QByteArray DecodeSetText(const QByteArray& strData);

} // namespace modEncrypt
