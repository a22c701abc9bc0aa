#pragma once

#include "errornumbers.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <vector>

// The one way failures are reported. A failing statement throws VbError (through Raise);
// an operation that "carries the error handler" runs its body through
// modErrHandler::Guard, which reports the failure with ErrorIn under the operation's
// signature and returns false, so that the operation returns the result it holds and its
// caller sees a normal return. Operations without a handler let the exception pass up.
//
//     QByteArray modGeneral::Basename(const QByteArray& FullName)
//     {
//         QByteArray result;
//         modErrHandler::Guard("modGeneral.Basename(FullName)", { FullName }, [&] {
//             result = ...;
//         });
//         return result;
//     }

// A failure in flight: the number, source and description of the Err object,
// and the operating system's error code of the failing call (errno), 0 when none.
class VbError : public std::exception
{
public:
    VbError(int32_t number, QString source, QString description, int32_t systemError = 0);
    const char* what() const noexcept override { return m_what.constData(); }

    int32_t number;
    QString source;
    QString description;
    int32_t systemError;

private:
    QByteArray m_what;
};

// Throws VbError (Err.Raise).
[[noreturn]] void Raise(int32_t number, const QString& source, const QString& description, int32_t systemError = 0);
// Throws VbError with the number's standard text (core/errornumbers.h).
[[noreturn]] void Raise(int32_t number, const QString& source);

// The current error (Err).
struct ErrObject {
    int32_t Number = 0;
    QString Source;
    QString Description;
    QString HelpFile;
    int32_t HelpContext = 0;
    int32_t Erl = 0;          // failing line number; 0 when unnumbered
    int32_t LastDllError = 0; // the system's last error code
    void Clear() { *this = ErrObject(); }
};
extern ErrObject Err;

// An argument value as the report shows it.
class ErrArg
{
public:
    enum class Kind { Missing, Empty, Null, Number, Boolean, Date, Text, Object, Array, List };

    ErrArg() = default; // missing
    ErrArg(const QString& text);
    ErrArg(const QByteArray& text);
    ErrArg(const char* text);
    ErrArg(bool value);
    ErrArg(int value);
    ErrArg(long value);
    ErrArg(long long value);
    ErrArg(unsigned value);
    ErrArg(unsigned long value);
    ErrArg(unsigned long long value);
    ErrArg(double value);
    ErrArg(std::vector<ErrArg> list); // several arguments

    static ErrArg missing() { return {}; }
    static ErrArg empty();
    static ErrArg null();
    static ErrArg date(double value);
    static ErrArg object(const QString& typeName);
    static ErrArg array();

    Kind kind() const { return m_kind; }
    const std::vector<ErrArg>& list() const { return m_list; }
    // The value's text in the call-stack line: "'text'", "{Array}", "True", "" for missing...
    QString text() const;

private:
    Kind m_kind = Kind::Missing;
    QString m_text;
    std::vector<ErrArg> m_list;
};

namespace modErrHandler {

constexpr int32_t vbObjectError = -2147221504;           // the application-error base, hex 80040000
constexpr int32_t kAppRangeFirst = vbObjectError + 4197; // errors in this range pass without a report
constexpr int32_t kAppRangeLast = vbObjectError + 5197;
constexpr int32_t ERRMAP_APP_FIRST = vbObjectError + 5198; // number of an error whose information was lost
constexpr int32_t kDefaultOptions = 35;

// First call of every handler: preserves the error; with step mode on, asks "Stopped on
// Error" whether to retry. Step mode is off in this program, so the answer is false.
bool ErrMustStop();
void SetStepMode(bool on);

// Builds the report of the current (or preserved) error for the procedure `signature`
// called with `args`, stores it in Err and returns it (empty when option bit 2 is clear
// or the error lies in the application range).
QString ErrorIn(const QString& signature, const ErrArg& args = ErrArg(), int32_t options = kDefaultOptions,
    const QString& envNames = QString(), const ErrArg& envValues = ErrArg());

void ErrPreserve();
void ErrRestore();

// The handler every operation carries: runs body; on a failure fills Err from it, asks
// ErrMustStop, reports through ErrorIn(signature, args, 35), clears Err and returns false.
// Returns true when body ended normally. args: one value per parameter, in order.
// Each reported failure is also traced as a warning of the logging category
// "tarvex.errors" (signature, number, source, description; never the argument values).
bool Guard(const char* signature, std::initializer_list<ErrArg> args, const std::function<void()>& body);

// Fills Err from the exception being handled (inside a catch block): VbError as it is,
// filesystem errors as errornumbers::FromErrno of their code, out_of_range as 9
// "Subscript out of range", bad_alloc as 7 "Out of memory", others as 5.
void SetErrFromCurrentException();

// The report of the last failure that ErrorIn reported; for diagnostics and tests.
QString LastReport();

} // namespace modErrHandler
