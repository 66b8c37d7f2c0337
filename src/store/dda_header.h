#pragma once
// The bytes of a table file's header and field descriptors, and the field
// objects that read and write values inside a record image.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

// Field type codes, the ordinals of the field-type enumeration. Only the
// codes a table can store are named, plus a few that creation leaves out.
enum class TFieldType : uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftWideString = 24,
};

// True for the type codes a table file can hold.
bool IsStorableType(uint8_t code);
// The on-disk size of a storable type; 0 for the string types (declared).
uint16_t FixedSizeOf(uint8_t code);
bool IsStringType(uint8_t code);
bool IsIntegerType(uint8_t code);  // smallint, integer, word, autoinc, BCD
bool IsFloatType(uint8_t code);    // float, currency, date, time, date-time

// One requested field of a table to create.
struct TDsFieldDef {
    std::string name;
    TFieldType type = TFieldType::ftUnknown;
    uint16_t size = 0;  // used by the string types only
};

inline constexpr std::size_t kDdaHeaderSize = 148;
inline constexpr std::size_t kDdaMaxFieldName = 63;
inline constexpr uint16_t kDdaMagic = 0x2B4A;
inline constexpr uint32_t kDdaCheckWord1 = 0x4E14CBF5;
inline constexpr uint32_t kDdaCheckWord2 = 0x3AF18B4E;
inline constexpr uint8_t kStatusDeleted = 0x10;
inline constexpr uint8_t kStatusAppended = 1;
inline constexpr uint8_t kStatusUndeleted = 4;

// One field of an open table: its descriptor, its place in the record, and
// the value codec. All accessors take a record image of the table's record
// size; none of them allocate except AsString.
class TDdaField {
  public:
    std::string name;         // as stored
    std::string displayName;  // unique within the table ("%s_%d" for repeats)
    uint8_t typeCode = 0;
    uint16_t size = 0;
    uint32_t autoIncCounter = 0;
    std::size_t index = 0;
    std::size_t offset = 0;  // in the record; the first field sits at 2

    TFieldType Type() const { return static_cast<TFieldType>(typeCode); }
    bool IsString() const { return IsStringType(typeCode); }

    // Null: every byte of the field is zero.
    bool IsNull(const uint8_t* record) const;
    // The string bytes up to the first zero byte or the field size. For
    // other types an empty view (use AsString for their text).
    std::string_view AsStringView(const uint8_t* record) const;
    // Integer text for integer types, "True"/"False" for booleans, the
    // shortest exact text for floats; a null field gives "".
    std::string AsString(const uint8_t* record) const;
    // Throws Error when a string field holds no integer; floats round.
    int64_t AsInteger(const uint8_t* record) const;
    double AsFloat(const uint8_t* record) const;
    bool AsBoolean(const uint8_t* record) const;

    // Setters clear the field's bytes first, then store the value. Strings
    // longer than the field are cut; values out of a type's range throw.
    void SetString(uint8_t* record, std::string_view value) const;
    void SetInteger(uint8_t* record, int64_t value) const;
    void SetFloat(uint8_t* record, double value) const;
    void SetBoolean(uint8_t* record, bool value) const;
    void Clear(uint8_t* record) const;
};

// The header of a table file with its ordered field list.
class TDdaHeader {
  public:
    // The raw 148 header bytes as read (or built); counts are patched in on write.
    uint8_t raw[kDdaHeaderSize] = {};
    uint16_t recordSize = 0;
    uint16_t dataOffset = 0;
    uint32_t recordCount = 0;  // as stored in the file
    uint32_t deletedCount = 0;
    uint16_t secondListCount = 0;
    std::vector<TDdaField> fields;

    // Builds a new table's header from requested fields (unstorable types
    // are left out). Throws Error (with owner and file) when the fields
    // cannot make a table.
    static TDdaHeader FromFieldDefs(const std::vector<TDsFieldDef>& defs, const std::string& owner,
                                    const std::string& file);
    // Parses the 148 header bytes; checks the mark, the check words and the
    // crypt flag. Throws CorruptError naming the file.
    static TDdaHeader ParseHeader(const uint8_t* bytes, const std::string& owner,
                                  const std::string& file);
    // Parses the descriptor area (dataOffset - 148 bytes) and checks it
    // against the header's record size and data offset.
    void ParseDescriptors(const uint8_t* area, std::size_t length, const std::string& owner,
                          const std::string& file);

    // The header bytes with the current counts.
    void SerializeHeader(uint8_t* out) const;
    // The descriptor bytes in field order.
    std::vector<uint8_t> SerializeDescriptors() const;
    // Offset of a field's auto-increment counter in the file.
    std::size_t CounterOffset(std::size_t fieldIndex) const;

    // Index of a field by name (stored or display name), ignoring ASCII
    // letter case; -1 when none.
    int FieldIndex(std::string_view name) const;

    // File offset of slot n (from 1).
    uint64_t SlotOffset(uint32_t slot) const {
        return dataOffset + static_cast<uint64_t>(slot - 1) * recordSize;
    }

  private:
    void AssignOffsetsAndNames();
};

}  // namespace pellmar
