#ifndef ZENDROVA_TESTS_SUPPORT_LE_BYTES_H
#define ZENDROVA_TESTS_SUPPORT_LE_BYTES_H

#include <cstdint>
#include <string>

// Builds the bytes of a binary file by hand: little-endian int32 and IEEE 754
// binary64 values, one after the other, composed byte by byte.
class LeBytes {
 public:
  LeBytes &i32(int32_t value);
  LeBytes &f64(double value);
  LeBytes &raw(const std::string &bytes);
  const std::string &str() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

// The int32 or double stored little-endian at offset in bytes.
int32_t leInt32At(const std::string &bytes, size_t offset);
double leDoubleAt(const std::string &bytes, size_t offset);

#endif
