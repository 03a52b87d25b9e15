// tavik._tavik: the hash types tavik256 and tavik128, the value type State
// (state_type.cpp) and the joining of states; the package tavik re-exports
// them with its pure-Python functions.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assembler_type.hpp"
#include "buffer_view.hpp"
#include "bytes_out.hpp"
#include "hash_object.hpp"
#include "state_object.hpp"
#include "state_type.hpp"
#include "tavik/batch.hpp"

namespace py = pybind11;

namespace tavik_python {
namespace {

// The State of a raw state known to be canonical (a hasher's).
template <int Bits>
state_object state_of(const typename tavik::basic_hasher<Bits>::state_type& raw) {
  return state_object(*tavik::basic_state<Bits>::parse(raw));
}

template <int Bits>
void define_hash_type(py::module_& m, const char* name, const char* doc) {
  using object = hash_object<Bits>;
  using hasher = typename object::hasher;
  py::class_<object> cls(m, name, doc);
  cls.def(py::init([](py::handle data, bool) {
            auto h = std::make_unique<object>();
            h->update(data);
            return h;
          }),
          py::arg("data") = py::bytes(), py::kw_only(), py::arg("usedforsecurity") = true,
          "A new hash object, fed with data if given (any bytes-like object).");
  // hashlib's constructors name their argument `string`; a call giving both
  // data and string matches neither form and is a TypeError.
  cls.def(py::init([](py::handle string, bool) {
            auto h = std::make_unique<object>();
            h->update(string);
            return h;
          }),
          py::kw_only(), py::arg("string"), py::arg("usedforsecurity") = true,
          "As above, with the data given as hashlib's keyword `string`.");
  cls.def_static(
      "from_state",
      [name](py::handle state) {
        if (py::isinstance<state_object>(state)) {
          const int bits = state.cast<const state_object&>().bits();
          if (bits != Bits) {
            throw py::type_error(std::string(name) + ".from_state() takes a tavik" +
                                 std::to_string(Bits) + " state, not a tavik" +
                                 std::to_string(bits) + " state");
          }
        }
        const buffer_view view(state);
        return std::make_unique<object>(
            parsed("state", [&] { return hasher::from_state(view.bytes()); }));
      },
      py::arg("state"),
      "A hash object that continues the message whose state (a State from state(), or its raw\n"
      "bytes) is given. ValueError for a wrong size, an element not below p or a determinant\n"
      "of 0 (no message's state); TypeError for a State of the other variant.");
  cls.def("update", &object::update, py::arg("data"),
          "Append the bytes of a bytes-like object. The GIL is released for large buffers.");
  cls.def("update_bits", &object::update_bits, py::arg("data"), py::arg("nbits"),
          "Append the first nbits bits of data (most significant bit of each byte first) and "
          "close the message: later update() and update_bits() calls raise ValueError.");
  cls.def(
      "digest", [](const object& h) { return to_bytes(h.digest()); },
      "The digest of the message so far, as bytes.");
  cls.def(
      "hexdigest", [](const object& h) { return to_hex(h.digest()); },
      "The digest of the message so far, as lower-case hex.");
  cls.def(
      "state", [](const object& h) { return state_of<Bits>(h.state()); },
      "The state of the message so far, a tavik.State (equal to its raw bytes).");
  cls.def(
      "copy", [](const object& h) { return std::make_unique<object>(h); },
      "An independent copy of this hash object.");
  cls.def_property_readonly(
      "name", [name](const object&) { return name; }, "The name of the hash.");
  cls.def_property_readonly(
      "digest_size", [](const object&) { return hasher::digest_bytes; },
      "Size of the digest in bytes.");
  cls.def_property_readonly(
      "state_size", [](const object&) { return hasher::state_bytes; },
      "Size of the raw state in bytes.");
  // hmac pads keys to block_size. hmac.new() replaces a block size below 16
  // by 64 (with a warning) where hmac.digest() keeps it, so the absorbed
  // block (8 or 4 bytes) would give two different results; the digest size
  // is a whole number of absorbed blocks and holds a hashed long key.
  cls.def_property_readonly(
      "block_size", [](const object&) { return hasher::digest_bytes; },
      "Bytes hmac pads a key to: the digest size, a whole number of the blocks the hash "
      "absorbs (8 bytes in tavik256, 4 in tavik128). The hash is no MAC on its own, and no "
      "MAC built over it, hmac included, is claimed secure.");
  cls.attr("__module__") = "tavik";
}

// The variant of two or more operands, from their sizes: ValueError for a
// size that is neither variant's, TypeError (naming both) for a mix.
int common_bits(const std::deque<buffer_view>& views, const char* verb) {
  const int bits = bits_of_size(views[0].size(), "state 0", "state");
  for (std::size_t i = 1; i < views.size(); ++i) {
    const int other = bits_of_size(views[i].size(), "state " + std::to_string(i), "state");
    if (other != bits) refuse_mixed(verb, bits, other);
  }
  return bits;
}

// State of first || second from the states of the two parts (States or
// raw bytes); the variant follows from the size (128 bytes tavik256, 64
// tavik128).
state_object combine_states(py::handle first, py::handle second) {
  std::deque<buffer_view> views;
  views.emplace_back(first);
  views.emplace_back(second);
  if (common_bits(views, "combine") == 128) {
    return state_object(checked_state<128>(views[0].bytes(), "first") +
                        checked_state<128>(views[1].bytes(), "second"));
  }
  return state_object(checked_state<256>(views[0].bytes(), "first") +
                      checked_state<256>(views[1].bytes(), "second"));
}

template <int Bits>
py::list digests_of_states_for(const std::deque<buffer_view>& views) {
  using hasher = tavik::basic_hasher<Bits>;
  std::vector<typename hasher::state_type> states;
  states.reserve(views.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    states.push_back(checked_state<Bits>(views[i].bytes(), "state " + std::to_string(i)).bytes());
  }
  std::vector<typename hasher::digest_type> digests(states.size());
  {
    py::gil_scoped_release unlocked;
    tavik::digests_of_states(std::span<const typename hasher::state_type>(states), digests);
  }
  py::list out;
  for (const auto& d : digests) out.append(to_bytes(d));
  return out;
}

// Digests of many raw states of one variant, with one field inversion for
// the whole list; the variant follows from the size of the states.
py::list digests_of_states(const py::sequence& states) {
  std::deque<buffer_view> views;
  for (py::handle s : states) views.emplace_back(s);
  if (views.empty()) return py::list();
  if (common_bits(views, "mix") == 128) return digests_of_states_for<128>(views);
  return digests_of_states_for<256>(views);
}

}  // namespace
}  // namespace tavik_python

PYBIND11_MODULE(_tavik, m) {
  m.doc() = "Hash objects over the streaming tavik hasher, and states as values.";
  m.attr("__version__") = TAVIK_VERSION_STRING;
  tavik_python::define_state_type(m);
  tavik_python::define_assembler_type(m);
  tavik_python::define_hash_type<256>(
      m, "tavik256", "TAVIK256: 128-byte digest, matrix product modulo 2^256 - 36113.");
  tavik_python::define_hash_type<128>(
      m, "tavik128", "TAVIK128: 64-byte digest, matrix product modulo 2^128 - 15449.");
  m.def("combine_states", &tavik_python::combine_states, py::arg("first"), py::arg("second"),
        "State of the concatenation first || second from the states (or raw states) of the parts.");
  m.def("digests_of_states", &tavik_python::digests_of_states, py::arg("states"),
        "Digests of a list of states (or raw states) of one variant, sharing one field inversion.");
}
