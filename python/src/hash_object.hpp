// One hashlib-style hash object: the library's streaming hasher (which may
// continue a message known only by its state, and knows when a final
// partial byte has closed the message) behind a mutex.
#ifndef TAVIK_PYTHON_HASH_OBJECT_HPP
#define TAVIK_PYTHON_HASH_OBJECT_HPP

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <tavik/hasher.hpp>

#include "buffer_view.hpp"
#include "object_lock.hpp"

namespace tavik_python {

// Buffers from this size up are hashed with the GIL released (4 KiB take
// about 20 us). Releasing it is cheap, but taking it back can mean waiting
// for another thread's turn, which would dwarf the hash of a short buffer.
constexpr std::size_t gil_release_bytes = 4096;

template <int Bits>
class hash_object {
 public:
  using hasher = tavik::basic_hasher<Bits>;
  using digest_type = typename hasher::digest_type;
  using state_type = typename hasher::state_type;

  hash_object() = default;

  // Continues the message whose state this hasher holds.
  explicit hash_object(const hasher& h) : hasher_(h) {}

  hash_object(const hash_object& other) {
    const auto lock = lock_holding_gil(other.mutex_);
    hasher_ = other.hasher_;
  }
  hash_object& operator=(const hash_object&) = delete;

  // Appends the bytes of any object with the buffer protocol; ValueError
  // once update_bits() has closed the message (the hasher's own flag).
  void update(pybind11::handle data) {
    const buffer_view view(data);
    bool appended;
    if (view.size() >= gil_release_bytes) {
      pybind11::gil_scoped_release released;
      const std::lock_guard<std::mutex> lock(mutex_);
      appended = append(view.bytes());
    } else {
      const auto lock = lock_holding_gil(mutex_);
      appended = append(view.bytes());
    }
    if (!appended) throw pybind11::value_error("update() after update_bits() closed the message");
  }

  // Appends the first `nbits` bits of data, most significant bit of each
  // byte first, and closes the message. nbits: 0 to 8 * len(data).
  void update_bits(pybind11::handle data, pybind11::handle nbits) {
    const buffer_view view(data);
    const std::uint64_t bits = checked_bit_count(nbits, view.size());
    bool appended;
    if (view.size() >= gil_release_bytes) {
      pybind11::gil_scoped_release released;
      const std::lock_guard<std::mutex> lock(mutex_);
      appended = finish(view.bytes().data(), bits);
    } else {
      const auto lock = lock_holding_gil(mutex_);
      appended = finish(view.bytes().data(), bits);
    }
    if (!appended) {
      throw pybind11::value_error("update_bits() after update_bits() closed the message");
    }
  }

  digest_type digest() const {
    const auto lock = lock_holding_gil(mutex_);
    return hasher_.digest();
  }

  state_type state() const {
    const auto lock = lock_holding_gil(mutex_);
    return hasher_.state();
  }

 private:
  // Called with mutex_ held; false when the message was closed (and
  // nothing was appended).
  bool append(std::span<const std::byte> bytes) {
    if (hasher_.finished()) return false;
    hasher_.update(bytes);
    return true;
  }

  // Called with mutex_ held; data holds at least ceil(bits / 8) bytes.
  // False when the message was closed (and nothing changed).
  bool finish(const std::byte* data, std::uint64_t bits) {
    if (hasher_.finished()) return false;
    hasher_.update_bits(data, bits);
    return true;
  }

  // nbits (an int, or any integer with __index__, as the assembler's
  // offsets and a State's repetition count take) as a bit count of a buffer
  // of `bytes` bytes; TypeError for no integer, ValueError out of range.
  static std::uint64_t checked_bit_count(pybind11::handle nbits_arg, std::size_t bytes) {
    if (!PyIndex_Check(nbits_arg.ptr())) {
      throw pybind11::type_error("nbits must be an int, not " +
                                 std::string(Py_TYPE(nbits_arg.ptr())->tp_name));
    }
    const auto nbits = pybind11::reinterpret_steal<pybind11::int_>(PyNumber_Index(nbits_arg.ptr()));
    if (!nbits) throw pybind11::error_already_set();
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(nbits.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw pybind11::error_already_set();
    const std::uint64_t available = 8 * static_cast<std::uint64_t>(bytes);
    if (overflow < 0 || (overflow == 0 && value < 0)) {
      throw pybind11::value_error("nbits must not be negative, got " +
                                  pybind11::str(pybind11::handle(nbits)).cast<std::string>());
    }
    if (overflow > 0 || static_cast<std::uint64_t>(value) > available) {
      throw pybind11::value_error("nbits is " +
                                  pybind11::str(pybind11::handle(nbits)).cast<std::string>() +
                                  " but data holds only " + std::to_string(available) + " bits");
    }
    return static_cast<std::uint64_t>(value);
  }

  hasher hasher_;
  mutable std::mutex mutex_;
};

}  // namespace tavik_python

#endif
