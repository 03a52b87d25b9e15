// The text of the progress bar.
#include "progress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace taviksum {
namespace {

TEST(Progress, UnitsAndDurations) {
  EXPECT_EQ(format_bytes(0), "0 B");
  EXPECT_EQ(format_bytes(1023), "1023 B");
  EXPECT_EQ(format_bytes(1024), "1.0 KiB");
  EXPECT_EQ(format_bytes(1.5 * (1 << 30)), "1.5 GiB");
  EXPECT_EQ(format_duration(7), "0:07");
  EXPECT_EQ(format_duration(754), "12:34");
  EXPECT_EQ(format_duration(3723), "1:02:03");
  EXPECT_EQ(format_duration(-1), "--:--");
}

TEST(Progress, KnownTotalShowsShareBarRateAndTimeLeft) {
  const std::uint64_t mib = 1 << 20;
  // 64 of 128 MiB in 4 s: 16 MiB/s, 4 s to go.
  const std::string line = render_progress({"big.iso", 64 * mib, 128 * mib, 4.0}, 100);
  EXPECT_EQ(line.rfind("big.iso  50% [", 0), 0u) << line;
  EXPECT_NE(line.find("64.0 MiB / 128.0 MiB  16.0 MiB/s  ETA 0:04"), std::string::npos) << line;
  EXPECT_LT(line.size(), 100u);
  const auto open = line.find('['), close = line.find(']');
  const std::string bar = line.substr(open + 1, close - open - 1);
  EXPECT_EQ(bar.find('>'), bar.size() / 2) << bar;  // half full

  const std::string done = render_progress({"f", 10, 10, 1.0}, 80);
  EXPECT_NE(done.find("100% [====="), std::string::npos) << done;
  EXPECT_EQ(done.find('>'), std::string::npos);
  // More read than the size said (a file that grew): no more than 100%.
  EXPECT_NE(render_progress({"f", 20, 10, 1.0}, 80).find("100%"), std::string::npos);
  EXPECT_NE(render_progress({"f", 0, 10, 0.0}, 80).find("ETA --:--"), std::string::npos);
}

TEST(Progress, FitsNarrowTerminalsAndLongNames) {
  const std::string name(300, 'n');
  for (std::size_t width : {20u, 40u, 80u, 200u}) {
    const std::string line = render_progress({name + "tail", 5, 10, 1.0}, width);
    EXPECT_LT(line.size(), width) << line;
    EXPECT_NE(line.find("tail"), std::string::npos) << line;  // the end of the name stays
  }
}

TEST(Progress, UnknownTotalShowsBytesAndRate) {
  const std::string line = render_progress({"-", 3 << 20, std::nullopt, 2.0}, 80);
  EXPECT_EQ(line, "-  3.0 MiB  1.5 MiB/s");
}

}  // namespace
}  // namespace taviksum
