/*
 * Checks two kinds of file masks with tables of rows: include masks, which compare a bare name
 * without regard to case, and Like patterns, which compare a whole text with case. Each row runs
 * through a prepared mask object and through the one-call function, and both must agree with the
 * expected result. Where the rules coincide, fnmatch must agree as well. Invalid Like patterns are
 * checked separately for the error they raise.
 */
#include "core/masks.h"
#include "core/modErrHandler.h"
#include "support/testsupport.h"

#include <QTest>
#include <fnmatch.h>

// Each row: pattern, text, expected result, and whether glibc's fnmatch (the outside
// reference) follows the same rule for that row. fnmatch runs in the C locale, so it
// compares bytes; rows with multi-byte characters are ours alone.
class tstMasks : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void include_data();
    void include();
    void like_data();
    void like();
    void invalidLikePattern_data();
    void invalidLikePattern();
};

// A false last column means that fnmatch has another rule, not that its answer must differ. For
// the empty mask and the name "a" both say no match, but for different reasons.
void tstMasks::include_data()
{
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("match");
    QTest::addColumn<bool>("sharedWithFnmatch");

    QTest::newRow("extension") << QByteArray("*.txt") << QByteArray("a.txt") << true << true;
    QTest::newRow("case-blind name") << QByteArray("*.txt") << QByteArray("A.TXT") << true << true;
    QTest::newRow("case-blind mask") << QByteArray("*.JPG") << QByteArray("photo.jpg") << true << true;
    QTest::newRow("other extension") << QByteArray("*.txt") << QByteArray("a.txt.bak") << false << true;
    QTest::newRow("only an extension") << QByteArray("*.txt") << QByteArray(".txt") << true << true;
    QTest::newRow("no dot before ext") << QByteArray("*.txt") << QByteArray("atxt") << false << true;
    QTest::newRow("blank in name") << QByteArray("*.txt") << QByteArray("my notes.txt") << true << true;
    QTest::newRow("two-part ext") << QByteArray("*.tar.gz") << QByteArray("x.y.tar.gz") << true << true;
    QTest::newRow("star") << QByteArray("*") << QByteArray("any.thing") << true << true;
    QTest::newRow("prefix") << QByteArray("read*") << QByteArray("README") << true << true;
    QTest::newRow("*.* with dot") << QByteArray("*.*") << QByteArray("a.b") << true << true;
    QTest::newRow("*.* dotfile") << QByteArray("*.*") << QByteArray(".bashrc") << true << true;
    // Here "*.*" stands for every name, so README matches without a dot. fnmatch would insist on
    // the dot.
    QTest::newRow("*.* without dot") << QByteArray("*.*") << QByteArray("README") << true << false;
    // "*." asks for a name without an extension. Makefile and "name." fit, while a.txt does not.
    QTest::newRow("*. without dot") << QByteArray("*.") << QByteArray("Makefile") << true << false;
    QTest::newRow("*. with extension") << QByteArray("*.") << QByteArray("a.txt") << false << true;
    QTest::newRow("*. trailing dot") << QByteArray("*.") << QByteArray("name.") << true << true;
    // The leading dot counts like any other, so "profile" is taken as an extension and the mask
    // does not fit.
    QTest::newRow("*. dotfile") << QByteArray("*.") << QByteArray(".profile") << false << true;
    QTest::newRow("? one char") << QByteArray("a?c") << QByteArray("abc") << true << true;
    // "?" does not stand for a dot, so "a?c" rejects "a.c". The Like rows below decide the
    // opposite.
    QTest::newRow("? not a dot") << QByteArray("a?c") << QByteArray("a.c") << false << false;
    QTest::newRow("? none before dot") << QByteArray("file?.txt") << QByteArray("file.txt") << true << false;
    QTest::newRow("? one before dot") << QByteArray("file?.txt") << QByteArray("file1.txt") << true << true;
    QTest::newRow("? not two") << QByteArray("file?.txt") << QByteArray("file12.txt") << false << true;
    QTest::newRow("?? none at end") << QByteArray("data??") << QByteArray("data1") << true << false;
    QTest::newRow("[ is literal") << QByteArray("[ab].txt") << QByteArray("[ab].txt") << true << false;
    QTest::newRow("[ is not a list") << QByteArray("[ab].txt") << QByteArray("a.txt") << false << false;
    QTest::newRow("# is literal") << QByteArray("#1") << QByteArray("#1") << true << true;
    // An empty mask matches nothing, not even an empty name. An empty Like pattern, by contrast,
    // matches the empty text.
    QTest::newRow("empty mask") << QByteArray("") << QByteArray("") << false << false;
    QTest::newRow("empty mask, name") << QByteArray("") << QByteArray("a") << false << false;
    QTest::newRow("mask naming a folder") << QByteArray("sub/*") << QByteArray("x") << false << true;
    // The byte FF cannot occur in valid UTF-8. It counts as one character, so names that are not
    // UTF-8 can still be matched.
    QTest::newRow("stray byte is one char") << QByteArray("?.txt") << QByteArray("\xff.txt") << true << true;
    QTest::newRow("UTF-8 char is one char") << QByteArray("?.txt") << QByteArray("\xc3\xa9.txt") << true << false;
    // The mask has a small e with acute and the name a capital one, so case is ignored beyond
    // ASCII too. fnmatch compares bytes here and cannot tell.
    QTest::newRow("non-ASCII case-blind")
        << QByteArray("\xc3\xa9*") << QByteArray("\xc3\x89T\xc3\x89.doc") << true << false;
    // The name has no "b", so there is no match. A matcher that went back to every earlier star
    // would try an enormous number of splits over 4000 letters, and the test would not finish in
    // reasonable time.
    QTest::newRow("many stars, long name")
        << QByteArray("*a*a*a*a*a*a*a*a*a*a*b") << QByteArray(4000, 'a') << false << true;
}

void tstMasks::include()
{
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, name);
    QFETCH(bool, match);
    QFETCH(bool, sharedWithFnmatch);

    QCOMPARE(masks::IncludeMask(mask).matches(name), match);
    // The arguments are the other way round here: name first, then mask.
    QCOMPARE(masks::MatchesInclude(name, mask), match);
    if (sharedWithFnmatch)
        QCOMPARE(::fnmatch(mask.constData(), name.constData(), FNM_CASEFOLD) == 0, match);
}

// These patterns have no special rule for the dot or the slash: "*" runs across folders, and the
// pattern must cover the text from its first to its last character.
void tstMasks::like_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("match");
    QTest::addColumn<bool>("sharedWithFnmatch");

    QTest::newRow("extension anywhere") << QByteArray("*.tmp") << QByteArray("/home/u/a.tmp") << true << true;
    QTest::newRow("case counts") << QByteArray("*.TMP") << QByteArray("/home/u/a.tmp") << false << true;
    QTest::newRow("star spans folders") << QByteArray("/home/*") << QByteArray("/home/u/a") << true << true;
    QTest::newRow("whole path from start") << QByteArray("home/*") << QByteArray("/home/u/a") << false << true;
    QTest::newRow("folder in the middle") << QByteArray("*/cache/*") << QByteArray("/x/cache/y") << true << true;
    QTest::newRow("? one char") << QByteArray("a?c") << QByteArray("abc") << true << true;
    QTest::newRow("? not none") << QByteArray("a?c") << QByteArray("ac") << false << true;
    QTest::newRow("? a dot too") << QByteArray("a?c") << QByteArray("a.c") << true << true;
    QTest::newRow("# a digit") << QByteArray("file#.log") << QByteArray("file7.log") << true << false;
    QTest::newRow("# not a letter") << QByteArray("file#.log") << QByteArray("filex.log") << false << false;
    // "#" stands for one digit and so does not match itself. To match the sign it has to be in a
    // list, as in "[*?#]".
    QTest::newRow("# not itself") << QByteArray("file#.log") << QByteArray("file#.log") << false << false;
    QTest::newRow("[!a] other") << QByteArray("[!a]*") << QByteArray("b1") << true << true;
    QTest::newRow("[!a] same") << QByteArray("[!a]*") << QByteArray("a1") << false << true;
    QTest::newRow("[abc] in list") << QByteArray("x[abc]") << QByteArray("xb") << true << true;
    QTest::newRow("[a-c] in range") << QByteArray("[a-c]x") << QByteArray("bx") << true << true;
    QTest::newRow("[a-c] out of range") << QByteArray("[a-c]x") << QByteArray("dx") << false << true;
    QTest::newRow("[a-c] case counts") << QByteArray("[a-c]x") << QByteArray("Bx") << false << true;
    QTest::newRow("[!0-9] not a digit") << QByteArray("v[!0-9]") << QByteArray("v5") << false << true;
    // In the first or last place of a list "-" has no range to form and stands for itself.
    QTest::newRow("- at the end") << QByteArray("[a-]x") << QByteArray("-x") << true << true;
    QTest::newRow("- at the start") << QByteArray("[-a]x") << QByteArray("-x") << true << true;
    QTest::newRow("literal [") << QByteArray("[[]*") << QByteArray("[x") << true << true;
    QTest::newRow("] alone literal") << QByteArray("x]") << QByteArray("x]") << true << true;
    // An empty list takes up no character, so "a[]bc" is the same as "abc". fnmatch reads the "]"
    // right after "[" as a member of the list.
    QTest::newRow("[] is nothing") << QByteArray("a[]bc") << QByteArray("abc") << true << false;
    QTest::newRow("specials in a list") << QByteArray("[*?#]") << QByteArray("#") << true << true;
    // A backslash is an ordinary character here, whereas fnmatch uses it to escape the next one.
    QTest::newRow("backslash literal") << QByteArray("a\\b") << QByteArray("a\\b") << true << false;
    QTest::newRow("stars") << QByteArray("a*b*c") << QByteArray("aXbYc") << true << true;
    QTest::newRow("empty matches empty") << QByteArray("") << QByteArray("") << true << true;
    QTest::newRow("empty not text") << QByteArray("") << QByteArray("a") << false << true;
    QTest::newRow("UTF-8 char is one char") << QByteArray("/?.txt") << QByteArray("/\xc3\xa9.txt") << true << false;
    QTest::newRow("many stars, long path")
        << QByteArray("*a*a*a*a*a*a*a*a*a*a*b") << QByteArray(4000, 'a') << false << true;
}

void tstMasks::like()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(bool, match);
    QFETCH(bool, sharedWithFnmatch);

    QCOMPARE(masks::LikePattern(pattern).matches(text), match);
    QCOMPARE(masks::Like(text, pattern), match);
    // With flags 0 fnmatch compares case, lets "*" cross a slash and gives a leading dot no
    // special treatment, as these rows require.
    if (sharedWithFnmatch)
        QCOMPARE(::fnmatch(pattern.constData(), text.constData(), 0) == 0, match);
}

void tstMasks::invalidLikePattern_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::newRow("lone [") << QByteArray("[");
    QTest::newRow("unclosed list") << QByteArray("*.[ch");
    // The text "y" already fails at "x", yet the error must come. The pattern has to be checked to
    // its end, not just as far as the matching gets.
    QTest::newRow("after a decided part") << QByteArray("x*[");
    // "z" comes after "a", so the range runs backwards and is an error instead of an empty range.
    QTest::newRow("descending range") << QByteArray("[z-a]");
}

// The caller sees the error, whatever the text, so a bad mask is never silently ignored.
void tstMasks::invalidLikePattern()
{
    QFETCH(QByteArray, pattern);
    try {
        masks::Like("y", pattern);
        QFAIL("no error");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 93);
        QCOMPARE(e.description, QStringLiteral("Invalid pattern string"));
    }
}

// Runs without an application object, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(tstMasks)
#include "tstMasks.moc"
