// Stored names: decoding any text must end, and every name (any bytes but
// NUL and "/") must come back unchanged from its stored form.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "scan/catalogue_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)pellmar::DecodeStoredName(bytes);

    std::string name;
    for (char c : bytes)
        if (c != '\0' && c != '/')
            name += c;
    if (pellmar::DecodeStoredName(pellmar::EncodeStoredName(name)) != name)
        std::abort();
    // A name without "@" keeps the plain form: its stored text has no "@~".
    if (name.find('@') == std::string::npos &&
        pellmar::EncodeStoredName(name).find("@1~") != std::string::npos)
        std::abort();
    return 0;
}
