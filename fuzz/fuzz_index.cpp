// taviksum's index parser on arbitrary bytes: it must never crash, and an
// accepted index must keep the format's promises (each file's chunk count
// from its size, each chunk's state of its chunk's length, each digest that
// of its chunks joined). The text written for it must parse back to the
// same text, and, as version 2 always ends with its end line, lose its last
// line and be refused.
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.h"
#include "index_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = taviksum::parse_index(text);
  const auto* index = std::get_if<taviksum::chunk_index>(&parsed);
  if (!index) return 0;
  FUZZ_CHECK(index->version == 1 || index->version == 2);
  FUZZ_CHECK(index->chunk_bytes != 0 && index->chunk_bytes % 8 == 0);
  const std::uint64_t c = index->chunk_bytes;
  for (const auto& f : index->files) {
    FUZZ_CHECK(f.chunks.size() == taviksum::chunk_count(f.size, c));
    for (std::size_t k = 0; k < f.chunks.size(); ++k) {
      const std::uint64_t length = std::min<std::uint64_t>(c, f.size - k * c);
      FUZZ_CHECK(f.chunks[k].algorithm() == index->algorithm);
      FUZZ_CHECK(f.chunks[k].has_length_bits(8 * length));
    }
    FUZZ_CHECK(f.digest == taviksum::digest_of_chunks(index->algorithm, f.chunks));
  }
  const std::string written = taviksum::format_index(*index);
  const auto again = taviksum::parse_index(written);
  FUZZ_CHECK(std::holds_alternative<taviksum::chunk_index>(again));
  FUZZ_CHECK(taviksum::format_index(std::get<taviksum::chunk_index>(again)) == written);
  const std::size_t last_line = written.rfind('\n', written.size() - 2) + 1;
  FUZZ_CHECK(std::holds_alternative<taviksum::index_error>(
      taviksum::parse_index(std::string_view(written).substr(0, last_line))));
  return 0;
}
