// Every test binary checks the system's own texts: a program run from the
// build tree would otherwise find the repository's language files (or stand
// in its built-in English) and speak the language of the machine's locale.
// Tests of the language search set PELLMAR_LANGUAGES themselves.

#include <cstdlib>

namespace {

const bool kSystemTexts = [] { return ::setenv("PELLMAR_LANGUAGES", "", 1) == 0; }();

}  // namespace
