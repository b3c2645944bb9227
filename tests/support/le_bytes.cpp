/*
 * Writes and reads little-endian int32 and binary64 values byte by byte, so the bytes do not
 * depend on the host's byte order. LeBytes appends to one string in call order, and the readers
 * take the bytes at an offset, throwing std::out_of_range past the end.
 */
#include "support/le_bytes.h"

#include <cstring>
#include <stdexcept>

namespace {

void appendLittleEndian(std::string &out, uint64_t bits, int nbytes) {
  for (int i = 0; i < nbytes; ++i) {
    // The lowest byte goes first: 0x01020304 in 4 bytes gives 04 03 02 01.
    out.push_back(static_cast<char>((bits >> (8 * i)) & 0xffu));
  }
}

uint64_t readLittleEndian(const std::string &bytes, size_t offset, int nbytes) {
  if (offset + nbytes > bytes.size()) {
    throw std::out_of_range("leBytes: offset past the end");
  }
  uint64_t bits = 0;
  for (int i = 0; i < nbytes; ++i) {
    // Each byte passes through unsigned char, so a byte above 0x7f does not sign-extend into
    // higher bits.
    bits |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return bits;
}

}  // namespace

LeBytes &LeBytes::i32(int32_t value) {
  appendLittleEndian(bytes_, static_cast<uint32_t>(value), 4);
  return *this;
}

LeBytes &LeBytes::f64(double value) {
  uint64_t bits;
  // memcpy copies the double's bit pattern without an aliasing cast.
  std::memcpy(&bits, &value, sizeof bits);
  appendLittleEndian(bytes_, bits, 8);
  return *this;
}

LeBytes &LeBytes::raw(const std::string &bytes) {
  bytes_ += bytes;
  return *this;
}

int32_t leInt32At(const std::string &bytes, size_t offset) {
  // Read as unsigned, then cast, so the bytes ff ff ff ff give -1.
  return static_cast<int32_t>(static_cast<uint32_t>(readLittleEndian(bytes, offset, 4)));
}

double leDoubleAt(const std::string &bytes, size_t offset) {
  const uint64_t bits = readLittleEndian(bytes, offset, 8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
