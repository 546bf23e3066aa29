#pragma once
// The image buffer: one byte for every flash address of the target, filled by the two loads and
// read by the flash contents transfer. Also the fixed texts of this module and the two small rules
// that every caller of the loads shares (which load a file name picks, and the send length).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zq::image {

// Size of the target's flash memory, and so of the image buffer (0x20000).
inline constexpr std::size_t kImageSize = 131072;
// The value of an erased flash byte; every byte that a file does not supply holds it.
inline constexpr std::uint8_t kErasedByte = 0xFF;
// The contents transfer sends the image in blocks of this many bytes.
inline constexpr std::int32_t kBlockSize = 32;

// Fixed texts of the image loads, spelled exactly as the user sees them.
inline constexpr std::string_view kTextFileSizeTooBig = "File Size too big!";
// Why a load failed (LoadProblemText in image_load.h puts them together).
inline constexpr std::string_view kTextNoSuchFile = "No such file.";
inline constexpr std::string_view kTextFileDenied = "Permission denied.";
inline constexpr std::string_view kTextFileInUse = "The file is in use by another program.";
inline constexpr std::string_view kTextNotRegular = "Not a regular file; only regular files are loaded.";
inline constexpr std::string_view kTextTooBigHead = "The file has ";  // + size
inline constexpr std::string_view kTextTooBigTail = " bytes; at most 131072 bytes fit the flash memory.";
inline constexpr std::string_view kTextTooBigElfTail = " bytes; ELF files of at most 64 MiB are read.";
inline constexpr std::string_view kTextNoData = "The file holds no data inside the 128 KiB of flash memory.";
inline constexpr std::string_view kTextLine = "Line ";  // + number + one of the five below
inline constexpr std::string_view kTextBeyond = ": a record reaches past the 128 KiB of flash memory.";
inline constexpr std::string_view kTextInvalid = " is not a valid S-record.";
inline constexpr std::string_view kTextInvalidHex = " is not a valid Intel HEX record.";
inline constexpr std::string_view kTextChecksum = ": the checksum does not match the record.";
inline constexpr std::string_view kTextRecordCount = ": the record count differs from the data records before it.";
inline constexpr std::string_view kTextNoEndRecord = "The file ends before its end record; it may have been cut short.";
inline constexpr std::string_view kTextReadError = "The file could not be read.";
inline constexpr std::string_view kTextNotElf = "The file is not an ELF file.";
inline constexpr std::string_view kTextElfNotBigEndian32 =
    "The ELF file is not 32-bit big-endian; it is not for the H8/300H.";
inline constexpr std::string_view kTextElfMachineHead = "The ELF file is for machine ";  // + number
inline constexpr std::string_view kTextElfMachineTail = ", not the H8/300H (machine 46).";
inline constexpr std::string_view kTextElfTypeHead = "The ELF file is not an executable (type ";  // + number
inline constexpr std::string_view kTextElfTypeTail = "); link it first.";
inline constexpr std::string_view kTextElfDamaged = "The ELF file is damaged: its headers or segments lie outside it.";
inline constexpr std::string_view kTextElfSegmentHead = "ELF segment ";  // + number, addresses, tail
inline constexpr std::string_view kTextElfSegmentTail = " reaches past the 128 KiB of flash memory.";

using ImageArray = std::array<std::uint8_t, kImageSize>;

// The one static image buffer; index = target flash address. It lives for the whole program run.
ImageArray& ImageBuffer();

// Sets every byte of the image buffer to the erased value. Every load starts with it.
void EraseImageBuffer();

// True when the path, upper-cased, contains ".BIN" anywhere: such a file is loaded as a raw
// binary, every other file as S-records.
bool IsBinaryFileName(std::string_view path);

// The image length raised to the next multiple of the block size (a multiple stays unchanged):
// the number of image bytes that the contents transfer sends. A failed load (-1) gives 0.
std::int32_t SendLength(std::int32_t image_length);

}  // namespace zq::image
