#pragma once
// A file whose bytes are compiled into the program (see cmake/EmbedFiles.cmake).

#include <string_view>

namespace pellmar {

struct EmbeddedFile {
    std::string_view name;  // relative path, "/" separated
    std::string_view bytes;
};

}  // namespace pellmar
