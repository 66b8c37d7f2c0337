#pragma once
// Checks shared by the localisation fuzz targets.

#include <cstdlib>
#include <string>
#include <string_view>

namespace pellmar::fuzz {

inline void Check(bool ok) {
    if (!ok)
        std::abort();
}

inline bool IsCrLfAt(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n';
}

// A wrapped text is the input with CR LF pairs inserted, each right after a
// "." or ":" outside quotes, never at the end and never before an existing
// line break.
inline void CheckWrapped(std::string_view in, std::string_view out) {
    std::size_t i = 0;
    char quote = 0;
    for (std::size_t j = 0; j < out.size();) {
        if (IsCrLfAt(out, j) && !IsCrLfAt(in, i)) {
            Check(quote == 0);
            Check(j > 0 && (out[j - 1] == '.' || out[j - 1] == ':'));
            Check(i < in.size());
            j += 2;
            continue;
        }
        Check(i < in.size() && in[i] == out[j]);
        char c = in[i];
        if ((c == '\'' || c == '"') && (quote == 0 || quote == c))
            quote = quote == 0 ? c : 0;
        ++i;
        ++j;
    }
    Check(i == in.size());
}

}  // namespace pellmar::fuzz
