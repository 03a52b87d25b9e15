// Bytes from C++ handed to Python, as bytes or as lower-case hex.
#ifndef TAVIK_PYTHON_BYTES_OUT_HPP
#define TAVIK_PYTHON_BYTES_OUT_HPP

#include <pybind11/pybind11.h>

#include <cstddef>
#include <span>
#include <string>

namespace tavik_python {

inline pybind11::bytes to_bytes(std::span<const std::byte> data) {
  return pybind11::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

inline pybind11::str to_hex(std::span<const std::byte> data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(2 * data.size(), '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto v = std::to_integer<unsigned>(data[i]);
    out[2 * i] = digits[v >> 4];
    out[2 * i + 1] = digits[v & 15];
  }
  return pybind11::str(out);
}

}  // namespace tavik_python

#endif
