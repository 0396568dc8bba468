#pragma once
// The byte layout of Paradox table files (.db) and their memo files (.mb), named once.
// Numbers in headers and blocks are little-endian and unaligned (see Internal.h).
//
// .db file
//   header, headerSize bytes:
//     +0x00 u16 record size          +0x21 u16 field count
//     +0x02 u16 header size          +0x25 u32 level 3: password checksum;
//     +0x04 u8  file type (2 = unkeyed data)          later: 0xFF00FF00
//     +0x05 u8  block size in KiB    +0x29 u8  sort order of the language driver
//     +0x06 u32 live records         +0x2D u8, +0x2E u8 change counters
//     +0x0A u16 blocks in the chain  +0x30 u32 run-time pointer to the table-name pointer
//     +0x0C u16 blocks in the file   +0x34 u32 run-time pointer to the descriptors
//     +0x0E u16 first block          +0x39 u8  file version (0x0C = level 7)
//     +0x10 u16 last block           +0x3A u16 max blocks (= blocks in the file)
//     +0x49 u32 last AutoInc value   +0x3E u8[2] 1F 0F
//     +0x51 u16 header bytes in use  +0x56 u8  0x20
//   level 4 and later (version byte >= 5) add, up to 0x78:
//     +0x58 u16, +0x5A u16 version words (0x0100 + version byte)
//     +0x5C u32 password checksum    +0x64 u16 field count + 1
//     +0x66 u16 field-number array offset - 0x58
//     +0x6A u16 code page            +0x6C u8[2] 01 01   +0x6E u16 used header bytes - 97
//   then: n (type, size) descriptors, the table-name pointer, n field-name pointers,
//   the table name (261 bytes at level 7, else 79), the field names each ending in
//   0, n field numbers (u16), the sort-order name ending in 0.
//
//   data block n (from 1) at headerSize + (n - 1) * blockSize:
//     +0 u16 next block (0 = last)  +2 u16 previous block  +4 s16 addDataSize
//     +6 records back to back: addDataSize / recordSize + 1 of them (none if < 0)
//
//   memo field in a record, leader + 10 bytes:
//     +0 the text's first leader bytes   +leader u32 offset|index into the .mb
//     +leader+4 u32 length               +leader+8 u16 modification number
//     A text of at most leader bytes lives in the leader alone (offset|index 0).
//
// .mb file: blocks of whole 4 KiB units, each starting u8 type, u16 units.
//   type 0, the header block at 0: +3 u16 modification count, then the constants
//     below (sizes, chunk, slots, the small-blob limit).
//   type 2, one blob over 2048 bytes: +3 u32 length, +7 u16 mod, +9 the bytes;
//     the record points at it with offset | 0xFF.
//   type 3, up to 64 small blobs in one unit: 64 slots of 5 bytes at +12
//     (u8 data offset / 16, u8 chunks of 16 bytes, u16 mod, u8 bytes in the last
//     chunk, 0 = free), data chunks from +0x150; the record points with offset | slot.
//   type 4, free: units no record points at.
#include <cstdint>

namespace paradox {

namespace hdr {
constexpr int kRecordSize = 0x00;
constexpr int kHeaderSize = 0x02;
constexpr int kFileType = 0x04;
constexpr int kBlockSizeKiB = 0x05;
constexpr int kNumRecords = 0x06;
constexpr int kUsedBlocks = 0x0A;
constexpr int kFileBlocks = 0x0C;
constexpr int kFirstBlock = 0x0E;
constexpr int kLastBlock = 0x10;
constexpr int kNumFields = 0x21;
constexpr int kEncryption = 0x25;
constexpr int kSortOrder = 0x29;
constexpr int kChangeCount1 = 0x2D;
constexpr int kChangeCount2 = 0x2E;
constexpr int kTableNamePtrPtr = 0x30;
constexpr int kDescriptorsPtr = 0x34;
constexpr int kVersion = 0x39;
constexpr int kMaxBlocks = 0x3A;
constexpr int kConst1F0F = 0x3E;
constexpr int kAutoInc = 0x49;
constexpr int kRealHeaderSize = 0x51;
constexpr int kConst20 = 0x56;
constexpr int kFixedEnd = 0x58;  // the part every level has; level 3 descriptors start here
// Level 4 and later.
constexpr int kVersionWord1 = 0x58;
constexpr int kVersionWord2 = 0x5A;
constexpr int kEncryption2 = 0x5C;
constexpr int kFieldCountPlus1 = 0x64;
constexpr int kFieldNumbersOffset = 0x66;
constexpr int kCodePage = 0x6A;
constexpr int kConst0101 = 0x6C;
constexpr int kUsedMinus97 = 0x6E;
constexpr int kExtendedEnd = 0x78;  // descriptors start here
constexpr int kTableNameLevel7 = 261;
constexpr int kTableNameOther = 79;
constexpr int kVersionLevel7 = 0x0C;
constexpr int kSizeUnit = 0x800;  // the header size is a multiple of this
constexpr uint32_t kNoEncryption = 0xFF00FF00u;
}  // namespace hdr

namespace dblock {
constexpr int kNext = 0;
constexpr int kPrev = 2;
constexpr int kAddDataSize = 4;
constexpr int kHeader = 6;  // records start here
}  // namespace dblock

namespace memo {
constexpr int kTail = 10;  // bytes after the leader
constexpr int kOffsetIndex = 0;
constexpr int kLength = 4;
constexpr int kMod = 8;
}  // namespace memo

namespace mb {
constexpr int kUnit = 4096;
constexpr uint8_t kHeaderType = 0, kSingleType = 2, kSubType = 3, kFreeType = 4;
constexpr int kType = 0;
constexpr int kUnits = 1;
constexpr int kHeaderModCount = 3;
constexpr int kHeaderMagic = 0x05;     // 82 73 02 00 29 00
constexpr int kHeaderUnitSize = 0x0B;  // u16 4096
constexpr int kHeaderSubSize = 0x0D;   // u16 4096, a sub-allocated block
constexpr int kHeaderChunk = 0x10;     // u8 16
constexpr int kHeaderSlots = 0x11;     // u16 64
constexpr int kHeaderSmallMax = 0x13;  // u16 2048
constexpr int kHeaderUsed = 0x15;      // bytes of the header block holding anything
// Single-blob block.
constexpr int kSingleLength = 3;
constexpr int kSingleMod = 7;
constexpr int kSingleData = 9;
constexpr uint32_t kSingleIndex = 0xFF;
// Sub-allocated block.
constexpr int kSlots = 64;
constexpr int kSlotsAt = 12;
constexpr int kSlotSize = 5;
constexpr int kChunk = 16;
constexpr int kChunks = kUnit / kChunk;                                             // 256
constexpr int kFirstChunk = (kSlotsAt + kSlotSize * kSlots + kChunk - 1) / kChunk;  // 21
constexpr uint32_t kSmallMax = 2048;  // larger blobs get a block of their own
constexpr uint32_t kOffsetMask = 0xFFFFFF00u;
constexpr uint64_t kMaxOffset = 0xFFFFF000u;  // the last unit an offset can name
}  // namespace mb

}  // namespace paradox
