// tavik.State: states as Python values over tavik::basic_state. A State
// compares equal to its raw bytes and lends them through the buffer
// protocol, so it goes wherever the bytes state() used to return went; its
// operators are the algebra of messages: + concatenation, - removal of a
// suffix, unary - the inverse, * by an int repetition.
#include "state_type.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "buffer_view.hpp"
#include "bytes_out.hpp"
#include "state_object.hpp"

namespace py = pybind11;

namespace tavik_python {
namespace {

// op applied to two states of one variant, or TypeError naming the
// variants; `verb` says what was tried ("add", "subtract").
template <class Op>
state_object same_variant(const state_object& a, const state_object& b, const char* verb, Op op) {
  if (a.bits() != b.bits()) {
    throw py::type_error(std::string("cannot ") + verb + " a " + a.name() + " state and a " +
                         b.name() + " state");
  }
  return std::visit(
      [&](const auto& x) {
        using state = std::decay_t<decltype(x)>;
        return state_object(op(x, std::get<state>(b.value())));
      },
      a.value());
}

// n as a repetition count, from 0 to 2^64 - 1: ValueError below, OverflowError
// above; nullopt when n is no integer (has no __index__).
std::optional<std::uint64_t> repetition_count(py::handle n) {
  if (!PyIndex_Check(n.ptr())) return std::nullopt;
  const auto value = py::reinterpret_steal<py::int_>(PyNumber_Index(n.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(0)) {
    throw py::value_error("a state can be repeated 0 or more times, not " +
                          py::repr(value).cast<std::string>() + " (use -state for the inverse)");
  }
  const unsigned long long times = PyLong_AsUnsignedLongLong(value.ptr());
  if (times == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    throw std::overflow_error("a state can be repeated at most 2**64 - 1 times, not " +
                              py::repr(value).cast<std::string>());
  }
  return times;
}

// part * n and n * part: a State, or NotImplemented when n is no integer.
py::object repeated(const state_object& part, py::handle n) {
  const std::optional<std::uint64_t> times = repetition_count(n);
  if (!times) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  return py::cast(
      std::visit([&](const auto& x) { return state_object(x.repeated(*times)); }, part.value()));
}

// self == other: equality of the raw bytes for anything with a contiguous
// buffer (a State of the other variant has another length), else
// NotImplemented, so that Python falls back to identity.
py::object equals(const state_object& self, py::handle other) {
  if (!PyObject_CheckBuffer(other.ptr())) {
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  }
  Py_buffer view;
  if (PyObject_GetBuffer(other.ptr(), &view, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();  // a non-contiguous buffer: not comparable as bytes
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  }
  const auto mine = self.bytes();
  const bool same = static_cast<std::size_t>(view.len) == mine.size() &&
                    std::memcmp(view.buf, mine.data(), mine.size()) == 0;
  PyBuffer_Release(&view);
  return py::bool_(same);
}

// The second overload of + and -: TypeError for a bytes-like operand,
// NotImplemented for anything else.
py::object refuse_bytes(const state_object&, py::handle other) {
  if (PyObject_CheckBuffer(other.ptr())) {
    throw py::type_error(
        "a State is added to or subtracted from States only: convert a raw state with "
        "tavik.State(raw)");
  }
  return py::reinterpret_borrow<py::object>(Py_NotImplemented);
}

// The identity of the variant named "tavik256" or "tavik128" (any case),
// else ValueError.
state_object identity_of(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "tavik256") return state_object(tavik::state256::identity());
  if (lower == "tavik128") return state_object(tavik::state128::identity());
  throw py::value_error("unsupported hash type '" + name + "'");
}

constexpr const char* class_doc =
    R"(The state of a message: its 2x2 product matrix, tavik256 or tavik128.

A State compares equal to its raw bytes (bytes, bytearray, memoryview) and
supports bytes(), len(), hex() and the buffer protocol, so it is accepted
wherever a raw state is. It is immutable and hashable, with
hash(s) == hash(bytes(s)).

a + b is the state of a followed by b (not commutative); -a is the inverse,
a - b is a with the suffix b removed and n * a is a repeated n times, so
-a + (a + b) == b and (a + b) - b == a. Both operands must be States of one
variant (TypeError otherwise); a bytes-like operand raises TypeError rather
than being read as a state or as message bytes: convert it with
tavik.State(raw).

State(raw) reads a raw state (bytes-like; 128 bytes tavik256, 64 bytes
tavik128; each entry below p), raising ValueError otherwise.)";

}  // namespace

void define_state_type(py::module_& m) {
  py::class_<state_object> cls(m, "State", py::buffer_protocol(), class_doc);
  cls.def(
      py::init([](py::handle raw) { return state_from_bytes(buffer_view(raw).bytes(), "raw"); }),
      py::arg("raw"), "The state whose raw bytes are given; the variant follows from the length.");
  cls.def_static(
      "from_bytes",
      [](py::handle raw) { return state_from_bytes(buffer_view(raw).bytes(), "raw"); },
      py::arg("raw"), "The same as State(raw).");
  cls.def_static(
      "from_digest",
      [](py::handle digest) { return state_from_digest(buffer_view(digest).bytes(), "digest"); },
      py::arg("digest"),
      "The state a digest publishes (128 bytes tavik256, 64 bytes tavik128); ValueError for any\n"
      "other length or an entry not below p. from_digest(h.digest()) == h.state().");
  cls.def_static("identity", &identity_of, py::arg("name"),
                 "The state of the empty message for \"tavik256\" or \"tavik128\".");
  cls.def_buffer([](const state_object& s) {
    // Read-only bytes ("B"), one dimension; a request for a writable buffer
    // raises BufferError.
    return py::buffer_info(const_cast<std::byte*>(s.bytes().data()), 1, "B",
                           static_cast<py::ssize_t>(s.bytes().size()), true);
  });
  cls.def(
      "__bytes__", [](const state_object& s) { return to_bytes(s.bytes()); },
      "The raw state: four little-endian entries m00, m01, m10, m11.");
  cls.def(
      "__len__", [](const state_object& s) { return s.bytes().size(); },
      "Size of the raw state: 128 bytes for tavik256, 64 for tavik128.");
  cls.def(
      "__getitem__", [](const state_object& s, py::handle key) { return to_bytes(s.bytes())[key]; },
      py::arg("key"), "state[i] and state[i:j] index and slice the raw bytes, as bytes does.");
  cls.def(
      "hex", [](const state_object& s) { return to_hex(s.bytes()); },
      "The raw state as lower-case hex.");
  cls.def(
      "digest",
      [](const state_object& s) {
        return std::visit([](const auto& x) { return to_bytes(x.digest()); }, s.value());
      },
      "The digest of the message whose state this is, as bytes.");
  cls.def(
      "hexdigest",
      [](const state_object& s) {
        return std::visit([](const auto& x) { return to_hex(x.digest()); }, s.value());
      },
      "The digest as lower-case hex, as taviksum prints it.");
  cls.def_property_readonly(
      "name", [](const state_object& s) { return s.name(); }, "\"tavik256\" or \"tavik128\".");
  cls.def("__eq__", &equals, py::arg("other"),
          "Equality of the raw bytes, with a State or any bytes-like object.");
  cls.def(
      "__hash__", [](const state_object& s) { return py::hash(to_bytes(s.bytes())); },
      "hash(bytes(self)), consistent with equality to bytes.");
  cls.def(
      "__add__",
      [](const state_object& a, const state_object& b) {
        return same_variant(a, b, "add", [](const auto& x, const auto& y) { return x + y; });
      },
      py::arg("other"), py::is_operator(), "The state of self followed by other.");
  cls.def(
      "__sub__",
      [](const state_object& a, const state_object& b) {
        return same_variant(a, b, "subtract", [](const auto& x, const auto& y) { return x - y; });
      },
      py::arg("other"), py::is_operator(),
      "The state of self with the suffix other removed: (a + b) - b == a. ValueError when other\n"
      "has no inverse.");
  // Bytes-like operands are refused, not read as states: bytes + State would
  // otherwise be bytes concatenation, and State + bytes reads as appending
  // message bytes.
  for (const char* op : {"__add__", "__radd__", "__sub__", "__rsub__"}) {
    cls.def(op, &refuse_bytes, py::arg("other"), py::is_operator());
  }
  cls.def(
      "__neg__",
      [](const state_object& s) {
        return std::visit([](const auto& x) { return state_object(-x); }, s.value());
      },
      "The inverse: -a + a and a + -a are the identity, and -a + (a + b) == b. ValueError for a\n"
      "matrix of determinant 0 (never the state of a message, but possible from raw bytes).");
  cls.def("__mul__", &repeated, py::arg("n"), py::is_operator(),
          "self repeated n times (the identity for 0). ValueError for a negative n, OverflowError\n"
          "above 2**64 - 1.");
  cls.def("__rmul__", &repeated, py::arg("n"), py::is_operator(), "n * self, as self * n.");
  cls.def("__repr__", [](const state_object& s) {
    return "tavik.State(bytes.fromhex('" + to_hex(s.bytes()).cast<std::string>() + "'))";
  });
  cls.def("__reduce__", [](py::handle self) {
    return py::make_tuple(py::type::of(self),
                          py::make_tuple(to_bytes(self.cast<const state_object&>().bytes())));
  });
  cls.attr("__module__") = "tavik";
}

}  // namespace tavik_python
