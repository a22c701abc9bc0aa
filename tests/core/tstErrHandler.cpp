// The error-report framework: report layout, argument texts, number ranges, and the Guard
// mechanism every operation uses.
#include "core/modErrHandler.h"
#include "platform/msgbox.h"
#include "support/testsupport.h"

#include <QtTest>
#include <filesystem>

namespace {
const QString crlf = QStringLiteral("\r\n");

// Loads the global Err by hand, as a failure would leave it, and has ErrorIn build the report from
// it. Err is not cleared afterwards, so a test can still read what ErrorIn left there or call
// ErrorIn again as an outer procedure.
QString reportFor(int32_t number, const QString& description, const QString& signature, const ErrArg& args,
    int32_t systemError = 0)
{
    Err.Clear();
    Err.Number = number;
    Err.Source = QStringLiteral("tst");
    Err.Description = description;
    Err.LastDllError = systemError;
    return modErrHandler::ErrorIn(signature, args);
}

// Returns the first line with this prefix, without its CR LF but with trailing blanks, which the
// layout checks compare too. With no match the result is empty, and systemErrorLine reads that as
// "line not shown".
QString lineStarting(const QString& report, const QString& prefix)
{
    for (const QString& line : report.split(crlf))
        if (line.startsWith(prefix))
            return line;
    return QString();
}
} // namespace

class tstErrHandler : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void numberLine()
    {
        const QString r = reportFor(5, QStringLiteral("Invalid procedure call"), QStringLiteral("modX.Go(a)"), 1);
        // Both offsets are differences from the number: 5 - (-2147221504) = 2147221509, and 5 -
        // (-2147216306) = 2147216311, which puts ERRMAP_APP_FIRST at vbObjectError + 5198.
        QCOMPARE(lineStarting(r, QStringLiteral("  Number:")),
            QStringLiteral("  Number: 5 = &H5 = vbObjectError + 2147221509 = ERRMAP_APP_FIRST + 2147216311 "));
        QVERIFY(r.startsWith(QStringLiteral("Invalid procedure call \r\n  Time='")));
        QCOMPARE(lineStarting(r, QStringLiteral("  Method:")), QStringLiteral("  Method: modX.Go "));
        QCOMPARE(lineStarting(r, QStringLiteral("  Source:")), QStringLiteral("  Source: tst "));
        QVERIFY(r.contains(QStringLiteral("ADO-version='?'")));
        // ErrorIn writes back into Err: the source is replaced and the description becomes the
        // whole report, while the number stays. An outer ErrorIn builds on this text, see
        // propagatedReportGrows.
        QCOMPARE(Err.Source, QStringLiteral("DedaZOR.ErrorIn"));
        QCOMPARE(Err.Description, r);
        QCOMPARE(Err.Number, 5);
    }

    void negativeNumberInHex()
    {
        // The hex form shows the 32-bit pattern of a negative number without a sign. Offset 7 lies
        // below ERRMAP_APP_FIRST at offset 5198, so the last term turns into a subtraction: 5198 -
        // 7 = 5191.
        const QString r = reportFor(-2147221504 + 7, QStringLiteral("x"), QStringLiteral("m.p"), ErrArg());
        QCOMPARE(lineStarting(r, QStringLiteral("  Number:")),
            QStringLiteral("  Number: -2147221497 = &H80040007 = vbObjectError + 7 = ERRMAP_APP_FIRST - 5191 "));
    }

    void descriptionIsVerbatim()
    {
        // Percent signs and words between them must come through unexpanded in both places that
        // show the description. The opening line adds a blank after the text, the Description line
        // does not.
        const QString r = reportFor(5, QStringLiteral("100% of %Time% %nl%"), QStringLiteral("m.p"), ErrArg());
        QVERIFY(r.startsWith(QStringLiteral("100% of %Time% %nl% \r\n")));
        QCOMPARE(lineStarting(r, QStringLiteral("  Description:")),
            QStringLiteral("  Description: 100% of %Time% %nl%"));
    }

    void callStackLine_data()
    {
        // An empty longBlock means that the report must have no "Value Of" block at all; otherwise
        // the block must be the last thing in it.
        QTest::addColumn<QString>("signature");
        QTest::addColumn<ErrArg>("args");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("longBlock");
        QTest::newRow("no parameters")
            << "modWindowsVersion.IsNTCompatible" << ErrArg()
            << QStringLiteral("  Call Stack: modWindowsVersion.IsNTCompatible() ").leftJustified(100, u'-')
            << QString();
        // The two sides of the length limit. The 38-character value gives a line of 85 characters,
        // filled up with 15 dashes to 100; one character more and the line shows {Text}, with the
        // value in a block of its own.
        const QString t38(38, u'x'), t39(39, u'y');
        QTest::newRow("38 characters stay")
            << "modGeneral.Basename(FullName)" << ErrArg(t38)
            << QStringLiteral("  Call Stack: modGeneral.Basename(FullName='%1') ").arg(t38).leftJustified(100, u'-')
            << QString();
        QTest::newRow("39 characters move")
            << "modGeneral.Basename(FullName)" << ErrArg(t39)
            << QStringLiteral("  Call Stack: modGeneral.Basename(FullName={Text}) ").leftJustified(100, u'-')
            << QStringLiteral("    Value Of FullName:\r\n      '%1'").arg(t39);
        // Names keep their type suffix ($, &) as written in the signature. Strings are quoted,
        // numbers are not.
        QTest::newRow("several values") << "modFTPBackup.fileMove(Src$,dst$,flg&)"
                                        << ErrArg(std::vector<ErrArg> { "a", "b", 3 })
                                        << QStringLiteral(
                                               "  Call Stack: modFTPBackup.fileMove(Src$='a', dst$='b', flg&=3) ")
                                               .leftJustified(100, u'-')
                                        << QString();
        // Only 8 characters long, so it is the line break and not the length that moves this
        // value. Its second line gets the same indent as the first.
        QTest::newRow("line break moves") << "m.p(s)" << ErrArg(QStringLiteral("one\r\ntwo"))
                                          << QStringLiteral("  Call Stack: m.p(s={Text}) ").leftJustified(100, u'-')
                                          << QStringLiteral("    Value Of s:\r\n      'one\r\n      two'");
        // A value beyond the last name is printed without one, so a signature that lists too few
        // parameters loses no argument.
        QTest::newRow("more values than names")
            << "m.p(a)" << ErrArg(std::vector<ErrArg> { true, ErrArg::object("clsFtpClient") })
            << QStringLiteral("  Call Stack: m.p(a=True, {clsFtpClient}) ").leftJustified(100, u'-') << QString();
        // The padding brings the value to 40 characters, past the 38 that stay in the line. Markup
        // is set out by nesting, two blanks a level, and without quotes.
        QTest::newRow("markup") << "m.p(xmlDoc)" << ErrArg(QStringLiteral("<a><b/><c>text</c></a>padding-to-be-long"))
                                << QStringLiteral("  Call Stack: m.p(xmlDoc={Text}) ").leftJustified(100, u'-')
                                << QStringLiteral("    Value Of xmlDoc:\r\n      <a>\r\n        <b/>\r\n        "
                                                  "<c>text\r\n        </c>\r\n      </a>padding-to-be-long");
    }
    void callStackLine()
    {
        QFETCH(QString, signature);
        QFETCH(ErrArg, args);
        QFETCH(QString, line);
        QFETCH(QString, longBlock);
        const QString r = reportFor(5, QStringLiteral("x"), signature, args);
        QCOMPARE(lineStarting(r, QStringLiteral("  Call Stack:")), line);
        if (longBlock.isEmpty())
            QVERIFY(!r.contains(QStringLiteral("Value Of")));
        else
            QVERIFY2(r.endsWith(longBlock + crlf), qPrintable(r));
    }

    void systemErrorLine_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("203 is not shown") << 203 << false;
        QTest::newRow("no such file") << int(ENOENT) << true;
    }
    void systemErrorLine()
    {
        QFETCH(int, code);
        QFETCH(bool, shown);
        const QString r = reportFor(53, QStringLiteral("File not found"), QStringLiteral("m.p"), ErrArg(), code);
        const QString line = lineStarting(r, QStringLiteral("  API Error: ("));
        QCOMPARE(!line.isEmpty(), shown);
        // The expected text comes from strerror at run time, so the check holds in any system
        // language.
        if (shown)
            QCOMPARE(line,
                QStringLiteral("  API Error: (%1) %2").arg(code).arg(QString::fromLocal8Bit(strerror(code))));
    }

    void applicationRangePassesUnreported()
    {
        // This number is vbObjectError + 5004, which is 194 below ERRMAP_APP_FIRST. ErrorIn
        // returns nothing for it and leaves Err as it was, whereas vbObjectError + 7 above does
        // get a report.
        QCOMPARE(reportFor(-2147216500, QStringLiteral("app"), QStringLiteral("m.p"), ErrArg()), QString());
        QCOMPARE(Err.Number, -2147216500);
        QCOMPARE(Err.Description, QStringLiteral("app"));
        QCOMPARE(Err.Source, QStringLiteral("tst"));
    }

    void lostInformation()
    {
        Err.Clear();
        // Called with Err empty, ErrorIn has nothing to report and puts ERRMAP_APP_FIRST in as the
        // number, hence the offset of 0.
        const QString r = modErrHandler::ErrorIn(QStringLiteral("m.p"));
        QCOMPARE(Err.Number, modErrHandler::ERRMAP_APP_FIRST);
        QVERIFY(r.startsWith(QStringLiteral("ErrorIn: Error information was lost. To fix: call ErrPreserve")));
        QVERIFY(lineStarting(r, QStringLiteral("  Number:")).endsWith(QStringLiteral("+ 0 = ERR_GENERAL")));
    }

    void propagatedReportGrows()
    {
        const QString first = reportFor(5, QStringLiteral("x"), QStringLiteral("inner.p"), ErrArg());
        // Err is deliberately not cleared between the calls: its description still holds the first
        // report. The outer procedure adds just its own Call Stack line, so the number, source and
        // time are not repeated.
        const QString second = modErrHandler::ErrorIn(QStringLiteral("outer.q(n)"), 7);
        QVERIFY(second.startsWith(first));
        QCOMPARE(second.mid(first.size()),
            QStringLiteral("  Call Stack: outer.q(n=7) ").leftJustified(100, u'-') + crlf);
    }

    void stepModeAsks()
    {
        platform::ScriptedMsgBox box;
        // The answer has to be queued before Guard runs, because the box is asked for inside it.
        // Cancel declines the retry, so the body runs once and Guard returns false.
        box.queue(platform::vbCancel);
        modErrHandler::SetStepMode(true);
        int runs = 0;
        QVERIFY(!modErrHandler::Guard("m.p", {}, [&] {
            ++runs;
            Raise(5, QStringLiteral("m"), QStringLiteral("boom"));
        }));
        // Step mode outlives this function, so it is switched off before the checks below, which
        // return at once when they fail.
        modErrHandler::SetStepMode(false);
        QCOMPARE(runs, 1);
        QCOMPARE(box.shown().size(), size_t(1));
        QCOMPARE(box.shown()[0].title, QStringLiteral("Stopped on Error"));
        QVERIFY(box.shown()[0].prompt.startsWith(QStringLiteral("Error: boom\r\nDo you want to retry")));
    }

    void guardReportsAndKeepsHeldResult()
    {
        int result = 0;
        const bool ok = modErrHandler::Guard("modGeneral.Sum(a,b)", { 1, 2 }, [&] {
            // Set through the reference before the throw, so the caller still sees 3 although
            // Guard returns false.
            result = 3;
            throw std::filesystem::filesystem_error("open", std::filesystem::path("/nope"),
                std::make_error_code(std::errc::no_such_file_or_directory));
        });
        QVERIFY(!ok);
        QCOMPARE(result, 3);
        QCOMPARE(Err.Number, 0); // leaving the procedure clears the error
        // Err is already cleared here, so the report can only be read from LastReport. The
        // filesystem error arrives in it as number 53.
        const QString r = modErrHandler::LastReport();
        QVERIFY(lineStarting(r, QStringLiteral("  Number:")).startsWith(QStringLiteral("  Number: 53 ")));
        QCOMPARE(lineStarting(r, QStringLiteral("  Call Stack:")),
            QStringLiteral("  Call Stack: modGeneral.Sum(a=1, b=2) ").leftJustified(100, u'-'));
    }

    void failurePassesUpToTheNearestHandler()
    {
        // Raise throws, so the failure leaves the helper and skips the rest of the guarded body.
        // The report names the procedure given to Guard, not the helper.
        auto helperWithoutHandler = [] { Raise(errornumbers::kSubscriptOutOfRange, QStringLiteral("inner")); };
        bool afterHelper = false;
        QVERIFY(!modErrHandler::Guard("outer.Run", {}, [&] {
            helperWithoutHandler();
            afterHelper = true;
        }));
        QVERIFY(!afterHelper);
        QVERIFY(modErrHandler::LastReport().contains(QStringLiteral("  Method: outer.Run ")));
    }
};

QTEST_GUILESS_MAIN(tstErrHandler)
#include "tstErrHandler.moc"
