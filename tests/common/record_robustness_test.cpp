// Mutated documents: the reader never crashes, and parse_value accepts exactly the texts that
// another conforming JSON parser accepts.
#include "common/record.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct Probe {
  std::string uid;
  std::optional<std::uint32_t> count;
  std::vector<double> values;
};

}  // namespace

template <>
struct common::record::Traits<Probe> {
  static constexpr std::string_view NAME = "Probe";
  static auto fields() {
    return std::tuple{required("uid", &Probe::uid), optional("count", &Probe::count),
                      defaulted("values", &Probe::values, std::vector<double>{})};
  }
};

namespace {

TEST(ReaderRobustness, MutatedDocuments) {
  const std::string seed =
      R"({"uid":"e\u00e91\n","count":42,"values":[1,-2.5e3,0.125],"x":{"y":[true,false,null,"\uD83D\uDE00"]}})";
  const std::string alphabet = "{}[]:,\"\\/-+.0123456789eEnulltruefalsxyz \t\n\r\x01\x7f\xc3\xa9\xff";
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    const bool accepted = nlohmann::json::accept(text);
    auto value = common::record::parse_value(text);
    EXPECT_EQ(static_cast<bool>(value), accepted) << text;
    if (!value) {
      const auto& [line, column] = *value.error().position;
      EXPECT_GE(line, 1u) << text;
      EXPECT_LE(column, text.size()) << text;
    }
    // Skipped members are checked by grammar only (a lone surrogate escape passes there), so
    // the record reader may accept more; it must still answer, with a position on failure.
    auto probe = common::record::read<Probe>(text);
    if (!probe) { EXPECT_TRUE(probe.error().position) << text; }
  }
}

}  // namespace
