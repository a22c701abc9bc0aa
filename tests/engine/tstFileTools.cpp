// The File Decryptor and File Extractor, driven through their controls: ".bf" files made by
// a real backup run and by the old unkeyed transform, wrong passwords and damaged files,
// archives from Info-ZIP's zip, hostile archives, existing targets, cancel and the guard.

#include "runfixture.h"

#include "archive/clsBlowfish.h"
#include "editors/modal.h"
#include "engine/filetools.h"
#include "engine/frmDecrypt.h"
#include "engine/frmExtract.h"
#include "engine/runframe.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace runfixture;

namespace {

// The letter ä takes two bytes in UTF-8. The backup run gets these bytes as they stand, while the
// decryptor gets them through a text field as a QString, so decrypting works only if the tool
// turns the typed text back into the same bytes.
constexpr char kPassword[] = "pässwort 1";

// fromStdString decodes the path's bytes as UTF-8, which names such as "ü.bin" rely on; pathBytes
// below keeps the bytes undecoded for the set and its source list.
QString shownPath(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

QByteArray pathBytes(const fs::path& p)
{
    return QByteArray::fromStdString(p.string());
}

// Every entry below folder, files and folders, relative to it.
QStringList entriesBelow(const fs::path& folder)
{
    // The iterator gives no fixed order, so the list is sorted by character code: capitals come
    // before small letters, "My Docs.zip.bf" before "a.zip". Expected lists must be written in
    // that order. A missing folder throws instead of giving an empty list. fs::relative resolves
    // links, so a link in the folder would be listed by where it leads and not by its own name.
    QStringList found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        found << QString::fromStdString(fs::relative(e.path(), folder).string());
    found.sort();
    return found;
}

} // namespace

// Drives both tool windows as a user would: a test fills the fields, clicks, then reads the status
// line, the prompts and the files on disk. initTestCase makes one encrypted archive and the plain
// sources once, and the tests only read or copy these. What a test writes goes below "work", which
// cleanup empties, except for the legacy file, which its test removes itself. The windows are
// reached through instance(), so handlers and spies set up before decrypt() or extract() belong to
// the very window these click.
class tstFileTools : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    // QTemporaryDir removes its folder when destroyed, so it has to live as long as m_root and the
    // paths built on it are in use.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Made anew for each test and each data row, so the counts of prompts() start from zero.
    std::unique_ptr<platform::ScriptedMsgBox> m_box;
    fs::path m_root;
    fs::path m_bf; // "My Docs.zip.bf" made by a backup run, and its source tree
    // Maps a path relative to m_src to the file's contents; decryptsBackupRunOutput looks up every
    // key in the decrypted archive.
    QMap<QByteArray, QByteArray> m_tree;
    QByteArray m_src;
    fs::path m_plain;     // a plain file and its ".bf" forms
    fs::path m_zipSource; // a tree for zip -r

    void closeAll()
    {
        // isLoaded() is asked first because instance() gives a window even when none is loaded,
        // which would then be made only to be unloaded.
        if (frmDecrypt::isLoaded())
            frmDecrypt::instance().Unload();
        if (frmExtract::isLoaded())
            frmExtract::instance().Unload();
        // Objects given to deleteLater are otherwise freed only when an event loop gets to them.
        // Sending these events here ends such widgets now, so none reaches into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Gives the texts alone, in the order shown; a test that needs the style of a message reads
    // m_box itself.
    QStringList prompts() const
    {
        QStringList texts;
        for (const platform::ShownMessage& m : m_box->shown())
            texts << m.prompt;
        return texts;
    }

    // Types into the decryptor and clicks Decrypt.
    frmDecrypt& decrypt(const fs::path& source, const QString& password)
    {
        // The click runs the whole job before it returns, so a caller can read the status line at
        // once, and answers or timers must be set up before the call. If the window was closed
        // during the work, the returned reference must not be used.
        frmDecrypt& w = frmDecrypt::instance();
        w.show();
        w.Text1->setText(shownPath(source));
        w.Text3->setText(password);
        QTest::mouseClick(w.Command2, Qt::LeftButton);
        return w;
    }

    frmExtract& extract(const fs::path& archive, const fs::path& folder)
    {
        frmExtract& w = frmExtract::instance();
        w.show();
        w.Text1->setText(shownPath(archive));
        w.Text2->setText(shownPath(folder));
        QTest::mouseClick(w.Command2, Qt::LeftButton);
        return w;
    }

    // A ".bf" file of m_plain made by the old unkeyed transform (every table word zero).
    fs::path legacyBf()
    {
        // This lies outside "work", so cleanup does not remove it. The caller deletes the folder,
        // or its next row would find the decrypted old.txt already there and be asked about
        // replacing it.
        const fs::path legacy = m_root / "legacy" / "old.txt.bf";
        fs::create_directories(legacy.parent_path());
        clsBlowfish(clsBlowfish::Tables::Zero).EncryptFile(m_plain, legacy, QByteArray());
        return legacy;
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->path().toStdString();

        // A real backup run: one archive, encrypted, into a folder.
        m_src = pathBytes(m_root / "source tree");
        m_tree = makeTree(m_src);
        StatusRecorder view;
        views::setRunWindow(&view);
        newSet("My Docs", 1);
        NewSet.ProtectData = 1;
        NewSet.BFPassword = kPassword;
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = pathBytes(m_root / "backups");
        const BackupRun::Input input = writeSet({ m_src });
        RunFrame frame;
        BackupRun run(input, frame, view);
        CancelRequested = false;
        // A failed check in initTestCase makes QtTest skip the test functions, so a broken backup
        // shows here once and not as a series of decryption failures.
        QCOMPARE(run.run(), BackupRun::End::Success);
        // The recorder is a local of this function, so its registration is withdrawn before it
        // goes out of scope.
        views::setRunWindow(nullptr);
        // The name comes from the set's settings: form 1 puts all sources into one archive named
        // after the set, "My Docs.zip", and ProtectData adds ".bf".
        m_bf = m_root / "backups" / "My Docs.zip.bf";
        QVERIFY(fs::exists(m_bf));

        m_plain = m_root / "plain.txt";
        // The text has 14 bytes, so the file has 3014, which is 376 blocks of 8 bytes and 6 over.
        // Blowfish works on 8-byte blocks, so decrypting must bring back the exact length and
        // leave no padding behind. The zero bytes likely in random data would also show up any
        // handling as text.
        testsupport::writeFile(m_plain, "a plain text\r\n" + randomBytes(3000));

        m_zipSource = m_root / "zipsrc";
        testsupport::writeFile(m_zipSource / "top.txt", "top\n");
        // 70000 bytes are more than 64 KiB (65536), and random data hardly compresses, so the
        // entry stays large inside the archive too. The path adds a space, a nested folder and a
        // name outside ASCII.
        testsupport::writeFile(m_zipSource / "sub dir" / "deeper" / "ü.bin", randomBytes(70000));
        // With no file in it, this folder reaches the archive only as an entry of its own, which
        // the extractor must turn into a folder.
        fs::create_directories(m_zipSource / "empty folder");
        fs::create_directories(m_root / "work");
    }

    void cleanupTestCase()
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    void init()
    {
        testsupport::ResetGlobals();
        m_box = std::make_unique<platform::ScriptedMsgBox>();
    }

    void cleanup()
    {
        // The windows go first, while the scripted box is still in place to take any message
        // raised as they close.
        closeAll();
        m_box.reset();
        std::error_code ec;
        // The folder is made again at once because tests copy straight into it and check it with
        // is_empty, which throws on a missing path. Leftovers would break the next test too:
        // copy_file without options fails on an existing target.
        fs::remove_all(m_root / "work", ec);
        fs::create_directories(m_root / "work");
    }

    // Where the decrypted file and the proposed folder go.
    void targets_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("decrypted");
        QTest::addColumn<QByteArray>("folder");
        // Only the last ending counts. Decrypting takes off ".bf"; for the folder, the name does
        // not end in ".zip", so ".extracted" is added.
        QTest::newRow("archive .bf") << QByteArray("/b/Data.zip.bf") << QByteArray("/b/Data.zip")
                                     << QByteArray("/b/Data.zip.bf.extracted");
        // With no ".bf" to take off, ".decrypted" is added, so the result never has the name of
        // its source.
        QTest::newRow("archive") << QByteArray("/b/Data.zip") << QByteArray("/b/Data.zip.decrypted")
                                 << QByteArray("/b/Data");
        QTest::newRow("upper case endings")
            << QByteArray("/b/X.BF") << QByteArray("/b/X") << QByteArray("/b/X.BF.extracted");
        QTest::newRow("ending only inside")
            << QByteArray("/b/zipper.zip.old") << QByteArray("/b/zipper.zip.old.decrypted")
            << QByteArray("/b/zipper.zip.old.extracted");
        QTest::newRow(".zip in a folder name")
            << QByteArray("/b.zip/a.zip") << QByteArray("/b.zip/a.zip.decrypted") << QByteArray("/b.zip/a");
        // Taking the ending off would leave "/b/", a path without a file name, so the name is kept
        // whole and the suffix added.
        QTest::newRow("name is only the ending")
            << QByteArray("/b/.bf") << QByteArray("/b/.bf.decrypted") << QByteArray("/b/.bf.extracted");
        QTest::newRow("no ending, short name")
            << QByteArray("/b/ab") << QByteArray("/b/ab.decrypted") << QByteArray("/b/ab.extracted");
    }
    void targets()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, decrypted);
        QFETCH(QByteArray, folder);
        QCOMPARE(filetools::DecryptTarget(path), decrypted);
        QCOMPARE(filetools::ExtractFolderFor(path), folder);
    }

    // The ".bf" archive of a backup run decrypts to an archive holding the sources.
    void decryptsBackupRunOutput()
    {
        // The decrypted file is written beside its source, so the test works on a copy and keeps
        // the shared "backups" folder as the run left it.
        const fs::path copy = m_root / "work" / "My Docs.zip.bf";
        fs::copy_file(m_bf, copy);
        frmDecrypt& w = frmDecrypt::instance();
        w.show();
        QSignalSpy progress(w.prgProgress, &QProgressBar::valueChanged);
        decrypt(copy, QString::fromUtf8(kPassword));
        QCOMPARE(w.lblStatus->text(), QString("Status: Finished Decrypting My Docs.zip.bf"));
        QVERIFY(prompts().isEmpty());
        // Asks for at least one value strictly between 0 and 100. A bar that only jumped from
        // start to end would fail here, which shows that progress is reported during the work.
        QVERIFY(std::any_of(progress.begin(), progress.end(),
            [](const QList<QVariant>& v) { return v.at(0).toInt() > 0 && v.at(0).toInt() < 100; }));
        QVERIFY(!w.prgProgress->isVisible());
        QVERIFY(w.Command2->isEnabled());

        const fs::path zip = m_root / "work" / "My Docs.zip";
        QByteArray out;
        QCOMPARE(testsupport::run("unzip", { "-tq", shownPath(zip) }, &out), 0);
        for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
            // unzip -p writes one entry to standard output for comparison. The archive holds
            // absolute paths without their leading slash, so mid(1) turns "/tmp/x/source tree/a"
            // into "tmp/x/source tree/a".
            QCOMPARE(testsupport::run("unzip",
                         { "-p", shownPath(zip), QFile::decodeName((m_src + '/' + it.key()).mid(1)) }, &out),
                0);
            QCOMPARE(out, it.value());
        }
        // The exact list also proves that no temporary file stays behind.
        QCOMPARE(entriesBelow(m_root / "work"), QStringList({ "My Docs.zip", "My Docs.zip.bf" }));
    }

    // A ".bf" file of the old unkeyed transform decrypts whatever password is typed.
    void decryptsLegacyFile_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << QString();
        QTest::newRow("some password") << QString("anything");
    }
    void decryptsLegacyFile()
    {
        QFETCH(QString, password);
        const fs::path legacy = legacyBf();
        frmDecrypt& w = decrypt(legacy, password);
        QCOMPARE(w.lblStatus->text(), QString("Status: Finished Decrypting old.txt.bf"));
        QCOMPARE(testsupport::readFile(m_root / "legacy" / "old.txt"), testsupport::readFile(m_plain));
        fs::remove_all(m_root / "legacy");
    }

    // A wrong password or a damaged file: the message, and no file written.
    void refusesWhatDoesNotDecrypt_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: the run's file
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << QByteArray() << QString("wrong");
        QTest::newRow("empty password") << QByteArray() << QString();
        // "cut" is a marker and not the contents: the test halves the run's file for it. Other
        // non-empty bytes replace the file as they are.
        QTest::newRow("cut file") << QByteArray("cut") << QString::fromUtf8(kPassword);
        QTest::newRow("not a .bf file") << QByteArray("PK\x03\x04 some other file") << QString::fromUtf8(kPassword);
    }
    void refusesWhatDoesNotDecrypt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, password);
        const fs::path bf = m_root / "work" / "My Docs.zip.bf";
        QByteArray image = testsupport::readFile(m_bf);
        if (bytes == "cut")
            image.chop(image.size() / 2);
        else if (!bytes.isEmpty())
            image = bytes;
        testsupport::writeFile(bf, image);
        frmDecrypt& w = decrypt(bf, password);
        QCOMPARE(w.lblStatus->text(), QString("Status: Not decrypted"));
        QCOMPARE(prompts().size(), 1);
        QVERIFY(prompts().first().startsWith(shownPath(bf) + " could not be decrypted."));
        QVERIFY(prompts().first().contains("The password is wrong or the file is damaged."));
        // The style is a set of flags, so it is masked and compared with the whole constant; a
        // test for non-zero would also accept a style sharing just some of its bits.
        QCOMPARE(m_box->shown().front().style & platform::vbExclamation, int(platform::vbExclamation));
        // Only the source may be left: output begun before the failure was noticed must be gone.
        QCOMPARE(entriesBelow(m_root / "work"), QStringList({ "My Docs.zip.bf" }));
    }

    // A missing file says so; an empty or relative path does nothing.
    void decryptorPaths_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("status");
        QTest::newRow("missing file") << QString(m_dir->path() + "/work/none.bf")
                                      << QString("Status: Zip file does not exists");
        QTest::newRow("empty") << QString() << QString("Status:");
        QTest::newRow("relative") << QString("work/none.bf") << QString("Status:");
        // A folder exists on disk but is no file to decrypt, so it gets the same answer as a
        // missing one.
        QTest::newRow("a folder") << QString(m_dir->path() + "/work") << QString("Status: Zip file does not exists");
    }
    void decryptorPaths()
    {
        QFETCH(QString, typed);
        QFETCH(QString, status);
        frmDecrypt& w = frmDecrypt::instance();
        w.show();
        w.Text1->setText(typed);
        QTest::mouseClick(w.Command2, Qt::LeftButton);
        QCOMPARE(w.lblStatus->text(), status);
        QVERIFY(prompts().isEmpty());
        QVERIFY(fs::is_empty(m_root / "work"));
    }

    // An existing target is replaced only when the answer is Yes.
    void existingTargetIsAsked_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("yes") << int(platform::vbYes) << true;
        QTest::newRow("no") << int(platform::vbNo) << false;
    }
    void existingTargetIsAsked()
    {
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        const fs::path bf = m_root / "work" / "plain.txt.bf";
        modHEX::EncryptFile(m_plain, bf, "key");
        testsupport::writeFile(m_root / "work" / "plain.txt", "precious");
        // The answer is queued ahead of the click because the question comes up, and is answered,
        // while the click is still being handled.
        m_box->queue(answer);
        frmDecrypt& w = decrypt(bf, "key");
        QCOMPARE(prompts(),
            QStringList({ "The file " + shownPath(m_root / "work" / "plain.txt")
                + " already exists.\nDo you want to replace it?" }));
        QCOMPARE(testsupport::readFile(m_root / "work" / "plain.txt"),
            replaced ? testsupport::readFile(m_plain) : QByteArray("precious"));
        QCOMPARE(w.lblStatus->text(),
            replaced ? QString("Status: Finished Decrypting plain.txt.bf")
                     : QString("Status: Not decrypted, the existing file was kept"));
    }

    // A flag left by a cancelled run does not stop the decryptor; its own Cancel does, and
    // leaves nothing.
    void decryptorCancel()
    {
        const fs::path copy = m_root / "work" / "My Docs.zip.bf";
        fs::copy_file(m_bf, copy);
        CancelRequested = true; // left by an earlier run
        frmDecrypt& w = frmDecrypt::instance();
        // The zero timer fires when events are next processed, which happens inside the click that
        // decrypt() makes, while the tool is working. That is why it is set before the call, and
        // why the lambda can check that Cancel is shown and Decrypt disabled during the work.
        QTimer::singleShot(0, w.cmdCancel, [&w] {
            QVERIFY(w.cmdCancel->isVisible());
            QVERIFY(!w.Command2->isEnabled());
            QTest::mouseClick(w.cmdCancel, Qt::LeftButton);
        });
        decrypt(copy, QString::fromUtf8(kPassword));
        QCOMPARE(w.lblStatus->text(), QString("Status: Decrypting cancelled"));
        QCOMPARE(entriesBelow(m_root / "work"), QStringList({ "My Docs.zip.bf" }));
        QVERIFY(prompts().isEmpty());
    }

    // Closing the window while it works stops the work; the window goes once it returned.
    void closingWhileWorkingUnloads()
    {
        const fs::path copy = m_root / "work" / "My Docs.zip.bf";
        fs::copy_file(m_bf, copy);
        frmDecrypt& w = frmDecrypt::instance();
        // As in decryptorCancel, this fires in the middle of the work. The window is gone once
        // decrypt() returns, so its result is ignored and w is not touched again.
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        decrypt(copy, QString::fromUtf8(kPassword));
        QVERIFY(!frmDecrypt::isLoaded());
        QCOMPARE(entriesBelow(m_root / "work"), QStringList({ "My Docs.zip.bf" }));
    }

    // While a run holds the one run-at-a-time guard neither tool starts.
    void refusedWhileARunHoldsTheGuard()
    {
        const fs::path copy = m_root / "work" / "My Docs.zip.bf";
        fs::copy_file(m_bf, copy);
        // An encrypted file under a ".zip" name will do, as the extractor must refuse before it
        // opens the archive.
        fs::copy_file(m_root / "backups" / "My Docs.zip.bf", m_root / "work" / "a.zip");
        // Held to the end of the test; its text is what both messages name as the thing running.
        platform::RunGuard run(QStringLiteral("backup run"));
        // A tool that cleared the flag before asking for the guard would undo the cancel of the
        // run in progress; the check after both clicks would catch that.
        CancelRequested = true; // the run's own cancel stays as it is
        decrypt(copy, QString::fromUtf8(kPassword));
        extract(m_root / "work" / "a.zip", m_root / "work" / "out");
        QCOMPARE(prompts(),
            QStringList({ "The file cannot be decrypted while backup run is running.",
                "The archive cannot be extracted while backup run is running." }));
        QVERIFY(CancelRequested);
        QCOMPARE(entriesBelow(m_root / "work"), QStringList({ "My Docs.zip.bf", "a.zip" }));
    }

    // The picker fills the path; the extractor proposes the folder; a cancelled pick gives
    // the previous choice back.
    void pickers()
    {
        frmExtract& x = frmExtract::instance();
        x.show();
        // The reply is set before the click that opens the dialog: a folder and the names picked
        // in it. An empty folder, as further down, stands for a cancelled dialog.
        modal::answerFileDialog(m_dir->path() + "/backups", { "My Docs.zip.bf" });
        QTest::mouseClick(x.Command1, Qt::LeftButton);
        QCOMPARE(x.Text1->text(), m_dir->path() + "/backups/My Docs.zip.bf");
        QCOMPARE(x.Text2->text(), m_dir->path() + "/backups/My Docs.zip.bf.extracted");
        // The typed text is not a pick, so the cancelled dialog below replaces it with the last
        // file picked.
        x.Text1->setText("typed");
        modal::answerFileDialog(QString());
        QTest::mouseClick(x.Command1, Qt::LeftButton);
        QCOMPARE(x.Text1->text(), m_dir->path() + "/backups/My Docs.zip.bf");

        frmDecrypt& d = frmDecrypt::instance();
        d.show();
        modal::answerFileDialog(QString());
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        // Nothing was picked in this window before, so there is no earlier choice to give back and
        // the field stays empty.
        QCOMPARE(d.Text1->text(), QString());
        modal::answerFileDialog(m_dir->path() + "/backups", { "My Docs.zip.bf" });
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        QCOMPARE(d.Text1->text(), m_dir->path() + "/backups/My Docs.zip.bf");
    }

    // An archive of zip -r extracts with its folders into a folder whose parents are missing.
    void extractsZipArchive()
    {
        const fs::path zip = m_root / "work" / "tree.zip";
        QByteArray out;
        // The paths are passed as arguments ("sh" is $0, the source $1, the archive $2) and quoted
        // in the script, so spaces in them do no harm. The cd makes the entry names relative to
        // the source; the archive's path is absolute and still holds after it.
        QCOMPARE(testsupport::run("sh",
                     { "-c", "cd \"$1\" && zip -r -q \"$2\" .", "sh", shownPath(m_zipSource), shownPath(zip) }, &out),
            0);
        const fs::path folder = m_root / "work" / "new" / "sub" / "target";
        QSignalSpy progress(frmExtract::instance().prgProgress, &QProgressBar::valueChanged);
        frmExtract& w = extract(zip, folder);
        // The bar counts files, so with top.txt and ü.bin it must pass through 1 on its way to 2.
        QVERIFY(progress.contains({ 1 }));
        QCOMPARE(w.lblStatus->text(), QString("Status: Finished Extracting tree.zip"));
        QVERIFY(prompts().isEmpty());
        QCOMPARE(w.prgProgress->maximum(), 2); // the files; folders are not counted
        // diff -r returns 0 only when both trees hold the same names and contents, so missing and
        // surplus files fail alike.
        QCOMPARE(testsupport::run("diff", { "-r", shownPath(m_zipSource), shownPath(folder) }, &out), 0);
        QVERIFY(fs::is_directory(folder / "empty folder"));
    }

    // Entries that aim outside the folder are not written and are reported one by one.
    void hostileArchivesWriteNothingOutside_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("reported");
        // A backslash is an ordinary character in a Linux file name, so "D:\x9" and "a\..\..\x8"
        // are written as plain files inside the folder. Names with forward slashes that climb out,
        // start at the root or begin with a drive letter are refused. Both "good" files must still
        // arrive, so a refusal does not end the extraction, and no folder "a" may be left from the
        // refused names.
        QTest::newRow("dot-dot and absolute names")
            << "hostile.zip" << QStringList { "D:\\x9", "a\\..\\..\\x8", "good", "good/first.txt", "good/last.txt" }
            << QStringList { "../x1", "a/../../x2", m_dir->path() + "/work/outside/x3", "C:/x4", "c:/x5", "a/../../x6",
                   "../x7" };
        // The link itself is refused, so "lnk/evil.txt" ends up in a real folder "lnk" inside the
        // target instead of being written through the link.
        QTest::newRow("symbolic link") << "links.zip" << QStringList { "lnk", "lnk/evil.txt", "plain.txt" }
                                       << QStringList { "lnk (symbolic link)" };
    }
    void hostileArchivesWriteNothingOutside()
    {
        QFETCH(QString, archive);
        QFETCH(QStringList, written);
        QFETCH(QStringList, reported);
        const fs::path fixtures = m_root / "work" / "fixtures", outside = m_root / "work" / "outside";
        fs::create_directories(outside);
        QByteArray out;
        QCOMPARE(testsupport::run("/usr/bin/python3",
                     { TARVEX_FIXTURES_DIR "/zip/make_archives.py", shownPath(fixtures), shownPath(m_zipSource),
                         shownPath(outside) },
                     &out),
            0);
        const fs::path folder = m_root / "work" / "out";
        frmExtract& w = extract(fixtures / archive.toStdString(), folder);
        QCOMPARE(entriesBelow(folder), written);
        QVERIFY(fs::is_empty(outside));
        // This is where "../x1" would land if it were followed from "out".
        QVERIFY(!fs::exists(m_root / "work" / "x1"));
        QVERIFY(!fs::is_symlink(folder / "lnk"));
        // The count is worded by number: the link row gives "1 entry", the row of names "7
        // entries".
        QCOMPARE(w.lblStatus->text(),
            QString("Status: Finished Extracting %1 - %2 not written")
                .arg(archive, reported.size() == 1 ? QString("1 entry") : QString("%1 entries").arg(reported.size())));
        QCOMPARE(prompts().size(), 1);
        const QString message = prompts().first();
        QVERIFY2(message.startsWith("These entries of " + archive + " were not written:\n"), qPrintable(message));
        for (const QString& name : reported)
            QVERIFY2(message.contains("refused: " + name), qPrintable(name + " in " + message));
    }

    // An existing file is replaced only when the answer is Yes; a kept one is reported.
    void existingFilesAreAsked_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("yes") << int(platform::vbYes) << true;
        QTest::newRow("no") << int(platform::vbNo) << false;
    }
    void existingFilesAreAsked()
    {
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        const fs::path zip = m_root / "work" / "tree.zip";
        QByteArray out;
        QCOMPARE(testsupport::run("sh",
                     { "-c", "cd \"$1\" && zip -r -q \"$2\" .", "sh", shownPath(m_zipSource), shownPath(zip) }, &out),
            0);
        const fs::path folder = m_root / "work" / "out";
        // Only this one file exists beforehand, so exactly one question is due and top.txt must be
        // written whatever the answer.
        testsupport::writeFile(folder / "sub dir" / "deeper" / "ü.bin", "precious");
        m_box->queue(answer);
        frmExtract& w = extract(zip, folder);
        QCOMPARE(prompts().first(),
            "The file sub dir/deeper/ü.bin already exists in " + shownPath(folder) + ".\nDo you want to replace it?");
        QCOMPARE(testsupport::readFile(folder / "sub dir" / "deeper" / "ü.bin"),
            replaced ? testsupport::readFile(m_zipSource / "sub dir" / "deeper" / "ü.bin") : QByteArray("precious"));
        QCOMPARE(testsupport::readFile(folder / "top.txt"), QByteArray("top\n"));
        if (replaced) {
            QCOMPARE(prompts().size(), 1);
            QCOMPARE(w.lblStatus->text(), QString("Status: Finished Extracting tree.zip"));
        } else {
            // The second message is the closing report naming the file that was kept; when it is
            // replaced there is nothing to report.
            QCOMPARE(prompts().size(), 2);
            QVERIFY(prompts().last().contains("skipping: sub dir/deeper/ü.bin (file exists)"));
        }
    }

    // What is not an archive, a missing archive, relative paths.
    void extractorRefusals_data()
    {
        QTest::addColumn<QByteArray>("archiveBytes"); // empty: no file
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("message");
        const QString work = m_dir->path() + "/work";
        QTest::newRow("not an archive") << QByteArray("no zip here") << work + "/a.zip" << work + "/out"
                                        << "Status: Not extracted" << true;
        QTest::newRow("missing archive") << QByteArray() << work + "/a.zip" << work + "/out"
                                         << "Status: Zip file does not exists" << false;
        // The archive's bytes are no zip in the rows below as well, so any attempt to open it
        // would bring up a message. That none appears shows that the paths are checked first.
        QTest::newRow("relative folder") << QByteArray("no zip here") << work + "/a.zip" << QString("out")
                                         << "Status:" << false;
        QTest::newRow("relative archive") << QByteArray("no zip here") << QString("a.zip") << work + "/out"
                                          << "Status:" << false;
        QTest::newRow("empty folder") << QByteArray("no zip here") << work + "/a.zip" << QString()
                                      << "Status:" << false;
    }
    void extractorRefusals()
    {
        QFETCH(QByteArray, archiveBytes);
        QFETCH(QString, archive);
        QFETCH(QString, folder);
        QFETCH(QString, status);
        QFETCH(bool, message);
        if (!archiveBytes.isEmpty())
            testsupport::writeFile(m_root / "work" / "a.zip", archiveBytes);
        frmExtract& w = frmExtract::instance();
        w.show();
        w.Text1->setText(archive);
        w.Text2->setText(folder);
        QTest::mouseClick(w.Command2, Qt::LeftButton);
        QCOMPARE(w.lblStatus->text(), status);
        QCOMPARE(prompts().size(), message ? 1 : 0);
        if (message)
            QVERIFY(prompts().first().startsWith(archive + " could not be extracted.\n"));
        // Even the archive that was opened and found unreadable must not leave an empty target
        // folder.
        QVERIFY(!fs::exists(m_root / "work" / "out"));
    }

    // Cancel stops the extraction before the next entry.
    void extractorCancel()
    {
        const fs::path zip = m_root / "work" / "tree.zip";
        QByteArray out;
        QCOMPARE(testsupport::run("sh",
                     { "-c", "cd \"$1\" && zip -r -q \"$2\" .", "sh", shownPath(m_zipSource), shownPath(zip) }, &out),
            0);
        CancelRequested = true; // left by an earlier run: no effect
        frmExtract& w = frmExtract::instance();
        // Set before extract() for the same reason as in decryptorCancel: it has to fire while the
        // click is still being handled.
        QTimer::singleShot(0, w.cmdCancel, [&w] { QTest::mouseClick(w.cmdCancel, Qt::LeftButton); });
        extract(zip, m_root / "work" / "out");
        QCOMPARE(w.lblStatus->text(), QString("Status: Extracting cancelled"));
        QVERIFY(!fs::exists(m_root / "work" / "out" / "top.txt"));
        QVERIFY(prompts().isEmpty());
    }

    // Every control lies inside its window, none overlaps another; the pictures are kept in
    // the build folder to be looked at.
    void layoutAndPictures()
    {
        const fs::path copy = m_root / "work" / "My Docs.zip.bf";
        fs::copy_file(m_bf, copy);
        // A finished decryption leaves the window in its resting state, with the progress bar
        // hidden again and a full status line, and that is the state measured and pictured.
        frmDecrypt& d = decrypt(copy, QString::fromUtf8(kPassword));
        frmExtract& x = frmExtract::instance();
        x.Text1->setText("/home/user/Backups/Data.zip");
        x.Text2->setText("/home/user/Backups/Data");
        x.show();
        for (QWidget* window : { static_cast<QWidget*>(&d), static_cast<QWidget*>(&x) }) {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QList<QWidget*> shown;
            // Only direct children are compared, since the inner parts of a control always overlap
            // the control itself. Hidden ones are left out because they take no visible room.
            for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isVisible())
                    shown << child;
            // The fixed count keeps the loops below from passing on an empty list. A control added
            // to either window changes this number.
            QCOMPARE(shown.size(), 7); // labels, fields, buttons and the status line
            for (QWidget* child : std::as_const(shown)) {
                // A child's geometry is in its parent's coordinates, the same as window->rect(),
                // so the two can be compared directly.
                QVERIFY2(window->rect().contains(child->geometry()), qPrintable(child->objectName()));
                for (QWidget* other : std::as_const(shown))
                    QVERIFY2(other == child || !other->geometry().intersects(child->geometry()),
                        qPrintable(child->objectName() + " overlaps " + other->objectName()));
            }
            const QString picture = QCoreApplication::applicationDirPath() + '/' + window->objectName() + ".png";
            QVERIFY(window->grab().save(picture));
        }
    }

    // An open window is shown again as it was.
    void reopenKeepsFields()
    {
        frmExtract& w = frmExtract::instance();
        w.show();
        w.Text1->setText("/a.zip");
        w.hide();
        // Compares addresses: hiding must not unload the window, or instance() would hand out a
        // new one with empty fields.
        QCOMPARE(&frmExtract::instance(), &w);
        QCOMPARE(frmExtract::instance().Text1->text(), QString("/a.zip"));
        QCOMPARE(w.windowTitle(), QString("File Extractor"));
        QCOMPARE(frmDecrypt::instance().windowTitle(), QString("File Decryptor"));
        QCOMPARE(frmDecrypt::instance().Text3->echoMode(), QLineEdit::Password);
    }
};

QTEST_MAIN(tstFileTools)
#include "tstFileTools.moc"
