// The language file: reading a language's section (damaged lines included), translating a
// window's captions and the messages, and writing the English section back.
#include "core/clsLanguages.h"
#include "core/modErrHandler.h"
#include "core/modLanguages.h"
#include "support/testsupport.h"

#include <QFile>
#include <QtTest>
#include <filesystem>

namespace {

// A window of plain data: the captions the language object reads and sets.
class ByteWindow : public modLanguages::CaptionedWindow
{
public:
    // Keys in the language file are built from this name and the control's name, so lblTitle is
    // looked up as "frmTestlblTitle".
    QByteArray name = "frmTest";
    std::vector<modLanguages::ControlCaption> list;

    QByteArray windowName() const override { return name; }
    std::vector<modLanguages::ControlCaption> controls() const override { return list; }
    void setCaption(const QByteArray& control, const QString& caption) override
    {
        // A name that is not in list is ignored, so a caption meant for another control cannot
        // change this window.
        if (auto* found = find(control))
            found->caption = caption;
    }
    void setTabCaption(const QByteArray& control, int tab, const QString& caption) override
    {
        // Tabs count from 1 while the list counts from 0: tab 2 sets tabs[1], and tab 0 or a tab
        // past the end changes nothing.
        if (auto* found = find(control); found && tab >= 1 && tab <= found->tabs.size())
            found->tabs[tab - 1] = caption;
    }
    // Compares the name byte for byte, case included. The pointer goes into list, so it holds
    // until list is reassigned or resized.
    modLanguages::ControlCaption* find(const QByteArray& control)
    {
        for (auto& c : list)
            if (c.name == control)
                return &c;
        return nullptr;
    }
    // The control must be in list, because the pointer from find() is used without a null check.
    QString caption(const QByteArray& control) { return find(control)->caption; }
};

// The controls of the fixture's window, with captions none of its sections holds.
ByteWindow fixtureWindow()
{
    ByteWindow window;
    // "-" marks a caption as untouched: a test that still finds it knows that no text from the
    // file was applied.
    window.list = {
        { "lblTitle", "Label", "-", {} },
        { "txtName", "TextBox", "-", {} }, // no caption in the file
        { "cmdOK", "CommandButton", "-", {} },
        { "chkLog", "CheckBox", "-", {} },
        { "fraOptions", "Frame", "-", {} },
        { "tabMain", "TabStrip", {}, { "-", "-" } },
        { "lblPage", "Label", "-", {} },
    };
    return window;
}

// A loader that gives window for the first listed window and has no other.
modLanguages::FormLoader loaderOf(modLanguages::CaptionedWindow& window)
{
    // The lambda holds a reference, so window must outlive each call of the loader. The windows
    // are locals of the test functions, which is why cleanup() takes the loader out again.
    return [&window](const QByteArray& name) { return name == modLanguages::kFormNames[0] ? &window : nullptr; };
}

QByteArray fixture()
{
    QFile file(QStringLiteral(TARVEX_FIXTURES_DIR "/localization/two-languages.txt"));
    // A fixture that cannot be opened gives an empty array, not an error of its own, so it shows
    // up as failing comparisons in the tests that use it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of a file from the one equal to first to the one equal to last, CR LF ended.
QByteArray linesBetween(const QByteArray& text, const QByteArray& first, const QByteArray& last)
{
    // Both lines must be present. The search for last starts at from, so an equal line further up
    // is passed over.
    const qsizetype from = text.indexOf(first + "\r\n");
    const qsizetype to = text.indexOf(last + "\r\n", from);
    // The length runs to the end of last, plus 2 for its CR LF. For "<A>", "x", "</A>", from is 0
    // and to is 8, so 8 + 4 + 2 - 0 = 14 bytes are taken, the whole text.
    return text.mid(from, to + last.size() + 2 - from);
}

QByteArray readBack(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tstLanguages : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    // Valid only while m_home is set, that is between init() and cleanup(). The tests write the
    // language file here and the language object reads it without being given a path.
    std::filesystem::path file() const { return m_home->path() / "localization.txt"; }

private slots:
    // Runs before each data row as well as each plain test. The form loader and CurrentLanguage
    // are shared by the whole process, so without the reset one row would see what the row before
    // it left behind.
    void init()
    {
        testsupport::ResetGlobals();
        modLanguages::SetFormLoader(nullptr);
        modLanguages::CurrentLanguage.clear();
        m_home = std::make_unique<testsupport::TempHome>();
    }
    // Qt Test calls this after a failed test too. The loader goes first because it may still refer
    // to a window that ended with the test function.
    void cleanup()
    {
        modLanguages::SetFormLoader(nullptr);
        m_home.reset();
    }

    // Each row gives the file's text, the language asked for, the lines expected back without
    // their line ends, and the exact damage reports. Line numbers in the reports count from 1 over
    // the whole file, markers included.
    void readsOneSection_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<QStringList>("damaged");
        const QByteArray two
            = "<English>\r\nk1\t\t\t\tOne\r\n</English>\r\n<Deutsch>\r\nk1\t\t\t\tEins\r\n</Deutsch>\r\n";
        QTest::newRow("first of two") << two << QByteArray("English") << QByteArrayList { "k1\t\t\t\tOne" }
                                      << QStringList();
        QTest::newRow("second of two, any case")
            << two << QByteArray("dEUTSCH") << QByteArrayList { "k1\t\t\t\tEins" } << QStringList();
        QTest::newRow("markers in other case")
            << QByteArray("<english>\r\nk\t\t\t\tv\r\n</ENGLISH>\r\nk\t\t\t\toutside\r\n") << QByteArray("English")
            << QByteArrayList { "k\t\t\t\tv" } << QStringList();
        // The blank keeps the opening marker from being recognised, so no section starts. The
        // result is empty and there is no "not closed" report either.
        QTest::newRow("marker with a blank is no marker") << QByteArray(" <English>\r\nk\t\t\t\tv\r\n</English>\r\n")
                                                          << QByteArray("English") << QByteArrayList() << QStringList();
        QTest::newRow("no such section") << two << QByteArray("Francais") << QByteArrayList() << QStringList();
        // Both sections are read and joined in file order, with the one for B between them left
        // out.
        QTest::newRow("same language twice")
            << QByteArray("<A>\r\nk\t\t\t\t1\r\n</A>\r\n<B>\r\nk\t\t\t\tb\r\n</B>\r\n<a>\r\nk\t\t\t\t2\r\n</a>\r\n")
            << QByteArray("a") << QByteArrayList { "k\t\t\t\t1", "k\t\t\t\t2" } << QStringList();
        QTest::newRow("LF line ends and empty lines")
            << QByteArray("<English>\n\nk\t\t\t\tv\n\r\n</English>\n") << QByteArray("English")
            << QByteArrayList { "k\t\t\t\tv" } << QStringList();
        QTest::newRow("line without separator")
            << QByteArray("<English>\r\nk only text\r\nk\t\t\tthree TABs\r\nk\t\t\t\tgood\r\n</English>\r\n")
            << QByteArray("English") << QByteArrayList { "k\t\t\t\tgood" }
            << QStringList { "line 2: no four-TAB separator", "line 3: no four-TAB separator" };
        // k2 has its separator, but without a line end its text may be incomplete. It is therefore
        // reported and dropped instead of being returned as "part".
        QTest::newRow("file cut inside a line")
            << QByteArray("<English>\r\nk\t\t\t\tv\r\nk2\t\t\t\tpart") << QByteArray("English")
            << QByteArrayList { "k\t\t\t\tv" } << QStringList { "line 3: cut off", "section <English> not closed" };
        QTest::newRow("file cut after a line")
            << QByteArray("<English>\r\nk\t\t\t\tv\r\n") << QByteArray("English") << QByteArrayList { "k\t\t\t\tv" }
            << QStringList { "section <English> not closed" };
        // A closing marker counts without a line end, unlike a text line, which would be reported
        // as cut off.
        QTest::newRow("last closing marker without line end")
            << QByteArray("<English>\r\nk\t\t\t\tv\r\n</English>") << QByteArray("English")
            << QByteArrayList { "k\t\t\t\tv" } << QStringList();
        QTest::newRow("damage in another section is not looked at")
            << QByteArray("<Deutsch>\r\nkaputt\r\n</Deutsch>\r\n<English>\r\nk\t\t\t\tv\r\n</English>\r\n")
            << QByteArray("English") << QByteArrayList { "k\t\t\t\tv" } << QStringList();
    }
    void readsOneSection()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, lang);
        QFETCH(QByteArrayList, lines);
        QFETCH(QStringList, damaged);
        testsupport::writeFile(file(), text);
        clsLanguages language;
        QCOMPARE(language.LoadLanguageSection(lang), lines);
        QCOMPARE(language.damagedLines(), damaged);
        // CurrentLanguage keeps the spelling that was asked for, "dEUTSCH" and not the file's
        // "Deutsch". It is also set when the file has no such section, as in the Francais row.
        QCOMPARE(modLanguages::CurrentLanguage, lang);
    }

    // An absent file counts as one without lines and without damage. A file that exists but cannot
    // be read throws instead, see unreadableFileChangesNothing().
    void noFileNoLines()
    {
        clsLanguages language;
        QVERIFY(language.LoadLanguageSection("English").isEmpty());
        QVERIFY(language.damagedLines().isEmpty());
    }

    void changeLanguage_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("tab2");
        QTest::addColumn<QByteArray>("done");
        QTest::newRow("English") << QByteArray("English") << "Backup sets"
                                 << "Keep a log"
                                 << "Schedule" << QByteArray("The backup has finished.");
        QTest::newRow("Deutsch, captions read as Latin-1")
            << QByteArray("deutsch") << QString::fromUtf8("Sicherungssätze") << QString::fromUtf8("Protokoll führen")
            << "Zeitplan" << QByteArray("Die Sicherung ist fertig.");
        QTest::newRow("a missing language falls back to English")
            << QByteArray("Klingon") << "Backup sets"
            << "Keep a log"
            << "Schedule" << QByteArray("The backup has finished.");
    }
    // The file is given to the language object together with two messages: one whose key the file
    // holds in other case, and one it does not hold.
    void changeLanguage()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QString, title);
        QFETCH(QString, log);
        QFETCH(QString, tab2);
        QFETCH(QByteArray, done);
        testsupport::writeFile(file(), fixture());
        ByteWindow window = fixtureWindow();
        clsLanguages language;
        // The key has to be set beforehand so that there is a message to translate. The "-" must
        // be replaced by the file's text, and the upper case shows that keys match without regard
        // to case.
        language.setMessage("MSGDONE", "-");
        language.setMessage("msgUnknown", "kept");
        language.ChangeLanguage(window, lang);
        QCOMPARE(window.caption("lblTitle"), title);
        QCOMPARE(window.caption("chkLog"), log);
        QCOMPARE(window.caption("cmdOK"), QString("OK"));
        QCOMPARE(window.caption("txtName"), QString("-"));
        // tabs counts from 0, so at(1) is the second tab.
        QCOMPARE(window.find("tabMain")->tabs.at(1), tab2);
        QCOMPARE(language.getMessages("msgdone"), done);
        QCOMPARE(language.getMessages("msgUnknown"), QByteArray("kept"));
    }

    // Each row is the content of the English section, and expected is the caption that lblTitle
    // ends up with.
    void captionLookUp_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected"); // "-": unchanged
        QTest::newRow("key in other case") << QByteArray("FRMTESTLBLTITLE\t\t\t\tTitle") << "Title";
        // The key matches here, yet an empty text does not blank the caption.
        QTest::newRow("empty text leaves the caption") << QByteArray("frmTestlblTitle\t\t\t\t") << "-";
        // The text lies between the first and the second separator, so whatever follows the second
        // one can serve as a remark.
        QTest::newRow("text ends at the next four TABs")
            << QByteArray("frmTestlblTitle\t\t\t\tTitle\t\t\t\tcomment") << "Title";
        // The first four of the five TABs form the separator and the fifth is already text, which
        // gives "\tTitle".
        QTest::newRow("a fifth TAB belongs to the text") << QByteArray("frmTestlblTitle\t\t\t\t\tTitle") << "\tTitle";
        QTest::newRow("no separator never matches") << QByteArray("frmTestlblTitle Title") << "-";
        QTest::newRow("a longer key is another key") << QByteArray("frmTestlblTitle2\t\t\t\tTitle") << "-";
        QTest::newRow("the first of two lines wins")
            << QByteArray("frmTestlblTitle\t\t\t\tFirst\r\nfrmTestlblTitle\t\t\t\tSecond") << "First";
    }
    void captionLookUp()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        testsupport::writeFile(file(), "<English>\r\n" + line + "\r\n</English>\r\n");
        ByteWindow window = fixtureWindow();
        clsLanguages language;
        language.ChangeLanguage(window, "English");
        QCOMPARE(window.caption("lblTitle"), expected);
    }

    void unreadableFileChangesNothing()
    {
        // A regular file whose reading fails for every user: the process's memory file
        // cannot be read at offset 0.
        std::filesystem::create_symlink("/proc/self/mem", file());
        ByteWindow window = fixtureWindow();
        clsLanguages language;
        // ChangeLanguage takes the read failure in silence and leaves the captions alone, while
        // LoadLanguageSection, called directly below, passes it on as a VbError.
        language.ChangeLanguage(window, "English");
        QCOMPARE(window.caption("lblTitle"), QString("-"));
        QVERIFY_THROWS_EXCEPTION(VbError, language.LoadLanguageSection("English"));
    }

    void messages()
    {
        clsLanguages language;
        QCOMPARE(language.getMessages("never set"), QByteArray());
        language.setMessage("key", "first");
        // Setting a key again, in whatever case, does not overwrite it: the first text stays.
        language.setMessage("KEY", "second");
        QCOMPARE(language.getMessages("Key"), QByteArray("first"));
        // Adds kMessageSlots - 2 new keys after the two calls above, which uses up the table. The
        // check of "m200" needs kMessageSlots to be above 200.
        for (int i = 2; i < clsLanguages::kMessageSlots; ++i)
            language.setMessage("m" + QByteArray::number(i), QByteArray::number(i));
        QCOMPARE(language.getMessages("m200"), QByteArray("200"));
        // With the table full, a new key is dropped without an error and reads back as empty, like
        // one that was never set.
        language.setMessage("one too many", "refused");
        QCOMPARE(language.getMessages("one too many"), QByteArray());
    }

    // The writer's section is read back as it was: each language of the fixture, given to
    // the window and the messages, is written out byte for byte (under "English").
    void writesTheSectionItRead_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::newRow("English") << QByteArray("English");
        QTest::newRow("Deutsch") << QByteArray("Deutsch");
    }
    void writesTheSectionItRead()
    {
        QFETCH(QByteArray, lang);
        const QByteArray original = fixture();
        testsupport::writeFile(file(), original);
        ByteWindow window = fixtureWindow();
        // makeLocalizationFile() gets its windows from this loader. It hands out the test window
        // for the first listed name and nullptr for the others, so the section holds one window's
        // captions.
        modLanguages::SetFormLoader(loaderOf(window));
        clsLanguages language;
        language.setMessage("msgDone", "-");
        // Must come before the writing: it moves the file's texts into the window and the message,
        // and the writer then replaces the file they came from.
        language.ChangeLanguage(window, lang);
        language.makeLocalizationFile();

        QByteArray expected = linesBetween(original, "<" + lang + ">", "</" + lang + ">");
        // The writer puts its section under English whatever language is loaded, so for Deutsch
        // the two markers of the expected text are exchanged. For English this changes nothing.
        expected.replace("<" + lang + ">", "<English>").replace("</" + lang + ">", "</English>");
        // The whole file is compared, so the section of the other language must be gone as well.
        QCOMPARE(readBack(file()), expected);
        language.makeLocalizationFile(); // once more: the same file, one section
        QCOMPARE(readBack(file()), expected);
    }

    // init() has removed the loader, so there are no captions to write. Messages appear in the
    // order they were set, and an empty one still gets its line with the separator.
    void writerWithoutWindowsWritesTheMessages()
    {
        clsLanguages language;
        language.setMessage("a", "A text");
        language.setMessage("b", "");
        language.makeLocalizationFile();
        QCOMPARE(readBack(file()), QByteArray("<English>\r\na\t\t\t\tA text\r\nb\t\t\t\t\r\n</English>\r\n"));
    }

    // A line break inside a text would split its line when read back, and Cyrillic letters have no
    // Latin-1 byte. Each row has one such text, in the caption or in the message, so both are
    // covered.
    void unstorableTextIsRefusedAndTheFileKept_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("caption with LF") << "two\nlines" << QByteArray("m");
        QTest::newRow("message with CR") << "c" << QByteArray("a\rb");
        QTest::newRow("caption outside Latin-1") << QString::fromUtf8("Копия") << QByteArray("m");
    }
    void unstorableTextIsRefusedAndTheFileKept()
    {
        QFETCH(QString, caption);
        QFETCH(QByteArray, message);
        testsupport::writeFile(file(), fixture());
        ByteWindow window;
        window.list = { { "lblTitle", "Label", caption, {} } };
        modLanguages::SetFormLoader(loaderOf(window));
        clsLanguages language;
        language.setMessage("msg", message);
        try {
            language.makeLocalizationFile();
            // QFAIL returns from the test function, so the comparison of the file below is reached
            // only after the expected error.
            QFAIL("a text with a line break was written");
        } catch (const VbError& error) {
            QCOMPARE(error.number, 5);
        }
        // The refusal must leave the old file byte for byte as it was, not emptied or partly
        // written.
        QCOMPARE(readBack(file()), fixture());
    }

    // The exact case of the name counts, unlike in the markers and keys inside the file. A folder
    // does not count as a file, and an empty path gives false.
    void fileExists()
    {
        const QByteArray root = QByteArray::fromStdString(m_home->path().string());
        testsupport::writeFile(file(), "x");
        std::filesystem::create_directory(m_home->path() / "folder");
        QVERIFY(clsLanguages::LangFileExists(root + "/localization.txt"));
        QVERIFY(!clsLanguages::LangFileExists(root + "/Localization.TXT"));
        QVERIFY(!clsLanguages::LangFileExists(root + "/folder"));
        QVERIFY(!clsLanguages::LangFileExists(root + "/missing.txt"));
        QVERIFY(!clsLanguages::LangFileExists(QByteArray()));
    }

    void trimPath_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("no folder") << QByteArray("localization.txt") << QByteArray("localization.txt");
        QTest::newRow("full path") << QByteArray("/home/u/x/localization.txt") << QByteArray("localization.txt");
        // The name is what follows the last slash, so nothing is left here; the folder name "u" is
        // not returned.
        QTest::newRow("ends in a slash") << QByteArray("/home/u/") << QByteArray();
    }
    void trimPath()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, name);
        QCOMPARE(clsLanguages::LangTrimPath(path), name);
    }
};

QTEST_GUILESS_MAIN(tstLanguages)
#include "tstLanguages.moc"
