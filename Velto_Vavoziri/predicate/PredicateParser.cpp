/*
 * Turns predicate text into a tree of Node values in two passes. Lexer scans the whole text into a
 * token vector that always ends with one End token, normalising operator spellings and decoding
 * quoted texts and numbers. Parser then descends through the grammar from OR down to primaries,
 * one method per precedence level. At each level it checks whether it holds a condition or a
 * value, tracks recursion through Nest and tree depth through adopt, and precomputes work for
 * literal right sides in prepare. Both passes throw ParseError, which parsePredicate turns into a
 * null result and a message.
 */
#include "predicate/PredicateParser.h"

#include "platform/text/Hex.h"
#include "predicate/PredicateText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace vv::predicate {

namespace {

// Thrown by the lexer and the parser alike, and caught only in parsePredicate.
struct ParseError {
    std::string message;
};

[[noreturn]] void fail(std::string message) {
    throw ParseError{std::move(message)};
}

// Keywords are not a kind of their own: they are Ident tokens that the parser compares
// case-insensitively.
enum class Tok : std::uint8_t {
    End,
    Ident,
    String,
    Int,
    Real,
    Symbol, // operators and punctuation, normalised
    At,     // @name
};

struct Token {
    Tok kind = Tok::End;
    std::string text; // Ident and At: the name; String: the value; Symbol: the symbol
    // Set for an identifier written with #, which the parser never treats as a reserved word.
    bool escaped = false;
    // integer is filled for Int tokens and real for Real tokens.
    std::int64_t integer = 0;
    double real = 0;
    // Byte offset of the token's start; messages show it plus one.
    size_t pos = 0;
};

// Every byte from 0x80 up counts as a letter, so UTF-8 names such as größe lex as one identifier
// without decoding.
bool isIdentStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool isIdentChar(unsigned char c) {
    return isIdentStart(c) || (c >= '0' && c <= '9');
}


class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    // Skips whitespace, then chooses the token kind by its first character. The loop ends only by
    // failing or by returning at the end of the text, with an End token whose pos is the text's
    // length.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            skipSpace();
            Token t;
            t.pos = i_;
            if (i_ >= s_.size()) {
                out.push_back(t);
                return out;
            }
            char c = s_[i_];
            if (c == '\'' || c == '"') {
                t.kind = Tok::String;
                t.text = quoted(c);
            } else if (c >= '0' && c <= '9') {
                number(t);
            } else if (isIdentStart(static_cast<unsigned char>(c)) || c == '#') {
                t.escaped = c == '#';
                if (t.escaped)
                    ++i_;
                t.kind = Tok::Ident;
                t.text = identifier();
                if (t.text.empty())
                    fail("a key is missing after #");
            } else if (c == '@') {
                ++i_;
                t.kind = Tok::At;
                t.text = identifier();
                if (t.text.empty())
                    fail("an operator name is missing after @");
            } else if (c == '%') {
                fail("format specifiers such as %@ or %K are not supported");
            } else if (c == '$') {
                fail("variables such as $name are not supported");
            } else {
                t.kind = Tok::Symbol;
                t.text = symbol();
            }
            out.push_back(std::move(t));
        }
    }

private:
    // Only ASCII whitespace separates tokens.
    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' ||
                                  s_[i_] == '\r' || s_[i_] == '\f' || s_[i_] == '\v'))
            ++i_;
    }

    // Returns an empty string when no identifier character follows, which run turns into an error
    // for # and @.
    std::string identifier() {
        size_t start = i_;
        while (i_ < s_.size() && isIdentChar(static_cast<unsigned char>(s_[i_])))
            ++i_;
        return std::string(s_.substr(start, i_ - start));
    }

    // Reads a text between matching quotes; the other kind of quote is an ordinary character
    // inside it. A backslash at the very end stops the loop, so the check below reports the text
    // as not closed.
    std::string quoted(char quote) {
        std::string out;
        ++i_;
        while (i_ < s_.size() && s_[i_] != quote) {
            char c = s_[i_++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size())
                break;
            char e = s_[i_++];
            switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'v':
                out.push_back('\v');
                break;
            // \0 puts a NUL byte into the text.
            case '0':
                out.push_back('\0');
                break;
            case 'u':
                out += encodeUtf8(std::u32string(1, unicodeEscape()));
                break;
            default:
                out.push_back(e);
                break; // \\, \', \" and any other character as itself
            }
        }
        if (i_ >= s_.size())
            fail("a quoted text is not closed");
        ++i_;
        return out;
    }

    // Reads exactly four hex digits at i_ and advances past them only if all are valid. The length
    // check comes first and cannot wrap, since i_ never passes the end.
    char32_t hex4() {
        if (s_.size() - i_ < 4)
            fail("\\u needs four hexadecimal digits");
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int h = hexValue(s_[i_ + k]);
            if (h < 0)
                fail("\\u needs four hexadecimal digits");
            v = v * 16 + char32_t(h);
        }
        i_ += 4;
        return v;
    }

    char32_t unicodeEscape() {
        char32_t v = hex4();
        if (v >= 0xD800 && v <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
            size_t keep = i_;
            i_ += 2;
            char32_t low = hex4();
            if (low >= 0xDC00 && low <= 0xDFFF)
                return 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            i_ = keep;
        }
        return (v >= 0xD800 && v <= 0xDFFF) ? 0xFFFD : v;
    }

    // Reads a numeric literal. The 0x, 0b and 0o prefixes take every identifier character after
    // them, and all of those must be digits of that base, so 0x1g fails. A decimal number becomes
    // Int when it has no fraction or exponent and fits int64; otherwise it becomes Real, so
    // 9223372036854775808 is read as a real.
    void number(Token &t) {
        size_t start = i_;
        if (s_[i_] == '0' && i_ + 1 < s_.size() &&
            (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X' || s_[i_ + 1] == 'b' || s_[i_ + 1] == 'B' ||
             s_[i_ + 1] == 'o' || s_[i_ + 1] == 'O')) {
            // OR with 0x20 lowercases the ASCII letter, so 0X and 0x agree.
            char p = char(s_[i_ + 1] | 0x20);
            int base = p == 'x' ? 16 : p == 'b' ? 2 : 8;
            i_ += 2;
            size_t digits = i_;
            while (i_ < s_.size() && isIdentChar(static_cast<unsigned char>(s_[i_])))
                ++i_;
            std::uint64_t v = 0;
            auto r = std::from_chars(s_.data() + digits, s_.data() + i_, v, base);
            if (digits == i_ || r.ec != std::errc() || r.ptr != s_.data() + i_)
                fail("malformed number " + std::string(s_.substr(start, i_ - start)));
            // Prefixed values above INT64_MAX, such as 0xFFFFFFFFFFFFFFFF, become reals instead of
            // failing.
            if (v <= std::uint64_t(INT64_MAX)) {
                t.kind = Tok::Int;
                t.integer = std::int64_t(v);
            } else {
                t.kind = Tok::Real;
                t.real = double(v);
            }
            return;
        }
        bool real = false;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
            ++i_;
        // A dot is part of the number only when a digit follows it, so a dot followed by a name is
        // left for the parser.
        if (i_ + 1 < s_.size() && s_[i_] == '.' && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9') {
            real = true;
            ++i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_;
        }
        // An e with no digits after it is not an exponent. The e stays in place and then fails the
        // check below, so 1e on its own is malformed.
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            size_t e = i_ + 1;
            if (e < s_.size() && (s_[e] == '+' || s_[e] == '-'))
                ++e;
            if (e < s_.size() && s_[e] >= '0' && s_[e] <= '9') {
                real = true;
                i_ = e;
                while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                    ++i_;
            }
        }
        // A letter straight after the digits, as in 12abc, makes the whole token malformed instead
        // of splitting it into a number and a key.
        if (i_ < s_.size() && isIdentStart(static_cast<unsigned char>(s_[i_])))
            fail("malformed number near " + std::string(s_.substr(start, i_ + 1 - start)));
        const char *b = s_.data() + start, *e = s_.data() + i_;
        if (!real) {
            auto r = std::from_chars(b, e, t.integer);
            if (r.ec == std::errc()) {
                t.kind = Tok::Int;
                return;
            }
        }
        // from_chars gives an infinity's neighbour on overflow; the text's own value is wanted.
        auto r = std::from_chars(b, e, t.real);
        // For 1e999, strtod gives infinity; for a tiny value such as 1e-400, it gives zero or a
        // subnormal.
        if (r.ec == std::errc::result_out_of_range)
            t.real = std::strtod(std::string(b, e).c_str(), nullptr);
        else if (r.ec != std::errc())
            fail("malformed number " + std::string(b, e));
        t.kind = Tok::Real;
    }

    // Two-character operators are tried before single characters, so <= is never split into < and
    // =. Alternative spellings are normalised to one form (<> to !=, =< to <=, => to >= and a
    // single = to ==), so the parser compares against one text per operator.
    std::string symbol() {
        static constexpr std::string_view two[][2] = {
            {"==", "=="}, {"!=", "!="}, {"<>", "!="}, {"<=", "<="}, {"=<", "<="},
            {">=", ">="}, {"=>", ">="}, {"&&", "&&"}, {"||", "||"}, {"**", "**"}};
        std::string_view rest = s_.substr(i_);
        for (const auto &pair : two) {
            if (rest.substr(0, 2) == pair[0]) {
                i_ += 2;
                return std::string(pair[1]);
            }
        }
        char c = s_[i_];
        static constexpr std::string_view singles = "=<>!+-*/()[]{},.";
        if (singles.find(c) == std::string_view::npos) {
            fail("unexpected character '" + std::string(1, c) + "' at " + std::to_string(i_ + 1));
        }
        ++i_;
        return c == '=' ? std::string("==") : std::string(1, c);
    }

    std::string_view s_;
    size_t i_ = 0;
};

// Uppercases the ASCII letters of a only, so b must already be uppercase, as every word passed
// here is.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == y;
           });
}

// Words that are never keys unless escaped with # (after a dot every word is a key).
constexpr std::string_view kReserved[] = {
    "AND",
    "OR",
    "NOT",
    "ANY",
    "SOME",
    "ALL",
    "NONE",
    "LIKE",
    "MATCHES",
    "CONTAINS",
    "BEGINSWITH",
    "ENDSWITH",
    "IN",
    "BETWEEN",
    "TRUE",
    "YES",
    "FALSE",
    "NO",
    "NULL",
    "NIL",
    "SELF",
    "FIRST",
    "LAST",
    "SIZE",
    "FUNCTION",
    "TRUEPREDICATE",
    "FALSEPREDICATE",
    "SUBQUERY",
    "CAST",
    "ANYKEY",
    "FETCH",
    "UTI-CONFORMS-TO",
    "UTI-EQUALS",
};

// Recursive descent over the token vector. Each parse method handles one precedence level and
// calls the next tighter one: OR, AND, NOT, comparison, + and -, * and /, unary minus, **, postfix
// . and [], then primaries. A Parser is used once, through run.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    // The whole input must be consumed and the result must be a condition. 'a < b < c' fails here
    // at the second '<', because comparisons do not chain.
    std::unique_ptr<Node> run() {
        auto root = parseOr();
        if (peek().kind != Tok::End)
            fail("unexpected " + describe(peek()));
        if (!root->isPredicate())
            fail("the expression is no condition: it has no comparison");
        return root;
    }

private:
    // Counts active recursion through the parse methods that can nest without bound, such as
    // parentheses, NOT, unary minus and lists. The destructor undoes the count both when a method
    // returns and when a failure unwinds.
    struct Nest {
        explicit Nest(Parser &p) : p_(p) {
            if (++p_.nesting_ > kMaxNesting)
                fail("the expression is nested too deeply");
        }
        ~Nest() { --p_.nesting_; }
        Parser &p_;
    };

    // Reading past the end keeps returning the final End token, so lookahead never leaves the
    // vector; take likewise never moves past End.
    const Token &peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
    Token take() {
        Token t = peek();
        if (pos_ < t_.size() - 1)
            ++pos_;
        return t;
    }
    bool isSymbol(std::string_view s, size_t ahead = 0) const {
        return peek(ahead).kind == Tok::Symbol && peek(ahead).text == s;
    }
    bool isKeyword(std::string_view word, size_t ahead = 0) const {
        const Token &t = peek(ahead);
        return t.kind == Tok::Ident && !t.escaped && equalsIgnoringCase(t.text, word);
    }
    bool acceptSymbol(std::string_view s) {
        if (!isSymbol(s))
            return false;
        take();
        return true;
    }
    bool acceptKeyword(std::string_view word) {
        if (!isKeyword(word))
            return false;
        take();
        return true;
    }
    void expectSymbol(std::string_view s) {
        if (!acceptSymbol(s))
            fail("expected '" + std::string(s) + "' but found " + describe(peek()));
    }

    // Describes a token for messages. Numbers are described by kind only, and positions are
    // one-based.
    static std::string describe(const Token &t) {
        switch (t.kind) {
        case Tok::End:
            return "the end of the expression";
        case Tok::String:
            return "a quoted text at " + std::to_string(t.pos + 1);
        case Tok::At:
            return "'@" + t.text + "' at " + std::to_string(t.pos + 1);
        default:
            return "'" +
                   (t.kind == Tok::Int || t.kind == Tok::Real ? std::string("number") : t.text) +
                   "' at " + std::to_string(t.pos + 1);
        }
    }

    static std::unique_ptr<Node> make(NodeKind kind) { return std::make_unique<Node>(kind); }

    // Keeps each node's depth one more than its deepest kid and fails past kMaxTreeDepth. Loops
    // such as a + b + c build deep trees without deep parser recursion, so this bound, not Nest,
    // limits how deep such a tree grows.
    static void adopt(Node &parent, std::unique_ptr<Node> kid) {
        parent.depth = std::max(parent.depth, kid->depth + 1);
        if (parent.depth > kMaxTreeDepth)
            fail("the expression is too long a chain of operations");
        parent.kids.push_back(std::move(kid));
    }

    // isPredicate tells conditions from values; these guards reject input such as 'a AND 3' or '(a
    // == 1) + 2' with a message saying where the mismatch is.
    static void requirePredicate(const Node &n, const char *where) {
        if (!n.isPredicate())
            fail(std::string("a condition is expected ") + where);
    }
    static void requireExpression(const Node &n, const char *where) {
        if (n.isPredicate())
            fail(std::string("a value is expected ") + where + ", not a condition");
    }

    // Builds one Or node for a whole chain, so a OR b OR c has three kids instead of nested pairs;
    // without an OR the left operand is returned unchanged. The Nest here covers recursion through
    // parentheses, subscripts and FUNCTION, which all re-enter at parseOr.
    std::unique_ptr<Node> parseOr() {
        Nest nest(*this);
        auto left = parseAnd();
        if (!(isKeyword("OR") || isSymbol("||")))
            return left;
        requirePredicate(*left, "before OR");
        auto node = make(NodeKind::Or);
        adopt(*node, std::move(left));
        while (acceptKeyword("OR") || acceptSymbol("||")) {
            auto right = parseAnd();
            requirePredicate(*right, "after OR");
            adopt(*node, std::move(right));
        }
        return node;
    }

    // Flattens chains the same way as parseOr, one level tighter, so a OR b AND c groups as a OR
    // (b AND c).
    std::unique_ptr<Node> parseAnd() {
        auto left = parseNot();
        if (!(isKeyword("AND") || isSymbol("&&")))
            return left;
        requirePredicate(*left, "before AND");
        auto node = make(NodeKind::And);
        adopt(*node, std::move(left));
        while (acceptKeyword("AND") || acceptSymbol("&&")) {
            auto right = parseNot();
            requirePredicate(*right, "after AND");
            adopt(*node, std::move(right));
        }
        return node;
    }

    // NOT applies to the next NOT or comparison only, so NOT a == 1 AND b == 2 negates just the
    // first comparison.
    std::unique_ptr<Node> parseNot() {
        if (acceptKeyword("NOT") || acceptSymbol("!")) {
            Nest nest(*this);
            auto operand = parseNot();
            requirePredicate(*operand, "after NOT");
            auto node = make(NodeKind::Not);
            adopt(*node, std::move(operand));
            return node;
        }
        return parseComparison();
    }

    // Reads an optional ANY/SOME, ALL or NONE, then a value, an optional operator with options,
    // and a right value. Without an operator, the left value is passed up unchanged, which is how
    // parenthesised conditions and bare values travel. TRUEPREDICATE and FALSEPREDICATE are
    // recognised only without a modifier.
    std::unique_ptr<Node> parseComparison() {
        Modifier modifier = Modifier::Direct;
        if (acceptKeyword("ANY") || acceptKeyword("SOME"))
            modifier = Modifier::Any;
        else if (acceptKeyword("ALL"))
            modifier = Modifier::All;
        else if (acceptKeyword("NONE"))
            modifier = Modifier::None;
        if (modifier == Modifier::Direct) {
            if (acceptKeyword("TRUEPREDICATE"))
                return make(NodeKind::True);
            if (acceptKeyword("FALSEPREDICATE"))
                return make(NodeKind::False);
        }
        auto left = parseAdditive();
        std::optional<CompareOp> op = compareOperator();
        if (!op) {
            if (modifier != Modifier::Direct)
                fail("ANY, ALL and NONE need a comparison, found " + describe(peek()));
            return left;
        }
        // Options come straight after the operator, as in name BEGINSWITH[cd] 'a'.
        TextOptions options = textOptions();
        auto right = parseAdditive();
        requireExpression(*left, "before a comparison");
        requireExpression(*right, "after a comparison");
        auto node = make(NodeKind::Compare);
        node->op = *op;
        node->modifier = modifier;
        node->options = options;
        adopt(*node, std::move(left));
        adopt(*node, std::move(right));
        prepare(*node);
        return node;
    }

    // Tokens are compared whole, and the lexer has already normalised their spellings, so each
    // operator needs just one entry.
    std::optional<CompareOp> compareOperator() {
        static const std::pair<std::string_view, CompareOp> symbols[] = {
            {"==", CompareOp::Equal},  {"!=", CompareOp::NotEqual},
            {"<", CompareOp::Less},    {"<=", CompareOp::LessOrEqual},
            {">", CompareOp::Greater}, {">=", CompareOp::GreaterOrEqual}};
        static const std::pair<std::string_view, CompareOp> words[] = {
            {"LIKE", CompareOp::Like},         {"BEGINSWITH", CompareOp::BeginsWith},
            {"ENDSWITH", CompareOp::EndsWith}, {"CONTAINS", CompareOp::Contains},
            {"MATCHES", CompareOp::Matches},   {"IN", CompareOp::In},
            {"BETWEEN", CompareOp::Between}};
        for (const auto &[text, op] : symbols)
            if (acceptSymbol(text))
                return op;
        for (const auto &[text, op] : words)
            if (acceptKeyword(text))
                return op;
        return std::nullopt;
    }

    // Letters are lowercased with | 0x20, so [CD] equals [cd]; n is accepted and ignored, and any
    // other letter fails.
    TextOptions textOptions() {
        TextOptions options;
        if (!acceptSymbol("["))
            return options;
        const Token t = take();
        if (t.kind != Tok::Ident || t.escaped)
            fail("expected options such as c, d or cd in brackets");
        for (char c : t.text) {
            switch (c | 0x20) {
            case 'c':
                options.caseInsensitive = true;
                break;
            case 'd':
                options.diacriticInsensitive = true;
                break;
            case 'n':
                break; // texts are compared as given anyway
            default:
                fail("unknown comparison option '" + std::string(1, c) + "'");
            }
        }
        expectSymbol("]");
        return options;
    }

    // Work that depends only on a literal right side is done here once.
    static void prepare(Node &n) {
        const Node &right = *n.kids[1];
        // Only a text literal on the right is prepared; with any other right side, the work
        // happens at evaluation.
        if (right.kind != NodeKind::Literal || !std::holds_alternative<std::string>(right.literal))
            return;
        const std::string &text = std::get<std::string>(right.literal);
        if (n.op == CompareOp::Like) {
            n.like = compileLike(foldText(text, n.options));
            n.preparedLike = true;
        } else if (n.op == CompareOp::Matches) {
            std::string error;
            n.regex.reset(compileRegex(text, n.options, error));
            if (!n.regex)
                fail(error);
        } else if (n.options.any()) {
            n.folded = foldText(text, n.options);
            n.preparedFolded = true;
        }
    }

    // Left-associative: 10 - 4 - 3 builds (10 - 4) - 3 and gives 3.
    std::unique_ptr<Node> parseAdditive() {
        auto left = parseMultiplicative();
        while (isSymbol("+") || isSymbol("-")) {
            char op = take().text[0];
            auto right = parseMultiplicative();
            left = arithmetic(op, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Node> parseMultiplicative() {
        auto left = parseUnary();
        while (isSymbol("*") || isSymbol("/")) {
            char op = take().text[0];
            auto right = parseUnary();
            left = arithmetic(op, std::move(left), std::move(right));
        }
        return left;
    }

    // Both operands must be values. The op character is kept as it is, with ^ standing for **.
    std::unique_ptr<Node> arithmetic(char op, std::unique_ptr<Node> left,
                                     std::unique_ptr<Node> right) {
        requireExpression(*left, "before an arithmetic operator");
        requireExpression(*right, "after an arithmetic operator");
        auto node = make(NodeKind::Arithmetic);
        node->arithmetic = op;
        adopt(*node, std::move(left));
        adopt(*node, std::move(right));
        return node;
    }

    // A minus before a number literal is folded into the literal. Minus binds looser than **, so
    // -2 ** 2 gives -(2 ** 2) = -4. INT64_MIN cannot be negated in int64, so that literal keeps a
    // Negate node and is negated as a double at evaluation.
    std::unique_ptr<Node> parseUnary() {
        if (acceptSymbol("-")) {
            Nest nest(*this);
            auto operand = parseUnary();
            requireExpression(*operand, "after '-'");
            if (operand->kind == NodeKind::Literal) {
                if (auto *i = std::get_if<std::int64_t>(&operand->literal)) {
                    if (*i != INT64_MIN) {
                        *i = -*i;
                        return operand;
                    }
                } else if (auto *d = std::get_if<double>(&operand->literal)) {
                    *d = -*d;
                    return operand;
                }
            }
            auto node = make(NodeKind::Negate);
            adopt(*node, std::move(operand));
            return node;
        }
        return parsePower();
    }

    // ** is right-associative, because the exponent is parsed by parseUnary, which comes back
    // here: 2 ** 3 ** 2 is 2 ** 9 = 512. The exponent may carry its own minus, as in 2 ** -1.
    std::unique_ptr<Node> parsePower() {
        auto base = parsePostfix();
        if (!acceptSymbol("**"))
            return base;
        Nest nest(*this);
        auto exponent = parseUnary();
        return arithmetic('^', std::move(base), std::move(exponent));
    }

    // Operator names are matched case-sensitively, so @COUNT fails.
    static CollectionOp collectionOp(const std::string &name) {
        if (name == "count")
            return CollectionOp::Count;
        if (name == "sum")
            return CollectionOp::Sum;
        if (name == "avg")
            return CollectionOp::Avg;
        if (name == "min")
            return CollectionOp::Min;
        if (name == "max")
            return CollectionOp::Max;
        fail("unknown collection operator @" + name);
    }

    static PathStep step(const Token &t) {
        if (t.kind == Tok::At)
            return PathStep{{}, collectionOp(t.text)};
        return PathStep{t.text, CollectionOp::None};
    }

    // Wraps a base that is not a key path, such as a subscript or a parenthesised value, as the
    // kid of a new KeyPath, so later steps start from its value, as in items[0].name.
    static std::unique_ptr<Node> asKeyPath(std::unique_ptr<Node> node) {
        if (node->kind == NodeKind::KeyPath)
            return node;
        requireExpression(*node, "before '.'");
        auto path = make(NodeKind::KeyPath);
        adopt(*path, std::move(node));
        return path;
    }

    // Applies . steps and [] subscripts left to right in a loop; consecutive dots extend one
    // KeyPath node rather than nesting new ones.
    std::unique_ptr<Node> parsePostfix() {
        auto node = parsePrimary();
        for (;;) {
            if (acceptSymbol(".")) {
                const Token t = take();
                if (t.kind != Tok::Ident && t.kind != Tok::At)
                    fail("a key is expected after '.', found " + describe(t));
                node = asKeyPath(std::move(node));
                node->steps.push_back(step(t));
                if (t.kind == Tok::At && ++collectionOps_ > kMaxCollectionOps)
                    fail("too many collection operators");
            } else if (acceptSymbol("[")) {
                requireExpression(*node, "before '['");
                auto sub = make(NodeKind::Subscript);
                adopt(*sub, std::move(node));
                // FIRST, LAST and SIZE are special only when ] follows at once. Any other content
                // is an index expression, which may be a number, a key text or a computed value.
                if (isSymbol("]", 1) &&
                    (isKeyword("FIRST") || isKeyword("LAST") || isKeyword("SIZE"))) {
                    sub->subscript = isKeyword("FIRST")  ? SubscriptKind::First
                                     : isKeyword("LAST") ? SubscriptKind::Last
                                                         : SubscriptKind::Size;
                    take();
                } else {
                    auto index = parseOr();
                    requireExpression(*index, "in '[]'");
                    adopt(*sub, std::move(index));
                }
                expectSymbol("]");
                node = std::move(sub);
            } else {
                return node;
            }
        }
    }

    std::unique_ptr<Node> literal(Literal value) {
        auto node = make(NodeKind::Literal);
        node->literal = std::move(value);
        return node;
    }

    // Reads one primary. Bare words are checked for literals, SELF and FUNCTION before the
    // reserved list. An escaped word skips all of these checks and is always a key, so #size and
    // #TRUE are keys.
    std::unique_ptr<Node> parsePrimary() {
        const Token t = take();
        switch (t.kind) {
        // fail never returns, so the cases that call it do not fall into the next case.
        case Tok::End:
            fail("the expression ends too early");
        case Tok::String:
            return literal(t.text);
        case Tok::Int:
            return literal(t.integer);
        case Tok::Real:
            return literal(t.real);
        // A leading @ operator, as in @count, applies to the context; it counts toward
        // kMaxCollectionOps just like one after a dot.
        case Tok::At: {
            auto path = make(NodeKind::KeyPath);
            path->steps.push_back(step(t));
            ++collectionOps_;
            return path;
        }
        // ( restarts at the top level, so a parenthesised condition or value is parsed whole, and
        // ) must follow it.
        case Tok::Symbol:
            if (t.text == "(") {
                auto inner = parseOr();
                expectSymbol(")");
                return inner;
            }
            if (t.text == "{")
                return aggregate();
            fail("unexpected " + describe(t));
        case Tok::Ident:
            break;
        }
        if (!t.escaped) {
            const std::string &w = t.text;
            if (equalsIgnoringCase(w, "TRUE") || equalsIgnoringCase(w, "YES"))
                return literal(true);
            if (equalsIgnoringCase(w, "FALSE") || equalsIgnoringCase(w, "NO"))
                return literal(false);
            if (equalsIgnoringCase(w, "NULL") || equalsIgnoringCase(w, "NIL"))
                return literal(Nil{});
            // SELF is a key path with no steps and no base, which evaluates to the context itself.
            if (equalsIgnoringCase(w, "SELF"))
                return make(NodeKind::KeyPath);
            if (equalsIgnoringCase(w, "FUNCTION"))
                return function();
            // A reserved word that is not a value on its own, such as ANY or IN in key position,
            // fails with a hint to escape it.
            for (std::string_view r : kReserved)
                if (equalsIgnoringCase(w, r))
                    fail("unexpected " + describe(t) + " (write #" + w +
                         " for a key of that name)");
        }
        auto path = make(NodeKind::KeyPath);
        path->steps.push_back(PathStep{t.text, CollectionOp::None});
        return path;
    }

    // Reads the elements of {...}. {} is an empty list, and a trailing comma fails because an
    // element must follow every comma.
    std::unique_ptr<Node> aggregate() {
        Nest nest(*this);
        auto node = make(NodeKind::Aggregate);
        if (acceptSymbol("}"))
            return node;
        for (;;) {
            auto element = parseOr();
            requireExpression(*element, "in '{}'");
            adopt(*node, std::move(element));
            if (acceptSymbol("}"))
                return node;
            expectSymbol(",");
        }
    }

    // Parses FUNCTION(x, 'name'). The name must be a quoted text, but it is not checked against
    // the known functions here; an unknown name fails at evaluation.
    std::unique_ptr<Node> function() {
        Nest nest(*this);
        expectSymbol("(");
        auto receiver = parseOr();
        requireExpression(*receiver, "as the operand of FUNCTION");
        expectSymbol(",");
        const Token name = take();
        if (name.kind != Tok::String)
            fail("FUNCTION needs the function's name in quotes");
        if (!isSymbol(")"))
            fail("the number functions take no arguments besides their operand");
        take();
        auto node = make(NodeKind::Function);
        node->text = name.text;
        adopt(*node, std::move(receiver));
        return node;
    }

    // The tokens from the lexer, always ending with End.
    std::vector<Token> t_;
    size_t pos_ = 0;
    // Current count of active Nest guards.
    int nesting_ = 0;
    // Each collection operator evaluates the rest of its key path once per element, one level
    // deeper; a handful is all anyone writes.
    static constexpr int kMaxCollectionOps = 16;
    int collectionOps_ = 0;
};

} // namespace

// Rejects overlong text before lexing. Any std::exception is caught, not only ParseError, so
// failures such as memory exhaustion come back as an error text instead of escaping.
std::unique_ptr<Node> parsePredicate(std::string_view text, std::string &error) {
    if (text.size() > kMaxExpressionLength) {
        error =
            "the expression is longer than " + std::to_string(kMaxExpressionLength) + " characters";
        return nullptr;
    }
    try {
        return Parser(Lexer(text).run()).run();
    } catch (const ParseError &e) {
        error = e.message;
    } catch (const std::exception &e) {
        error = e.what();
    }
    return nullptr;
}

} // namespace vv::predicate
