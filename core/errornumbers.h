#pragma once

#include <QString>
#include <cstdint>

// The run-time error numbers the program raises and reports, with their standard texts,
// and the one mapping of an operating-system error (errno) to a file error number.
// Raise(number, source) (core/modErrHandler.h) raises a number with its standard text.
namespace errornumbers {

constexpr int32_t kInvalidProcedureCall = 5;   // "Invalid procedure call or argument"
constexpr int32_t kOverflow = 6;               // "Overflow"
constexpr int32_t kOutOfMemory = 7;            // "Out of memory"
constexpr int32_t kSubscriptOutOfRange = 9;    // "Subscript out of range"
constexpr int32_t kTypeMismatch = 13;          // "Type mismatch"
constexpr int32_t kUserInterrupt = 18;         // "User interrupt occurred"
constexpr int32_t kBadFileName = 52;           // "Bad file name or number"
constexpr int32_t kFileNotFound = 53;          // "File not found"
constexpr int32_t kFileAlreadyExists = 58;     // "File already exists"
constexpr int32_t kDiskFull = 61;              // "Disk full"
constexpr int32_t kInputPastEndOfFile = 62;    // "Input past end of file"
constexpr int32_t kPermissionDenied = 70;      // "Permission denied"
constexpr int32_t kPathFileAccessError = 75;   // "Path/File access error"
constexpr int32_t kPathNotFound = 76;          // "Path not found"
constexpr int32_t kObjectNotSet = 91;          // "Object variable or With block variable not set"
constexpr int32_t kInvalidPatternString = 93;  // "Invalid pattern string"
constexpr int32_t kInvalidPropertyValue = 380; // "Invalid property value."
constexpr int32_t kKeyInUse = 457;             // "This key is already associated with an element of this collection"

// The standard text of a number above; empty for any other number.
QString Text(int32_t number);

// The file error number for an errno value: ENOENT 53, EACCES/EPERM/EROFS 70,
// ENOSPC/EDQUOT 61, EEXIST 58, ENOTDIR 76, anything else 75.
int32_t FromErrno(int err);

} // namespace errornumbers
