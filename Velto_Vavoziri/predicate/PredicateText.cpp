/*
 * Provides the text handling behind predicate string comparisons: UTF-8 decoding and encoding,
 * case and diacritic folding, LIKE patterns, and PCRE2 regular expressions. Folding decodes to
 * code points, strips nonspacing marks (a lookup table below U+3000, Qt normalisation above), then
 * case-folds. LIKE patterns are compiled to tokens and matched by a loop that returns to the last
 * star on a mismatch, with a step budget owned by the caller. Regexes are compiled anchored at
 * both ends, and diacritic-insensitive matching strips marks from both the pattern and the
 * subject.
 */
#include "predicate/PredicateText.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QChar>
#include <QList>
#include <QString>
#include <array>
#include <memory>

namespace vv::predicate {

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            out.push_back(c);
            ++p;
            continue;
        }
        // The lead byte gives the number of continuation bytes: 0xC3 gives 1 and 0xE2 gives 2,
        // while a stray continuation byte (0x80–0xBF) gives -1 and becomes U+FFFD.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        // Rejects lead bytes 0xF8 and above, and sequences cut off by the end of the text: fewer
        // than `extra` bytes after the lead.
        if (extra < 0 || c >= 0xF8 || end - p <= extra) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        // The mask 0x3F >> extra keeps only the lead's payload bits. For example, 0xC3 0xA9 gives
        // (0x03 << 6) | 0x29 = U+00E9.
        char32_t cp = c & (0x3F >> extra);
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Only the lead byte is replaced, so decoding resumes at the byte that broke the
            // sequence.
            ++p;
            continue;
        }
        out.push_back(cp > 0x10FFFF ? 0xFFFD : cp);
        p += extra + 1;
    }
    return out;
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // Out-of-range values and surrogates become U+FFFD, so every branch below writes
        // well-formed UTF-8.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

// kDrop marks a code point made only of nonspacing marks. kSeveral marks one whose decomposition
// keeps more than one base character, so it must be normalised again at lookup.
constexpr char32_t kDrop = 0;
constexpr char32_t kSeveral = 0xFFFFFFFF;
constexpr char32_t kTableSize = 0x3000;

// The canonical decomposition of a code point without its nonspacing marks, for the scripts that
// carry diacritics most often; built once, so folding a Latin, Greek or Cyrillic text costs one
// lookup per character instead of a normalisation.
void appendWithoutMarks(char32_t cp, std::u32string &out) {
    const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_D);
    for (char32_t c : decomposed.toUcs4())
        if (QChar::category(c) != QChar::Mark_NonSpacing)
            out.push_back(c);
}

const std::array<char32_t, kTableSize> &baseTable() {
    // Built on the first diacritic-insensitive fold; the function-local static is initialised
    // exactly once even with concurrent callers.
    static const auto table = [] {
        auto t = std::make_unique<std::array<char32_t, kTableSize>>();
        for (char32_t cp = 0; cp < kTableSize; ++cp) {
            if (cp < 0x80) {
                (*t)[cp] = cp;
                continue;
            }
            std::u32string base;
            appendWithoutMarks(cp, base);
            (*t)[cp] = base.empty() ? kDrop : base.size() == 1 ? base[0] : kSeveral;
        }
        return t;
    }();
    return *table;
}

void appendBase(char32_t cp, std::u32string &out) {
    if (cp < kTableSize) {
        char32_t b = baseTable()[cp];
        if (b == kDrop)
            return;
        if (b != kSeveral) {
            out.push_back(b);
            return;
        }
    }
    // Lone surrogates, which decodeUtf8 can produce from ED A0 80, are copied unchanged rather
    // than handed to Qt normalisation.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
        out.push_back(cp);
        return;
    }
    appendWithoutMarks(cp, out);
}

} // namespace

std::u32string foldText(std::string_view text, TextOptions options) {
    std::u32string decoded = decodeUtf8(text);
    if (!options.any())
        return decoded;
    std::u32string out;
    if (options.diacriticInsensitive) {
        out.reserve(decoded.size());
        for (char32_t cp : decoded)
            appendBase(cp, out);
    } else {
        out = std::move(decoded);
    }
    if (options.caseInsensitive)
        for (char32_t &cp : out)
            cp = cp < 0x80 ? (cp >= 'A' && cp <= 'Z' ? cp + 32 : cp) : QChar::toCaseFolded(cp);
    return out;
}

// Only case is handled, because ASCII text carries no marks to strip.
std::string foldAscii(std::string_view text, TextOptions options) {
    std::string out(text);
    if (options.caseInsensitive)
        for (char &c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
    return out;
}

std::vector<LikeToken> compileLike(std::u32string_view pattern) {
    std::vector<LikeToken> out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        char32_t c = pattern[i];
        if (c == U'*') {
            // A run of stars matches what one star matches; merging them keeps matching linear.
            if (out.empty() || out.back().kind != LikeToken::AnyRun)
                out.push_back({LikeToken::AnyRun, 0});
        } else if (c == U'?') {
            out.push_back({LikeToken::AnyOne, 0});
        } else if (c == U'\\' && i + 1 < pattern.size()) {
            out.push_back({LikeToken::Char, pattern[++i]});
        } else {
            out.push_back({LikeToken::Char, c});
        }
    }
    return out;
}

namespace {

// Greedy matching that returns to the last star on a mismatch: no recursion, and at most
// pattern size times text size steps.
template <class Text, class Fold>
bool matchTokens(const std::vector<LikeToken> &pattern, const Text &text, Fold fold, long &budget) {
    // starAt is the last AnyRun token seen, and starText is where that star's share of the text
    // ends. On a mismatch the star absorbs one more character and matching restarts after it. For
    // example, "a*c" against "abc" retries at j=2. Running out of budget counts as no match, and
    // the budget carries over between calls.
    const size_t pn = pattern.size(), tn = text.size();
    size_t i = 0, j = 0;
    size_t starAt = size_t(-1), starText = 0;
    while (j < tn) {
        if (--budget < 0)
            return false;
        if (i < pn && (pattern[i].kind == LikeToken::AnyOne ||
                       (pattern[i].kind == LikeToken::Char && pattern[i].ch == fold(text[j])))) {
            ++i;
            ++j;
        } else if (i < pn && pattern[i].kind == LikeToken::AnyRun) {
            starAt = i++;
            starText = j;
        } else if (starAt != size_t(-1)) {
            i = starAt + 1;
            j = ++starText;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty remainder, so "ab*" matches "ab".
    while (i < pn && pattern[i].kind == LikeToken::AnyRun)
        ++i;
    return i == pn;
}

} // namespace

bool likeMatch(const std::vector<LikeToken> &pattern, std::u32string_view text, long &budget) {
    return matchTokens(
        pattern, text, [](char32_t c) { return c; }, budget);
}

// When lower is set, only text bytes are lowered, so a case-insensitive match needs the pattern
// tokens already in lower case.
bool likeMatchAscii(const std::vector<LikeToken> &pattern, std::string_view text, bool lower,
                    long &budget) {
    if (lower)
        return matchTokens(
            pattern, text, [](char c) { return char32_t(c >= 'A' && c <= 'Z' ? c + 32 : c); },
            budget);
    return matchTokens(
        pattern, text, [](char c) { return char32_t(c); }, budget);
}

void RegexDeleter::operator()(pcre2_real_code_8 *code) const {
    pcre2_code_free(code);
}

namespace {

// Bounds on backtracking, recursion depth and heap for each match; reaching any of them makes
// regexMatch return -1.
constexpr uint32_t kRegexMatchLimit = 1'000'000;
constexpr uint32_t kRegexDepthLimit = 10'000;
constexpr uint32_t kRegexHeapLimitKiB = 16 * 1024;

std::string withoutDiacritics(std::string_view text) {
    return encodeUtf8(foldText(text, TextOptions{false, true}));
}

} // namespace

pcre2_real_code_8 *compileRegex(std::string_view pattern, TextOptions options, std::string &error) {
    std::string source =
        options.diacriticInsensitive ? withoutDiacritics(pattern) : std::string(pattern);
    // Anchoring at both ends makes the pattern match the whole text, so "ab" does not match "abc".
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    if (options.caseInsensitive)
        flags |= PCRE2_CASELESS;
    pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
    if (!context) {
        error = "out of memory";
        return nullptr;
    }
    // Patterns with parentheses nested more than 64 deep fail to compile and report an error.
    pcre2_set_parens_nest_limit(context, 64);
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                         flags, &code, &offset, context);
    pcre2_compile_context_free(context);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        // On failure this returns null with error set. On success the caller owns the code and is
        // expected to hold it with RegexDeleter.
        error = "bad regular expression: " + std::string(reinterpret_cast<char *>(message));
    }
    return compiled;
}

// Returns 1 for a match, 0 for no match, and -1 for an allocation failure, a hit limit or any
// other PCRE2 error, so callers can tell an error from a plain mismatch.
int regexMatch(const pcre2_real_code_8 *code, std::string_view text, TextOptions options) {
    std::string folded;
    // ASCII text has no marks and skips folding. The pattern was stripped at compile time under
    // the same option, so both sides compare without marks.
    if (options.diacriticInsensitive && !isAscii(text)) {
        folded = withoutDiacritics(text);
        text = folded;
    }
    pcre2_match_context *context = pcre2_match_context_create(nullptr);
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(code, nullptr);
    int result = -1;
    if (context && data) {
        pcre2_set_match_limit(context, kRegexMatchLimit);
        pcre2_set_depth_limit(context, kRegexDepthLimit);
        pcre2_set_heap_limit(context, kRegexHeapLimitKiB);
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data, context);
        result = rc >= 0 ? 1 : rc == PCRE2_ERROR_NOMATCH ? 0 : -1;
    }
    // The PCRE2 free functions ignore null, so cleanup is correct even when only one of the two
    // creations succeeded.
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    return result;
}

} // namespace vv::predicate
