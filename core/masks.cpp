/*
 * Translates a wildcard mask into a list of tokens once, then runs that list over decoded names.
 * IncludeMask and LikePattern build different tokens, and only the first folds case, but both hand
 * them to the same run, which asks consumes whether a token takes a character. SplitList cuts a
 * typed mask text into single masks. Both matches methods decode into the shared buffer t_text, so
 * its content lasts only until the next call on the same thread.
 */
#include "masks.h"

#include "modErrHandler.h"

#include <QChar>
#include <algorithm>
#include <string>

namespace masks {

using detail::Token;

namespace {

// Decodes bytes into characters: each valid UTF-8 sequence gives its code point, every
// other byte gives U+DC80..U+DCFF (a lone surrogate, which no valid sequence decodes to),
// so that no name is ever refused and each stray byte still counts as one character.
void decode(QByteArrayView bytes, bool fold, std::u32string& out)
{
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(fold && b >= 'A' && b <= 'Z' ? char32_t(b + 32) : char32_t(b));
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            min = 0x10000;
        }
        // The length test keeps the loop below from reading past the end. A sequence cut short,
        // such as E2 82 at the end of a name, gives two stray characters, U+DCE2 and U+DC82.
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // min refuses overlong forms: E0 80 80 decodes to 0, which is below 0x800. Refusing D800
        // to DFFF keeps that range free for the stray bytes.
        if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        // Only the lead byte is given up. The bytes behind it are examined afresh, so a valid
        // character right after a broken sequence is still found.
        if (!valid) {
            out.push_back(char32_t(0xDC00 + b));
            ++i;
            continue;
        }
        out.push_back(fold ? QChar::toCaseFolded(cp) : cp);
        i += length;
    }
}

bool consumes(const Token& t, char32_t ch)
{
    // Star, DosStar and Nothing end in the default, because run makes their moves itself.
    switch (t.kind) {
    case Token::Char: return ch == t.c;
    case Token::Any: return true;
    case Token::Digit: return ch >= '0' && ch <= '9';
    case Token::DosQm: return ch != '.';
    case Token::DosDot: return ch == '.';
    case Token::Set: {
        bool in = false;
        for (const auto& [lo, hi] : t.ranges)
            if (ch >= lo && ch <= hi) {
                in = true;
                break;
            }
        return in != t.negate;
    }
    default: return false;
    }
}

// Runs the tokens as a set of states over the text (one state per token position).
bool run(const std::vector<Token>& tokens, const std::u32string& text)
{
    const size_t m = tokens.size();
    const size_t n = text.size();
    const size_t lastDot = text.rfind(U'.'); // npos when the name has no dot

    constexpr size_t kInline = 128;
    unsigned char inlineStates[2 * kInline];
    std::vector<unsigned char> heapStates;
    // cur[k] is 1 when the first k tokens can account for the characters read so far. Each round
    // follows the moves that take nothing, then fills next with the moves that take text[i]. Only
    // state m at the end of the text is a match, so an empty token list matches only an empty
    // text.
    unsigned char* cur = inlineStates;
    // Both rows of m + 1 states lie in one block; up to 127 tokens fit in the stack buffer.
    if (m + 1 > kInline) {
        heapStates.assign(2 * (m + 1), 0);
        cur = heapStates.data();
    }
    unsigned char* next = cur + (m + 1);
    std::fill(cur, cur + m + 1, 0);
    cur[0] = 1;

    for (size_t i = 0;; ++i) {
        const bool atEnd = i == n;
        const char32_t ch = atEnd ? 0 : text[i];
        // Moves that take no character; they only go forward, so one pass reaches them all.
        for (size_t k = 0; k < m; ++k) {
            if (!cur[k])
                continue;
            switch (tokens[k].kind) {
            case Token::Star:
            case Token::DosStar:
            case Token::Nothing: cur[k + 1] = 1; break;
            case Token::DosQm:
                if (atEnd || ch == '.')
                    cur[k + 1] = 1;
                break;
            case Token::DosDot:
                if (atEnd)
                    cur[k + 1] = 1;
                break;
            default: break;
            }
        }
        if (atEnd)
            return cur[m] != 0;
        bool any = false;
        std::fill(next, next + m + 1, 0);
        for (size_t k = 0; k < m; ++k) {
            if (!cur[k])
                continue;
            const Token& t = tokens[k];
            // DosStar stops at the last dot. With "*." and "a.txt" the star takes "a", DosDot
            // takes the dot, and no token is left for "t", so the name fails.
            if (t.kind == Token::Star || (t.kind == Token::DosStar && i != lastDot)) {
                next[k] = 1;
                any = true;
            } else if (consumes(t, ch)) {
                next[k + 1] = 1;
                any = true;
            }
        }
        if (!any)
            return false;
        std::swap(cur, next);
    }
}

Token token(Token::Kind kind, char32_t c = 0)
{
    Token t;
    t.kind = kind;
    t.c = c;
    return t;
}

[[noreturn]] void invalidPattern()
{
    Raise(errornumbers::kInvalidPatternString, QStringLiteral("Like"));
}

// Scratch buffers for the decoded name; the program does all its matching on one thread.
thread_local std::u32string t_text;

} // namespace

IncludeMask::IncludeMask(QByteArrayView mask)
{
    if (mask.isEmpty() || mask.contains('/')) {
        m_never = true;
        return;
    }
    std::u32string chars;
    decode(mask, true, chars);
    if (chars == U"*.*")
        chars.assign(1, U'*'); // the file search's own special case: every name
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // The token for "*" or "." depends on its neighbour, with 0 for the end of the mask.
        // "*.txt" starts with DosStar and a plain dot, while "*." becomes DosStar and DosDot.
        const char32_t following = i + 1 < chars.size() ? chars[i + 1] : 0;
        if (c == '?')
            m_tokens.push_back(token(Token::DosQm));
        else if (c == '*')
            m_tokens.push_back(token(following == '.' ? Token::DosStar : Token::Star));
        else if (c == '.' && (following == '?' || following == '*' || following == 0))
            m_tokens.push_back(token(Token::DosDot));
        else
            m_tokens.push_back(token(Token::Char, c));
    }
}

bool IncludeMask::matches(QByteArrayView name) const
{
    if (m_never)
        return false;
    decode(name, true, t_text);
    return run(m_tokens, t_text);
}

LikePattern::LikePattern(QByteArrayView pattern)
{
    std::u32string chars;
    decode(pattern, false, chars);
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == '*') {
            // A second star in a row would add a state without changing what matches, so it is
            // dropped.
            if (m_tokens.empty() || m_tokens.back().kind != Token::Star)
                m_tokens.push_back(token(Token::Star));
        } else if (c == '?') {
            m_tokens.push_back(token(Token::Any));
        } else if (c == '#') {
            m_tokens.push_back(token(Token::Digit));
        } else if (c == '[') {
            // The first "]" closes the list, so "]" cannot be one of its members.
            const size_t close = chars.find(U']', i + 1);
            if (close == std::u32string::npos)
                invalidPattern();
            size_t j = i + 1;
            if (j == close) { // "[]": zero characters
                m_tokens.push_back(token(Token::Nothing));
                i = close;
                continue;
            }
            Token set = token(Token::Set);
            if (chars[j] == '!') {
                set.negate = true;
                ++j;
            }
            while (j < close) {
                // For "[a-c-]" the first round stores a to c and moves j by three; the second has
                // no room for a range and stores "-" alone.
                const char32_t lo = chars[j];
                // "-" between two characters makes a range; at either end it is itself.
                if (j + 2 < close && chars[j + 1] == '-') {
                    const char32_t hi = chars[j + 2];
                    if (hi < lo)
                        invalidPattern();
                    set.ranges.emplace_back(lo, hi);
                    j += 3;
                } else {
                    set.ranges.emplace_back(lo, lo);
                    ++j;
                }
            }
            m_tokens.push_back(std::move(set));
            i = close;
        } else {
            m_tokens.push_back(token(Token::Char, c));
        }
    }
}

bool LikePattern::matches(QByteArrayView text) const
{
    decode(text, false, t_text);
    return run(m_tokens, t_text);
}

QByteArrayList SplitList(const QByteArray& list)
{
    QByteArrayList masks;
    qsizetype start = 0;
    // i runs one past the last character so that the final piece is closed like the others; the
    // size test keeps list.at from reading there. "*.txt, ;*.doc" gives "*.txt" and "*.doc".
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list.at(i) != ',' && list.at(i) != ';')
            continue;
        const QByteArray mask = list.mid(start, i - start).trimmed();
        if (!mask.isEmpty())
            masks << mask;
        start = i + 1;
    }
    return masks;
}

bool MatchesInclude(QByteArrayView name, QByteArrayView mask)
{
    return IncludeMask(mask).matches(name);
}

bool Like(QByteArrayView text, QByteArrayView pattern)
{
    return LikePattern(pattern).matches(text);
}

} // namespace masks
