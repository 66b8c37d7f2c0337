#pragma once
// The built-in language: the English language files compiled into the
// programs. A program that finds no language files anywhere (a binary copied
// on its own, a broken installation) speaks it on every window and in every
// message, instead of a mix of the texts each window was written with.

#include <string>

namespace pellmar {

// The language folder of the built-in language below `cacheFolder`
// (languages-<version>-<content hash>, holding Lang.ini and en/), written
// there when it is missing or differs; returns its path. Error naming the
// folder when it cannot be written.
std::string WriteBuiltinLanguage(const std::string& cacheFolder);

}  // namespace pellmar
