// The pure part of the Paradox reader: header, block chain, field codecs, blob lookup.
// Nothing here touches a file; every check names the file it was given.
#include <cmath>
#include <cstring>
#include <set>

#include "platform/data/paradox/CodePage.h"
#include "platform/data/paradox/FileFormat.h"
#include "platform/data/paradox/Internal.h"
#include "platform/data/paradox/Paradox.h"

namespace paradox {

// Turns the bytes of a table into rows of values, and single values back into record bytes.
// Reading runs from the header, which yields a checked layout, through the linked data blocks,
// which yield record positions in chain order, to the fields of each record; memo text longer than
// its leader is fetched from the blob source. The later steps index the buffer by the layout
// without checking it again, so it must come from the header parser and belong to the same bytes.
// Errors found here are thrown as engine errors whose message ends with the file name, a form the
// blob reader relies on when it adds the record to a message.
[[noreturn]] void Fail(const std::string& what, const std::string& name) {
    throw EDBEngineError(what + ".\nFile: " + name);
}

bool Field::IsBlob() const {
    switch (type) {
        case FieldType::Memo:
        case FieldType::Blob:
        case FieldType::FmtMemo:
        case FieldType::Ole:
        case FieldType::Graphic:
            return true;
        default:
            return false;
    }
}

// True for the binary kinds as well as for memos.
bool Layout::HasBlobs() const {
    for (const Field& f : fields)
        if (f.IsBlob()) return true;
    return false;
}

// The second test subtracts instead of adding, so a huge offset or length cannot wrap around. With
// 100 bytes, an offset of 90 and a length of 20, 20 exceeds the remaining 10 and the read is
// refused.
void MemorySource::ReadAt(uint64_t off, uint8_t* buf, size_t n) const {
    if (off > size_ || n > size_ - off)
        Fail("Corrupt blob file: read beyond the end of the file", name_);
    std::memcpy(buf, data_ + off, n);
}

// Returns 0 for a name it does not know, leaving the fallback to the caller. The cast to unsigned
// char is needed because tolower is undefined for negative values other than EOF.
int CodePageFromSortName(const std::string& s) {
    std::string l;
    for (char c : s) l += char(std::tolower((unsigned char)c));
    if (l == "ancyrr") return 1251;
    if (l == "cyrr") return 866;
    if (l == "ansiintl") return 1252;
    if (l == "intl") return 437;
    return 0;
}

namespace {

// Fixed record sizes of the simple types; 0 = size given by the descriptor.
int FixedSize(FieldType t) {
    switch (t) {
        case FieldType::Date:
        case FieldType::Long:
        case FieldType::Time:
        case FieldType::AutoInc:
            return 4;
        case FieldType::Short:
            return 2;
        case FieldType::Currency:
        case FieldType::Number:
        case FieldType::Timestamp:
            return 8;
        case FieldType::Logical:
            return 1;
        case FieldType::Bcd:
            return 17;
        default:
            return 0;
    }
}

// Guards the cast to FieldType in ParseHeader, so a type byte outside this list is reported
// instead of reaching the codecs.
bool KnownType(uint8_t t) {
    switch (t) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x09:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x14:
        case 0x15:
        case 0x16:
        case 0x17:
        case 0x18:
            return true;
        default:
            return false;
    }
}

// This is the null test: a field whose bytes are all zero has no value, whatever its type.
bool AllZero(const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

// The order of the checks matters: a size is tested against the file before the bytes it covers
// are read. Callers get a layout whose blocks lie within the file and whose fields fill the record
// exactly.
Layout ParseHeader(const uint8_t* d, size_t size, const std::string& name) {
    if (size < size_t(hdr::kFixedEnd))
        Fail("Not a Paradox table: the file is only " + std::to_string(size) + " bytes long", name);
    Layout l;
    l.recordSize = U16(d + hdr::kRecordSize);
    l.headerSize = U16(d + hdr::kHeaderSize);
    l.fileType = d[hdr::kFileType];
    int blockCode = d[hdr::kBlockSizeKiB];
    l.version = d[hdr::kVersion];
    if (l.fileType != 0 && l.fileType != 2)
        Fail("Not a Paradox table: file type " + std::to_string(l.fileType) + " is no data table",
             name);
    if (l.version < 3 || l.version > 12)
        Fail("Not a Paradox table: unknown file version " + std::to_string(l.version), name);
    if (blockCode < 1 || blockCode > 32)
        Fail("Corrupt table/index header: block size code " + std::to_string(blockCode), name);
    l.blockSize = blockCode * 1024;
    // Version bytes 3 and 4 have the short header, with descriptors at 0x58; from 5 on the
    // extended part pushes them to 0x78.
    const bool ext = l.version >= 5;
    const int descStart = ext ? hdr::kExtendedEnd : hdr::kFixedEnd;
    // Past this point the fixed part, and the extended part if there is one, can be read without
    // further bounds checks.
    if (l.headerSize < descStart || size_t(l.headerSize) > size)
        Fail("Corrupt table/index header: header size " + std::to_string(l.headerSize) +
                 " does not fit the file of " + std::to_string(size) + " bytes",
             name);
    if (l.recordSize < 1 || l.recordSize > l.blockSize - 6)
        Fail("Corrupt table/index header: record size " + std::to_string(l.recordSize) +
                 " does not fit a block of " + std::to_string(l.blockSize) + " bytes",
             name);
    // Extended headers keep the constant 0xFF00FF00 in the older checksum field, so testing that
    // one would reject ordinary tables as encrypted.
    uint32_t crypt = ext ? U32(d + hdr::kEncryption2) : U32(d + hdr::kEncryption);
    if (crypt != 0) Fail("Encrypted tables are not supported", name);

    l.numRecords = U32(d + hdr::kNumRecords);
    l.usedBlocks = U16(d + hdr::kUsedBlocks);
    l.fileBlocks = U16(d + hdr::kFileBlocks);
    l.firstBlock = U16(d + hdr::kFirstBlock);
    l.lastBlock = U16(d + hdr::kLastBlock);
    l.autoInc = U32(d + hdr::kAutoInc);
    int n = U16(d + hdr::kNumFields);
    if (n < 1 || n > 255)
        Fail("Corrupt table/index header: " + std::to_string(n) + " fields", name);

    // Variable part, bounded by the header.
    const size_t end = size_t(l.headerSize);
    const int nameArea =
        l.version == hdr::kVersionLevel7 ? hdr::kTableNameLevel7 : hdr::kTableNameOther;
    size_t descEnd = size_t(descStart) + 2 * n;
    // Skips the table-name pointer, the n field-name pointers and the table name itself. The
    // stored pointers are not followed; the names are read one after another from here.
    size_t namesAt = descEnd + 4 + 4 * size_t(n) + nameArea;
    if (namesAt > end)
        Fail("Corrupt table/index header: the field list does not fit the header", name);
    int sum = 0;
    size_t p = namesAt;
    for (int i = 0; i < n; ++i) {
        Field f;
        uint8_t t = d[descStart + 2 * i];
        int s = d[descStart + 2 * i + 1];
        if (!KnownType(t))
            Fail("Corrupt table/index header: unknown type " + std::to_string(t) + " of field " +
                     std::to_string(i + 1),
                 name);
        f.type = FieldType(t);
        f.size = s;
        int fixed = FixedSize(f.type);
        // Fixed-size types must state their exact size, except BCD, whose size byte is not
        // compared with the 17 bytes it occupies. Blob kinds need at least the 10 bytes of their
        // reference, and the rest at least one byte.
        bool ok = fixed        ? (f.type == FieldType::Bcd || s == fixed)
                  : f.IsBlob() ? (s >= 10 && s <= 250)
                               : (s >= 1);
        if (!ok)
            Fail("Corrupt table/index header: size " + std::to_string(s) + " of field " +
                     std::to_string(i + 1),
                 name);
        // Fields lie back to back in descriptor order, so the running sum is the offset of the
        // next one: a 10-byte Alpha followed by a Long puts the Long at 10.
        f.offset = sum;
        sum += f.RecordBytes();
        size_t z = p;
        while (z < end && d[z] != 0) ++z;
        if (z >= end) Fail("Corrupt table/index header: field names run past the header", name);
        f.name.assign(reinterpret_cast<const char*>(d + p), z - p);
        p = z + 1;
        l.fields.push_back(std::move(f));
    }
    // A mismatch would shift the fields of later records, so it is refused here rather than
    // decoded into wrong values.
    if (sum != l.recordSize)
        Fail("Corrupt table/index header: the fields take " + std::to_string(sum) +
                 " bytes, the record size is " + std::to_string(l.recordSize),
             name);

    // Code page: the header's word, else the language driver's name.
    int cp = ext ? U16(d + hdr::kCodePage) : 0;
    if (!IsKnownCodePage(cp)) {
        cp = 0;
        // After the loop p is just past the last field name, and the n two-byte field numbers come
        // before the sort name. If that start is already past the header, the scan finds nothing
        // and 1251 is used.
        size_t s = p + 2 * size_t(n);
        size_t z = s;
        while (z < end && d[z] != 0) ++z;
        if (z < end)
            cp = CodePageFromSortName(std::string(reinterpret_cast<const char*>(d + s), z - s));
        if (!cp) cp = 1251;
    }
    l.codePage = cp;
    // The names were kept as raw bytes until now because the sort name, which may decide the code
    // page, is stored after them.
    for (Field& f : l.fields) f.name = ToUtf8(f.name, cp);

    // Block counts against the file.
    if (size_t(l.fileBlocks) > (size - l.headerSize) / l.blockSize)
        Fail("Corrupt table: the header names " + std::to_string(l.fileBlocks) +
                 " blocks, the file holds " + std::to_string((size - l.headerSize) / l.blockSize),
             name);
    // Block numbers start at 1 and 0 means none, so an empty chain needs both ends to be 0.
    if (l.firstBlock > l.fileBlocks || l.lastBlock > l.fileBlocks ||
        (l.firstBlock == 0) != (l.lastBlock == 0))
        Fail("Corrupt table: first block " + std::to_string(l.firstBlock) + " or last block " +
                 std::to_string(l.lastBlock) + " out of range",
             name);
    // Besides catching a bad count, this bounds the memory WalkChain reserves. The product is
    // taken in 64 bits so that it cannot overflow.
    if (l.numRecords > uint64_t(l.fileBlocks) * l.Capacity())
        Fail("Corrupt table: " + std::to_string(l.numRecords) + " records do not fit in " +
                 std::to_string(l.fileBlocks) + " blocks",
             name);
    return l;
}

// Follows the next links from the first block, so records come out in table order, which need not
// be the order of the blocks in the file. The end of the chain and the record total must both
// agree with the header.
std::vector<RecordPos> WalkChain(const Layout& l, const uint8_t* d, size_t size,
                                 const std::string& name) {
    std::vector<RecordPos> out;
    out.reserve(l.numRecords);
    // One entry more than there are blocks, because block numbers start at 1.
    std::vector<bool> seen(size_t(l.fileBlocks) + 1, false);
    int block = l.firstBlock, prev = 0, steps = 0;
    while (block != 0) {
        if (block > l.fileBlocks)
            Fail("Corrupt table: block number " + std::to_string(block) + " out of range", name);
        if (seen[block] || ++steps > l.fileBlocks)
            Fail("Corrupt table: the block chain loops at block " + std::to_string(block), name);
        seen[block] = true;
        int64_t off = l.BlockOffset(block);
        if (off + l.blockSize > int64_t(size))
            Fail("Corrupt table: block " + std::to_string(block) +
                     " lies beyond the end of the file",
                 name);
        const uint8_t* b = d + off;
        // The value is the offset of the last record from the first, not a byte count, and it is
        // signed. With 50-byte records, 100 means three records, 0 means one, and a negative value
        // means none.
        int add = int16_t(U16(b + dblock::kAddDataSize));
        int count;
        if (add < 0) {
            count = 0;  // an emptied block left in the chain
        } else {
            if (add % l.recordSize != 0)
                Fail("Corrupt table: block " + std::to_string(block) + " has a bad record count",
                     name);
            count = add / l.recordSize + 1;
            if (count > l.Capacity())
                Fail("Corrupt table: block " + std::to_string(block) + " claims " +
                         std::to_string(count) + " records, it holds at most " +
                         std::to_string(l.Capacity()),
                     name);
        }
        for (int s = 0; s < count; ++s) out.push_back({block, s});
        prev = block;
        block = U16(b + dblock::kNext);
    }
    // An empty table passes too: prev stays 0 and the header's last block is 0.
    if (prev != l.lastBlock)
        Fail("Corrupt table: the block chain ends at block " + std::to_string(prev) +
                 ", the header says " + std::to_string(l.lastBlock),
             name);
    if (out.size() != l.numRecords)
        Fail("Corrupt table: the blocks hold " + std::to_string(out.size()) +
                 " records, the header says " + std::to_string(l.numRecords),
             name);
    return out;
}

namespace {

uint64_t BigEndian(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

void PutBigEndian(uint8_t* p, int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}

// Text that fills the whole field has no terminator, so the width ends the scan as well as a zero
// byte.
std::string AlphaBytes(const uint8_t* p, int n) {
    int len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

}  // namespace

// Memos are decoded from the leader alone, so a longer text comes back as its beginning;
// ReadAllRows fetches the full text itself.
Value DecodeField(const Field& f, const uint8_t* record, int codePage) {
    const uint8_t* p = record + f.offset;
    if (AllZero(p, f.RecordBytes())) return std::monostate{};
    switch (f.type) {
        case FieldType::Alpha: {
            std::string s = AlphaBytes(p, f.size);
            if (s.empty()) return std::monostate{};
            return ToUtf8(s, codePage);
        }
        case FieldType::Short:
            // Integers are stored big-endian with the sign bit flipped, so that stored bytes
            // compare in numeric order: 80 05 is 5 and 7F FF is -1.
            return int64_t(int16_t(uint16_t(BigEndian(p, 2) ^ 0x8000)));
        case FieldType::Long:
        case FieldType::AutoInc:
        case FieldType::Date:
        case FieldType::Time:
            return int64_t(int32_t(uint32_t(BigEndian(p, 4) ^ 0x80000000u)));
        case FieldType::Number:
        case FieldType::Currency:
        case FieldType::Timestamp: {
            uint64_t b = BigEndian(p, 8);
            // A set top bit marks a non-negative number and only that bit is cleared; otherwise
            // all bits were inverted. BF F0 followed by zeros gives 3F F0, which is 1.0.
            b = (p[0] & 0x80) ? b & 0x7FFFFFFFFFFFFFFFull : ~b;
            double x;
            std::memcpy(&x, &b, 8);
            return x;
        }
        case FieldType::Logical:
            // Null was handled above, so 0x80 is false and any other byte counts as true.
            return bool(p[0] != 0x80);
        case FieldType::Memo:
        case FieldType::FmtMemo: {
            BlobRef r = ReadBlobRef(f, record);
            int leader = f.Leader();
            if (r.length == 0) return std::monostate{};
            // Uses the stored length, not a terminator, to leave out unused leader bytes. Code
            // pages are single-byte, so cutting at the leader cannot split a character.
            int n = r.length <= uint32_t(leader) ? int(r.length) : leader;
            return ToUtf8(std::string(reinterpret_cast<const char*>(p), n), codePage);
        }
        default:
            return std::monostate{};  // binary kinds are kept, not shown
    }
}

[[noreturn]] void BadValue(const Field& f, const std::string& why, const std::string& name) {
    Fail("Invalid value for field '" + f.name + "': " + why, name);
}

// Writes just this field's bytes in the record. Null is accepted for any type, including those
// that otherwise cannot be written, and is stored as zeros. The value is checked before its bytes
// change, so a refused value leaves the field as it was.
void EncodeField(const Field& f, const Value& v, uint8_t* record, int codePage,
                 const std::string& name) {
    uint8_t* p = record + f.offset;
    const int n = f.RecordBytes();
    if (std::holds_alternative<std::monostate>(v)) {
        std::memset(p, 0, n);
        return;
    }
    // Not marked as never returning, so code that would go on with a null pointer, an unset
    // variable or no return value calls BadValue directly.
    auto bad = [&](const std::string& why) { BadValue(f, why, name); };
    auto whole = [&]() -> int64_t {
        if (auto i = std::get_if<int64_t>(&v)) return *i;
        if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
        if (auto x = std::get_if<double>(&v)) {
            if (!std::isfinite(*x) || std::nearbyint(*x) != *x) bad("not a whole number");
            // The limit lies just below 2^63, about 9.223e18, so the cast to int64_t stays
            // defined.
            if (std::fabs(*x) > 9.2e18) bad("out of range");
            return int64_t(*x);
        }
        BadValue(f, "text where a number is needed", name);
    };
    switch (f.type) {
        case FieldType::Alpha: {
            auto s = std::get_if<std::string>(&v);
            if (!s) BadValue(f, "not a text", name);
            std::string b = FromUtf8(*s, codePage);
            std::memset(p, 0, n);
            // Text longer than the field is cut at its width. An empty text leaves only zeros and
            // therefore reads back as null.
            std::memcpy(p, b.data(), std::min<size_t>(b.size(), size_t(n)));
            return;
        }
        case FieldType::Short: {
            int64_t x = whole();
            // -32768 is left out because flipping its sign bit gives 00 00, the null pattern. The
            // 32-bit types leave out their lowest value for the same reason.
            if (x < -32767 || x > 32767) bad(std::to_string(x) + " is out of range");
            PutBigEndian(p, 2, uint16_t(x) ^ 0x8000);
            return;
        }
        case FieldType::Long:
        case FieldType::AutoInc:
        case FieldType::Date:
        case FieldType::Time: {
            int64_t x = whole();
            if (x < -2147483647 || x > 2147483647) bad(std::to_string(x) + " is out of range");
            PutBigEndian(p, 4, uint32_t(x) ^ 0x80000000u);
            return;
        }
        case FieldType::Number:
        case FieldType::Currency:
        case FieldType::Timestamp: {
            double x;
            if (auto d = std::get_if<double>(&v))
                x = *d;
            else if (auto i = std::get_if<int64_t>(&v))
                x = double(*i);
            else
                BadValue(f, "text where a number is needed", name);
            if (!std::isfinite(x)) bad("not a finite number");
            if (x == 0) x = 0;  // -0.0 is stored as +0.0
            uint64_t b;
            std::memcpy(&b, &x, 8);
            // The reverse of the decoding: 1.0 is stored as BF F0 00 and so on, -1.0 as 40 0F FF
            // and so on. Zero becomes 80 followed by zeros, which keeps it distinct from null.
            b = (b >> 63) == 0 ? b | 0x8000000000000000ull : ~b;
            PutBigEndian(p, 8, b);
            return;
        }
        case FieldType::Logical: {
            bool x;
            if (auto b = std::get_if<bool>(&v))
                x = *b;
            else
                x = whole() != 0;
            p[0] = x ? 0x81 : 0x80;
            return;
        }
        default:
            BadValue(f, "this field type cannot be written", name);
    }
}

// The reference sits right behind the leader: with a leader of 20 bytes it starts at byte 20 of
// the field. Nothing is checked here; ReadBlobAt compares it with the blob file.
BlobRef ReadBlobRef(const Field& f, const uint8_t* record) {
    const uint8_t* p = record + f.offset + f.Leader();
    using namespace memo;
    return {U32(p + kOffsetIndex), U32(p + kLength), U16(p + kMod)};
}

namespace {

// The block's type and the index must agree, and the length in the record must match the one in
// the blob file, so a stale or damaged reference is reported instead of returning other bytes.
std::string ReadBlobAt(const Source& mb, const BlobRef& ref, const std::string& whose) {
    const std::string& name = mb.Name();
    const uint64_t size = mb.Size();
    using namespace mb;
    // The low byte is the index and the rest the offset: 0x3005 means slot 5 of the block at
    // 0x3000, 0x40FF a single blob at 0x4000.
    const uint64_t off = ref.offsetIndex & kOffsetMask;
    const unsigned idx = ref.offsetIndex & ~kOffsetMask;
    auto where = [&] {
        return " (" + whose + (whose.empty() ? "" : ", ") + "offset " + std::to_string(off) +
               ", length " + std::to_string(ref.length) + ")";
    };
    // Offset 0 is the file's own header block, and 12 bytes must follow the offset for the block
    // header read below.
    if (off == 0 || off + kSlotsAt > size)
        Fail("Corrupt blob file: a memo points outside the file" + where(), name);
    uint8_t h[kSlotsAt];
    mb.ReadAt(off, h, sizeof h);
    std::string out;  // sized only once the length is known to fit the file
    if (h[kType] == kSingleType && idx == kSingleIndex) {
        uint32_t len = U32(h + kSingleLength);
        int units = U16(h + kUnits);
        // The blob must fit both the units its block claims and the file. The sums are taken in 64
        // bits because the length comes from the file and can be close to 4 GiB.
        if (len != ref.length || units < 1 ||
            kSingleData + uint64_t(len) > uint64_t(units) * kUnit || off + kSingleData + len > size)
            Fail("Corrupt blob file: bad blob block header" + where(), name);
        out.resize(len);
        mb.ReadAt(off + kSingleData, reinterpret_cast<uint8_t*>(out.data()), len);
        return out;
    }
    if (h[kType] == kSubType && idx < unsigned(kSlots)) {
        uint8_t s[kSlotSize];
        mb.ReadAt(off + kSlotsAt + kSlotSize * idx, s, kSlotSize);
        uint32_t start = uint32_t(s[0]) * kChunk;
        uint32_t chunks = s[1], last = s[4];
        // Data may not start inside the slot table, which reaches up to chunk 21, and a last count
        // of 0 marks a free slot. Three chunks with 5 bytes in the last make 2 * 16 + 5 = 37
        // bytes, which must equal the record's length.
        if (start < uint32_t(kFirstChunk * kChunk) || chunks < 1 || last < 1 ||
            last > uint32_t(kChunk) || (chunks - 1) * kChunk + last != ref.length ||
            start + ref.length > uint32_t(kUnit) || off + start + ref.length > size)
            Fail("Corrupt blob file: bad blob slot" + where(), name);
        out.resize(ref.length);
        mb.ReadAt(off + start, reinterpret_cast<uint8_t*>(out.data()), ref.length);
        return out;
    }
    Fail("Corrupt blob file: a memo points at no blob" + where(), name);
}

}  // namespace

// Errors raised by ReadBlobAt already name the record; those from the source's own reads do not,
// so the record is inserted before the file part of the message. A message that has it already, or
// lacks that part, is rethrown unchanged.
std::string ReadBlob(const Source& mb, const BlobRef& ref, const std::string& whose) {
    try {
        return ReadBlobAt(mb, ref, whose);
    } catch (const EDBEngineError& e) {
        // A failed read of the file itself: name the record there too.
        const std::string m = e.Message();
        const size_t cut = m.find(".\nFile: ");
        if (whose.empty() || cut == std::string::npos || m.find(whose) != std::string::npos) throw;
        throw EDBEngineError(m.substr(0, cut) + " (" + whose + ")" + m.substr(cut));
    }
}

// The blob source may be null as long as no memo is longer than its leader; the first one that is
// ends the read with an error. Record numbers in messages count from 1 in chain order.
std::vector<std::vector<Value>> ReadAllRows(const uint8_t* db, size_t size, const Source* mb,
                                            const std::string& name) {
    Layout l = ParseHeader(db, size, name);
    std::vector<RecordPos> pos = WalkChain(l, db, size, name);
    std::vector<std::vector<Value>> rows;
    for (size_t i = 0; i < pos.size(); ++i) {
        const RecordPos rp = pos[i];
        const uint8_t* rec = db + RecordOffset(l, rp);
        std::vector<Value> row;
        for (const Field& f : l.fields) {
            if (f.IsMemo()) {
                BlobRef r = ReadBlobRef(f, rec);
                // Text that fits the leader has no blob to look up, so it falls through to
                // DecodeField.
                if (r.length > uint32_t(f.Leader())) {
                    if (!mb) Fail("Blob file not found", name);
                    row.push_back(ToUtf8(
                        ReadBlob(*mb, r,
                                 "record " + std::to_string(i + 1) + ", field '" + f.name + "'"),
                        l.codePage));
                    continue;
                }
            }
            row.push_back(DecodeField(f, rec, l.codePage));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace paradox
