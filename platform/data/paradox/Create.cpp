// Creating empty Paradox tables (header only, no data block) and their .mb files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/data/paradox/CodePage.h"
#include "platform/data/paradox/FileFormat.h"
#include "platform/data/paradox/Internal.h"
#include "platform/data/paradox/Paradox.h"
#include "platform/runtime/SysIo.h"

namespace paradox {
namespace {

// Builds complete Paradox files in memory and writes them in one go: a table header without data
// blocks and, when there are memo fields, a one-unit .mb file beside it. Table creation checks the
// whole request first, then computes the header's variable offsets, fills a zeroed buffer and
// passes it to the writer, so a rejected request leaves existing files alone. The writer replaces
// an existing file, syncs before closing, and turns a failed open, write, sync or close into an
// exception.
void WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail(std::string("Cannot create the file: ") + std::strerror(errno), path);
    // On disk before anything points into it (a blob stored into a new .mb).
    int e = sysio::WriteFull(fd, bytes.data(), bytes.size());
    if (!e) e = sysio::Fsync(fd);
    if (e) {
        close(fd);
        Fail(std::string("Cannot write the file: ") + std::strerror(e), path);
    }
    if (close(fd) != 0) Fail(std::string("Cannot write the file: ") + std::strerror(errno), path);
}

struct Driver {
    uint8_t sortOrder;
    const char* name;
};

// The names must stay in step with CodePageFromSortName, which maps them back to a code page when
// the header's own code page word is not a known one. That lookup ignores case, so ANSIINTL
// matches.
Driver DriverFor(int codePage) {
    switch (codePage) {
        case 1251:
            return {0x8F, "ancyrr"};
        case 866:
            return {0xC0, "cyrr"};
        case 437:
            return {0xB7, "intl"};
        default:
            return {0x62, "ANSIINTL"};
    }
}

}  // namespace

// The file is a single 4096-byte header block. It occupies offset 0, so no blob can start there,
// and records can use offset 0 for text held in the leader alone.
void CreateMemoFile(const std::string& path) {
    using namespace mb;
    std::vector<uint8_t> h(kUnit, 0);
    h[kType] = kHeaderType;
    Put16(&h[kUnits], 1);
    Put16(&h[kHeaderModCount], 1);
    const uint8_t magic[6] = {0x82, 0x73, 0x02, 0x00, 0x29, 0x00};
    std::memcpy(&h[kHeaderMagic], magic, 6);
    Put16(&h[kHeaderUnitSize], kUnit);
    Put16(&h[kHeaderSubSize], kUnit);
    h[kHeaderChunk] = kChunk;
    Put16(&h[kHeaderSlots], kSlots);
    Put16(&h[kHeaderSmallMax], kSmallMax);
    WriteNewFile(path, h);
}

void CreateTable(const std::string& path, const std::vector<FieldDef>& fields, int codePage,
                 int level, int blockSizeKiB) {
    // The three accepted levels all have a version byte of at least 5, so the extended header up
    // to 0x78 is written; 0 marks a refused level.
    const int version = level == 7   ? hdr::kVersionLevel7
                        : level == 5 ? 0x0B
                        : level == 4 ? 0x09
                                     : 0;
    if (!version) Fail("Cannot create a table of level " + std::to_string(level), path);
    if (!IsKnownCodePage(codePage)) Fail("Unknown code page " + std::to_string(codePage), path);
    if (blockSizeKiB < 1 || blockSizeKiB > 32) Fail("Bad block size", path);
    const int n = int(fields.size());
    if (n < 1 || n > 255) Fail("A table needs 1 to 255 fields", path);

    int recordSize = 0;
    bool blobs = false;
    std::vector<std::string> names;
    for (const FieldDef& fd : fields) {
        Field f;
        static_cast<FieldDef&>(f) = fd;
        // 0 means the size needs no further check, a positive value is the one size allowed, and
        // -1 rejects the field. A Long of size 4 passes, one of size 2 fails.
        int want = 0;
        switch (fd.type) {
            case FieldType::Alpha:
                if (fd.size < 1 || fd.size > 255) want = -1;
                break;
            case FieldType::Short:
                want = 2;
                break;
            case FieldType::Long:
            case FieldType::AutoInc:
            case FieldType::Date:
            case FieldType::Time:
                want = 4;
                break;
            case FieldType::Number:
            case FieldType::Currency:
            case FieldType::Timestamp:
                want = 8;
                break;
            case FieldType::Logical:
                want = 1;
                break;
            case FieldType::Memo:
            case FieldType::FmtMemo:
                if (fd.size < 11 || fd.size > 250) want = -1;
                blobs = true;
                break;
            default:
                want = -1;
        }
        if (want < 0 || (want > 0 && fd.size != want))
            Fail("Field '" + fd.name + "' has an unsupported type or size", path);
        // Measured after conversion, because the header holds code page bytes: a Cyrillic letter
        // is two bytes in UTF-8 but one in 1251. A zero byte inside the name would end it early
        // for the reader.
        std::string nm = FromUtf8(fd.name, codePage);
        if (nm.empty() || nm.size() > 25 || nm.find('\0') != std::string::npos)
            Fail("Field name '" + fd.name + "' must have 1 to 25 characters", path);
        names.push_back(nm);
        recordSize += fd.size;
    }
    const int blockSize = blockSizeKiB * 1024;
    // The block's own header takes 6 bytes, so a 4 KiB block allows records of at most 4090 bytes.
    if (recordSize > blockSize - 6 || recordSize > 0xFFFF)
        Fail("Records of " + std::to_string(recordSize) + " bytes do not fit a block", path);

    using namespace hdr;
    const int T = version == kVersionLevel7 ? kTableNameLevel7 : kTableNameOther;
    // Fields ID and Name at level 7 in code page 1251: the table name is at 120 + 12 + 4 = 136,
    // the field names at 397, the field numbers at 397 + 3 + 5 = 405, the sort name at 409. That
    // makes 416 bytes in use, rounded up to a header of 2048.
    const size_t tableNameAt = kExtendedEnd + 6 * size_t(n) + 4;
    const size_t namesAt = tableNameAt + T;
    size_t numbersAt = namesAt;
    for (const std::string& nm : names) numbersAt += nm.size() + 1;
    const Driver drv = DriverFor(codePage);
    const size_t sortAt = numbersAt + 2 * size_t(n);
    const size_t realSize = sortAt + std::strlen(drv.name) + 1;
    const size_t headerSize = (realSize + kSizeUnit - 1) / kSizeUnit * kSizeUnit;
    if (headerSize > 0xFFFF) Fail("The header is too large", path);

    std::vector<uint8_t> h(headerSize, 0);
    Put16(&h[kRecordSize], uint32_t(recordSize));
    Put16(&h[kHeaderSize], uint32_t(headerSize));
    h[kFileType] = 2;  // unkeyed data table
    h[kBlockSizeKiB] = uint8_t(blockSizeKiB);
    Put16(&h[kNumFields], uint32_t(n));
    Put32(&h[kEncryption], kNoEncryption);
    h[kSortOrder] = drv.sortOrder;
    h[kChangeCount1] = 2;
    h[kChangeCount2] = 1;
    Put32(&h[kTableNamePtrPtr], uint32_t(kExtendedEnd + 2 * n));
    Put32(&h[kDescriptorsPtr], kExtendedEnd);
    h[kVersion] = uint8_t(version);
    h[kConst1F0F] = 0x1F;
    h[kConst1F0F + 1] = 0x0F;
    Put16(&h[kRealHeaderSize], uint32_t(realSize));
    h[kConst20] = 0x20;
    Put16(&h[kVersionWord1], uint32_t(0x100 + version));
    Put16(&h[kVersionWord2], uint32_t(0x100 + version));
    Put16(&h[kFieldCountPlus1], uint32_t(n + 1));
    Put16(&h[kFieldNumbersOffset], uint32_t(numbersAt - kFixedEnd));
    Put16(&h[kCodePage], uint32_t(codePage));
    h[kConst0101] = 1;
    h[kConst0101 + 1] = 1;
    Put16(&h[kUsedMinus97], uint32_t(realSize - 97));
    size_t p = namesAt;
    for (int i = 0; i < n; ++i) {
        h[kExtendedEnd + 2 * i] = uint8_t(fields[i].type);
        h[kExtendedEnd + 2 * i + 1] = uint8_t(fields[i].size);
        // The zeroed buffer supplies the terminator, which is why p advances by one more than the
        // name's length.
        std::memcpy(&h[p], names[i].data(), names[i].size());
        Put32(&h[kExtendedEnd + 2 * n + 4 + 4 * i], uint32_t(p));
        p += names[i].size() + 1;
    }
    Put32(&h[kExtendedEnd + 2 * n], uint32_t(tableNameAt));
    std::string base =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    // Cut after conversion to at most T - 1 bytes, so a zero always remains at the end of the name
    // area.
    std::string tn = FromUtf8(base, codePage).substr(0, T - 1);
    std::memcpy(&h[tableNameAt], tn.data(), tn.size());
    for (int i = 0; i < n; ++i) Put16(&h[numbersAt + 2 * i], uint32_t(i + 1));
    std::memcpy(&h[sortAt], drv.name, std::strlen(drv.name));

    WriteNewFile(path, h);
    if (blobs) CreateMemoFile(NewMemoPath(path));
}

// A dot counts as an extension only after the last slash: /a.b/table becomes /a.b/table.mb. An
// exact .DB gives .MB, and other extensions are replaced by .mb.
std::string NewMemoPath(const std::string& dbPath) {
    std::string mb = dbPath;
    size_t dot = mb.find_last_of('.');
    size_t slash = mb.find_last_of('/');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const bool upper = hasExt && mb.substr(dot) == ".DB";
    if (hasExt) mb.resize(dot);
    return mb + (upper ? ".MB" : ".mb");
}

}  // namespace paradox
