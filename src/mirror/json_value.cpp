/*
 * A recursive-descent parser builds a JsonValue tree from a string_view, and lookups read object
 * members from it. Parser keeps the text and a byte position at_. Value dispatches on the first
 * character, and String decodes escapes into UTF-8. Any error throws Error naming the byte
 * position. Object members keep their order and any duplicates, and numbers are kept as written
 * until IntOf converts one.
 */
#include "mirror/json_value.h"

#include <charconv>
#include <cmath>

#include "common/encoding.h"
#include "common/errors.h"

namespace pellmar {

namespace {

class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    // The whole text must be one value with only blanks after it; "1 2" fails at byte 2.
    JsonValue Document() {
        JsonValue v = Value(0);
        Blanks();
        if (at_ != s_.size())
            Fail("text after the value");
        return v;
    }

  private:
    [[noreturn]] void Fail(const char* what) const {
        throw Error("malformed JSON at byte " + std::to_string(at_) + ": " + what);
    }
    // Only space, tab, newline and carriage return count as blanks.
    void Blanks() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    // Skips blanks first, so a separator may follow whitespace; on no match at_ stays past those
    // blanks.
    bool Take(char c) {
        Blanks();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c))
            Fail("unexpected character");
    }
    // Matches literal text at at_ without skipping blanks; substr clamps at the end, so a short
    // tail simply does not match.
    bool Word(std::string_view w) {
        if (s_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }

    // Each nested array or object adds one to the depth, and more than 64 levels fails, which
    // bounds the recursion.
    JsonValue Value(int depth) {
        if (depth > 64)
            Fail("nested too deeply");
        Blanks();
        if (at_ >= s_.size())
            Fail("unexpected end");
        JsonValue v;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            v.kind = JsonValue::Kind::Object;
            if (Take('}'))
                return v;
            // Blanks comes before String because String expects the quote right at at_ and skips
            // nothing itself.
            do {
                Blanks();
                std::string key = String();
                Expect(':');
                v.members.emplace_back(std::move(key), Value(depth + 1));
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++at_;
            v.kind = JsonValue::Kind::Array;
            if (Take(']'))
                return v;
            do
                v.items.push_back(Value(depth + 1));
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.kind = JsonValue::Kind::String;
            v.text = String();
        } else if (Word("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
        } else if (Word("false")) {
            v.kind = JsonValue::Kind::Bool;
        } else if (Word("null")) {
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // A number is taken loosely, as any run of sign, digit, dot and exponent characters
            // kept as text. Its form is only checked when IntOf converts it.
            const std::size_t start = at_;
            while (at_ < s_.size() &&
                   (std::string_view("+-.eE0123456789").find(s_[at_]) != std::string_view::npos))
                ++at_;
            v.kind = JsonValue::Kind::Number;
            v.text = std::string(s_.substr(start, at_ - start));
        } else {
            Fail("unexpected character");
        }
        return v;
    }

    // Reads exactly four hex digits of either case into a value below 0x10000. Fewer than four
    // bytes left fails before any is read.
    unsigned Hex4() {
        if (at_ + 4 > s_.size())
            Fail("short \\u escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            value <<= 4;
            if (h >= '0' && h <= '9')
                value |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                value |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                value |= static_cast<unsigned>(h - 'A' + 10);
            else
                Fail("bad \\u escape");
        }
        return value;
    }

    std::string String() {
        if (at_ >= s_.size() || s_[at_] != '"')
            Fail("a string was expected");
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= s_.size())
                Fail("unterminated string");
            // Bytes other than the quote and the backslash are copied raw, so UTF-8 in the text
            // passes through unchanged.
            const char c = s_[at_++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size())
                Fail("unterminated escape");
            const char e = s_[at_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp = Hex4();
                    if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(at_, 2) == "\\u") {
                        at_ += 2;
                        const unsigned low = Hex4();
                        if (low >= 0xDC00 && low < 0xE000)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        else
                            Fail("bad surrogate pair");
                    }
                    AppendUtf8(out, static_cast<char32_t>(cp));
                    break;
                }
                default:
                    Fail("unknown escape");
            }
        }
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

}  // namespace

// A linear search in member order, so the first of duplicate keys wins. For a non-object, members
// is empty and the result is nullptr.
const JsonValue* JsonValue::Find(std::string_view key) const {
    for (const auto& [k, v] : members)
        if (k == key)
            return &v;
    return nullptr;
}

std::string JsonValue::StringOf(std::string_view key, std::string fallback) const {
    const JsonValue* v = Find(key);
    return v && v->kind == Kind::String ? v->text : fallback;
}

// Tries a whole-integer parse first. Text such as "1.5" or "1e3" does not parse whole, so it is
// read as a double and truncated toward zero: "1.5" gives 1 and "1e3" gives 1000.
std::int64_t JsonValue::IntOf(std::string_view key, std::int64_t fallback) const {
    const JsonValue* v = Find(key);
    if (!v || v->kind != Kind::Number)
        return fallback;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(v->text.data(), v->text.data() + v->text.size(), n);
    if (ec == std::errc() && end == v->text.data() + v->text.size())
        return n;
    // A fraction or an exponent: rclone writes seconds that way.
    double d = 0;
    auto [dend, dec] = std::from_chars(v->text.data(), v->text.data() + v->text.size(), d);
    return dec == std::errc() && std::isfinite(d) ? static_cast<std::int64_t>(d) : fallback;
}

bool JsonValue::BoolOf(std::string_view key, bool fallback) const {
    const JsonValue* v = Find(key);
    return v && v->kind == Kind::Bool ? v->boolean : fallback;
}

JsonValue ParseJson(std::string_view text) {
    return Parser(text).Document();
}

}  // namespace pellmar
