#pragma once
// What the localisation tests share: the language fixtures and a way to
// read the message of an expected failure.

#include <functional>
#include <string>

#include "common/errors.h"

namespace pellmar::i18n_test {

// tests/data/i18n/languages: Lang.ini and the English and Magyar folders.
inline const std::string kLanguages = std::string(PELLMAR_TEST_DATA) + "/i18n/languages";

// The message of the Error that `f` throws, or "no error".
inline std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace pellmar::i18n_test
