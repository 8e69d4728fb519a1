#pragma once
// The syntax tree of a parsed predicate, shared by the parser and the evaluator. A tree is built
// once by the parser and never changed afterwards, so several threads may evaluate it at once.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct pcre2_real_code_8;

namespace vv::predicate {

enum class NodeKind : std::uint8_t {
    // expressions
    Literal,
    KeyPath,   // optional kids[0] as the base (the context when absent), then steps
    Aggregate, // {kids...}
    Subscript, // kids[0][kids[1]] or kids[0][FIRST|LAST|SIZE]
    Arithmetic,
    Negate,
    Function, // FUNCTION(kids[0], 'text')
    // predicates
    True,
    False,
    And,
    Or,
    Not,
    Compare,
};

struct Nil {};
using Literal = std::variant<Nil, bool, std::int64_t, double, std::string>;

enum class CollectionOp : std::uint8_t { None, Count, Sum, Avg, Min, Max };

struct PathStep {
    std::string key; // when op is None
    CollectionOp op = CollectionOp::None;
};

enum class SubscriptKind : std::uint8_t { Index, First, Last, Size };

enum class CompareOp : std::uint8_t {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Like,
    BeginsWith,
    EndsWith,
    Contains,
    Matches,
    In,
    Between,
};

enum class Modifier : std::uint8_t { Direct, Any, All, None };

struct TextOptions {
    bool caseInsensitive = false;
    bool diacriticInsensitive = false;
    bool any() const { return caseInsensitive || diacriticInsensitive; }
};

// One element of a compiled LIKE pattern.
struct LikeToken {
    enum Kind : std::uint8_t { Char, AnyOne, AnyRun } kind = Char;
    char32_t ch = 0;
};

struct RegexDeleter {
    void operator()(pcre2_real_code_8 *code) const;
};

struct Node {
    NodeKind kind;
    int depth = 1;
    std::vector<std::unique_ptr<Node>> kids;

    Literal literal;             // Literal
    std::vector<PathStep> steps; // KeyPath
    SubscriptKind subscript = SubscriptKind::Index;
    char arithmetic = 0; // '+', '-', '*', '/', '^' (for **)
    std::string text;    // Function name

    // Compare
    CompareOp op = CompareOp::Equal;
    Modifier modifier = Modifier::Direct;
    TextOptions options;
    // Prepared once from a literal right side instead of on every evaluation.
    bool preparedLike = false;
    std::vector<LikeToken> like;
    bool preparedFolded = false;
    std::u32string folded;
    std::unique_ptr<pcre2_real_code_8, RegexDeleter> regex;

    explicit Node(NodeKind k) : kind(k) {}
    bool isPredicate() const { return kind >= NodeKind::True; }
};

} // namespace vv::predicate
