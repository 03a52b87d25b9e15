// The conformance table (cases.txt) through the C interface, the C++
// interface and taviksum --join: each surface's outcome of every case it
// can express, checked against the table. The Python and JavaScript suites
// run the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "run_tool.h"
#include "tavik/assembler.hpp"
#include "tavik/hasher.hpp"
#include "tavik/state.hpp"
#include "tavik/stream.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Expected bytes are kept as a recipe, not as data: check() hands result to make(). An ok case may
// leave result empty, and then only the kind of the outcome is compared.
struct test_case {
  int line = 0;
  std::string op;
  int bits = 0;
  std::string expect;
  std::vector<std::string> args;
  std::string result;  // empty unless expect is ok
};

// The table is read afresh on each call. A file that cannot be opened gives no cases, which would
// let the looping tests pass with nothing run; TableHasCasesOfEveryKind fails then, as it finds
// none of its kinds.
std::vector<test_case> read_cases() {
  std::ifstream in(TAVIK_CONFORMANCE_CASES);
  std::vector<test_case> cases;
  std::string text;
  // Skipped lines are counted too, so a case's line number is the one an editor shows for
  // cases.txt.
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    test_case c;
    c.line = line;
    fields >> c.op >> c.bits >> c.expect;
    // Words before "=>" are arguments and the one word after it is the result. For example, "m:a
    // m:b => m:ab" gives args {"m:a", "m:b"} and result "m:ab". Fields are split at white space,
    // so no argument can hold a space.
    for (std::string w; fields >> w;) {
      if (w == "=>") {
        fields >> c.result;
        break;
      }
      c.args.push_back(w);
    }
    cases.push_back(c);
  }
  return cases;
}

// The C interface of one variant, for the table's byte recipes and its ops.
struct c_api {
  // Bytes in a state of the variant. It is also the size of the buffer for a digest, so one output
  // vector serves each operation here.
  std::size_t size;
  int (*state_of)(std::uint8_t*, const void*, std::uint64_t);
  // make() passes one buffer as both output and input, so this function has to work in place.
  int (*to_digest)(std::uint8_t*, const std::uint8_t*);
  int (*from_digest)(std::uint8_t*, const std::uint8_t*);
  int (*concat)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*);
  int (*inverse)(std::uint8_t*, const std::uint8_t*);
  int (*repeat)(std::uint8_t*, const std::uint8_t*, std::uint64_t);
};
const c_api C256{128,
                 tavik256_state_of,
                 tavik256_state_to_digest,
                 tavik256_state_from_digest,
                 tavik256_state_concat,
                 tavik256_state_inverse,
                 tavik256_state_repeat};
const c_api C128{64,
                 tavik128_state_of,
                 tavik128_state_to_digest,
                 tavik128_state_from_digest,
                 tavik128_state_concat,
                 tavik128_state_inverse,
                 tavik128_state_repeat};
// Any width other than 256 selects the 128 variant.
const c_api& api(int bits) {
  return bits == 256 ? C256 : C128;
}

// The bytes a recipe of cases.txt names, for a variant.
bytes make(const std::string& recipe, int bits) {
  const c_api& a = api(bits);
  if (recipe == "zero") return bytes(a.size, 0);
  // The length is taken as written, whatever the variant, so a case can offer an operand of the
  // wrong size.
  if (recipe.rfind("len:", 0) == 0) return bytes(std::stoul(recipe.substr(4)), 0);
  // One digit after '@' picks an element, the next character is a separator, and the rest is a
  // recipe in its own right. In "p@2:m:abc", k is 2 and the inner recipe is "m:abc", whose bytes
  // are then changed in one element only.
  if (recipe.rfind("p@", 0) == 0 || recipe.rfind("top@", 0) == 0) {
    const std::size_t at = recipe.find('@');
    const std::size_t k = std::stoul(recipe.substr(at + 1, 1));
    bytes b = make(recipe.substr(at + 3), bits);
    // A state is treated as four equal elements, of 32 bytes for 256 and 16 for 128. So k has to
    // be 0 to 3 and the inner recipe has to give a whole state, or the fill would run past the
    // buffer.
    const std::size_t e = a.size / 4;
    std::memset(&b[k * e], 0xff, e);
    if (recipe[0] == 'p') {
      // The subtraction wraps to 2^64 - 36113 (or 2^64 - 15449), stored low byte first over the
      // 0xff fill. Read as a little-endian number, the element becomes 2^256 - 36113, or 2^128 -
      // 15449; its first bytes for 256 are ef 72 ff. A "top@" element stays all ones.
      const std::uint64_t low = 0 - std::uint64_t(bits == 256 ? 36113 : 15449);
      for (int i = 0; i < 8; ++i) b[k * e + i] = std::uint8_t(low >> (8 * i));
    }
    return b;
  }
  // All other recipes are one letter, a separator and a text, whose state is computed through the
  // C interface.
  const std::string text = recipe.substr(2);
  // 384 is 256 + 128, so the subtraction swaps the variants: an "o" recipe in a 256 case yields a
  // 64-byte state of the 128 variant.
  const int of_bits = recipe[0] == 'o' ? 384 - bits : bits;
  bytes b(api(of_bits).size);
  EXPECT_EQ(api(of_bits).state_of(b.data(), text.data(), 8 * text.size()), TAVIK_OK);
  if (recipe[0] == 'd') {
    EXPECT_EQ(a.to_digest(b.data(), b.data()), TAVIK_OK);
  }
  return b;
}

// An outcome: "ok" with its bytes, or the table's name of an error.
struct outcome {
  std::string kind;
  bytes value;
};

// A code without a name turns into a text that equals no word of the table, so check() fails and
// shows the number.
std::string c_error(int rc) {
  switch (rc) {
    case TAVIK_EINVAL:
      return "invalid";
    case TAVIK_ESINGULAR:
      return "singular";
    case TAVIK_ECLOSED:
      return "closed";
    case TAVIK_EOVERLAP:
      return "overlap";
    case TAVIK_ERANGE:
      return "past_length";
    case TAVIK_EGAP:
      return "gap";
    default:
      return "unexpected result " + std::to_string(rc);
  }
}

// Whether every argument has the variant's size: the C interface takes
// fixed-size arrays, so it cannot be given another size (and has no types
// to mix).
bool c_can_express(const test_case& c) {
  // c_api has no function that only parses a state, and run_c() would take "parse" for its last
  // branch, to_digest.
  if (c.op == "parse" || c.expect == "mixed") return false;
  if (c.op == "assemble") return true;
  // Only combine has a second operand that is a recipe. The second argument of repeat is a count
  // and that of continue is a text, so neither may go through make().
  const std::size_t operands = c.op == "combine" ? 2 : 1;
  if (c.op == "closed" || c.op == "closed_bits") return true;
  for (std::size_t i = 0; i < operands; ++i) {
    if (make(c.args[i], c.bits).size() != api(c.bits).size) return false;
  }
  return true;
}

// Two paths share this function. "continue" restores a hasher from a state, appends the text and
// finalizes; the closed cases hash the text with update_bits and report how a second call is
// answered.
template <class H>
outcome c_hasher_case(const test_case& c, int (*from_state)(H*, const std::uint8_t*),
                      void (*init)(H*), int (*update)(H*, const void*, std::size_t),
                      int (*update_bits)(H*, const void*, std::uint64_t),
                      int (*finalize)(const H*, std::uint8_t*)) {
  H h;
  // A closed case may have no argument, which stands for an empty text; at(1) throws if a continue
  // case lacks its text.
  const std::string text = c.op == "continue" ? c.args.at(1) : c.args.empty() ? "" : c.args[0];
  bytes out(api(c.bits).size);
  int rc;
  if (c.op == "continue") {
    const bytes x = make(c.args[0], c.bits);
    // The pattern gives the hasher known contents, so the comparison with the copy shows a write
    // by a from_state that fails.
    std::memset(&h, 0xa5, sizeof h);
    H before = h;
    rc = from_state(&h, x.data());
    if (rc != TAVIK_OK) {
      // Nothing is written on an error.
      EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0) << "line " << c.line;
      return {c_error(rc), {}};
    }
    rc = update(&h, text.data(), text.size());
  } else {
    init(&h);
    rc = update_bits(&h, text.data(), 8 * text.size());
    if (rc == TAVIK_OK) {
      // The second call decides the outcome: one whole byte through update for "closed", three
      // bits through update_bits for "closed_bits". Success carries no bytes, so such a case needs
      // an empty result in the table. If the first call failed, its error is returned at the end
      // of the function.
      rc = c.op == "closed" ? update(&h, "x", 1) : update_bits(&h, "x", 3);
      if (rc == TAVIK_OK) return {"ok", {}};
      return {c_error(rc), {}};
    }
  }
  if (rc == TAVIK_OK) rc = finalize(&h, out.data());
  if (rc != TAVIK_OK) return {c_error(rc), {}};
  return {"ok", out};
}

// An assemble case's declared length (RUN_LENGTH_OPEN's value for "open")
// and its pieces, offset and text, in order.
struct assembly {
  std::uint64_t length;
  std::vector<std::pair<std::uint64_t, std::string>> pieces;
};
assembly assembly_of(const test_case& c) {
  assembly a{c.args.at(0) == "open" ? TAVIK_LENGTH_OPEN : std::stoull(c.args[0]), {}};
  // Each piece is split at its first colon, so the text may hold more of them: "3:a:b" is the text
  // "a:b" at offset 3. Table order is kept, since the pieces are added in that order.
  for (std::size_t i = 1; i < c.args.size(); ++i) {
    const std::size_t colon = c.args[i].find(':');
    a.pieces.push_back({std::stoull(c.args[i].substr(0, colon)), c.args[i].substr(colon + 1)});
  }
  return a;
}

// The first add that is refused ends the case with its error; otherwise the outcome is that of
// state().
template <class A, class R>
outcome c_assemble_case(const test_case& c, int (*init)(A*, R*, std::uint32_t, std::uint64_t),
                        int (*add)(A*, std::uint64_t, const void*, std::size_t),
                        int (*state)(const A*, std::uint8_t*)) {
  const assembly plan = assembly_of(c);
  // The assembler works on this array of 8 runs, supplied by the caller, so it is declared beside
  // the assembler and lives as long.
  R runs[8];
  A a;
  EXPECT_EQ(init(&a, runs, 8, plan.length), TAVIK_OK);
  for (const auto& [at, text] : plan.pieces) {
    if (const int rc = add(&a, at, text.data(), text.size())) return {c_error(rc), {}};
  }
  bytes out(api(c.bits).size, 0x5a);
  if (const int rc = state(&a, out.data())) {
    EXPECT_EQ(out, bytes(out.size(), 0x5a)) << "line " << c.line << ": written on an error";
    return {c_error(rc), {}};
  }
  return {"ok", out};
}

// Call this only for cases that pass c_can_express(): the C functions get bare pointers and cannot
// tell that an operand is too short.
outcome run_c(const test_case& c) {
  const c_api& a = api(c.bits);
  if (c.op == "assemble") {
    return c.bits == 256
               ? c_assemble_case<tavik256_assembler, tavik256_assembler_run>(
                     c, tavik256_assembler_init, tavik256_assembler_add, tavik256_assembler_state)
               : c_assemble_case<tavik128_assembler, tavik128_assembler_run>(
                     c, tavik128_assembler_init, tavik128_assembler_add, tavik128_assembler_state);
  }
  if (c.op == "continue" || c.op == "closed" || c.op == "closed_bits") {
    return c.bits == 256
               ? c_hasher_case<tavik256_hasher>(c, tavik256_hasher_from_state, tavik256_hasher_init,
                                                tavik256_hasher_update, tavik256_hasher_update_bits,
                                                tavik256_hasher_finalize)
               : c_hasher_case<tavik128_hasher>(c, tavik128_hasher_from_state, tavik128_hasher_init,
                                                tavik128_hasher_update, tavik128_hasher_update_bits,
                                                tavik128_hasher_finalize);
  }
  const bytes x = make(c.args[0], c.bits);
  // The output starts as a copy of a pattern, so that a write on an error shows.
  bytes out(a.size, 0x5a);
  int rc;
  if (c.op == "parse_digest") {
    rc = a.from_digest(out.data(), x.data());
  } else if (c.op == "combine") {
    // The second operand is a temporary vector. It lives until the end of the full expression, so
    // its data stays valid throughout the call.
    rc = a.concat(out.data(), x.data(), make(c.args[1], c.bits).data());
  } else if (c.op == "inverse") {
    rc = a.inverse(out.data(), x.data());
  } else if (c.op == "repeat") {
    rc = a.repeat(out.data(), x.data(), std::stoull(c.args[1]));
  } else {
    rc = a.to_digest(out.data(), x.data());
  }
  if (rc != TAVIK_OK) {
    EXPECT_EQ(out, bytes(a.size, 0x5a)) << "line " << c.line << ": written on an error";
    return {c_error(rc), {}};
  }
  return {"ok", out};
}

// The C++ interface of one variant.
template <int Bits>
outcome run_cxx(const test_case& c) {
  using S = tavik::basic_state<Bits>;
  using H = tavik::basic_hasher<Bits>;
  const auto span_of = [](const bytes& b) { return std::as_bytes(std::span(b)); };
  // Copies through the object's data() and size(), so it takes arrays of std::byte and of
  // std::uint8_t alike.
  const auto to_bytes = [](const auto& a) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(a.data());
    return bytes(p, p + a.size());
  };
  if (c.op == "assemble") {
    // The kind of refusal, by its exception and its words.
    const assembly plan = assembly_of(c);
    try {
      tavik::basic_assembler<Bits> a = plan.length == TAVIK_LENGTH_OPEN
                                           ? tavik::basic_assembler<Bits>()
                                           : tavik::basic_assembler<Bits>(plan.length);
      for (const auto& [at, text] : plan.pieces) a.add(at, std::as_bytes(std::span(text)));
      return {"ok", to_bytes(a.state().bytes())};
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      // The C++ interface reports these refusals with one exception type, so the kind is read from
      // the message. Rewording a message in the assembler means changing the words searched for
      // here; an unmatched message is returned whole and fails the check visibly.
      if (what.find("overlaps") != std::string::npos) return {"overlap", {}};
      if (what.find("past") != std::string::npos) return {"past_length", {}};
      return {"invalid: " + what, {}};
    } catch (const std::logic_error& e) {
      if (std::string(e.what()).find("are missing") != std::string::npos) return {"gap", {}};
      return {std::string("logic_error: ") + e.what(), {}};
    }
  }
  // invalid_argument and domain_error both derive from logic_error, so the handlers below must
  // keep logic_error last, or each refusal would come out as "closed".
  try {
    if (c.op == "closed" || c.op == "closed_bits") {
      H h;
      const std::string text = c.args.empty() ? "" : c.args[0];
      h.update_bits(text.data(), 8 * text.size());
      if (c.op == "closed") {
        h.update(std::string_view("x"));
      } else {
        h.update_bits("x", 3);
      }
      return {"ok", {}};
    }
    const bytes x = make(c.args[0], c.bits);
    if (c.op == "continue") {
      H h = H::from_state(span_of(x));
      h.update(std::string_view(c.args.at(1)));
      return {"ok", to_bytes(h.digest())};
    }
    // This has to come before from_bytes below, because x is a digest here and not a state.
    if (c.op == "parse_digest") return {"ok", to_bytes(S::from_digest(span_of(x)).bytes())};
    const S s = S::from_bytes(span_of(x));
    if (c.op == "parse") return {"ok", to_bytes(s.bytes())};
    if (c.op == "inverse") return {"ok", to_bytes(s.inverse().bytes())};
    if (c.op == "repeat") return {"ok", to_bytes(s.repeated(std::stoull(c.args[1])).bytes())};
    if (c.op == "to_digest") return {"ok", to_bytes(s.digest())};
    // What remains is combine, the only op left that reads args[1] as a recipe.
    return {"ok", to_bytes((s + S::from_bytes(span_of(make(c.args[1], c.bits)))).bytes())};
  } catch (const std::invalid_argument&) {
    return {"invalid", {}};
  } catch (const std::domain_error&) {
    return {"singular", {}};
  } catch (const std::logic_error&) {
    return {"closed", {}};
  }
}

// The hasher's static combine and digest_of_state, on arrays: nullopt for
// the other ops and where an operand's size does not fit an array.
template <int Bits>
std::optional<outcome> run_cxx_statics(const test_case& c) {
  using H = tavik::basic_hasher<Bits>;
  // Unlike run_cxx(), this function catches invalid_argument only; another exception leaves it and
  // fails the test.
  if (c.op != "combine" && c.op != "to_digest") return std::nullopt;
  typename H::state_type a, b;
  const bytes x = make(c.args[0], c.bits);
  if (x.size() != a.size()) return std::nullopt;
  std::memcpy(a.data(), x.data(), a.size());
  const auto to_bytes = [](const auto& r) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(r.data());
    return bytes(p, p + r.size());
  };
  try {
    if (c.op == "to_digest") return outcome{"ok", to_bytes(H::digest_of_state(a))};
    const bytes y = make(c.args[1], c.bits);
    // state_type has a fixed size, so the sizes must match before the copy; a case with a wrong
    // size is left to run_cxx().
    if (y.size() != b.size()) return std::nullopt;
    std::memcpy(b.data(), y.data(), b.size());
    return outcome{"ok", to_bytes(H::combine(a, b))};
  } catch (const std::invalid_argument&) {
    return outcome{"invalid", {}};
  }
}

// Mixed variants do not compile in C++.
static_assert(
    !std::is_invocable_v<decltype(&tavik::hasher256::combine), const tavik::hasher128::state_type&,
                         const tavik::hasher128::state_type&>);
// Both operators must compile for the concept to hold. The positive assertion on state256 shows
// that they exist, so the negative ones do not hold merely for want of an operator.
template <class A, class B>
concept joinable = requires(A a, B b) {
  a + b;
  a - b;
};
static_assert(joinable<tavik::state256, tavik::state256>);
// Both orders are asserted, since an implicit conversion could allow one and not the other.
static_assert(!joinable<tavik::state256, tavik::state128>);
static_assert(!joinable<tavik::state128, tavik::state256>);

// Two lowercase digits a byte, high half first: 0x5a becomes "5a". check() compares in this form,
// so a failure prints readable values, and run_join() writes its list with it.
std::string hex(const bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

#ifdef TAVIKSUM_PATH
// taviksum --join --state on the two states of a combine case, as tagged
// state lines of their variants (o: gives a line of the other variant).
outcome run_join(const test_case& c) {
  const std::string dir = ::testing::TempDir();
  // The case's line number keeps the list names of different cases apart.
  const std::string list = dir + "/conformance_" + std::to_string(c.line);
  {
    // The enclosing block closes the stream, which flushes the list to disk before the tool reads
    // it.
    std::ofstream out(list);
    for (const std::string& recipe : {c.args[0], c.args[1]}) {
      // Only the label is switched here; make() gets the case's own width and does its own swap.
      // For an "o" recipe in a 256 case, both the label and the bytes are then of the 128 variant.
      const int bits = recipe[0] == 'o' ? 384 - c.bits : c.bits;
      out << "TAVIK" << bits << "-STATE (part) = " << hex(make(recipe, c.bits)) << "\n";
    }
  }
  const auto r = tooltest::run(TAVIKSUM_PATH, {"--join", "--state", "--tag", list});
  std::remove(list.c_str());
  // A refusal needs exit status 1 and a message. Any other failure becomes a text that matches no
  // expected kind.
  if (r.code == 1 && !r.err.empty()) return {"refused", {}};
  if (r.code != 0) return {"exit " + std::to_string(r.code) + ": " + r.err, {}};
  const std::size_t eq = r.out.find(" = ");
  // The state is what stands between " = ", three characters long, and the end of the first line.
  const std::string got = r.out.substr(eq + 3, r.out.find('\n') - eq - 3);
  bytes value;
  // Two digits make a byte, so "5a" is pushed as 0x5a.
  for (std::size_t i = 0; i + 1 < got.size(); i += 2) {
    value.push_back(std::uint8_t(std::stoul(got.substr(i, 2), nullptr, 16)));
  }
  return {"ok", value};
}
#endif

void check(const test_case& c, const outcome& got, const char* surface) {
  SCOPED_TRACE(std::string(surface) + ", cases.txt line " + std::to_string(c.line));
  // A wrong kind returns from check() at once, so bytes are not compared, but the caller's loop
  // goes on to the next case.
  ASSERT_EQ(got.kind, c.expect);
  if (c.expect == "ok" && !c.result.empty()) {
    // The expected bytes come from make(), which computes text recipes with the C interface. The
    // C++ interface and taviksum are therefore held to the C results.
    EXPECT_EQ(hex(got.value), hex(make(c.result, c.bits)));
  }
}

// Guards the other tests, which loop over the table and would pass on an empty one or skip a kind
// that has vanished from it.
TEST(Conformance, TableHasCasesOfEveryKind) {
  std::vector<std::string> kinds;
  for (const test_case& c : read_cases()) kinds.push_back(c.expect);
  for (const char* kind :
       {"ok", "invalid", "singular", "mixed", "closed", "overlap", "past_length", "gap"}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
  }
}

TEST(Conformance, CInterface) {
  for (const test_case& c : read_cases()) {
    if (c_can_express(c)) check(c, run_c(c), "C");
  }
}

TEST(Conformance, CxxInterface) {
  for (const test_case& c : read_cases()) {
    if (c.expect == "mixed") continue;  // the static_asserts above
    check(c, c.bits == 256 ? run_cxx<256>(c) : run_cxx<128>(c), "C++");
    const auto statics = c.bits == 256 ? run_cxx_statics<256>(c) : run_cxx_statics<128>(c);
    // The statics are a second route to the same answer, so one case can be checked twice; the
    // surface name tells the two apart in a failure.
    if (statics) check(c, *statics, "C++ basic_hasher::combine, digest_of_state");
  }
}

#ifdef TAVIKSUM_PATH
// taviksum refuses a list it cannot join (any refusal: exit status 1 and a
// message), and prints the table's state for the others. It reads each line
// as the state of a message, and no message's state is singular, so a
// singular part that combine() joins is refused there.
TEST(Conformance, TaviksumJoin) {
  for (const test_case& c : read_cases()) {
    if (c.op != "combine") continue;
    const outcome got = run_join(c);
    SCOPED_TRACE("taviksum --join, cases.txt line " + std::to_string(c.line));
    // With a "zero" part the table can say ok, as the library joins it, while the tool still has
    // to refuse. All cases that expect an error, mixed ones included, take the refusal branch too.
    const bool singular_part = c.args[0] == "zero" || c.args[1] == "zero";
    if (c.expect == "ok" && !singular_part) {
      check(c, got, "taviksum --join");
    } else {
      EXPECT_EQ(got.kind, "refused");
    }
  }
}

#endif

TEST(Conformance, VersionIsTheProjectVersion) {
  // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(tavik_version(), TAVIK_PROJECT_VERSION);
}

}  // namespace
