// tavik.Assembler: a message received in pieces in any order, hashed as
// they arrive, over tavik::basic_assembler. Each piece is hashed with the
// GIL released; the assembler's errors become ValueError.
#include "assembler_type.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tavik/assembler.hpp>
#include <type_traits>
#include <variant>

#include "buffer_view.hpp"
#include "bytes_out.hpp"
#include "object_lock.hpp"
#include "state_object.hpp"

namespace py = pybind11;

namespace tavik_python {
namespace {

// n as an offset or length: an int from 0 to 2**64 - 1; TypeError for
// anything that is no integer, ValueError below 0, OverflowError above.
std::uint64_t byte_count(py::handle n, const char* what) {
  if (!PyIndex_Check(n.ptr()))
    throw py::type_error(std::string(what) + " must be an int, not " +
                         py::str(py::type::of(n).attr("__name__")).cast<std::string>());
  const auto value = py::reinterpret_steal<py::int_>(PyNumber_Index(n.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(0)) throw py::value_error(std::string(what) + " must not be negative");
  const unsigned long long v = PyLong_AsUnsignedLongLong(value.ptr());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    throw std::overflow_error(std::string(what) + " must be below 2**64");
  }
  return v;
}

using assembler_variant = std::variant<tavik::assembler256, tavik::assembler128>;

// f(), its std::invalid_argument and std::logic_error raised as ValueError
// (a refused piece, or a digest asked for with bytes missing).
template <class F>
auto translated(F&& f) {
  try {
    return f();
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  } catch (const std::logic_error& e) {
    throw py::value_error(e.what());
  }
}

class assembler_object {
 public:
  // name in any case, as tavik.new() takes it. A declared length of
  // 2**64 - 1 is refused: the core reads that length as an open one.
  assembler_object(const std::string& name, py::handle length_arg) {
    std::optional<std::uint64_t> length;
    if (!length_arg.is_none()) {
      length = byte_count(length_arg, "length");
      if (*length == ~std::uint64_t{0})
        throw std::overflow_error("length must be below 2**64 - 1 (None: an open length)");
    }
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "tavik256")
      value_ = length ? tavik::assembler256(*length) : tavik::assembler256();
    else if (lower == "tavik128")
      value_ = length ? tavik::assembler128(*length) : tavik::assembler128();
    else
      throw py::value_error("unsupported hash type '" + name + "'");
  }

  const char* name() const { return value_.index() == 0 ? "tavik256" : "tavik128"; }

  void add(py::handle offset_arg, py::handle data) {
    const std::uint64_t offset = byte_count(offset_arg, "offset");
    const buffer_view view(data);
    // The piece is hashed with neither the GIL nor the assembler's lock
    // held, so pieces from several threads hash side by side; only the join
    // (a product or two) is serialised.
    std::visit(
        [&](auto& a) {
          using state = typename std::decay_t<decltype(a)>::state_type;
          std::optional<state> part;
          {
            py::gil_scoped_release unlocked;
            part = state::of(view.bytes());
          }
          auto lock = lock_holding_gil(mutex_);
          translated([&] { a.add_state(offset, view.size(), *part); });
        },
        value_);
  }

  py::list missing() {
    auto lock = lock_holding_gil(mutex_);
    py::list gaps;
    std::visit(
        [&](auto& a) {
          for (const auto& g : a.missing())
            gaps.append(py::make_tuple(g.begin, g.end ? py::cast(*g.end) : py::none()));
        },
        value_);
    return gaps;
  }

  state_object state() {
    auto lock = lock_holding_gil(mutex_);
    return translated(
        [&] { return std::visit([](auto& a) { return state_object(a.state()); }, value_); });
  }

  py::object length() {
    auto lock = lock_holding_gil(mutex_);
    const auto n = std::visit([](auto& a) { return a.length(); }, value_);
    return n ? py::cast(*n) : py::none();
  }
  std::uint64_t received() {
    auto lock = lock_holding_gil(mutex_);
    return std::visit([](auto& a) { return a.received(); }, value_);
  }

 private:
  assembler_variant value_;
  std::mutex mutex_;
};

}  // namespace

void define_assembler_type(py::module_& m) {
  py::class_<assembler_object> cls(m, "Assembler",
                                   "A message received in pieces, in any order: add(offset, "
                                   "data) hashes each piece as it arrives, and digest() is the "
                                   "digest of the whole once nothing is missing.");
  cls.attr("__module__") = "tavik";
  cls.def(py::init<const std::string&, py::handle>(), py::arg("name") = "tavik256",
          py::arg("length") = py::none(),
          "An empty message of the named algorithm: `length` bytes long, or, with None, "
          "ending where the pieces so far end.");
  cls.def("add", &assembler_object::add, py::arg("offset"), py::arg("data"),
          "Hashes the bytes-like data as the bytes at `offset`. ValueError, with nothing "
          "changed, when they overlap bytes already added or reach past the length.");
  cls.def("missing", &assembler_object::missing,
          "The gaps, as (start, end) pairs in order; with no declared length the last one "
          "ends at None.");
  cls.def("state", &assembler_object::state,
          "The State of the whole message; ValueError naming the first gap while bytes "
          "are missing.");
  cls.def(
      "digest",
      [](assembler_object& a) {
        return std::visit([](const auto& x) { return to_bytes(x.digest()); }, a.state().value());
      },
      "The digest of the whole message; raises as state() does.");
  cls.def(
      "hexdigest",
      [](assembler_object& a) {
        return std::visit([](const auto& x) { return to_hex(x.digest()); }, a.state().value());
      },
      "digest() as lower-case hex.");
  cls.def_property_readonly("name", &assembler_object::name);
  cls.def_property_readonly("length", &assembler_object::length, "The declared length, or None.");
  cls.def_property_readonly("received", &assembler_object::received, "Bytes added so far.");
}

}  // namespace tavik_python
