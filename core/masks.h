#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <utility>
#include <vector>

// The two wildcard matchers of a backup set's masks.
//
// Include masks pick files by their bare name, by the rules of the Windows file search:
// letters compare without regard to case; "*" matches any run of characters; "?" matches
// one character, or none right before a dot or at the end of the name; "*.*" matches every
// name, dot or not; "*." matches names without an extension ("readme", "readme.").
// An empty mask, or one holding "/", matches nothing.
//
// Exclude masks drop paths by the rules of the Like operator, compared case-sensitively
// against the whole path: "*" any run, "?" one character, "#" one digit, "[abc]" one of
// the list, "[!abc]" one not in it, "[a-c]" a range; "[[]" is a literal "[", "]" alone
// is literal, "[]" matches nothing (zero characters). A pattern with an unclosed "[" or a
// descending range is invalid: compiling it throws VbError 93 "Invalid pattern string".
//
// Names and paths are bytes; valid UTF-8 sequences count as one character each, any other
// byte as one character of its own. Matching never backtracks exponentially: the cost is
// at most the name length times the mask length.
namespace masks {

namespace detail {
struct Token {
    enum Kind : unsigned char {
        Char,    // one character equal to c
        Any,     // one character
        Digit,   // one character 0-9
        Set,     // one character in (or, negated, not in) ranges
        Star,    // any run
        DosStar, // any run that does not take the name's last dot ("*" before a ".")
        DosQm,   // one character other than a dot, or none before a dot or the end
        DosDot,  // a dot, or nothing at the end of the name
        Nothing  // zero characters ("[]")
    };
    Kind kind = Char;
    bool negate = false;
    char32_t c = 0;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};
} // namespace detail

// One include mask, translated once and matched against many names.
class IncludeMask
{
public:
    explicit IncludeMask(QByteArrayView mask);
    bool matches(QByteArrayView name) const;

private:
    std::vector<detail::Token> m_tokens;
    bool m_never = false; // empty mask, or a mask that names a folder
};

// One Like pattern, compiled once. The constructor throws VbError 93 for an invalid pattern.
class LikePattern
{
public:
    explicit LikePattern(QByteArrayView pattern);
    bool matches(QByteArrayView text) const;

private:
    std::vector<detail::Token> m_tokens;
};

// The masks of a set's Include or Exclude text: the text is split at every "," and every
// ";" (the texts typed into the editors use either), each piece is trimmed of blanks and
// empty pieces are left out.
QByteArrayList SplitList(const QByteArray& list);

// One-off forms of the two matchers.
bool MatchesInclude(QByteArrayView name, QByteArrayView mask);
bool Like(QByteArrayView text, QByteArrayView pattern); // throws VbError 93 for an invalid pattern

} // namespace masks
