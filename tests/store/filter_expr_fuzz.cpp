// Fuzz target: the first byte is the flags, the bytes up to the next zero
// byte are an expression, the rest is a record image of a catalogue-like
// table. Parsing and evaluation must never crash, whatever the text.

#include <cstdint>
#include <string>
#include <vector>

#include "store/dda_header.h"
#include "store/filter_expr.h"
#include "store/text_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const pellmar::TDdaHeader header =
        pellmar::TDdaHeader::FromFieldDefs({{"b", pellmar::TFieldType::ftInteger, 0},
                                            {"DIR_VAR", pellmar::TFieldType::ftString, 100},
                                            {"FILENAME", pellmar::TFieldType::ftString, 250},
                                            {"CRCNUM", pellmar::TFieldType::ftFloat, 0},
                                            {"flag", pellmar::TFieldType::ftBoolean, 0},
                                            {"si", pellmar::TFieldType::ftSmallint, 0},
                                            {"d", pellmar::TFieldType::ftDateTime, 0}},
                                           {}, {});
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    std::size_t end = 1;
    while (end < size && data[end] != 0)
        ++end;
    std::string text(reinterpret_cast<const char*>(data + 1), end - 1);
    std::vector<uint8_t> image(header.recordSize, 0);
    if (end < size) {
        std::size_t n = std::min<std::size_t>(size - end - 1, image.size());
        std::copy(data + end + 1, data + end + 1 + n, image.begin());
    }
    pellmar::TDsDbParser parser(&header);
    parser.SetExpression(text);
    parser.SetFlags(flags);
    (void)parser.SyntaxError();
    (void)parser.Evaluate(image.data());
    (void)parser.Evaluate(nullptr);
    (void)parser.Passes(image.data());
    // The pattern matcher on its own: the text against itself split in two.
    std::string_view all(text);
    std::string_view left = all.substr(0, all.size() / 2), right = all.substr(all.size() / 2);
    (void)pellmar::MatchPattern(left, right, (flags & 1) != 0);
    return 0;
}
