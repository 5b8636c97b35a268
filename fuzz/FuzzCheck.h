#pragma once

// The fuzz targets stop at the first broken invariant: libFuzzer then keeps the input that
// broke it. Nothing here may use the test framework.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      __builtin_trap();                                                                       \
    }                                                                                         \
  } while (false)

namespace fuzzsupport {

// Reads the fuzzer's bytes front to back; past the end every read gives zeros.
class TByteReader {
 public:
  TByteReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

  std::uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  std::uint32_t Long() {
    const std::uint32_t low = Word();
    return low | (static_cast<std::uint32_t>(Word()) << 16);
  }
  // At most count bytes, fewer when the input ends.
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    const std::size_t take = count < Left() ? count : Left();
    std::vector<std::uint8_t> bytes(FData + FAt, FData + FAt + take);
    FAt += take;
    return bytes;
  }
  std::vector<std::uint8_t> Rest() { return Bytes(Left()); }
  std::size_t Left() const { return FSize - FAt; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

}  // namespace fuzzsupport
