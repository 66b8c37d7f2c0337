#pragma once
// One compiled PCRE2 expression with its match data: the single place where
// the scanner touches the C library. Compiled once (JIT where the platform
// has it) and matched many times.

#include <memory>
#include <string>
#include <string_view>

namespace pellmar {

class Regex {
  public:
    // utf: compile in UTF-8 mode (the expression must be valid UTF-8).
    // label: how messages name the expression (the user's pattern).
    // Throws Error with the engine's message when the expression is invalid.
    Regex(std::string_view expression, bool utf, std::string_view label);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    enum class Result { Match, NoMatch, BadUtf8Subject };

    // Searches the expression anywhere in the subject. In UTF mode a subject
    // that is not valid UTF-8 gives BadUtf8Subject instead of a match.
    // Throws Error naming the pattern and the subject when the engine gives
    // up (match or depth limit).
    Result Search(std::string_view subject);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pellmar
