#pragma once
// The filter-expression language of tables: a text such as
//   DIR_VAR='0a'        (FIELD('b')=3) AND (UPPER(FILENAME)='X*')
// parsed once and evaluated against record images. Comparisons, AND, OR,
// XOR, + and - apply strictly left to right with no precedence among them;
// * and / bind tighter. Malformed text gives no value, never an error; the
// table layer turns that into "Invalid filter expression.".

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

class TDdaHeader;

enum class FilterKind : uint8_t {
    NoValue,
    Null,
    String,
    Boolean,
    Integer,
    Float,
    Date,
    Time,
    DateTime
};

// A value met during evaluation. A string either owns its bytes or views
// bytes that outlive the evaluation (a literal, a record image), so reading
// a field costs no allocation. Strings hold at most 255 characters.
class FilterValue {
  public:
    static constexpr std::size_t kMaxString = 255;

    FilterValue() = default;
    static FilterValue None() { return {}; }
    static FilterValue NullValue();
    static FilterValue Boolean(bool value);
    static FilterValue Integer(int32_t value);
    static FilterValue Float(double value, FilterKind kind = FilterKind::Float);
    static FilterValue OwnedString(std::string text);
    static FilterValue ViewString(std::string_view text);

    FilterKind Kind() const { return kind_; }
    bool IsNumeric() const;
    bool AsBool() const { return boolean_; }
    int32_t AsInt() const { return integer_; }
    double AsNumber() const;  // integer or float kinds
    std::string_view Text() const { return owned_ ? std::string_view(text_) : view_; }

  private:
    FilterKind kind_ = FilterKind::NoValue;
    bool boolean_ = false;
    bool owned_ = false;
    int32_t integer_ = 0;
    double number_ = 0;
    std::string_view view_;
    std::string text_;
};

// Flag bits of a parser.
inline constexpr uint8_t kFilterCaseInsensitive = 1;   // foCaseInsensitive
inline constexpr uint8_t kFilterNoPartialCompare = 2;  // foNoPartialCompare

// The expression parser of one open table. Field names are resolved against
// the table's fields (which must outlive the parser).
class TDsDbParser {
  public:
    explicit TDsDbParser(const TDdaHeader* header);
    ~TDsDbParser();
    TDsDbParser(const TDsDbParser&) = delete;
    TDsDbParser& operator=(const TDsDbParser&) = delete;

    // Setting a different text discards the parsed form.
    void SetExpression(std::string text);
    const std::string& Expression() const { return text_; }
    void SetFlags(uint8_t flags) { flags_ = flags; }
    uint8_t Flags() const { return flags_; }

    // Parses when needed. Empty when the text is well formed; otherwise why
    // not, with the position ("a closing parenthesis is missing at ...").
    const std::string& SyntaxError();

    // Evaluates against a record image; a null image stands for "no current
    // record" (every field null).
    FilterValue Evaluate(const uint8_t* record);

    // No text: every record passes. Otherwise exactly a boolean true passes.
    bool Passes(const uint8_t* record);

    struct Node;
    struct Token;

  private:
    void Parse();
    const TDdaHeader* header_;
    std::string text_;
    uint8_t flags_ = 0;
    bool parsed_ = false;
    std::string error_;
    std::vector<Node> nodes_;
    int root_ = -1;
};

}  // namespace pellmar
