/*
 * Parses and evaluates filter expressions against raw record images of a table. FilterValue is the
 * small tagged value that every step produces; its NoValue kind marks a failed or meaningless step
 * and flows through operators and calls into the result. TDsDbParser takes text through
 * SetExpression and parses lazily on the first SyntaxError, Evaluate or Passes. Parsing tokenizes
 * the whole text, then builds a flat vector of nodes by recursive descent, with root_ indexing the
 * top node. Evaluate walks that vector for one record using the header's field layout and the
 * parser's flag bits, and Passes reduces the result to accept or reject.
 */
#include "store/filter_expr.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include "common/messages.h"
#include "common/text.h"
#include "store/byte_order.h"
#include "store/dda_header.h"
#include "store/text_match.h"

namespace pellmar {

// --- FilterValue -------------------------------------------------------------

FilterValue FilterValue::NullValue() {
    FilterValue v;
    v.kind_ = FilterKind::Null;
    return v;
}

FilterValue FilterValue::Boolean(bool value) {
    FilterValue v;
    v.kind_ = FilterKind::Boolean;
    v.boolean_ = value;
    return v;
}

FilterValue FilterValue::Integer(int32_t value) {
    FilterValue v;
    v.kind_ = FilterKind::Integer;
    v.integer_ = value;
    return v;
}

// The kind lets the same double payload carry Date, Time or DateTime values, which still count as
// numeric for IsNumeric and AsNumber.
FilterValue FilterValue::Float(double value, FilterKind kind) {
    FilterValue v;
    v.kind_ = kind;
    v.number_ = value;
    return v;
}

FilterValue FilterValue::OwnedString(std::string text) {
    FilterValue v;
    v.kind_ = FilterKind::String;
    // Longer text is cut to kMaxString bytes, so a concatenation of long strings keeps only its
    // first kMaxString bytes.
    if (text.size() > kMaxString)
        text.resize(kMaxString);
    v.text_ = std::move(text);
    v.owned_ = true;
    return v;
}

// The value only views the bytes, so they must stay alive and unchanged while it is used. That is
// why string literals wait for the node list to settle, and why field values hold only for the
// record they came from. The view is cut to kMaxString like OwnedString.
FilterValue FilterValue::ViewString(std::string_view text) {
    FilterValue v;
    v.kind_ = FilterKind::String;
    v.view_ = text.substr(0, kMaxString);
    return v;
}

// The date kinds count as numeric, so comparisons and arithmetic mix them freely with integers and
// floats.
bool FilterValue::IsNumeric() const {
    switch (kind_) {
        case FilterKind::Integer:
        case FilterKind::Float:
        case FilterKind::Date:
        case FilterKind::Time:
        case FilterKind::DateTime:
            return true;
        default:
            return false;
    }
}

// Integers are stored apart from the double; every other kind reads number_, so callers check
// IsNumeric first, as every use in this file does.
double FilterValue::AsNumber() const {
    return kind_ == FilterKind::Integer ? static_cast<double>(integer_) : number_;
}

// --- tokens and nodes --------------------------------------------------------

namespace {

// The six comparison kinds from Eq to Le must stay contiguous and in this order because
// IsComparison tests that range. BadNumber marks digit text that failed to convert and Unknown a
// word that is no keyword, field or function; both become errors only when the parser reaches them
// as a value.
enum class Tok : uint8_t {
    End,
    LParen,
    RParen,
    Comma,
    Eq,
    Ne,
    Gt,
    Lt,
    Ge,
    Le,
    And,
    Or,
    Xor,
    Not,
    Plus,
    Minus,
    Mul,
    Div,
    String,
    Integer,
    Float,
    BadNumber,
    True,
    False,
    Null,
    Field,
    Function,
    Unknown,
};

// Functions a filter can call; kFunctions maps each name to one of these with its exact argument
// count.
enum class Func : uint8_t {
    Field,
    Trunc,
    Round,
    Frac,
    StrToInt,
    StrToFloat,
    IntToStr,
    FloatToStr,
    Upper,
    Lower,
    TrimText,
    Pos,
    PosStr,
    PosText,
    Copy,
};

struct FuncInfo {
    const char* name;
    Func func;
    int arguments;
};

// Names match without letter case. The count is checked after the closing parenthesis, so "COPY(a,
// 1)" fails with a wrong-argument-count error placed at the name.
constexpr FuncInfo kFunctions[] = {
    {"FIELD", Func::Field, 1},       {"TRUNC", Func::Trunc, 1},
    {"ROUND", Func::Round, 1},       {"FRAC", Func::Frac, 1},
    {"STRTOINT", Func::StrToInt, 1}, {"STRTOFLOAT", Func::StrToFloat, 1},
    {"INTTOSTR", Func::IntToStr, 1}, {"FLOATTOSTR", Func::FloatToStr, 1},
    {"UPPER", Func::Upper, 1},       {"LOWER", Func::Lower, 1},
    {"TRIM", Func::TrimText, 1},     {"POS", Func::Pos, 2},
    {"POSSTR", Func::PosStr, 2},     {"POSTEXT", Func::PosText, 2},
    {"COPY", Func::Copy, 3},
};

bool IsComparison(Tok t) {
    return t >= Tok::Eq && t <= Tok::Le;
}
// All of these share one precedence level below multiplication and division and are applied
// strictly left to right. So "a + 1 = 3" means "(a + 1) = 3" and "a = 1 AND b = 2" is read as "((a
// = 1) AND b) = 2"; parentheses are the only way to group comparisons joined by AND, OR or XOR.
bool IsChainOperator(Tok t) {
    return IsComparison(t) || t == Tok::And || t == Tok::Or || t == Tok::Xor || t == Tok::Plus ||
           t == Tok::Minus;
}

// Parentheses and function calls nest at most this deep, so neither the
// parser nor the evaluator can exhaust the stack.
constexpr int kMaxDepth = 100;

// std::to_chars without a precision gives the shortest text that reads back to the same double,
// which always fits in 64 bytes.
std::string NumberText(double value) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

}  // namespace

// field is filled only for Field tokens and func and arguments only for Function tokens; text
// holds a string literal's contents, the word, or the number text.
struct TDsDbParser::Token {
    Tok type = Tok::End;
    std::size_t pos = 0;  // 1-based position in the text
    std::string text;
    int32_t integer = 0;
    double number = 0;
    int field = -1;
    Func func = Func::Field;
    int arguments = 0;
};

// Children are indices into nodes_, never pointers, so the vector may grow and move while parsing.
// A Chain with n operators has n + 1 operands, folded left to right.
struct TDsDbParser::Node {
    enum class Type : uint8_t { Literal, Field, Call, Chain, Invalid } type = Type::Invalid;
    FilterValue literal;
    std::string literalText;  // a string literal's bytes (the value views them)
    int field = -1;
    Func func = Func::Field;
    std::vector<int> operands;  // Call: arguments; Chain: first operand, then one per operator
    std::vector<Tok> operators;
};

TDsDbParser::TDsDbParser(const TDdaHeader* header) : header_(header) {}
TDsDbParser::~TDsDbParser() = default;

// The same text already parsed keeps the existing tree; any other call drops it and defers parsing
// to the next SyntaxError, Evaluate or Passes.
void TDsDbParser::SetExpression(std::string text) {
    if (text == text_ && parsed_)
        return;
    text_ = std::move(text);
    parsed_ = false;
    nodes_.clear();
    error_.clear();
    root_ = -1;
}

// Empty when the expression parsed; otherwise the first problem found, which includes an empty
// expression.
const std::string& TDsDbParser::SyntaxError() {
    if (!parsed_)
        Parse();
    return error_;
}

// --- tokenizer and parser ----------------------------------------------------

namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// parsed_ is set first, so a failed parse is not retried until the text changes. On any error
// nodes_ ends empty and root_ is -1, which makes Evaluate give no value.
void TDsDbParser::Parse() {
    parsed_ = true;
    nodes_.clear();
    error_.clear();
    root_ = -1;
    const std::string& s = text_;

    // Tokenize.
    std::vector<Token> tokens;
    std::size_t i = 0;
    auto push = [&](Tok type, std::size_t pos) -> Token& {
        Token t;
        t.type = type;
        t.pos = pos + 1;
        tokens.push_back(std::move(t));
        return tokens.back();
    };
    while (i < s.size()) {
        const char c = s[i];
        const std::size_t start = i;
        // A quote cannot be escaped inside a literal: the next quote always ends it. A literal
        // with no closing quote runs to the end of the text, so "'abc" reads as the string abc.
        if (c == '\'') {
            std::size_t close = s.find('\'', i + 1);
            std::size_t end = close == std::string::npos ? s.size() : close;
            push(Tok::String, start).text = s.substr(i + 1, end - i - 1);
            i = close == std::string::npos ? s.size() : close + 1;
        } else if (IsLetter(c) || c == '_' || c == '$') {
            while (i < s.size() && (IsLetter(s[i]) || IsDigit(s[i]) || s[i] == '_' || s[i] == '$'))
                ++i;
            std::string word = s.substr(start, i - start);
            // Keywords are tested before field names, and field names before function names. A
            // field named like a keyword can be reached only through FIELD('name'), and a field
            // named like a function hides that function.
            if (EqualsNoCaseAscii(word, "TRUE")) {
                push(Tok::True, start);
            } else if (EqualsNoCaseAscii(word, "FALSE")) {
                push(Tok::False, start);
            } else if (EqualsNoCaseAscii(word, "NULL")) {
                push(Tok::Null, start);
            } else if (EqualsNoCaseAscii(word, "AND")) {
                push(Tok::And, start);
            } else if (EqualsNoCaseAscii(word, "OR")) {
                push(Tok::Or, start);
            } else if (EqualsNoCaseAscii(word, "XOR")) {
                push(Tok::Xor, start);
            } else if (EqualsNoCaseAscii(word, "NOT")) {
                push(Tok::Not, start);
            } else if (int field = header_ ? header_->FieldIndex(word) : -1; field >= 0) {
                push(Tok::Field, start).field = field;
            } else {
                const FuncInfo* info = nullptr;
                for (const FuncInfo& f : kFunctions)
                    if (EqualsNoCaseAscii(word, f.name))
                        info = &f;
                // An unknown word is no error yet; primary reports it only when it is reached as a
                // value.
                Token& t = push(info ? Tok::Function : Tok::Unknown, start);
                t.text = word;
                if (info) {
                    t.func = info->func;
                    t.arguments = info->arguments;
                }
            }
        } else if (IsDigit(c) || c == '-') {
            bool negative = false;
            if (c == '-') {
                // '-' is a sign only at the very start or right after a comparison. Elsewhere it
                // is the Minus operator: after a value, a parenthesis, a comma, AND or OR. So "a =
                // -3" reads -3, while "(-3)" and "COPY(s, -1, 2)" fail with an expected-value
                // error.
                bool signPlace = tokens.empty() || IsComparison(tokens.back().type);
                if (!signPlace) {
                    push(Tok::Minus, start);
                    ++i;
                    continue;
                }
                ++i;
                // In sign position a '-' not directly followed by a digit is dropped: "a = - 3"
                // reads as "a = 3", and "-x" at the start reads as x.
                if (i >= s.size() || !IsDigit(s[i]))
                    continue;  // a lone sign is ignored
                negative = true;
            }
            std::size_t digits = i;
            int points = 0;
            // Digits and dots are taken greedily, with no exponent. "1e5" gives Integer 1 followed
            // by the word e5, which then fails as unexpected text unless e5 names a field.
            while (i < s.size() && (IsDigit(s[i]) || s[i] == '.')) {
                if (s[i] == '.')
                    ++points;
                ++i;
            }
            std::string number = (negative ? "-" : "") + s.substr(digits, i - digits);
            // The token starts as BadNumber and becomes Integer or Float only on a clean
            // conversion. "3000000000" lies outside int32 and stays BadNumber, as does "1.2.3"
            // with two points.
            Token& t = push(Tok::BadNumber, start);
            t.text = number;
            if (points == 0) {
                long long value = 0;
                if (TryParseInt(number, value) && value >= INT32_MIN && value <= INT32_MAX) {
                    t.type = Tok::Integer;
                    t.integer = static_cast<int32_t>(value);
                }
            } else if (points == 1) {
                double value = 0;
                auto r = std::from_chars(number.data(), number.data() + number.size(), value);
                if (r.ec == std::errc() && r.ptr == number.data() + number.size()) {
                    t.type = Tok::Float;
                    t.number = value;
                }
            }
        } else {
            ++i;
            switch (c) {
                case '(':
                    push(Tok::LParen, start);
                    break;
                case ')':
                    push(Tok::RParen, start);
                    break;
                case ',':
                    push(Tok::Comma, start);
                    break;
                case '+':
                    push(Tok::Plus, start);
                    break;
                case '*':
                    push(Tok::Mul, start);
                    break;
                case '/':
                    push(Tok::Div, start);
                    break;
                case '=':
                    push(Tok::Eq, start);
                    break;
                case '<':
                    if (i < s.size() && s[i] == '=') {
                        push(Tok::Le, start), ++i;
                    } else if (i < s.size() && s[i] == '>') {
                        push(Tok::Ne, start), ++i;
                    } else {
                        push(Tok::Lt, start);
                    }
                    break;
                case '>':
                    if (i < s.size() && s[i] == '=') {
                        push(Tok::Ge, start), ++i;
                    } else {
                        push(Tok::Gt, start);
                    }
                    break;
                // A lone '!' is dropped like any unknown character; only "!=" makes a token.
                case '!':
                    if (i < s.size() && s[i] == '=')
                        push(Tok::Ne, start), ++i;
                    break;
                default:
                    break;  // blanks and any other character start no token
            }
        }
    }
    // End sits one past the last character, so an error at the end reports position size + 1.
    // Parsing never consumes End, so every lookahead tokens[at] stays in range.
    push(Tok::End, s.size());

    // Recursive descent; the first problem makes the whole text malformed.
    std::size_t at = 0;
    // Only the first failure is kept and later calls return quietly; the error_ checks in the
    // loops and in primary then unwind the descent.
    auto fail = [&](const std::string& reason, std::size_t pos) {
        if (error_.empty())
            error_ = Message(Msg::FxErrorAt,
                             {Text(Msg::DsInvalidFilter), reason, std::to_string(pos), text_});
    };
    auto add = [&](Node node) {
        nodes_.push_back(std::move(node));
        return static_cast<int>(nodes_.size() - 1);
    };
    // Invalid nodes are made only on error paths, and an error clears nodes_, so a parsed tree
    // never holds one.
    auto invalid = [&]() { return add(Node{}); };

    // std::function lets expression and primary call each other recursively; term is a plain
    // lambda defined between them.
    std::function<int(int)> expression;
    std::function<int(int)> primary;
    // Multiplication and division bind tighter than every chain operator. A single primary is
    // returned as is, without a Chain node.
    auto term = [&](int depth) {
        int first = primary(depth);
        if (tokens[at].type != Tok::Mul && tokens[at].type != Tok::Div)
            return first;
        Node chain;
        chain.type = Node::Type::Chain;
        chain.operands.push_back(first);
        while (error_.empty() && (tokens[at].type == Tok::Mul || tokens[at].type == Tok::Div)) {
            chain.operators.push_back(tokens[at++].type);
            chain.operands.push_back(primary(depth));
        }
        return add(std::move(chain));
    };
    expression = [&](int depth) {
        int first = term(depth);
        if (!IsChainOperator(tokens[at].type))
            return first;
        Node chain;
        chain.type = Node::Type::Chain;
        chain.operands.push_back(first);
        while (error_.empty() && IsChainOperator(tokens[at].type)) {
            chain.operators.push_back(tokens[at++].type);
            chain.operands.push_back(term(depth));
        }
        return add(std::move(chain));
    };
    primary = [&](int depth) -> int {
        if (!error_.empty())
            return invalid();
        const Token& t = tokens[at];
        // Depth grows only inside parentheses and function arguments, so nesting deeper than
        // kMaxDepth fails here before the stack runs out.
        if (depth > kMaxDepth) {
            fail(Text(Msg::FxUnexpectedText), t.pos);
            return invalid();
        }
        Node node;
        switch (t.type) {
            // The literal's value stays unset here; the pass after parsing turns it into a view of
            // literalText.
            case Tok::String: {
                node.type = Node::Type::Literal;
                node.literalText = t.text;
                ++at;
                int index = add(std::move(node));
                // Views the node's own bytes; nodes_ only grows while parsing,
                // so the view is fixed once parsing ends (see below).
                return index;
            }
            case Tok::Integer:
                node.type = Node::Type::Literal;
                node.literal = FilterValue::Integer(t.integer);
                ++at;
                return add(std::move(node));
            case Tok::Float:
                node.type = Node::Type::Literal;
                node.literal = FilterValue::Float(t.number);
                ++at;
                return add(std::move(node));
            case Tok::True:
            case Tok::False:
                node.type = Node::Type::Literal;
                node.literal = FilterValue::Boolean(t.type == Tok::True);
                ++at;
                return add(std::move(node));
            case Tok::Null:
                node.type = Node::Type::Literal;
                node.literal = FilterValue::NullValue();
                ++at;
                return add(std::move(node));
            case Tok::Field:
                node.type = Node::Type::Field;
                node.field = t.field;
                ++at;
                return add(std::move(node));
            case Tok::BadNumber:
                fail(Message(Msg::FxBadNumber, {t.text}), t.pos);
                return invalid();
            case Tok::Unknown:
                fail(Message(Msg::FxUnknownName, {t.text}), t.pos);
                return invalid();
            // NOT is recognised only to give a clear error; a negation has to be written as a
            // comparison such as "b = FALSE".
            case Tok::Not:
                fail(Text(Msg::FxNotUnsupported), t.pos);
                return invalid();
            case Tok::Function: {
                const Token& name = t;
                ++at;
                // The name must be followed by '(' as the next token; blanks are skipped, so
                // "UPPER (x)" is accepted while "UPPER x" fails here.
                if (tokens[at].type != Tok::LParen) {
                    fail(Message(Msg::FxFunctionNeedsParenthesis, {name.text}), tokens[at].pos);
                    return invalid();
                }
                ++at;
                node.type = Node::Type::Call;
                node.func = name.func;
                // "()" gives zero arguments, which the count check below rejects because every
                // function in kFunctions takes at least one.
                if (tokens[at].type != Tok::RParen) {
                    for (;;) {
                        node.operands.push_back(expression(depth + 1));
                        if (!error_.empty())
                            return invalid();
                        if (tokens[at].type != Tok::Comma)
                            break;
                        ++at;
                    }
                }
                if (tokens[at].type != Tok::RParen) {
                    fail(Text(Msg::FxMissingParenthesis), tokens[at].pos);
                    return invalid();
                }
                ++at;
                if (static_cast<int>(node.operands.size()) != name.arguments) {
                    fail(Message(Msg::FxWrongArgumentCount,
                                 {name.text, std::to_string(name.arguments)}),
                         name.pos);
                    return invalid();
                }
                return add(std::move(node));
            }
            case Tok::LParen: {
                ++at;
                int inner = expression(depth + 1);
                if (!error_.empty())
                    return invalid();
                if (tokens[at].type != Tok::RParen) {
                    fail(Text(Msg::FxMissingParenthesis), tokens[at].pos);
                    return invalid();
                }
                ++at;
                // Parentheses add no node; the inner expression's index is returned unchanged.
                return inner;
            }
            default:
                fail(Text(Msg::FxExpectedValue), t.pos);
                return invalid();
        }
    };

    // Only the End token exists: the text held nothing but blanks and ignored characters. Such a
    // non-empty text then makes Passes reject every record.
    if (tokens.size() == 1) {
        fail(Text(Msg::FxEmpty), 1);
        return;
    }
    root_ = expression(0);
    // Any token left over fails the whole text, for example the "1" in "a 1" or the ")" in "a =
    // 1)".
    if (error_.empty() && tokens[at].type != Tok::End)
        fail(Text(Msg::FxUnexpectedText), tokens[at].pos);
    if (!error_.empty()) {
        nodes_.clear();
        root_ = -1;
        return;
    }
    // The node list no longer moves: string literals may now view their bytes.
    for (Node& n : nodes_)
        if (n.type == Node::Type::Literal && n.literal.Kind() == FilterKind::NoValue)
            n.literal = FilterValue::ViewString(n.literalText);
}

// --- evaluation --------------------------------------------------------------

namespace {

// A missing record or null field gives Null. With emptyForNull, which FIELD() uses, it gives
// instead a zero of the field's own kind. A plain field reference keeps Null so that "x = NULL"
// works. String values view the record, so they hold only while that record image does.
FilterValue FieldValue(const TDdaField& f, const uint8_t* record, bool emptyForNull) {
    if (record == nullptr || f.IsNull(record)) {
        if (!emptyForNull)
            return FilterValue::NullValue();
        if (f.IsString())
            return FilterValue::ViewString({});
        if (f.typeCode == 5)
            return FilterValue::Boolean(false);
        if (IsFloatType(f.typeCode))
            return FilterValue::Float(0.0);
        return FilterValue::Integer(0);
    }
    const uint8_t* p = record + f.offset;
    switch (f.typeCode) {
        case 1:
        case 24:
            return FilterValue::ViewString(f.AsStringView(record));
        case 5:
            return FilterValue::Boolean(p[0] != 0);
        case 6:
        case 7:
            return FilterValue::Float(LoadDouble(p));
        case 9:
            return FilterValue::Float(LoadDouble(p), FilterKind::Date);
        case 10:
            return FilterValue::Float(LoadDouble(p), FilterKind::Time);
        case 11:
            return FilterValue::Float(LoadDouble(p), FilterKind::DateTime);
        default:
            // Every code not listed above is read through AsInteger and narrowed to int32.
            return FilterValue::Integer(static_cast<int32_t>(f.AsInteger(record)));
    }
}

// Infinite and NaN results, such as a float product that overflows, become no value.
FilterValue NumberResult(double value) {
    if (!std::isfinite(value))
        return FilterValue::None();
    return FilterValue::Float(value);
}

// Integer +, - and * are computed in int64, where two int32 operands cannot overflow. A result
// outside int32 becomes Float: 2000000000 + 2000000000 gives the float 4000000000.
FilterValue IntegerOrFloat(int64_t value) {
    if (value >= INT32_MIN && value <= INT32_MAX)
        return FilterValue::Integer(static_cast<int32_t>(value));
    return FilterValue::Float(static_cast<double>(value));
}

// Only comparison tokens reach this; the default branch is Le.
bool CompareResult(Tok op, int order) {
    switch (op) {
        case Tok::Eq:
            return order == 0;
        case Tok::Ne:
            return order != 0;
        case Tok::Gt:
            return order > 0;
        case Tok::Lt:
            return order < 0;
        case Tok::Ge:
            return order >= 0;
        default:
            return order <= 0;
    }
}

// The checks run in this order: null, string pair, exact integer pair, mixed numerics as doubles,
// boolean pair. Any other mix, such as a string against a number, gives no value, and the record
// is then rejected.
FilterValue Compare(Tok op, const FilterValue& a, const FilterValue& b, uint8_t flags) {
    const bool ignoreCase = (flags & kFilterCaseInsensitive) != 0;
    const bool noPartial = (flags & kFilterNoPartialCompare) != 0;
    const FilterKind ka = a.Kind(), kb = b.Kind();
    if (ka == FilterKind::Null || kb == FilterKind::Null) {
        // Null equals null, and a string equals null exactly when it is empty.
        bool equal;
        if (ka == kb) {
            equal = true;
        } else {
            const FilterValue& other = ka == FilterKind::Null ? b : a;
            equal = other.Kind() == FilterKind::String && other.Text().empty();
        }
        // So NULL = '' is true, NULL <> 5 is true, and NULL > 0 is false.
        if (op == Tok::Eq)
            return FilterValue::Boolean(equal);
        if (op == Tok::Ne)
            return FilterValue::Boolean(!equal);
        return FilterValue::Boolean(false);
    }
    if (ka == FilterKind::String && kb == FilterKind::String) {
        // '=' on two strings is a pattern match unless the no-partial flag asks for plain
        // equality. The other operators order the texts with CompareText, and all of them honour
        // the case flag.
        if (op == Tok::Eq) {
            if (noPartial)
                return FilterValue::Boolean(SameText(a.Text(), b.Text(), ignoreCase));
            return FilterValue::Boolean(MatchPattern(a.Text(), b.Text(), ignoreCase));
        }
        return FilterValue::Boolean(CompareResult(op, CompareText(a.Text(), b.Text(), ignoreCase)));
    }
    if (ka == FilterKind::Integer && kb == FilterKind::Integer) {
        int order = a.AsInt() < b.AsInt() ? -1 : (a.AsInt() > b.AsInt() ? 1 : 0);
        return FilterValue::Boolean(CompareResult(op, order));
    }
    if (a.IsNumeric() && b.IsNumeric()) {
        double x = a.AsNumber(), y = b.AsNumber();
        // A NaN on either side makes every comparison false except '<>'.
        if (std::isnan(x) || std::isnan(y))
            return FilterValue::Boolean(op == Tok::Ne);
        return FilterValue::Boolean(CompareResult(op, x < y ? -1 : (x > y ? 1 : 0)));
    }
    if (ka == FilterKind::Boolean && kb == FilterKind::Boolean) {
        // false orders before true.
        int order = static_cast<int>(a.AsBool()) - static_cast<int>(b.AsBool());
        return FilterValue::Boolean(CompareResult(op, order));
    }
    return FilterValue::None();
}

// No value on either side propagates. AND, OR and XOR do not short-circuit: the evaluator has
// already computed both sides.
FilterValue Apply(Tok op, const FilterValue& a, const FilterValue& b, uint8_t flags) {
    if (a.Kind() == FilterKind::NoValue || b.Kind() == FilterKind::NoValue)
        return FilterValue::None();
    if (IsComparison(op))
        return Compare(op, a, b, flags);
    switch (op) {
        case Tok::And:
        case Tok::Or:
        case Tok::Xor:
            // Both sides must be Boolean; "1 AND TRUE" gives no value.
            if (a.Kind() != FilterKind::Boolean || b.Kind() != FilterKind::Boolean)
                return FilterValue::None();
            if (op == Tok::And)
                return FilterValue::Boolean(a.AsBool() && b.AsBool());
            if (op == Tok::Or)
                return FilterValue::Boolean(a.AsBool() || b.AsBool());
            return FilterValue::Boolean(a.AsBool() != b.AsBool());
        case Tok::Plus:
            if (a.Kind() == FilterKind::String && b.Kind() == FilterKind::String) {
                std::string joined(a.Text());
                joined += b.Text();
                return FilterValue::OwnedString(std::move(joined));
            }
            // Only two strings concatenate; any other '+' falls through to arithmetic, so 'a' + 1
            // gives no value.
            [[fallthrough]];
        case Tok::Minus:
        case Tok::Mul:
        case Tok::Div: {
            if (!a.IsNumeric() || !b.IsNumeric())
                return FilterValue::None();
            // Division always yields a float, so 7 / 2 is 3.5, and a zero divisor gives no value
            // rather than infinity.
            if (op == Tok::Div) {
                if (b.AsNumber() == 0)
                    return FilterValue::None();
                return NumberResult(a.AsNumber() / b.AsNumber());
            }
            if (a.Kind() == FilterKind::Integer && b.Kind() == FilterKind::Integer) {
                int64_t x = a.AsInt(), y = b.AsInt();
                int64_t r = op == Tok::Plus ? x + y : (op == Tok::Minus ? x - y : x * y);
                return IntegerOrFloat(r);
            }
            // With a float or date-kind operand the step runs in doubles and gives a plain Float,
            // so the date kinds do not survive arithmetic.
            double x = a.AsNumber(), y = b.AsNumber();
            return NumberResult(op == Tok::Plus ? x + y : (op == Tok::Minus ? x - y : x * y));
        }
        default:
            return FilterValue::None();
    }
}

// Text of a string argument; a null counts as the empty string.
bool TextArgument(const FilterValue& v, std::string_view& out) {
    if (v.Kind() == FilterKind::Null) {
        out = {};
        return true;
    }
    if (v.Kind() != FilterKind::String)
        return false;
    out = v.Text();
    return true;
}

bool NumberArgument(const FilterValue& v, double& out) {
    if (v.Kind() == FilterKind::Null) {
        out = 0;
        return true;
    }
    if (!v.IsNumeric())
        return false;
    out = v.AsNumber();
    return true;
}

// Only the Integer kind is accepted, so a float such as 2.0 passed to COPY or INTTOSTR gives no
// value.
bool IntegerArgument(const FilterValue& v, int64_t& out) {
    if (v.Kind() == FilterKind::Null) {
        out = 0;
        return true;
    }
    if (v.Kind() != FilterKind::Integer)
        return false;
    out = v.AsInt();
    return true;
}

// The parser has already matched the argument count against kFunctions, so every args index used
// below exists. Any argument without a value makes the call give none.
FilterValue CallFunction(Func func, const std::vector<FilterValue>& args, const TDdaHeader* header,
                         const uint8_t* record) {
    for (const FilterValue& a : args)
        if (a.Kind() == FilterKind::NoValue)
            return FilterValue::None();
    std::string_view text, other;
    double number = 0;
    int64_t integer = 0;
    switch (func) {
        case Func::Field: {
            if (!TextArgument(args[0], text) || header == nullptr)
                return FilterValue::None();
            // The name is looked up on every evaluation. An unknown name gives no value instead of
            // a parse error, and a null field reads as the zero of its kind.
            int index = header->FieldIndex(text);
            if (index < 0)
                return FilterValue::None();
            return FieldValue(header->fields[static_cast<std::size_t>(index)], record, true);
        }
        case Func::Trunc:
        case Func::Round:
        case Func::Frac:
            if (!NumberArgument(args[0], number))
                return FilterValue::None();
            // Results are always Float, even for integer input: TRUNC(5) is the float 5.
            if (func == Func::Trunc)
                return NumberResult(std::trunc(number));
            // std::nearbyint follows the current rounding mode; under the default
            // round-to-nearest-even, ROUND(2.5) is 2 and ROUND(3.5) is 4.
            if (func == Func::Round)
                return NumberResult(std::nearbyint(number));
            // The sign is kept: FRAC(-1.25) is -0.25.
            return NumberResult(number - std::trunc(number));
        case Func::StrToInt: {
            if (!TextArgument(args[0], text))
                return FilterValue::None();
            long long value = 0;
            // The text goes through Trim before parsing, and a value outside int32 gives no value.
            if (!TryParseInt(Trim(text), value) || value < INT32_MIN || value > INT32_MAX)
                return FilterValue::None();
            return FilterValue::Integer(static_cast<int32_t>(value));
        }
        case Func::StrToFloat: {
            if (!TextArgument(args[0], text))
                return FilterValue::None();
            std::string trimmed = Trim(text);
            double value = 0;
            auto r = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
            // Empty text and trailing characters both fail, since from_chars must consume the
            // whole trimmed text.
            if (trimmed.empty() || r.ec != std::errc() || r.ptr != trimmed.data() + trimmed.size())
                return FilterValue::None();
            return NumberResult(value);
        }
        case Func::IntToStr:
            if (!IntegerArgument(args[0], integer))
                return FilterValue::None();
            return FilterValue::OwnedString(std::to_string(integer));
        case Func::FloatToStr:
            if (!NumberArgument(args[0], number))
                return FilterValue::None();
            return FilterValue::OwnedString(NumberText(number));
        case Func::Upper:
        case Func::Lower: {
            if (!TextArgument(args[0], text))
                return FilterValue::None();
            std::string out(text);
            for (char& c : out) {
                // Only ASCII letters change case; every other byte is copied as it is.
                if (func == Func::Upper && c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 32);
                if (func == Func::Lower && c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
            }
            return FilterValue::OwnedString(std::move(out));
        }
        case Func::TrimText:
            if (!TextArgument(args[0], text))
                return FilterValue::None();
            return FilterValue::OwnedString(Trim(text));
        case Func::Pos:
        case Func::PosStr:
        case Func::PosText:
            if (!TextArgument(args[0], text) || !TextArgument(args[1], other))
                return FilterValue::None();
            // POS and POSSTR behave the same; only POSTEXT passes true to FindText, for a match
            // that ignores letter case.
            return FilterValue::Integer(
                static_cast<int32_t>(FindText(text, other, func == Func::PosText)));
        case Func::Copy: {
            int64_t start = 0, count = 0;
            if (!TextArgument(args[0], text) || !IntegerArgument(args[1], start) ||
                !IntegerArgument(args[2], count))
                return FilterValue::None();
            // START is 1-based and raised to 1, and COUNT is cut at the end of the text.
            // COPY('abcdef', 0, 3) is 'abc' and COPY('abcdef', 5, 10) is 'ef'. COPY('abc', 4, 1),
            // or any negative count, gives ''.
            if (start < 1)
                start = 1;
            if (count < 0 || static_cast<std::size_t>(start) > text.size())
                return FilterValue::OwnedString({});
            return FilterValue::OwnedString(std::string(
                text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count))));
        }
    }
    // Reached only when func holds none of the listed values.
    return FilterValue::None();
}

}  // namespace

// A returned string may view a literal held in nodes_ or bytes of record, so it should not be kept
// past the next SetExpression or a change of that record.
FilterValue TDsDbParser::Evaluate(const uint8_t* record) {
    if (!parsed_)
        Parse();
    if (root_ < 0)
        return FilterValue::None();
    // Recursion only follows parentheses and calls, which Parse bounds.
    struct Evaluator {
        const TDsDbParser& self;
        const uint8_t* record;
        FilterValue Run(int index) {
            const Node& n = self.nodes_[static_cast<std::size_t>(index)];
            switch (n.type) {
                case Node::Type::Literal:
                    return n.literal;
                case Node::Type::Field:
                    // header_ is non-null here, because Field nodes come only from tokens made
                    // while a header was present.
                    return FieldValue(self.header_->fields[static_cast<std::size_t>(n.field)],
                                      record, false);
                case Node::Type::Call: {
                    std::vector<FilterValue> args;
                    args.reserve(n.operands.size());
                    // All arguments are evaluated left to right before the call.
                    for (int operand : n.operands)
                        args.push_back(Run(operand));
                    return CallFunction(n.func, args, self.header_, record);
                }
                case Node::Type::Chain: {
                    // Operands fold left to right: "2 + 3 * 4" is a chain of 2 and the term 3 * 4,
                    // giving 14, and "10 - 2 - 3" gives 5.
                    FilterValue value = Run(n.operands[0]);
                    for (std::size_t k = 0; k < n.operators.size(); ++k) {
                        FilterValue right = Run(n.operands[k + 1]);
                        // flags_ carries the case-insensitive and no-partial bits that Compare
                        // reads.
                        value = Apply(n.operators[k], value, right, self.flags_);
                    }
                    return value;
                }
                case Node::Type::Invalid:
                    break;
            }
            return FilterValue::None();
        }
    };
    return Evaluator{*this, record}.Run(root_);
}

// An empty text lets every record through without parsing. Otherwise only a Boolean true passes; a
// syntax error, no value, a null, or a non-boolean result such as an integer field alone rejects
// the record.
bool TDsDbParser::Passes(const uint8_t* record) {
    if (text_.empty())
        return true;
    FilterValue v = Evaluate(record);
    return v.Kind() == FilterKind::Boolean && v.AsBool();
}

}  // namespace pellmar
