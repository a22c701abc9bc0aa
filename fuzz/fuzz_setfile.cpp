// The set-file readers and updaters on any text. A refused update returns the text
// unchanged; an update never loses or adds a section tag line, never changes FILES or
// VERSIONS unless that is its job, and a reader never returns more than its line or section.
// Input: an operation byte, then text, key, value and a list, separated by the byte 0x01.
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "fuzzsupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

// The section tag lines of a text ("<NAME>" or "</NAME>" alone between line ends), sorted.
QByteArrayList tagLines(const QByteArray& text)
{
    static const QRegularExpression tag(QStringLiteral("^</?[A-Za-z0-9_]+>$"));
    QByteArrayList tags;
    QByteArray normalized = text;
    normalized.replace('\r', '\n');
    for (const QByteArray& line : normalized.split('\n'))
        if (line.startsWith('<') && tag.match(QString::fromLatin1(line)).hasMatch())
            tags << line;
    std::sort(tags.begin(), tags.end());
    return tags;
}

// Marks the error report, so that a report made by the next operation can be told.
QString markReport()
{
    static int count = 0;
    const QString mark = QStringLiteral("fuzz mark %1").arg(++count);
    modErrHandler::Guard("fuzz.Mark()", {}, [&] { Raise(1, QStringLiteral("fuzz"), mark); });
    return mark;
}

bool reportedSince(const QString& mark)
{
    return !modErrHandler::LastReport().contains(mark);
}

// The text outside section name (before its body and after it) is the same in both texts.
bool sameOutside(const QByteArray& before, const QByteArray& after, const char* name)
{
    const setfile::Span a = setfile::FindSection(before, name);
    const setfile::Span b = setfile::FindSection(after, name);
    if (!a.found() || !b.found())
        return before == after;
    return before.left(a.begin) == after.left(b.begin) && before.mid(a.end) == after.mid(b.end);
}

QByteArray detail(const QByteArray& before, const QByteArray& after)
{
    return before + "\n--- became ---\n" + after;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzzsupport::ensureApp();
    const QByteArrayList f = fuzzsupport::fields(data + 1, size - 1, 4);
    const QByteArray& text = f[0];
    const QByteArray& key = f[1];
    const QByteArray& value = f[2];
    const QByteArrayList versions = f[3].split('\n');
    const QString mark = markReport();

    switch (data[0] % 8) {
    case 0: {
        const QByteArray item = modGeneral::ExtractItem(text, key);
        FUZZ_CHECK(!item.contains('\r') && !item.contains('\n'), detail(text, item));
        break;
    }
    case 1: {
        const setfile::Span span = setfile::FindSection(text, key.constData());
        FUZZ_CHECK(!span.found() || (span.begin <= span.end && span.end <= text.size()), text);
        (void)setfile::SectionStandsAlone(text, key.constData());
        break;
    }
    case 2:
    case 3: {
        QByteArray changed = text;
        const QByteArray k = data[0] % 8 == 3 ? QByteArray("Duration") : key;
        const QByteArray result = modGeneral::ReplaceValue(changed, k, value);
        if (reportedSince(mark)) {
            FUZZ_CHECK(result == text && changed == text, detail(text, result));
            break;
        }
        FUZZ_CHECK(tagLines(result) == tagLines(text), detail(text, result));
        FUZZ_CHECK(setfile::SectionText(result, "FILES") == setfile::SectionText(text, "FILES"), detail(text, result));
        FUZZ_CHECK(setfile::SectionText(result, "VERSIONS") == setfile::SectionText(text, "VERSIONS"),
            detail(text, result));
        break;
    }
    case 4: {
        double date = value.toDouble();
        if (value.size() >= qsizetype(sizeof date))
            std::memcpy(&date, value.constData(), sizeof date);
        const QByteArray result = modGeneral::ReplaceFileValue(text, key, date, double(value.size()));
        if (reportedSince(mark)) {
            FUZZ_CHECK(result == text, detail(text, result));
            break;
        }
        FUZZ_CHECK(tagLines(result) == tagLines(text), detail(text, result));
        FUZZ_CHECK(sameOutside(text, result, "FILES"), detail(text, result));
        break;
    }
    case 5: {
        QByteArray changed = text;
        const QByteArray result = modGeneral::AddVersion(changed, value, versions);
        if (reportedSince(mark)) {
            FUZZ_CHECK(result == text && changed == text, detail(text, result));
            break;
        }
        FUZZ_CHECK(tagLines(result) == tagLines(text), detail(text, result));
        FUZZ_CHECK(sameOutside(text, result, "VERSIONS"), detail(text, result));
        break;
    }
    case 6: {
        const QByteArray result = modGeneral::DeleteVersion(text, value);
        FUZZ_CHECK(sameOutside(text, result, "VERSIONS"), detail(text, result));
        break;
    }
    case 7: {
        static QTemporaryDir folder;
        const std::string path = (folder.path() + QStringLiteral("/set.sbd")).toStdString();
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.constData(), text.size());
        const QByteArray block = modGeneral::ReadVersions(QByteArray::fromStdString(path));
        if (!block.isEmpty()) {
            FUZZ_CHECK(block.endsWith("\r\n</VERSIONS>"), detail(text, block));
            for (const QByteArray& tag : tagLines(block))
                FUZZ_CHECK(tag.toUpper() == "<VERSIONS>" || tag.toUpper() == "</VERSIONS>", detail(text, block));
        }
        break;
    }
    }
    return 0;
}
