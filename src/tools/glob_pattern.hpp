#pragma once
// File-name patterns matched per path component over the file system: "?", "*", "[...]",
// "[!...]", and "**" as a whole component for any number of directory levels.

#include <cstddef>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_client::tools::glob {

struct PatternError {
  std::size_t position;  // in characters of the whole pattern, from 0
  std::string_view reason;

  // "Pattern syntax error near position {}: {}"
  std::string text() const;
};

class GlobPattern {
 public:
  static std::expected<GlobPattern, PatternError> compile(std::string_view pattern);

  // Calls `on_match` with each matching path (raw bytes, as built from the pattern) in the
  // order found, entries of one directory in ascending byte order; unreadable directories and
  // entries are skipped. Stops as soon as `on_match` returns false or `stop` is requested.
  void for_each_match(const std::function<bool(const std::string& path)>& on_match,
                      std::stop_token stop = {}) const;

  // One compiled path component; public so the walker in the source file can use it.
  struct Token {
    enum class Kind { literal, any_char, any_sequence, set, negated_set } kind;
    std::string text;              // literal: UTF-8 bytes
    std::vector<char32_t> ranges;  // set: inclusive pairs (first, last)
  };
  struct Component {
    enum class Kind { literal, wildcard, recursive } kind;
    std::string text;           // literal: the name itself
    std::vector<Token> tokens;  // wildcard
    bool matches(std::string_view name) const;
  };

 private:
  bool absolute_ = false;
  bool directories_only_ = false;
  std::vector<Component> components_;
};

}  // namespace corvane_client::tools::glob
