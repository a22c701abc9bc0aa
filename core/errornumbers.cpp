/*
 * Turns errors into the program's run-time numbers and those numbers into words. The errno of a
 * failed system call goes through FromErrno to a file error number, and Text gives the wording for
 * it. Both are plain switches that keep no state: EROFS, for example, becomes 70, which reads
 * "Permission denied".
 */
#include "errornumbers.h"

#include <cerrno>

namespace errornumbers {

QString Text(int32_t number)
{
    switch (number) {
    case kInvalidProcedureCall: return QStringLiteral("Invalid procedure call or argument");
    case kOverflow: return QStringLiteral("Overflow");
    case kOutOfMemory: return QStringLiteral("Out of memory");
    case kSubscriptOutOfRange: return QStringLiteral("Subscript out of range");
    case kTypeMismatch: return QStringLiteral("Type mismatch");
    case kUserInterrupt: return QStringLiteral("User interrupt occurred");
    case kBadFileName: return QStringLiteral("Bad file name or number");
    case kFileNotFound: return QStringLiteral("File not found");
    case kFileAlreadyExists: return QStringLiteral("File already exists");
    case kDiskFull: return QStringLiteral("Disk full");
    case kInputPastEndOfFile: return QStringLiteral("Input past end of file");
    case kPermissionDenied: return QStringLiteral("Permission denied");
    case kPathFileAccessError: return QStringLiteral("Path/File access error");
    case kPathNotFound: return QStringLiteral("Path not found");
    case kObjectNotSet: return QStringLiteral("Object variable or With block variable not set");
    case kInvalidPatternString: return QStringLiteral("Invalid pattern string");
    case kInvalidPropertyValue: return QStringLiteral("Invalid property value.");
    case kKeyInUse: return QStringLiteral("This key is already associated with an element of this collection");
    // A null QString, so a caller can tell an unknown number by isEmpty().
    default: return QString();
    }
}

// Zero has no case of its own and gives 75 like an unlisted errno, so call this only after a
// failure, with the errno saved before another call can change it.
int32_t FromErrno(int err)
{
    switch (err) {
    case ENOENT: return kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EEXIST: return kFileAlreadyExists;
    case ENOTDIR: return kPathNotFound;
    default: return kPathFileAccessError;
    }
}

} // namespace errornumbers
