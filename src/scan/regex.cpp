// Wraps one PCRE2 pattern. The constructor compiles it with DOTALL and DOLLAR_ENDONLY (and UTF
// when asked), tries JIT, and allocates match data sized from the pattern; Search reuses that
// match data for every subject and turns the engine's return codes into Match, NoMatch,
// BadUtf8Subject or a thrown Error. The deleters let unique_ptr free the PCRE2 objects, so a move
// hands them over.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "scan/regex.h"

#include <pcre2.h>

#include "common/errors.h"
#include "common/messages.h"

namespace pellmar {
namespace {

struct CodeDeleter {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};

std::string EngineMessage(int code) {
    PCRE2_UCHAR buffer[256];
    // The call returns the message length, or a negative code for an unknown error number or a
    // too-small buffer; then only the number is shown.
    int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0)
        return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

bool IsUtf8SubjectError(int rc) {
    // PCRE2's UTF-8 subject errors are one run of negative codes from ERR1 down to ERR21, so a
    // range test catches them all.
    return rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21;
}

}  // namespace

struct Regex::Impl {
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> matchData;
    std::string label;
};

Regex::Regex(std::string_view expression, bool utf, std::string_view label)
    : impl_(std::make_unique<Impl>()) {
    impl_->label = std::string(label);
    // "." is any character (file names may hold a line feed) and "$" is the
    // very end of the text, not the place before a final line feed.
    uint32_t options = PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY;
    if (utf)
        options |= PCRE2_UTF;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // The length is passed, so the pattern is not read up to a NUL; a null compile context means
    // default settings.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()),
                                     expression.size(), options, &errorCode, &errorOffset, nullptr);
    if (code == nullptr) {
        throw Error(
            Message(Msg::ScanBadPattern, {impl_->label, EngineMessage(errorCode) + " (offset " +
                                                            std::to_string(errorOffset) + ")"}));
    }
    impl_->code.reset(code);
    // Without JIT support the interpreter runs; nothing is lost but speed.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    // The match data is sized for the pattern's capture groups and is created once here, not per
    // Search.
    impl_->matchData.reset(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!impl_->matchData)
        throw std::bad_alloc();
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

Regex::Result Regex::Search(std::string_view subject) {
    // Start offset 0, no options and no match context: an unanchored search under the default
    // match and depth limits.
    int rc = pcre2_match(impl_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                         subject.size(), 0, 0, impl_->matchData.get(), nullptr);
    // A result of 0 means a match whose captures did not fit, and is still a match.
    if (rc >= 0)
        return Result::Match;
    if (rc == PCRE2_ERROR_NOMATCH)
        return Result::NoMatch;
    if (IsUtf8SubjectError(rc))
        return Result::BadUtf8Subject;
    throw Error(Message(Msg::ScanPatternMatchFailed,
                        {impl_->label, std::string(subject), EngineMessage(rc)}));
}

}  // namespace pellmar
