/*
 * Evaluates a parsed condition tree against a JSON context. Predicate::parse hands the text to
 * parsePredicate and keeps the resulting tree behind a shared pointer to const. Each evaluate call
 * goes through run, which builds a fresh Evaluator holding the context pointer and its own work
 * budget, so evaluations share no mutable state. The Evaluator walks condition nodes with test and
 * value nodes with value, and represents every intermediate result as a Value that points into the
 * context or into lists it creates. Failures are thrown as EvalError, which run turns into an
 * empty result and an error text.
 */
#include "predicate/Predicate.h"

#include "predicate/ExpressionFunctions.h"
#include "predicate/PredicateParser.h"
#include "predicate/PredicateText.h"

#include <algorithm>
#include <cmath>
#include <compare>

namespace vv {

using namespace predicate;

namespace {

// Thrown anywhere inside an evaluation and caught only in run, so a failure deep in a key path or
// a pattern unwinds the whole evaluation at once.
struct EvalError {
    std::string message;
};

[[noreturn]] void evalFail(std::string message) {
    throw EvalError{std::move(message)};
}

// Steps of pattern matching and of walking lists that one evaluation may take.
constexpr long kWorkBudget = 20'000'000;
// How deeply a key path may map over lists inside lists.
constexpr int kMaxMappingDepth = 64;

// A borrowed view of one value met during evaluation. k says which of the fields below is
// meaningful. Scalars are copied in, while a text (s) and a list or object (node) point into
// memory owned elsewhere: the context, a literal in the tree, or a list kept alive by hold.
// Copying a Value therefore copies only a pointer and, for made lists, a reference count.
template <class J> struct Value {
    // Nil stands for a missing key, a JSON null and NULL/NIL alike, so all three compare equal to
    // each other.
    enum class K : std::uint8_t { Nil, Bool, Int, UInt, Real, Str, Arr, Obj };
    K k = K::Nil;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    // Points into a string owned by the context, by a literal in the tree or by the list in hold;
    // it is meaningful only when k is Str and is empty otherwise.
    std::string_view s;
    // Set only for Arr and Obj.
    const J *node = nullptr;
    // Keeps a list made during the evaluation alive while values point into it.
    std::shared_ptr<const J> hold;

    bool isNil() const { return k == K::Nil; }
    bool isNumber() const { return k == K::Bool || k == K::Int || k == K::UInt || k == K::Real; }
    // Bool counts as integral, so TRUE + 1 stays an integer (2) and TRUE == 1 compares exactly.
    bool isIntegral() const { return k == K::Bool || k == K::Int || k == K::UInt; }
    bool isCollection() const { return k == K::Arr || k == K::Obj; }

    // Booleans become 1 and 0, and every non-number kind becomes 0; callers check isNumber first
    // where that matters.
    double toDouble() const {
        switch (k) {
        case K::Bool:
            return b ? 1 : 0;
        case K::Int:
            return double(i);
        case K::UInt:
            return double(u);
        case K::Real:
            return d;
        default:
            return 0;
        }
    }
    // Only meaningful for integral kinds. 128 bits hold every int64 and every uint64, so mixing
    // the two neither wraps nor loses precision: -1 stays below 18446744073709551615.
    __int128 toInt128() const {
        return k == K::Bool ? __int128(b) : k == K::Int ? __int128(i) : __int128(u);
    }

    static Value number(double v) {
        Value out;
        out.k = K::Real;
        out.d = v;
        return out;
    }
    static Value integer(std::int64_t v) {
        Value out;
        out.k = K::Int;
        out.i = v;
        return out;
    }
    static Value text(std::string_view v) {
        Value out;
        out.k = K::Str;
        out.s = v;
        return out;
    }
    // Wraps a list made during evaluation. The Value takes shared ownership, so the elements and
    // texts read from it stay valid after the caller's pointer is gone.
    static Value owned(std::shared_ptr<const J> j) {
        Value out = of(*j, nullptr);
        out.hold = std::move(j);
        return out;
    }

    // Reads one JSON node without copying it. Strings, arrays and objects inherit hold, so a value
    // taken out of a made list keeps that list alive; scalars are copied and need no owner. JSON
    // null and any other type become Nil.
    static Value of(const J &n, const std::shared_ptr<const J> &hold) {
        Value out;
        switch (n.type()) {
        case J::value_t::boolean:
            out.k = K::Bool;
            out.b = n.template get<bool>();
            break;
        case J::value_t::number_integer:
            out.k = K::Int;
            out.i = n.template get<std::int64_t>();
            break;
        case J::value_t::number_unsigned:
            out.k = K::UInt;
            out.u = n.template get<std::uint64_t>();
            break;
        case J::value_t::number_float:
            out.k = K::Real;
            out.d = n.template get<double>();
            break;
        case J::value_t::string:
            out.k = K::Str;
            // get_ref gives the stored string itself, so s stays valid exactly as long as n does.
            out.s = n.template get_ref<const typename J::string_t &>();
            out.hold = hold;
            break;
        case J::value_t::array:
            out.k = K::Arr;
            out.node = &n;
            out.hold = hold;
            break;
        case J::value_t::object:
            out.k = K::Obj;
            out.node = &n;
            out.hold = hold;
            break;
        default:
            break; // null, binary, discarded
        }
        return out;
    }

    // Turns the value back into JSON so it can be stored in a made list. Lists and objects are
    // copied whole, texts go into a new string, and Nil becomes JSON null.
    J toJson() const {
        switch (k) {
        case K::Bool:
            return J(b);
        case K::Int:
            return J(i);
        case K::UInt:
            return J(u);
        case K::Real:
            return J(d);
        case K::Str:
            return J(std::string(s));
        case K::Arr:
        case K::Obj:
            return *node;
        default:
            return J(nullptr);
        }
    }

    // Words used in error messages; all three number kinds are reported alike.
    const char *kindName() const {
        switch (k) {
        case K::Nil:
            return "nothing";
        case K::Bool:
            return "flag";
        case K::Int:
        case K::UInt:
        case K::Real:
            return "number";
        case K::Str:
            return "text";
        case K::Arr:
            return "list";
        case K::Obj:
            return "object";
        }
        return "value";
    }
};

// Spelling of each operator for error messages.
const char *opName(CompareOp op) {
    switch (op) {
    case CompareOp::Equal:
        return "==";
    case CompareOp::NotEqual:
        return "!=";
    case CompareOp::Less:
        return "<";
    case CompareOp::LessOrEqual:
        return "<=";
    case CompareOp::Greater:
        return ">";
    case CompareOp::GreaterOrEqual:
        return ">=";
    case CompareOp::Like:
        return "LIKE";
    case CompareOp::BeginsWith:
        return "BEGINSWITH";
    case CompareOp::EndsWith:
        return "ENDSWITH";
    case CompareOp::Contains:
        return "CONTAINS";
    case CompareOp::Matches:
        return "MATCHES";
    case CompareOp::In:
        return "IN";
    case CompareOp::Between:
        return "BETWEEN";
    }
    return "?";
}

// A text together with its folded form when the node prepared one at parse time.
struct Text {
    // The text as given; without options it is compared byte for byte.
    std::string_view raw;
    // Points to the node's prepared fold of the right-hand literal, or is null when the text must
    // be folded on each use.
    const std::u32string *folded = nullptr;

    // Returns a copy of the prepared fold when there is one, otherwise folds raw now with the
    // given options.
    std::u32string fold(TextOptions o) const { return folded ? *folded : foldText(raw, o); }
};

// Without [c] or [d] texts are compared as plain bytes; with either option, both sides are folded
// first and the folded code points are compared.
bool textEqual(Text a, Text b, TextOptions o) {
    if (!o.any())
        return a.raw == b.raw;
    return a.fold(o) == b.fold(o);
}

// Gives the byte order of raw texts, or the code-point order of folded ones; the result is never
// unordered.
std::partial_ordering textOrder(Text a, Text b, TextOptions o) {
    if (!o.any())
        return a.raw.compare(b.raw) <=> 0;
    return a.fold(o).compare(b.fold(o)) <=> 0;
}

// Handles BEGINSWITH, ENDSWITH and, for any other op, CONTAINS. An empty needle is found in every
// text. On raw bytes, 'report.pdf' ENDSWITH '.pdf' compares the last four bytes; on folded texts
// the same checks run on code points.
bool textContains(Text hay, Text needle, TextOptions o, CompareOp op) {
    if (!o.any()) {
        switch (op) {
        case CompareOp::BeginsWith:
            // substr clamps to the haystack's length, so a needle longer than the haystack simply
            // compares unequal.
            return hay.raw.substr(0, needle.raw.size()) == needle.raw;
        case CompareOp::EndsWith:
            // The size check comes first because otherwise the start passed to substr would wrap
            // past the end and substr would throw.
            return hay.raw.size() >= needle.raw.size() &&
                   hay.raw.substr(hay.raw.size() - needle.raw.size()) == needle.raw;
        default:
            return hay.raw.find(needle.raw) != std::string_view::npos;
        }
    }
    const std::u32string h = hay.fold(o), n = needle.fold(o);
    switch (op) {
    case CompareOp::BeginsWith:
        return h.compare(0, n.size(), n) == 0;
    case CompareOp::EndsWith:
        return h.size() >= n.size() && h.compare(h.size() - n.size(), n.size(), n) == 0;
    default:
        return h.find(n) != std::u32string::npos;
    }
}

// Evaluates one tree against one context. An instance carries the budget that every step draws
// from, so run creates a new one for each evaluation.
template <class J> class Evaluator {
    using V = Value<J>;
    using K = typename V::K;

public:
    explicit Evaluator(const J *context) : context_(context) {}

    // Handles conditions only. AND stops at the first false kid and OR at the first true one, so
    // later kids are not evaluated and cannot fail the evaluation. Value nodes reaching here
    // throw.
    bool test(const Node &n) {
        switch (n.kind) {
        case NodeKind::True:
            return true;
        case NodeKind::False:
            return false;
        case NodeKind::And:
            for (const auto &kid : n.kids)
                if (!test(*kid))
                    return false;
            return true;
        case NodeKind::Or:
            for (const auto &kid : n.kids)
                if (test(*kid))
                    return true;
            return false;
        case NodeKind::Not:
            return !test(*n.kids[0]);
        case NodeKind::Compare:
            return compare(n);
        default:
            evalFail("a value stands where a condition is expected");
        }
    }

private:
    // Every loop over list elements and every pattern match draws from the one budget, so a
    // condition that maps over large nested lists fails with an error instead of running
    // unbounded.
    void spend(long steps = 1) {
        budget_ -= steps;
        if (budget_ < 0)
            evalFail("the condition takes too much work");
    }

    // Direct comparisons evaluate both sides once. ANY, ALL and NONE need the left side to be a
    // list or object and test each of its elements against the right side, which is evaluated once
    // before the loop.
    bool compare(const Node &n) {
        if (n.modifier == Modifier::Direct) {
            const V left = value(*n.kids[0]);
            return compareOne(n, left, value(*n.kids[1]));
        }
        // ANY items.subtype == 'x' walks the items once, taking each one's subtype, instead of
        // first making the list of all subtypes: same result, no copies.
        const Node &path = *n.kids[0];
        // rest marks the first step still to be applied to each element; it starts past the end,
        // meaning none.
        size_t rest = path.steps.size();
        V left;
        // The shortcut applies only to a plain key path; one with a collection operator is
        // evaluated whole below.
        if (path.kind == NodeKind::KeyPath &&
            std::all_of(path.steps.begin(), path.steps.end(),
                        [](const PathStep &s) { return s.op == CollectionOp::None; })) {
            // A key path with a kid, such as a subscript, starts from that kid's value; otherwise
            // it starts from the context.
            left = path.kids.empty() ? context() : value(*path.kids[0]);
            size_t i = 0;
            // Keys are applied until a list appears, and the steps from index i onward are then
            // applied to each element inside the loop. With items a list, items.subtype stops
            // after 'items' and rest becomes 1.
            while (i < path.steps.size() && left.k != K::Arr)
                left = key(left, path.steps[i++].key, 0);
            rest = i;
        } else {
            left = value(path);
        }
        // The right side is evaluated even when the left is missing, so an error in it fails the
        // evaluation either way.
        const V right = value(*n.kids[1]);
        // A missing list makes NONE true and ANY and ALL false, whatever the right side is.
        if (left.isNil())
            return n.modifier == Modifier::None;
        if (!left.isCollection())
            evalFail(std::string("ANY, ALL and NONE need a list, not a ") + left.kindName());
        // Elements share the list's hold, so the elements of a list made by key mapping stay valid
        // while they are compared.
        for (const J &element : elements(*left.node)) {
            spend();
            V each = V::of(element, left.hold);
            if (rest < path.steps.size())
                each = steps(each, path.steps, rest);
            const bool holds = compareOne(n, each, right);
            if (n.modifier == Modifier::Any && holds)
                return true;
            if (n.modifier == Modifier::None && holds)
                return false;
            if (n.modifier == Modifier::All && !holds)
                return false;
        }
        // Reached when no element decided the outcome: an empty list makes ANY false and ALL and
        // NONE true.
        return n.modifier != Modifier::Any;
    }

    // The members of a list, or the values of an object.
    static const J &elements(const J &collection) { return collection; }

    // Only the right side of a comparison can carry a prepared fold, and only when that side was a
    // text literal.
    Text rightText(const Node &n, const V &right) const {
        return Text{right.s, n.preparedFolded ? &n.folded : nullptr};
    }

    // Two integral values compare exactly as 128-bit integers. If either side is a real, both move
    // to double, where a NaN yields unordered and so fails every ordering and equality.
    static std::partial_ordering numberOrder(const V &a, const V &b) {
        if (a.isIntegral() && b.isIntegral())
            return a.toInt128() <=> b.toInt128();
        return a.toDouble() <=> b.toDouble();
    }

    // Nil equals only nil. Values of different kinds are never equal, except that all number kinds
    // compare by value, so 1 == 1.0 and TRUE == 1 both hold. Two lists or two objects are equal
    // when their JSON is equal.
    bool equal(const V &a, const V &b, TextOptions o, Text bText) const {
        if (a.isNil() || b.isNil())
            return a.isNil() && b.isNil();
        if (a.isNumber() && b.isNumber())
            return numberOrder(a, b) == 0;
        if (a.k == K::Str && b.k == K::Str)
            return textEqual(Text{a.s}, bText, o);
        if (a.k == b.k && a.isCollection())
            return *a.node == *b.node;
        return false;
    }

    // Only numbers with numbers and texts with texts have an order; any other pair fails the
    // evaluation rather than answering false.
    std::partial_ordering order(const V &a, const V &b, TextOptions o, Text bText) const {
        if (a.isNumber() && b.isNumber())
            return numberOrder(a, b);
        if (a.k == K::Str && b.k == K::Str)
            return textOrder(Text{a.s}, bText, o);
        evalFail(std::string("a ") + a.kindName() + " and a " + b.kindName() + " have no order");
    }

    // A linear scan using equal, so IN and CONTAINS over a list respect [c] and [d] for text
    // elements and match 2 against 2.0.
    bool member(const V &collection, const V &needle, TextOptions o, Text needleText) {
        for (const J &element : elements(*collection.node)) {
            spend();
            if (equal(V::of(element, collection.hold), needle, o, needleText))
                return true;
        }
        return false;
    }

    // Applies one operator to two evaluated sides. Apart from == and !=, every operator answers
    // false when either side is nil, before any kind check, so a missing key never fails the
    // evaluation.
    bool compareOne(const Node &n, const V &l, const V &r) {
        const TextOptions o = n.options;
        const Text rText = rightText(n, r);
        switch (n.op) {
        case CompareOp::Equal:
            return equal(l, r, o, rText);
        case CompareOp::NotEqual:
            return !equal(l, r, o, rText);
        case CompareOp::Less:
        case CompareOp::LessOrEqual:
        case CompareOp::Greater:
        case CompareOp::GreaterOrEqual: {
            if (l.isNil() || r.isNil())
                return false;
            // order throws for mismatched kinds, so 'a' < 1 fails the evaluation instead of being
            // false.
            const auto c = order(l, r, o, rText);
            switch (n.op) {
            case CompareOp::Less:
                return c < 0;
            case CompareOp::LessOrEqual:
                return c <= 0;
            case CompareOp::Greater:
                return c > 0;
            default:
                return c >= 0;
            }
        }
        case CompareOp::Like:
        case CompareOp::BeginsWith:
        case CompareOp::EndsWith:
        case CompareOp::Matches:
            if (l.isNil() || r.isNil())
                return false;
            // LIKE, MATCHES, BEGINSWITH and ENDSWITH accept only texts on both sides.
            if (l.k != K::Str || r.k != K::Str)
                evalFail(std::string(opName(n.op)) + " compares texts, not a " + l.kindName() +
                         " and a " + r.kindName());
            if (n.op == CompareOp::Like)
                return like(n, l.s, r.s);
            if (n.op == CompareOp::Matches)
                return matches(n, l.s, r.s);
            return textContains(Text{l.s}, rText, o, n.op);
        case CompareOp::Contains:
            if (l.isNil() || r.isNil())
                return false;
            // A list or object on the left is searched by membership; an object is searched by its
            // values, not its keys.
            if (l.isCollection())
                return member(l, r, o, rText);
            if (l.k == K::Str && r.k == K::Str)
                return textContains(Text{l.s}, rText, o, n.op);
            evalFail(std::string("CONTAINS needs a list or a text, not a ") + l.kindName() +
                     " and a " + r.kindName());
        case CompareOp::In:
            if (l.isNil() || r.isNil())
                return false;
            // IN is CONTAINS with the sides swapped. A list on the right is searched for the left
            // value, and a text on the right for the left text. The Text built for the left side
            // carries no prepared fold, because only the right literal is prepared.
            if (r.isCollection())
                return member(r, l, o, Text{l.s});
            if (l.k == K::Str && r.k == K::Str)
                return textContains(rText, Text{l.s}, o, CompareOp::Contains);
            evalFail(std::string("IN needs a list or a text on its right, not a ") + r.kindName());
        case CompareOp::Between: {
            if (l.isNil() || r.isNil())
                return false;
            // The right side must be a list of exactly two values. Its ends are inclusive, so 5
            // BETWEEN {3, 5} holds, and mixed kinds, such as a text between numbers, fail inside
            // order.
            if (r.k != K::Arr || r.node->size() != 2)
                evalFail("BETWEEN needs a list of two values such as {3, 7}");
            const V lo = V::of((*r.node)[0], r.hold), hi = V::of((*r.node)[1], r.hold);
            if (lo.isNil() || hi.isNil())
                return false;
            return order(l, lo, o, Text{lo.s}) >= 0 && order(l, hi, o, Text{hi.s}) <= 0;
        }
        }
        return false;
    }

    // Uses the tokens compiled at parse time when the pattern was a literal; otherwise it compiles
    // the folded pattern on every evaluation. ASCII texts are matched without folding, with case
    // left to the matcher, while other texts are folded first. budget_ is handed to the matcher,
    // and a negative balance afterwards fails the evaluation.
    bool like(const Node &n, std::string_view text, std::string_view pattern) {
        std::vector<LikeToken> compiled;
        const std::vector<LikeToken> *tokens = &n.like;
        if (!n.preparedLike) {
            compiled = compileLike(foldText(pattern, n.options));
            tokens = &compiled;
        }
        const bool holds = isAscii(text)
                               ? likeMatchAscii(*tokens, text, n.options.caseInsensitive, budget_)
                               : likeMatch(*tokens, foldText(text, n.options), budget_);
        if (budget_ < 0)
            evalFail("the LIKE pattern takes too much work");
        return holds;
    }

    // Uses the regex compiled at parse time when there is one. A non-literal pattern is compiled
    // on each evaluation, and a compile error fails it. The text's length is charged to the budget
    // before matching. A negative return fails the evaluation, and only 1 counts as a match.
    bool matches(const Node &n, std::string_view text, std::string_view pattern) {
        std::unique_ptr<pcre2_real_code_8, RegexDeleter> compiled;
        const pcre2_real_code_8 *code = n.regex.get();
        if (!code) {
            std::string error;
            compiled.reset(compileRegex(pattern, n.options, error));
            if (!compiled)
                evalFail(error);
            code = compiled.get();
        }
        spend(long(text.size()));
        const int rc = regexMatch(code, text, n.options);
        if (rc < 0)
            evalFail("the MATCHES pattern takes too much work or the text is malformed");
        return rc == 1;
    }

    // Without a context every key path starts from nil, so every key comes out nil.
    V context() const {
        if (!context_)
            return V();
        return V::of(*context_, nullptr);
    }

    // Evaluates a value node. An aggregate such as {a, 2} builds a new JSON list from the JSON
    // forms of its elements and returns it as an owned value, so any lists taken from the context
    // are copied into it.
    V value(const Node &n) {
        switch (n.kind) {
        case NodeKind::Literal:
            return literal(n.literal);
        case NodeKind::KeyPath:
            return steps(n.kids.empty() ? context() : value(*n.kids[0]), n.steps, 0);
        case NodeKind::Aggregate: {
            auto list = std::make_shared<J>(J::array());
            for (const auto &kid : n.kids)
                list->push_back(value(*kid).toJson());
            return V::owned(std::move(list));
        }
        case NodeKind::Subscript:
            return subscript(n);
        case NodeKind::Arithmetic:
            return arithmetic(n.arithmetic, value(*n.kids[0]), value(*n.kids[1]));
        case NodeKind::Negate: {
            const V v = value(*n.kids[0]);
            if (!v.isNumber())
                evalFail(std::string("'-' needs a number, not a ") + v.kindName());
            // Negating INT64_MIN has no int64 result. That value and every non-Int number
            // (booleans, unsigned and reals) are negated as double, so -TRUE gives -1.0.
            if (v.k == K::Int && v.i != INT64_MIN)
                return V::integer(-v.i);
            return V::number(-v.toDouble());
        }
        case NodeKind::Function:
            return function(n);
        default:
            evalFail("a condition stands where a value is expected");
        }
    }

    // A NULL literal matches none of the alternatives and stays Nil. Text values point into the
    // literal held by the node, which lives as long as the tree.
    static V literal(const Literal &l) {
        V out;
        if (auto *b = std::get_if<bool>(&l)) {
            out.k = K::Bool;
            out.b = *b;
        } else if (auto *i = std::get_if<std::int64_t>(&l)) {
            out = V::integer(*i);
        } else if (auto *d = std::get_if<double>(&l)) {
            out = V::number(*d);
        } else if (auto *s = std::get_if<std::string>(&l)) {
            out = V::text(*s);
        }
        return out;
    }

    // Applies the key path's steps from index from onward. A plain key and @count transform the
    // current value in turn. @sum, @avg, @min and @max hand the rest of the path to collection,
    // which applies it to each element, so no later step is applied here.
    V steps(V v, const std::vector<PathStep> &path, size_t from) {
        for (size_t i = from; i < path.size(); ++i) {
            const PathStep &step = path[i];
            switch (step.op) {
            case CollectionOp::None:
                v = key(v, step.key, 0);
                break;
            // @count of nil is nil, and @count of an object is its number of keys.
            case CollectionOp::Count:
                if (v.isNil())
                    return v;
                if (!v.isCollection())
                    evalFail(std::string("@count needs a list, not a ") + v.kindName());
                v = V::integer(std::int64_t(v.node->size()));
                break;
            default:
                return collection(v, step.op, path, i + 1);
            }
        }
        return v;
    }

    // Looks one key up. On a list it maps: each element is looked up in turn and the results form
    // a new list, nested once more for each level of lists, so 'a' on [{a:1},{b:2}] gives [1,
    // null]. Texts, numbers and flags cannot be keyed into and fail.
    V key(const V &v, const std::string &name, int depth) {
        switch (v.k) {
        case K::Nil:
            return v;
        case K::Obj: {
            auto it = v.node->find(name);
            if (it == v.node->end())
                return V();
            return V::of(*it, v.hold);
        }
        case K::Arr: {
            // depth counts the list levels crossed in this one lookup, each of which also recurses
            // here.
            if (depth >= kMaxMappingDepth)
                evalFail("the key path maps over lists nested too deeply");
            auto mapped = std::make_shared<J>(J::array());
            for (const J &element : *v.node) {
                spend();
                mapped->push_back(key(V::of(element, v.hold), name, depth + 1).toJson());
            }
            return V::owned(std::move(mapped));
        }
        default:
            evalFail("the key path goes into a " + std::string(v.kindName()) + " at '" + name +
                     "'");
        }
    }

    V collection(const V &v, CollectionOp op, const std::vector<PathStep> &path, size_t from) {
        if (v.isNil())
            return v;
        // Unlike @count, these need an array; an object fails.
        if (v.k != K::Arr)
            evalFail(std::string("@sum, @avg, @min and @max need a list, not a ") + v.kindName());
        double sum = 0;
        size_t count = 0;
        V best;
        for (const J &element : *v.node) {
            spend();
            const V e = steps(V::of(element, v.hold), path, from);
            if (e.isNil())
                continue;
            // @min and @max keep the first non-nil element and replace it only when a later one
            // orders strictly before or after it, so ties keep the earlier one. Mixing numbers and
            // texts fails inside order.
            if (op == CollectionOp::Min || op == CollectionOp::Max) {
                if (!best.isNil()) {
                    const auto c = order(e, best, {}, Text{best.s});
                    if (!(op == CollectionOp::Min ? c < 0 : c > 0))
                        continue;
                } else if (!e.isNumber() && e.k != K::Str) {
                    evalFail(std::string("@min and @max need numbers or texts, not a ") +
                             e.kindName());
                }
                best = e;
                continue;
            }
            if (!e.isNumber())
                evalFail(std::string("@sum and @avg need numbers, not a ") + e.kindName());
            sum += e.toDouble();
            ++count;
        }
        switch (op) {
        case CollectionOp::Sum:
            return V::number(sum);
        case CollectionOp::Avg:
            return count ? V::number(sum / double(count)) : V();
        default:
            return best;
        }
    }

    // Evaluates [SIZE], [FIRST], [LAST] and [index] on a base value. A nil base, or a nil index,
    // yields nil rather than failing.
    V subscript(const Node &n) {
        const V base = value(*n.kids[0]);
        if (base.isNil())
            return base;
        switch (n.subscript) {
        // [SIZE] accepts objects too, counting their keys.
        case SubscriptKind::Size:
            if (!base.isCollection())
                evalFail(std::string("[SIZE] needs a list, not a ") + base.kindName());
            return V::integer(std::int64_t(base.node->size()));
        case SubscriptKind::First:
        case SubscriptKind::Last:
            if (base.k != K::Arr)
                evalFail(std::string("[FIRST] and [LAST] need a list, not a ") + base.kindName());
            if (base.node->empty())
                evalFail("[FIRST] or [LAST] of an empty list");
            return V::of(n.subscript == SubscriptKind::First ? base.node->front()
                                                             : base.node->back(),
                         base.hold);
        case SubscriptKind::Index:
            break;
        }
        const V index = value(*n.kids[1]);
        if (index.isNil())
            return index;
        if (base.k == K::Obj) {
            if (index.k != K::Str)
                evalFail(std::string("an object is indexed by a key text, not a ") +
                         index.kindName());
            auto it = base.node->find(std::string(index.s));
            return it == base.node->end() ? V() : V::of(*it, base.hold);
        }
        if (base.k != K::Arr)
            evalFail(std::string("a ") + base.kindName() + " cannot be indexed");
        if (!index.isNumber())
            evalFail(std::string("a list is indexed by a number, not a ") + index.kindName());
        // The index must be a whole number inside the list. 2.0 selects the third element, while
        // 1.5, -1 and NaN fail because one of the checks is false for each of them.
        const double at = index.toDouble();
        if (!(at >= 0 && at < double(base.node->size())) || at != std::floor(at))
            evalFail("index " + std::to_string(at) + " is out of range");
        return V::of((*base.node)[size_t(at)], base.hold);
    }

    // The result stays in int64 only when both sides are Int or Bool, op is +, - or *, and the
    // exact result fits; otherwise both sides become double. So 7 / 2 gives 3.5,
    // 9223372036854775807 + 1 gives about 9.22e18 as a real, and x / 0 follows IEEE rules rather
    // than failing. Any op other than + - * / is the power written **.
    static V arithmetic(char op, const V &a, const V &b) {
        if (!a.isNumber() || !b.isNumber())
            evalFail(std::string("arithmetic needs numbers, not a ") + a.kindName() + " and a " +
                     b.kindName());
        if (a.k != K::Real && b.k != K::Real && a.k != K::UInt && b.k != K::UInt) {
            const std::int64_t x = a.toInt128(), y = b.toInt128();
            std::int64_t r = 0;
            // Starts true so that / and the power, which have no integer branch, fall through to
            // the double path.
            bool overflow = true;
            if (op == '+')
                overflow = __builtin_add_overflow(x, y, &r);
            else if (op == '-')
                overflow = __builtin_sub_overflow(x, y, &r);
            else if (op == '*')
                overflow = __builtin_mul_overflow(x, y, &r);
            if (!overflow)
                return V::integer(r);
        }
        const double x = a.toDouble(), y = b.toDouble();
        switch (op) {
        case '+':
            return V::number(x + y);
        case '-':
            return V::number(x - y);
        case '*':
            return V::number(x * y);
        case '/':
            return V::number(x / y);
        default:
            return V::number(std::pow(x, y));
        }
    }

    // The name is checked before the operand is evaluated, so an unknown name fails even when the
    // operand would be nil. A nil operand gives nil, and a non-number fails. Integers are passed
    // as doubles, so int64 values beyond 2^53 may lose precision. The optional can be dereferenced
    // because the name was already checked.
    V function(const Node &n) {
        if (!isExpressionFunction(n.text))
            evalFail("there is no function named '" + n.text + "'");
        const V receiver = value(*n.kids[0]);
        if (receiver.isNil())
            return receiver;
        if (!receiver.isNumber())
            evalFail("FUNCTION(x, '" + n.text + "') needs a number, not a " + receiver.kindName());
        const ExpressionNumber r = *callExpressionFunction(n.text, receiver.toDouble());
        if (auto *i = std::get_if<std::int64_t>(&r))
            return V::integer(*i);
        return V::number(std::get<double>(r));
    }

    const J *context_;
    // Drawn down by spend and by the LIKE matcher; it starts full for each Evaluator.
    long budget_ = kWorkBudget;
};

// A context that is not a JSON object counts as no context. The evaluator's own errors and any
// std::exception raised during evaluation both end as an empty result, with error set when it is
// non-null.
template <class J> std::optional<bool> run(const Node &root, const J *context, std::string *error) {
    try {
        Evaluator<J> evaluator(context && context->is_object() ? context : nullptr);
        return evaluator.test(root);
    } catch (const EvalError &e) {
        if (error)
            *error = e.message;
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
    }
    return std::nullopt;
}

} // namespace

// The tree goes into a shared pointer to const, so copies of a Predicate share one immutable tree.
std::optional<Predicate> Predicate::parse(std::string_view text, std::string *error) {
    std::string reason;
    std::unique_ptr<Node> root = parsePredicate(text, reason);
    if (!root) {
        if (error)
            *error = reason;
        return std::nullopt;
    }
    return Predicate(std::shared_ptr<const Node>(std::move(root)));
}

// Both JSON flavours go through the same templated run; the no-context overload picks
// nlohmann::json only to instantiate it.
std::optional<bool> Predicate::evaluate(const nlohmann::json &context, std::string *error) const {
    return run(*root_, &context, error);
}

std::optional<bool> Predicate::evaluate(const nlohmann::ordered_json &context,
                                        std::string *error) const {
    return run(*root_, &context, error);
}

std::optional<bool> Predicate::evaluate(std::nullptr_t, std::string *error) const {
    return run<nlohmann::json>(*root_, nullptr, error);
}

} // namespace vv
