/*
 * Turns exceptions into the global error record Err and a text report that gains a call-stack
 * entry at each reporting procedure. Guard runs a body; on a throw SetErrFromCurrentException
 * fills Err, ErrMustStop copies it into preserved and may offer a retry, and ErrorIn builds or
 * extends the report and writes Err back. ErrPreserve has to come before anything that could
 * overwrite Err, and ErrorIn ends the preserved state. Err, preserved and the report texts are
 * plain globals, so these functions belong on one thread.
 */
#include "modErrHandler.h"

#include "errornumbers.h"
#include "platform/clock.h"
#include "platform/formats.h"
#include "platform/msgbox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <unistd.h>

ErrObject Err;

// The developer's trace of every failure a handler reports (never shown to the user).
namespace {
Q_LOGGING_CATEGORY(lcErrors, "tarvex.errors")
}

// m_what is built from the member description, because the parameter description_ has been moved
// from by then. Members initialise in declaration order, so description must stay declared before
// m_what.
VbError::VbError(int32_t number_, QString source_, QString description_, int32_t systemError_)
    : number(number_), source(std::move(source_)), description(std::move(description_)), systemError(systemError_),
      m_what(description.toUtf8())
{
}

void Raise(int32_t number, const QString& source, const QString& description, int32_t systemError)
{
    throw VbError(number, source, description, systemError);
}

void Raise(int32_t number, const QString& source)
{
    throw VbError(number, source, errornumbers::Text(number));
}

ErrArg::ErrArg(const QString& text) : m_kind(Kind::Text), m_text(text) {}
ErrArg::ErrArg(const QByteArray& text) : m_kind(Kind::Text), m_text(QString::fromUtf8(text)) {}
// Without this overload a string literal would go to the bool constructor, since a built-in
// conversion beats one to QString.
ErrArg::ErrArg(const char* text) : m_kind(Kind::Text), m_text(QString::fromUtf8(text)) {}
ErrArg::ErrArg(bool value) : m_kind(Kind::Boolean), m_text(value ? QStringLiteral("True") : QStringLiteral("False")) {}
ErrArg::ErrArg(int value) : m_kind(Kind::Number), m_text(QString::number(value)) {}
ErrArg::ErrArg(long value) : m_kind(Kind::Number), m_text(QString::number(value)) {}
ErrArg::ErrArg(long long value) : m_kind(Kind::Number), m_text(QString::number(value)) {}
ErrArg::ErrArg(unsigned value) : m_kind(Kind::Number), m_text(QString::number(value)) {}
ErrArg::ErrArg(unsigned long value) : m_kind(Kind::Number), m_text(QString::number(value)) {}
ErrArg::ErrArg(unsigned long long value) : m_kind(Kind::Number), m_text(QString::number(value)) {}
ErrArg::ErrArg(double value) : m_kind(Kind::Number), m_text(Formats::generalNumber(value)) {}
ErrArg::ErrArg(std::vector<ErrArg> list) : m_kind(Kind::List), m_list(std::move(list)) {}

ErrArg ErrArg::empty()
{
    ErrArg a;
    a.m_kind = Kind::Empty;
    return a;
}

ErrArg ErrArg::null()
{
    ErrArg a;
    a.m_kind = Kind::Null;
    return a;
}

ErrArg ErrArg::date(double value)
{
    ErrArg a;
    a.m_kind = Kind::Date;
    try {
        a.m_text = Formats::generalDate(value);
    } catch (const Formats::DateOutOfRange&) {
        a.m_text = Formats::generalNumber(value); // the report still shows what was passed
    }
    return a;
}

ErrArg ErrArg::object(const QString& typeName)
{
    ErrArg a;
    a.m_kind = Kind::Object;
    a.m_text = typeName;
    return a;
}

ErrArg ErrArg::array()
{
    ErrArg a;
    a.m_kind = Kind::Array;
    return a;
}

QString ErrArg::text() const
{
    // The quotes matter to items and indentMarkup: the first looks for "'<" and the second cuts
    // off the outer two characters. A list nested inside another is shown only as "{Array}".
    switch (m_kind) {
    case Kind::Missing: return QString();
    case Kind::Empty: return QStringLiteral("{Empty}");
    case Kind::Null: return QStringLiteral("{Null}");
    case Kind::Number:
    case Kind::Boolean: return m_text;
    case Kind::Date:
    case Kind::Text: return u'\'' + m_text + u'\'';
    case Kind::Object: return u'{' + m_text + u'}';
    case Kind::Array:
    case Kind::List: return QStringLiteral("{Array}");
    }
    return QStringLiteral("{?}");
}

namespace modErrHandler {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
// As an error's Source this marks that its Description already holds a report, which ErrorIn then
// extends instead of starting a new one.
const QString kReportSource = QStringLiteral("DedaZOR.ErrorIn");
const QString kLostDescription = QStringLiteral("ErrorIn: Error information was lost. "
                                                "To fix: call ErrPreserve before doing anything in error handler.");

bool stepMode = false; // the step-mode retry question; off in this program
constexpr bool kPromptSwitch = true;

// Copy of Err that outlives changes to Err while a failure is being handled. set stays true from
// ErrPreserve until ErrorIn finishes or a retry is chosen.
struct Preserved {
    bool set = false;
    int32_t Number = 0;
    QString Description;
    QString Source;
    QString HelpFile;
    QString HelpContext;
    int32_t Erl = 0;
    int32_t LastDllError = 0;
} preserved;

QString report;
QString longValues;
QString lastReport;

// Both ends belong to the range. Errors in it get no report and no retry question.
bool inAppRange(int32_t n)
{
    return n >= kAppRangeFirst && n <= kAppRangeLast;
}

void appendLine(const QString& text)
{
    if (inAppRange(preserved.Number))
        return;
    report += text + kCrLf;
}

// Takes long long because the difference of two 32-bit numbers may not fit in 32 bits. -5 gives "-
// 5".
QString signedText(long long n)
{
    return n >= 0 ? QStringLiteral("+ ") + QString::number(n) : QStringLiteral("- ") + QString::number(-n);
}

QString hexText(int32_t n)
{
    // The unsigned cast shows a negative number as its 32-bit pattern: -1 gives FFFFFFFF.
    return QString::number(static_cast<uint32_t>(n), 16).toUpper();
}

QString computerName()
{
    char buf[256] = {};
    // The last byte of the zeroed buffer is held back so that the name ends in a zero.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(buf);
}

QString programName()
{
    // Without an application object Qt cannot give the path, so the process's own link is read
    // instead.
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                      : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).completeBaseName();
}

// Replaces placeholders of a template whose own "%" signs were protected as \x08.
QString fill(QString tpl, const std::vector<std::pair<QString, QString>>& values)
{
    const QChar mark(8);
    // Marking the template before any value goes in keeps a "%nl%" inside an error description as
    // plain text; only names between marks are replaced.
    tpl.replace(u'%', mark);
    for (const auto& [name, value] : values)
        tpl.replace(mark + name + mark, value);
    tpl.replace(mark, u'%');
    return tpl;
}

// Lays out "'<a><b/></a>'" markup as indented lines.
QString indentMarkup(const QString& quoted)
{
    // For '<a><b/></a>' the pieces after the quotes are cut are "", "a>", "b/>" and "/a>". "a>" is
    // written at level 0 and raises it to 1, "b/>" is written at 1 and leaves it, and "/a>" lowers
    // it to 0 before being written.
    const QStringList pieces = quoted.mid(1, quoted.size() - 2).split(u'<');
    QString out = pieces.value(0);
    int level = 0;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        int indent = level;
        if (piece.startsWith(u'/')) {
            level = std::max(0, level - 1);
            indent = level;
        } else if (!piece.contains(QStringLiteral("/>"))) {
            ++level;
        }
        if (!out.isEmpty() || i > 1)
            out += kCrLf;
        out += QString(indent * 2, u' ') + u'<' + piece;
    }
    return out;
}

// The items "name=text" of the values, moving long texts into the long-values block.
QString items(const ErrArg& values, const QString& nameList)
{
    // A single value is treated as a list of one. Names pair with values by position, and a value
    // beyond the last name is shown bare.
    std::vector<ErrArg> list = values.kind() == ErrArg::Kind::List ? values.list() : std::vector<ErrArg> { values };
    const QStringList names = nameList.split(u',');
    QString line;
    for (size_t i = 0; i < list.size(); ++i) {
        const QString name = qsizetype(i) < names.size() ? names[qsizetype(i)] : QString();
        QString text = list[i].text();
        // The size includes the quotes, so a text of 38 characters stays in the line and one of 39
        // moves to the block, leaving "{Text}" behind.
        if (text.contains(kCrLf) || text.size() > 40) {
            if (name.startsWith(QStringLiteral("xml")) && text.startsWith(QStringLiteral("'<")))
                text = indentMarkup(text);
            text.replace(kCrLf, kCrLf + QString(6, u' '));
            text.prepend(QString(6, u' '));
            if (!longValues.isEmpty())
                longValues += kCrLf;
            longValues += QStringLiteral("    Value Of ") + name + u':' + kCrLf + text;
            text = QStringLiteral("{Text}");
        }
        const QString item = name.isEmpty() ? text : name + u'=' + text;
        if (!line.isEmpty())
            line += QStringLiteral(", ");
        line += item;
    }
    return line;
}

void flushLongValues()
{
    // Called after the line that refers to the values, so that the block stands below its "{Text}"
    // marks.
    if (!longValues.isEmpty()) {
        appendLine(longValues);
        longValues.clear();
    }
}
} // namespace

void ErrPreserve()
{
    // The first copy wins: until set is cleared, further calls change nothing. ErrorIn can
    // therefore call this again after ErrMustStop without losing the original error.
    if (Err.Number == 0 || preserved.set)
        return;
    preserved.Number = Err.Number;
    preserved.Description = Err.Description;
    preserved.Source = Err.Source;
    preserved.HelpFile = Err.HelpFile;
    preserved.HelpContext = QString::number(Err.HelpContext);
    preserved.Erl = Err.Erl;
    preserved.LastDllError = Err.LastDllError;
    preserved.set = true;
}

void ErrRestore()
{
    if (!preserved.set)
        return;
    // Erl and LastDllError are not written back; ErrorIn reads them from preserved.
    Err.Clear();
    Err.Number = preserved.Number;
    Err.Source = preserved.Source;
    Err.Description = preserved.Description;
    if (!preserved.HelpContext.isEmpty())
        Err.HelpContext = preserved.HelpContext.toInt();
    Err.HelpFile = preserved.HelpFile;
}

void SetStepMode(bool on)
{
    stepMode = on;
}

bool ErrMustStop()
{
    // Returns true only when the user chooses a retry. Otherwise preserved stays set for the
    // ErrorIn call that follows.
    ErrPreserve();
    if (!stepMode || inAppRange(preserved.Number) || !kPromptSwitch || preserved.HelpFile == QLatin1String("NoStop"))
        return false;
    QString first = preserved.Description;
    // The description of a propagated error is a whole report, so only its first line goes into
    // the question.
    if (const qsizetype cut = first.indexOf(kCrLf); cut >= 0)
        first.truncate(cut);
    QString prompt = QStringLiteral("Error: ") + first;
    if (preserved.Source == kReportSource)
        prompt += QStringLiteral(" (Propagated)");
    prompt += kCrLf + QStringLiteral("Do you want to retry the operation in step mode?") + kCrLf
        + QStringLiteral("Click YES to retry, NO to move to the caller, CANCEL for no more stops");
    switch (
        platform::MsgBox(prompt, platform::vbYesNoCancel | platform::vbCritical, QStringLiteral("Stopped on Error"))) {
    // Clearing set lets a failure of the retried run be preserved in place of this one.
    case platform::vbYes: preserved.set = false; return true;
    // The mark travels in HelpFile with the error, so a later check of the same error does not ask
    // again.
    case platform::vbCancel: preserved.HelpFile = QStringLiteral("NoStop"); break;
    default: break;
    }
    ErrRestore();
    return false;
}

QString ErrorIn(const QString& signature, const ErrArg& args, int32_t options, const QString& envNames,
    const ErrArg& envValues)
{
    // No error is recorded anywhere, so a general one is made up to say that the details were
    // lost.
    if (Err.Number == 0 && !preserved.set) {
        Err.Number = ERRMAP_APP_FIRST;
        Err.Description = kLostDescription;
    }
    ErrPreserve();

    QString result;
    report.clear();
    // The report is written only if options contains the value 2 and the number is outside the
    // application range. Otherwise the result is empty and Err is just restored.
    if (!inAppRange(preserved.Number) && (options & 2)) {
        // "Save(path,mode)" gives the method "Save" and the names "path,mode". chopped removes the
        // closing parenthesis, so a signature with "(" must end in ")".
        const qsizetype paren = signature.indexOf(u'(');
        const QString method = paren < 0 ? signature : signature.left(paren);
        const QString argNames = paren < 0 ? QString() : signature.mid(paren + 1).chopped(1);

        // The error comes from an inner procedure that has reported it, so the header is kept and
        // only this procedure's call-stack entry is added.
        if (preserved.Source == kReportSource) {
            report = preserved.Description;
        } else {
            const int32_t n = preserved.Number;
            static const QString tpl = QStringLiteral(
                "%Descr% %nl%  Time='%Time%' App='%App%:%Ver%' ADO-version='%ADOVersion%' Computer='%Comp%' %nl%"
                "  Method: %MethodName% %nl%  Number: %ErrNum% = &H%ErrHex% = vbObjectError %ErrNumRel1% = "
                "ERRMAP_APP_FIRST %ErrNumRel2% %ErrStd%%nl%  Source: %Source% %nl%  Description: %Descr%%nl%");
            report = fill(tpl,
                { { QStringLiteral("nl"), kCrLf }, { QStringLiteral("MethodName"), method },
                    { QStringLiteral("Comp"), computerName() },
                    { QStringLiteral("Time"),
                        platform::Clock::instance().now().toString(QStringLiteral("MM/dd/yy HH:mm:ss")) },
                    { QStringLiteral("App"), programName() },
                    { QStringLiteral("Ver"), QStringLiteral(TARVEX_VERSION_TEXT) },
                    { QStringLiteral("ADOVersion"), QStringLiteral("?") },
                    { QStringLiteral("ErrNum"), QString::number(n) }, { QStringLiteral("ErrHex"), hexText(n) },
                    { QStringLiteral("ErrNumRel1"), signedText(static_cast<long long>(n) - vbObjectError) },
                    { QStringLiteral("ErrNumRel2"), signedText(static_cast<long long>(n) - ERRMAP_APP_FIRST) },
                    { QStringLiteral("ErrStd"), n == ERRMAP_APP_FIRST ? QStringLiteral("= ERR_GENERAL") : QString() },
                    { QStringLiteral("Source"), preserved.Source },
                    { QStringLiteral("Descr"), preserved.Description } });
            if (preserved.LastDllError != 0 && preserved.LastDllError != 203) {
                QString message = QString::fromLocal8Bit(std::strerror(preserved.LastDllError));
                // Line breaks and zero characters are taken out so that the message stays on one
                // report line.
                message.remove(kCrLf).remove(QChar(0));
                appendLine(QStringLiteral("  API Error: (") + QString::number(preserved.LastDllError)
                    + QStringLiteral(") ") + message);
            }
            // No database connection and no web request exist in this program.
        }

        // items also fills longValues here, which flushLongValues writes out after the stack line.
        QString stack = QStringLiteral("  Call Stack: ") + method + u'(' + items(args, argNames) + u')';
        if (preserved.Erl != 0)
            stack += QStringLiteral("  at Line ") + QString::number(preserved.Erl);
        stack += u' ';
        // Short entries are filled with dashes to 100 characters; longer ones are left whole.
        if (stack.size() < 100)
            stack = stack.leftJustified(100, u'-');
        appendLine(stack);
        flushLongValues();
        if (!envNames.isEmpty()) {
            appendLine(QStringLiteral("    Env: ") + items(envValues, envNames));
            flushLongValues();
        }
    }
    // Transaction step and connection close: no transaction object, object context or
    // connection exists here, so they note nothing.
    if (!inAppRange(preserved.Number) && (options & 2)) {
        // Source and Description now carry the report, so that an outer ErrorIn receiving this
        // error can extend it.
        preserved.Source = kReportSource;
        preserved.Description = report;
        result = report;
        lastReport = report;
    }
    // Must come before set is cleared, because ErrRestore does nothing once it is false.
    ErrRestore();
    preserved.set = false;
    return result;
}

void SetErrFromCurrentException()
{
    // Call this only inside a catch block: the bare throw below ends the program when no exception
    // is current. Clearing first keeps fields that a branch does not set from showing an older
    // error. The derived standard types are caught before std::exception, which would otherwise
    // take them. Something thrown that matches no branch, such as an int, leaves this function
    // again.
    Err.Clear();
    try {
        throw;
    } catch (const VbError& e) {
        Err.Number = e.number;
        Err.Source = e.source;
        Err.Description = e.description;
        Err.LastDllError = e.systemError;
    } catch (const std::filesystem::filesystem_error& e) {
        // LastDllError keeps the raw system code for the report, while Number gets the value
        // mapped from it.
        const int code = e.code().value();
        Err.LastDllError = code;
        Err.Source = QStringLiteral("Tarvex");
        Err.Description = QString::fromLocal8Bit(e.what());
        Err.Number = errornumbers::FromErrno(code);
    } catch (const std::out_of_range&) {
        Err.Number = errornumbers::kSubscriptOutOfRange;
        Err.Source = QStringLiteral("Tarvex");
        Err.Description = errornumbers::Text(Err.Number);
    } catch (const std::bad_alloc&) {
        Err.Number = errornumbers::kOutOfMemory;
        Err.Source = QStringLiteral("Tarvex");
        Err.Description = errornumbers::Text(Err.Number);
    } catch (const std::exception& e) {
        Err.Number = errornumbers::kInvalidProcedureCall;
        Err.Source = QStringLiteral("Tarvex");
        Err.Description = QString::fromLocal8Bit(e.what());
    }
}

bool Guard(const char* signature, std::initializer_list<ErrArg> args, const std::function<void()>& body)
{
    // Returns true when the body ran to its end, also on a retry, and false once the failure has
    // been reported. The body must bear being run again from its start, and each retry goes
    // through Guard anew, so it can fail and ask again.
    try {
        body();
        return true;
    } catch (...) {
        SetErrFromCurrentException();
    }
    // A retry (step mode) re-runs the body once more from the start.
    if (ErrMustStop())
        return Guard(signature, args, body);
    // The trace names the procedure by its parameter names only: argument values (a
    // password among them) stay out of it.
    qCWarning(lcErrors).noquote() << QString::fromUtf8(signature) << "failed: error" << Err.Number << "from"
                                  << Err.Source << "-" << Err.Description;
    // No argument becomes a missing value, one is passed as it is, and several are wrapped in a
    // list, the forms that items unpacks.
    const ErrArg values = args.size() == 0 ? ErrArg()
        : args.size() == 1                 ? *args.begin()
                                           : ErrArg(std::vector<ErrArg>(args));
    // The returned text is not needed here, since ErrorIn also stores it for LastReport, where it
    // outlives the Err.Clear below.
    ErrorIn(QString::fromUtf8(signature), values, kDefaultOptions);
    Err.Clear(); // leaving the procedure clears the current error
    return false;
}

QString LastReport()
{
    // Empty until a first report is written. An error in the application range leaves the previous
    // report in place.
    return lastReport;
}

} // namespace modErrHandler
