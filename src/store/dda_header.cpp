/*
 * Encodes and decodes a table file's fixed 148-byte header and its field descriptors, and converts
 * values to and from the raw bytes of one record. A header comes either from FromFieldDefs for a
 * new table, or from ParseHeader followed by ParseDescriptors for an existing one. Both paths end
 * in AssignOffsetsAndNames, which places fields from byte 2 of the record and gives each a unique
 * display name. TDdaField's setters convert between types and call one another, and an all-zero
 * field stands for null. Malformed input is reported by throwing.
 */
#include "store/dda_header.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "store/byte_order.h"
#include "store/db_errors.h"

namespace pellmar {

// Codes 1 to 11, 14 and 24 are accepted. Codes 12, 13, 15, 16 and any other value are not, so
// FromFieldDefs skips them and ParseDescriptors rejects them.
bool IsStorableType(uint8_t code) {
    return (code >= 1 && code <= 11) || code == 14 || code == 24;
}

// Gives the byte width on disk of each fixed-width code. String codes 1 and 24, and any code not
// listed, give 0, because a string's size comes from its descriptor instead.
uint16_t FixedSizeOf(uint8_t code) {
    switch (code) {
        case 2:
        case 4:
            return 2;
        case 3:
        case 8:
        case 14:
            return 4;
        case 5:
            return 1;
        case 6:
        case 7:
        case 9:
        case 10:
        case 11:
            return 8;
        default:
            return 0;
    }
}

bool IsStringType(uint8_t code) {
    return code == 1 || code == 24;
}
bool IsIntegerType(uint8_t code) {
    return code == 2 || code == 3 || code == 4 || code == 8 || code == 14;
}
bool IsFloatType(uint8_t code) {
    return code == 6 || code == 7 || (code >= 9 && code <= 11);
}

// --- TDdaField ---------------------------------------------------------------

bool TDdaField::IsNull(const uint8_t* record) const {
    // Null has no separate flag: the field is null exactly when all of its size bytes are zero. A
    // stored integer 0 or a boolean false therefore also reads as null.
    const uint8_t* p = record + offset;
    for (std::size_t i = 0; i < size; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// The view points into the record image itself, so it is only valid while that image is.
std::string_view TDdaField::AsStringView(const uint8_t* record) const {
    if (!IsString())
        return {};
    const char* p = reinterpret_cast<const char*>(record + offset);
    const void* zero = std::memchr(p, 0, size);
    // A string that fills the whole field has no terminating zero, so the length falls back to
    // size. For example, a 5-byte field holding "abcde" gives all 5 bytes.
    std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : size;
    return {p, length};
}

namespace {

// std::to_chars without a format gives the shortest text that parses back to the same double, so
// 0.1 becomes "0.1". 64 bytes is more than any double needs.
std::string FloatText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

[[noreturn]] void ThrowOutOfRange(const std::string& value, const std::string& field) {
    throw Error(Message(Msg::DsValueOutOfRange, {value, field}));
}

// std::from_chars rejects a leading plus sign, so one is skipped first, and the parse must consume
// every trimmed character. "+2.5" gives 2.5, while "2.5x" or blank text returns false.
bool ParseFloatText(std::string_view text, double& value) {
    std::string trimmed = Trim(text);
    if (trimmed.empty())
        return false;
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    if (*begin == '+')
        ++begin;
    auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

// Code 2 is sign-extended from 16 bits, code 4 is zero-extended, and codes 3, 8 and 14 are
// sign-extended from 32 bits. Bytes 0xFF 0xFF therefore give -1 for code 2 but 65535 for code 4.
int64_t TDdaField::AsInteger(const uint8_t* record) const {
    const uint8_t* p = record + offset;
    switch (typeCode) {
        case 2:
            return static_cast<int16_t>(LoadU16(p));
        case 4:
            return LoadU16(p);
        case 3:
        case 8:
        case 14:
            return static_cast<int32_t>(LoadU32(p));
        case 5:
            return p[0] != 0 ? 1 : 0;
        // String fields are parsed as trimmed decimal text, and blank text reads as 0 instead of
        // throwing.
        case 1:
        case 24: {
            std::string_view text = AsStringView(record);
            if (IsBlank(text))
                return 0;
            long long value = 0;
            if (!TryParseInt(Trim(text), value))
                throw Error(Message(Msg::NotValidInteger, {std::string(text)}));
            return value;
        }
        // Float codes round with std::nearbyint in the current rounding mode, which is
        // nearest-even by default: 2.5 gives 2 and 3.5 gives 4. The ±9.2e18 bound keeps the value
        // inside the int64 range so the cast is defined; infinities and NaN throw too.
        default: {
            double value = LoadDouble(p);
            double rounded = std::nearbyint(value);
            if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
                ThrowOutOfRange(FloatText(value), displayName);
            return static_cast<int64_t>(rounded);
        }
    }
}

// Float codes return the stored double. Strings parse through ParseFloatText, with blank text
// giving 0.0. All other types go through AsInteger, so a boolean gives 0.0 or 1.0.
double TDdaField::AsFloat(const uint8_t* record) const {
    if (IsFloatType(typeCode))
        return LoadDouble(record + offset);
    if (IsString()) {
        std::string_view text = AsStringView(record);
        if (IsBlank(text))
            return 0.0;
        double value = 0;
        if (!ParseFloatText(text, value))
            throw Error(Message(Msg::DsNotValidFloat, {std::string(text)}));
        return value;
    }
    return static_cast<double>(AsInteger(record));
}

// Strings accept "true" or "false" in any ASCII case, plus "0" and "1", with empty text meaning
// false. No trimming is done here, so " 1" or "yes" throws.
bool TDdaField::AsBoolean(const uint8_t* record) const {
    if (typeCode == 5)
        return record[offset] != 0;
    if (IsString()) {
        std::string_view text = AsStringView(record);
        if (text.empty() || EqualsNoCaseAscii(text, "false") || text == "0")
            return false;
        if (EqualsNoCaseAscii(text, "true") || text == "1")
            return true;
        throw Error(Message(Msg::NotValidBoolean, {std::string(text)}));
    }
    // Float values are tested directly, so 0.4 is true here even though AsInteger would round it
    // to 0.
    if (IsFloatType(typeCode))
        return AsFloat(record) != 0.0;
    return AsInteger(record) != 0;
}

// The null check comes before the numeric branches, so an all-zero number field gives "" rather
// than "0". A boolean that gets past the null check holds a nonzero byte.
std::string TDdaField::AsString(const uint8_t* record) const {
    if (IsString())
        return std::string(AsStringView(record));
    if (IsNull(record))
        return {};
    if (typeCode == 5)
        return record[offset] != 0 ? "True" : "False";
    if (IsFloatType(typeCode))
        return FloatText(LoadDouble(record + offset));
    return std::to_string(AsInteger(record));
}

// Zeroing the field's bytes is how every setter writes null. It touches only the size bytes at
// this field's offset.
void TDdaField::Clear(uint8_t* record) const {
    std::memset(record + offset, 0, size);
}

// String fields are cleared first so a shorter value leaves zeros after it, and the text is cut at
// the field size. For example, "abcdefg" in a 5-byte field stores "abcde" with no terminator.
void TDdaField::SetString(uint8_t* record, std::string_view value) const {
    if (IsString()) {
        Clear(record);
        std::memcpy(record + offset, value.data(), std::min<std::size_t>(value.size(), size));
        return;
    }
    // For other types, blank text means null. Any other text is parsed by type and handed to the
    // matching setter, which does the range check.
    if (IsBlank(value)) {
        Clear(record);
        return;
    }
    if (typeCode == 5) {
        if (EqualsNoCaseAscii(value, "true") || value == "1")
            return SetBoolean(record, true);
        if (EqualsNoCaseAscii(value, "false") || value == "0")
            return SetBoolean(record, false);
        throw Error(Message(Msg::NotValidBoolean, {std::string(value)}));
    }
    if (IsFloatType(typeCode)) {
        double number = 0;
        if (!ParseFloatText(value, number))
            throw Error(Message(Msg::DsNotValidFloat, {std::string(value)}));
        return SetFloat(record, number);
    }
    long long number = 0;
    if (!TryParseInt(Trim(value), number))
        throw Error(Message(Msg::NotValidInteger, {std::string(value)}));
    SetInteger(record, number);
}

// Each integer code is range-checked against its stored width before narrowing. So 40000 throws
// for code 2 but is stored for code 4, and -1 throws for code 4. The store covers the whole width,
// so no Clear is needed.
void TDdaField::SetInteger(uint8_t* record, int64_t value) const {
    uint8_t* p = record + offset;
    switch (typeCode) {
        case 2:
            if (value < INT16_MIN || value > INT16_MAX)
                ThrowOutOfRange(std::to_string(value), displayName);
            StoreU16(p, static_cast<uint16_t>(static_cast<int16_t>(value)));
            return;
        case 4:
            if (value < 0 || value > UINT16_MAX)
                ThrowOutOfRange(std::to_string(value), displayName);
            StoreU16(p, static_cast<uint16_t>(value));
            return;
        case 3:
        case 8:
        case 14:
            if (value < INT32_MIN || value > INT32_MAX)
                ThrowOutOfRange(std::to_string(value), displayName);
            StoreU32(p, static_cast<uint32_t>(static_cast<int32_t>(value)));
            return;
        // Other types convert: booleans store whether the value is nonzero, strings get the
        // decimal text (cut by SetString), and float codes get the value as a double.
        case 5:
            return SetBoolean(record, value != 0);
        case 1:
        case 24:
            return SetString(record, std::to_string(value));
        default:
            return SetFloat(record, static_cast<double>(value));
    }
}

// For float codes, -0.0 passes the signbit test and is written, so only positive zero becomes
// null.
void TDdaField::SetFloat(uint8_t* record, double value) const {
    if (IsFloatType(typeCode)) {
        Clear(record);
        // 0.0 leaves the field all zero, so it reads back as null.
        if (value != 0.0 || std::signbit(value))
            StoreDouble(record + offset, value);
        return;
    }
    // String fields get FloatText's shortest round-trip text, cut to the field size by SetString.
    if (IsString())
        return SetString(record, FloatText(value));
    if (typeCode == 5)
        return SetBoolean(record, value != 0.0);
    // Integer codes round as AsInteger does, then rely on SetInteger's per-width check. For
    // example, 70000.4 rounds to 70000 and throws for code 2.
    double rounded = std::nearbyint(value);
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
        ThrowOutOfRange(FloatText(value), displayName);
    SetInteger(record, static_cast<int64_t>(rounded));
}

// Boolean fields hold a single byte, 0 or 1. Other types receive "True"/"False", 1.0/0.0 or 1/0,
// so false in a numeric field leaves it all zero.
void TDdaField::SetBoolean(uint8_t* record, bool value) const {
    if (typeCode == 5) {
        record[offset] = value ? 1 : 0;
        return;
    }
    if (IsString())
        return SetString(record, value ? "True" : "False");
    if (IsFloatType(typeCode))
        return SetFloat(record, value ? 1.0 : 0.0);
    SetInteger(record, value ? 1 : 0);
}

// --- TDdaHeader --------------------------------------------------------------

void TDdaHeader::AssignOffsetsAndNames() {
    // Two bytes precede the fields in every record, with byte 0 being the status that
    // DdaRecord::Deleted checks. Each field follows the previous one with no padding.
    std::size_t offset = 2;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TDdaField& f = fields[i];
        f.index = i;
        f.offset = offset;
        offset += f.size;
        // A repeated name is shown as name_1, name_2, ... so every field
        // can be reached by name.
        f.displayName = f.name;
        // repeat counts earlier fields with the same name, ignoring ASCII case, so a second "Id"
        // after "ID" starts its suffix at 1.
        int repeat = 0;
        for (std::size_t j = 0; j < i; ++j)
            if (EqualsNoCaseAscii(fields[j].name, f.name))
                ++repeat;
        if (repeat > 0) {
            // A candidate is taken if any other field stores that name, or an earlier field
            // already displays it; later fields have no display name yet. With stored names A, A,
            // A_1, the second A tries A_1, finds it stored by the third field, and becomes A_2,
            // while the third keeps A_1.
            for (;; ++repeat) {
                std::string candidate =
                    Message(Msg::DsDuplicateFieldName, {f.name, std::to_string(repeat)});
                bool taken = false;
                for (std::size_t j = 0; j < fields.size() && !taken; ++j)
                    taken =
                        j != i && (EqualsNoCaseAscii(fields[j].name, candidate) ||
                                   (j < i && EqualsNoCaseAscii(fields[j].displayName, candidate)));
                if (!taken) {
                    f.displayName = candidate;
                    break;
                }
            }
        }
    }
}

// Each kept field gets a descriptor of 10 fixed bytes plus its name and a zero byte, and the data
// starts right after the descriptors. Take ID (code 3) and NAME (code 1, size 20): the record is
// 2+4+20 = 26 bytes, the descriptors are 13+15 = 28 bytes, and dataOffset is 148+28 = 176.
TDdaHeader TDdaHeader::FromFieldDefs(const std::vector<TDsFieldDef>& defs, const std::string& owner,
                                     const std::string& file) {
    TDdaHeader h;
    std::size_t recordSize = 2;
    std::size_t descriptorBytes = 0;
    for (const TDsFieldDef& def : defs) {
        auto code = static_cast<uint8_t>(def.type);
        if (!IsStorableType(code))
            continue;  // blobs and the like are left out
        // Names must be 1 to kDdaMaxFieldName bytes with no zero byte. The descriptor stores the
        // name zero-terminated, and ParseDescriptors looks for that terminator within
        // kDdaMaxFieldName+1 bytes.
        if (def.name.empty() || def.name.size() > kDdaMaxFieldName ||
            def.name.find('\0') != std::string::npos)
            ThrowDbError(owner, DbCode::InvalidFieldName, file,
                         Message(Msg::DbBadFieldNameToCreate, {def.name}));
        TDdaField f;
        f.name = def.name;
        f.typeCode = code;
        // String fields take their requested size, while other codes ignore def.size.
        f.size = IsStringType(code) ? def.size : FixedSizeOf(code);
        recordSize += f.size;
        descriptorBytes += 11 + f.name.size();
        h.fields.push_back(std::move(f));
    }
    if (h.fields.empty())
        ThrowDbError(owner, DbCode::CannotCreateFile, file, Text(Msg::DbNoFieldToCreate));
    // The record size, data offset and field count are all stored as 16-bit values, so any of them
    // above UINT16_MAX is refused before the casts below.
    if (recordSize > UINT16_MAX)
        ThrowDbError(owner, DbCode::InvalidFieldSize, file,
                     Message(Msg::DbRecordTooLarge, {std::to_string(recordSize)}));
    if (kDdaHeaderSize + descriptorBytes > UINT16_MAX || h.fields.size() > UINT16_MAX)
        ThrowDbError(owner, DbCode::TooManyFields, file,
                     Message(Msg::DbDescriptorsTooLarge, {std::to_string(descriptorBytes)}));
    h.recordSize = static_cast<uint16_t>(recordSize);
    h.dataOffset = static_cast<uint16_t>(kDdaHeaderSize + descriptorBytes);
    h.AssignOffsetsAndNames();
    // The record and deleted counts at 25 and 29 stay zero in raw; SerializeHeader writes them
    // from recordCount and deletedCount. A zero second-list count makes dataOffset equal to what
    // ParseDescriptors expects.
    StoreU16(h.raw + 0, kDdaMagic);
    h.raw[3] = 0;  // plain table
    StoreU16(h.raw + 20, h.recordSize);
    StoreU16(h.raw + 22, h.dataOffset);
    StoreU16(h.raw + 33, static_cast<uint16_t>(h.fields.size()));
    StoreU16(h.raw + 35, 0);
    StoreU32(h.raw + 37, kDdaCheckWord1);
    StoreU32(h.raw + 41, kDdaCheckWord2);
    return h;
}

// All 148 bytes go into raw first, so a rewrite keeps every byte this code does not interpret.
// fields stays empty until ParseDescriptors runs, which needs the field count, record size, data
// offset and second-list count read here.
TDdaHeader TDdaHeader::ParseHeader(const uint8_t* bytes, const std::string& owner,
                                   const std::string& file) {
    TDdaHeader h;
    std::memcpy(h.raw, bytes, kDdaHeaderSize);
    if (LoadU16(bytes) != kDdaMagic)
        ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file, Text(Msg::DbWrongMagic));
    if (bytes[3] != 0)
        ThrowDbCorrupt(owner, DbCode::TableCrypted, file, Text(Msg::DbEncrypted));
    if (LoadU32(bytes + 37) != kDdaCheckWord1)
        ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                       Message(Msg::DbWrongCheckWord, {"1"}));
    if (LoadU32(bytes + 41) != kDdaCheckWord2)
        ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                       Message(Msg::DbWrongCheckWord, {"2"}));
    h.recordSize = LoadU16(bytes + 20);
    h.dataOffset = LoadU16(bytes + 22);
    h.recordCount = LoadU32(bytes + 25);
    h.deletedCount = LoadU32(bytes + 29);
    h.secondListCount = LoadU16(bytes + 35);
    if (LoadU16(bytes + 33) == 0)
        ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file, Text(Msg::DbNoFields));
    if (h.deletedCount > h.recordCount)
        ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                       Message(Msg::DbDeletedBeyondCount,
                               {std::to_string(h.deletedCount), std::to_string(h.recordCount)}));
    // This is a lower bound on the data offset: the header, 11 bytes for one descriptor's fixed
    // part and terminator, and 19 bytes per second-list entry. The exact check waits for
    // ParseDescriptors.
    std::size_t minimum =
        kDdaHeaderSize + 11 * std::size_t{1} + 19 * std::size_t{h.secondListCount};
    if (h.dataOffset < minimum)
        ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                       Message(Msg::DbDataOffsetMismatch,
                               {std::to_string(h.dataOffset), std::to_string(minimum)}));
    return h;
}

void TDdaHeader::ParseDescriptors(const uint8_t* area, std::size_t length, const std::string& owner,
                                  const std::string& file) {
    // Descriptors lie back to back: type at byte 0, size at 1, counter at 4, and a zero-terminated
    // name from byte 10. Every read is checked against length, since the bytes come from the file.
    const std::size_t count = LoadU16(raw + 33);
    fields.clear();
    fields.reserve(count);
    std::size_t pos = 0;
    std::size_t recordBytes = 2;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i + 1);
        if (pos + 11 > length)
            ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                           Message(Msg::DbDescriptorsCut, {number}));
        const uint8_t* d = area + pos;
        // The check pos + 11 <= length leaves at least one byte for the name. The search is capped
        // at kDdaMaxFieldName+1 bytes, and it is corrupt if no zero is found or the zero comes
        // first (an empty name).
        const std::size_t nameRoom = std::min(length - pos - 10, kDdaMaxFieldName + 1);
        const void* zero = std::memchr(d + 10, 0, nameRoom);
        if (zero == nullptr || zero == d + 10)
            ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                           Message(Msg::DbBadFieldName, {number}));
        TDdaField f;
        f.typeCode = d[0];
        f.size = LoadU16(d + 1);
        f.autoIncCounter = LoadU32(d + 4);
        f.name.assign(reinterpret_cast<const char*>(d + 10),
                      static_cast<const uint8_t*>(zero) - (d + 10));
        if (!IsStorableType(f.typeCode))
            ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                           Message(Msg::DbBadFieldType, {number, std::to_string(f.typeCode)}));
        // Fixed-width types must declare exactly their width, so a code 3 field with size 8 is
        // refused. String sizes are taken as stored.
        if (!f.IsString() && f.size != FixedSizeOf(f.typeCode))
            ThrowDbCorrupt(
                owner, DbCode::InvalidDatabaseFile, file,
                Message(Msg::DbBadFieldSizeInFile, {number, f.name, std::to_string(f.size),
                                                    std::to_string(FixedSizeOf(f.typeCode))}));
        recordBytes += f.size;
        pos += 11 + f.name.size();
        fields.push_back(std::move(f));
    }
    // With the 2 leading bytes, the sizes must add up to recordSize. The descriptors plus 19 bytes
    // per second-list entry must end exactly at dataOffset; the second list's contents are not
    // read here.
    if (recordBytes != recordSize)
        ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                       Message(Msg::DbRecordSizeMismatch,
                               {std::to_string(recordSize), std::to_string(recordBytes)}));
    const std::size_t expectedOffset = kDdaHeaderSize + pos + 19 * std::size_t{secondListCount};
    if (expectedOffset != dataOffset)
        ThrowDbCorrupt(owner, DbCode::InvalidDatabaseFile, file,
                       Message(Msg::DbDataOffsetMismatch,
                               {std::to_string(dataOffset), std::to_string(expectedOffset)}));
    AssignOffsetsAndNames();
}

// Starts from raw so untouched bytes are written back as they were, then patches in the current
// record and deleted counts.
void TDdaHeader::SerializeHeader(uint8_t* out) const {
    std::memcpy(out, raw, kDdaHeaderSize);
    StoreU32(out + 25, recordCount);
    StoreU32(out + 29, deletedCount);
}

// Produces the layout ParseDescriptors reads, 11 bytes plus the name length per field, with the
// in-memory autoIncCounter values.
std::vector<uint8_t> TDdaHeader::SerializeDescriptors() const {
    std::vector<uint8_t> out;
    for (const TDdaField& f : fields) {
        uint8_t fixed[10] = {};
        fixed[0] = f.typeCode;
        StoreU16(fixed + 1, f.size);
        StoreU32(fixed + 4, f.autoIncCounter);
        out.insert(out.end(), fixed, fixed + 10);
        out.insert(out.end(), f.name.begin(), f.name.end());
        out.push_back(0);
    }
    return out;
}

// Adds up the descriptor lengths of the fields before fieldIndex, then adds 4, the counter's place
// in a descriptor. If field 0 is named ID, field 1's counter is at 148+13+4 = 165.
std::size_t TDdaHeader::CounterOffset(std::size_t fieldIndex) const {
    std::size_t pos = kDdaHeaderSize;
    for (std::size_t i = 0; i < fieldIndex; ++i)
        pos += 11 + fields[i].name.size();
    return pos + 4;
}

// Display names are searched first, so with two fields named A (shown as A and A_1), "a_1" finds
// the second field and "a" the first. Stored names are only a fallback.
int TDdaHeader::FieldIndex(std::string_view name) const {
    for (const TDdaField& f : fields)
        if (EqualsNoCaseAscii(f.displayName, name))
            return static_cast<int>(f.index);
    for (const TDdaField& f : fields)
        if (EqualsNoCaseAscii(f.name, name))
            return static_cast<int>(f.index);
    return -1;
}

}  // namespace pellmar
