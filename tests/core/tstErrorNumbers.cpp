// The one table of error numbers and texts, the errno mapping every file failure goes
// through, and the developer trace of reported failures.
#include "core/errornumbers.h"
#include "core/modErrHandler.h"
#include "core/setfile.h"
#include "support/errornumber.h"
#include "support/testsupport.h"

#include <QtTest>
#include <cerrno>
#include <filesystem>

namespace {

// One message as the handler received it. The category is copied into a string because the log
// context holds only a plain pointer to it.
struct Captured {
    QtMsgType type;
    QString category;
    QString text;
};
// Shared between capture and the tests, since a Qt message handler is a plain function and cannot
// carry state. It keeps growing, so each test that uses it clears it first.
QList<Captured> captured;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    captured.append({ type, QString::fromLatin1(context.category), text });
}

// The number a std::filesystem failure becomes when a handler takes it.
int32_t numberOfFilesystemFailure(const std::function<void()>& call)
{
    // Cleared first so that a call that does not fail returns 0 instead of an older number.
    Err.Clear();
    try {
        call();
    } catch (...) {
        // Must be called inside the catch block, because it works on the exception being handled.
        modErrHandler::SetErrFromCurrentException();
    }
    const int32_t number = Err.Number;
    // The number is already saved; clearing keeps this failure from showing up in whatever reads
    // Err next.
    Err.Clear();
    return number;
}

} // namespace

class tstErrorNumbers : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void standardTexts_data()
    {
        QTest::addColumn<int32_t>("number");
        // The number again as a literal, so that a changed constant is caught even when its text
        // still fits.
        QTest::addColumn<int32_t>("value");
        QTest::addColumn<QString>("text");
        using namespace errornumbers;
        QTest::newRow("5") << kInvalidProcedureCall << 5 << "Invalid procedure call or argument";
        QTest::newRow("6") << kOverflow << 6 << "Overflow";
        QTest::newRow("7") << kOutOfMemory << 7 << "Out of memory";
        QTest::newRow("9") << kSubscriptOutOfRange << 9 << "Subscript out of range";
        QTest::newRow("13") << kTypeMismatch << 13 << "Type mismatch";
        QTest::newRow("18") << kUserInterrupt << 18 << "User interrupt occurred";
        QTest::newRow("52") << kBadFileName << 52 << "Bad file name or number";
        QTest::newRow("53") << kFileNotFound << 53 << "File not found";
        QTest::newRow("58") << kFileAlreadyExists << 58 << "File already exists";
        QTest::newRow("61") << kDiskFull << 61 << "Disk full";
        QTest::newRow("62") << kInputPastEndOfFile << 62 << "Input past end of file";
        QTest::newRow("70") << kPermissionDenied << 70 << "Permission denied";
        QTest::newRow("75") << kPathFileAccessError << 75 << "Path/File access error";
        QTest::newRow("76") << kPathNotFound << 76 << "Path not found";
        QTest::newRow("91") << kObjectNotSet << 91 << "Object variable or With block variable not set";
        QTest::newRow("93") << kInvalidPatternString << 93 << "Invalid pattern string";
        // The closing full stop belongs to this text; the other texts in the table have none.
        QTest::newRow("380") << kInvalidPropertyValue << 380 << "Invalid property value.";
        QTest::newRow("457") << kKeyInUse << 457 << "This key is already associated with an element of this collection";
        // A number without an entry gives an empty text, not a general message.
        QTest::newRow("not in the table") << int32_t(54) << 54 << "";
    }
    void standardTexts()
    {
        QFETCH(int32_t, number);
        QFETCH(int32_t, value);
        QFETCH(QString, text);
        QCOMPARE(number, value);
        QCOMPARE(errornumbers::Text(number), text);
    }

    void raiseUsesTheStandardText()
    {
        QString description;
        // Raise gets only a number and a source here, so the description has to come from the
        // table.
        QCOMPARE(
            testsupport::errorNumberOf([] { Raise(errornumbers::kDiskFull, QStringLiteral("m.p")); }, &description),
            61);
        QCOMPARE(description, QStringLiteral("Disk full"));
    }

    void fromErrno_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int32_t>("number");
        // Several causes share a number: EACCES, EPERM and EROFS all become 70, ENOSPC and EDQUOT
        // both 61. Code that sees only the number cannot tell them apart.
        QTest::newRow("ENOENT") << ENOENT << 53;
        QTest::newRow("EACCES") << EACCES << 70;
        QTest::newRow("EPERM") << EPERM << 70;
        QTest::newRow("EROFS") << EROFS << 70;
        QTest::newRow("ENOSPC") << ENOSPC << 61;
        QTest::newRow("EDQUOT") << EDQUOT << 61;
        QTest::newRow("EEXIST") << EEXIST << 58;
        QTest::newRow("ENOTDIR") << ENOTDIR << 76;
        // Codes without a closer match fall back to 75. That includes 0, so a failure that left no
        // errno still gets an error number and does not look like success.
        QTest::newRow("EIO") << EIO << 75;
        QTest::newRow("EISDIR") << EISDIR << 75;
        QTest::newRow("none") << 0 << 75;
    }
    void fromErrno()
    {
        QFETCH(int, err);
        QFETCH(int32_t, number);
        QCOMPARE(errornumbers::FromErrno(err), number);
    }

    // The same failure on disk gives the same number whichever layer meets it: a
    // std::filesystem error taken by a handler, and the set-file reader.
    void layersAgree_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int32_t>("number");
        QTest::newRow("missing file") << "missing.sbd" << 53;
        // "plain" is a regular file, so going through it fails with ENOTDIR, which maps to 76. The
        // missing file fails with ENOENT and maps to 53.
        QTest::newRow("through a file") << "plain/inner.sbd" << 76;
    }
    void layersAgree()
    {
        QFETCH(QString, relative);
        QFETCH(int32_t, number);
        QTemporaryDir dir;
        const std::filesystem::path root = dir.path().toStdString();
        testsupport::writeFile(root / "plain", "x");
        const std::filesystem::path path = root / relative.toStdString();
        // The overload without an error_code is needed, as it reports the failure by throwing. The
        // size itself is of no interest.
        QCOMPARE(numberOfFilesystemFailure([&] { (void)std::filesystem::file_size(path); }), number);
        QCOMPARE(testsupport::errorNumberOf([&] { setfile::ReadFile(path); }), number);
    }

    void existingTargetIsFileAlreadyExists()
    {
        QTemporaryDir dir;
        const std::filesystem::path root = dir.path().toStdString();
        testsupport::writeFile(root / "a", "1");
        testsupport::writeFile(root / "b", "2");
        // Without copy options copy_file refuses an existing target, and that EEXIST becomes 58.
        QCOMPARE(numberOfFilesystemFailure([&] { std::filesystem::copy_file(root / "a", root / "b"); }), 58);
    }

    // Guard reports into LastReport and also traces the failure for the developer, under
    // the procedure's parameter names, never with the argument values.
    void guardTracesTheFailure()
    {
        captured.clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        // The signature supplies the parameter name, the list its value; only the name may reach
        // the trace. The "from modX" part of the traced text is the source given to Raise.
        const bool ok = modErrHandler::Guard("modX.Login(sPassword)", { "hunter2-secret" },
            [] { Raise(errornumbers::kFileNotFound, QStringLiteral("modX")); });
        // Restored before the first check, because a failing check returns and would leave capture
        // installed for the tests that follow.
        qInstallMessageHandler(previous);
        QVERIFY(!ok);
        QVERIFY(modErrHandler::LastReport().contains(QStringLiteral("File not found")));
        // One failure gives exactly one message, so a second trace of the same failure would be
        // noticed here.
        QCOMPARE(captured.size(), 1);
        QCOMPARE(captured[0].category, QStringLiteral("tarvex.errors"));
        QCOMPARE(captured[0].type, QtWarningMsg);
        QCOMPARE(captured[0].text, QStringLiteral("modX.Login(sPassword) failed: error 53 from modX - File not found"));
        QVERIFY(!captured[0].text.contains(QStringLiteral("hunter2")));
    }

    void guardTracesNothingOnSuccess()
    {
        captured.clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        // The result is checked while capture is still installed; the list must then be empty, so
        // a successful call leaves no trace at all.
        QVERIFY(modErrHandler::Guard("modX.Fine()", {}, [] {}));
        qInstallMessageHandler(previous);
        QVERIFY(captured.isEmpty());
    }
};

// A QCoreApplication is enough, as nothing here opens a window. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tstErrorNumbers)
#include "tstErrorNumbers.moc"
