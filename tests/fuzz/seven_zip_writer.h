#pragma once
// A 7z archive written from a list of items: the stored ("Copy") method, one folder per item
// with content, names and attribute words as given. Enough of the format for the fuzz target
// to hand the library archives whose every name, kind and link it chose, with the headers'
// checksums right, so that the library reads them through instead of refusing a damaged
// header.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

namespace kest::fuzz {

struct SevenZipItem {
  std::string name;      // UTF-8; stored as UTF-16 ("\\" and "/" as given)
  std::string content;   // a link's target
  uint32_t attributes;   // the attribute word: 0x10 a folder, 0x8000 | mode << 16 Unix
  bool folder = false;
};

namespace seven_zip {

inline uint32_t Crc32(std::string_view bytes) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

inline void Little(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The format's variable-length number: the first byte's leading ones count the bytes after it.
inline void Number(std::string& out, uint64_t value) {
  unsigned char first = 0, mask = 0x80;
  int i = 0;
  for (; i < 8; ++i) {
    if (value < (uint64_t{1} << (7 * (i + 1)))) {
      first |= static_cast<unsigned char>(value >> (8 * i));
      break;
    }
    first |= mask;
    mask >>= 1;
  }
  out += static_cast<char>(first);
  for (; i > 0; --i) {
    out += static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

inline void Bits(std::string& out, const std::vector<bool>& bits) {
  unsigned char byte = 0;
  int used = 0;
  for (bool bit : bits) {
    byte = static_cast<unsigned char>(byte | (bit ? 0x80 >> used : 0));
    if (++used == 8) {
      out += static_cast<char>(byte);
      byte = 0;
      used = 0;
    }
  }
  if (used) out += static_cast<char>(byte);
}

inline void Property(std::string& out, unsigned char id, const std::string& body) {
  out += static_cast<char>(id);
  Number(out, body.size());
  out += body;
}

}  // namespace seven_zip

inline std::string WriteSevenZip(const std::vector<SevenZipItem>& items) {
  using namespace seven_zip;
  std::string packed, header;
  std::vector<uint64_t> sizes;
  std::vector<bool> empty_stream, empty_file;
  for (const SevenZipItem& item : items) {
    const bool empty = item.folder || item.content.empty();
    empty_stream.push_back(empty);
    if (empty) {
      empty_file.push_back(!item.folder);
    } else {
      packed += item.content;
      sizes.push_back(item.content.size());
    }
  }
  header += '\x01';  // the header
  if (!sizes.empty()) {
    header += '\x04';  // the streams
    header += '\x06';  // the packed streams
    Number(header, 0);
    Number(header, sizes.size());
    header += '\x09';
    for (uint64_t size : sizes) Number(header, size);
    header += '\x00';
    header += '\x07';  // the folders: one Copy coder each
    header += '\x0B';
    Number(header, sizes.size());
    header += '\x00';
    for (size_t i = 0; i < sizes.size(); ++i) header.append("\x01\x01\x00", 3);
    header += '\x0C';
    for (uint64_t size : sizes) Number(header, size);
    header += '\x00';
    header += '\x00';
  }
  header += '\x05';  // the files
  Number(header, items.size());
  if (std::find(empty_stream.begin(), empty_stream.end(), true) != empty_stream.end()) {
    std::string bits;
    Bits(bits, empty_stream);
    Property(header, 0x0E, bits);
    bits.clear();
    Bits(bits, empty_file);
    Property(header, 0x0F, bits);
  }
  std::string names(1, '\0');
  for (const SevenZipItem& item : items) {
    for (char16_t unit : Utf8ToUtf16(item.name)) Little(names, unit, 2);
    Little(names, 0, 2);
  }
  Property(header, 0x11, names);
  std::string attributes("\x01\x00", 2);
  for (const SevenZipItem& item : items) Little(attributes, item.attributes, 4);
  Property(header, 0x15, attributes);
  header += '\x00';
  header += '\x00';

  std::string start;
  Little(start, packed.size(), 8);
  Little(start, header.size(), 8);
  Little(start, Crc32(header), 4);
  std::string archive("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  Little(archive, Crc32(start), 4);
  return archive + start + packed + header;
}

}  // namespace kest::fuzz
