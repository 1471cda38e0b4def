#include "tools/glob_pattern.hpp"

#include "common/utf8.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace corvane_client::tools::glob {

namespace {

constexpr std::string_view kWildcards = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view kRecursive = "recursive wildcards must form a single path component";
constexpr std::string_view kRange = "invalid range pattern";

using Token = GlobPattern::Token;
using Component = GlobPattern::Component;

// Decodes the code point at `i` of valid UTF-8 and advances `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  const int length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  char32_t c = b0 & (0x7F >> length);
  for (int k = 1; k < length && i + k < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
  i += length;
  return c;
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
  return out;
}

// A set's body: "a-z" is a range, anything else a single character.
std::vector<char32_t> set_ranges(std::u32string_view body) {
  std::vector<char32_t> ranges;
  for (std::size_t i = 0; i < body.size();) {
    if (i + 3 <= body.size() && body[i + 1] == U'-') {
      ranges.insert(ranges.end(), {body[i], body[i + 2]});
      i += 3;
    } else {
      ranges.insert(ranges.end(), {body[i], body[i]});
      ++i;
    }
  }
  return ranges;
}

// Parses chars[begin, end) (the whole pattern, or one component of it). Positions in errors
// are indexes into `chars`, so they count characters of the whole pattern.
std::expected<std::vector<Token>, PatternError> parse(std::u32string_view chars, std::size_t begin,
                                                      std::size_t end) {
  std::vector<Token> tokens;
  auto literal = [&](char32_t c) {
    if (tokens.empty() || tokens.back().kind != Token::Kind::literal)
      tokens.push_back({Token::Kind::literal, {}, {}});
    common::utf8::append(tokens.back().text, c);
  };
  for (std::size_t i = begin; i < end;) {
    const char32_t c = chars[i];
    if (c == U'?') {
      tokens.push_back({Token::Kind::any_char, {}, {}});
      ++i;
    } else if (c == U'*') {
      const std::size_t first = i;
      while (i < end && chars[i] == U'*') ++i;
      const std::size_t count = i - first;
      if (count > 2) return std::unexpected(PatternError{first + 2, kWildcards});
      if (count == 1) {
        tokens.push_back({Token::Kind::any_sequence, {}, {}});
        continue;
      }
      if (first != begin && chars[first - 1] != U'/') {
        std::size_t component_start = first;
        while (component_start > begin && chars[component_start - 1] != U'/') --component_start;
        return std::unexpected(PatternError{component_start, kRecursive});
      }
      if (i < end && chars[i] == U'/') {
        ++i;
      } else if (i != end) {
        return std::unexpected(PatternError{i, kRecursive});
      }
      // Only reached while validating the whole pattern; components handle "**" themselves.
    } else if (c == U'[') {
      // A "]" right after "[" or "[!" belongs to the set: "[]]" matches "]".
      const bool negated = i + 1 < end && chars[i + 1] == U'!';
      const std::size_t body = i + (negated ? 2 : 1);
      if (body + 2 <= end) {
        const auto close = chars.substr(0, end).find(U']', body + 1);
        if (close != std::u32string_view::npos) {
          tokens.push_back({negated ? Token::Kind::negated_set : Token::Kind::set, {},
                            set_ranges(chars.substr(body, close - body))});
          i = close + 1;
          continue;
        }
      }
      return std::unexpected(PatternError{i, kRange});
    } else {
      literal(c);
      ++i;
    }
  }
  return tokens;
}

bool in_set(const std::vector<char32_t>& ranges, char32_t c) {
  for (std::size_t k = 0; k < ranges.size(); k += 2)
    if (ranges[k] <= c && c <= ranges[k + 1]) return true;
  return false;
}

// Matches one token that consumes a fixed part of `name` at `i`; advances `i` on success.
bool match_one(const Token& token, std::string_view name, std::size_t& i) {
  if (token.kind == Token::Kind::literal) {
    if (name.compare(i, token.text.size(), token.text) != 0) return false;
    i += token.text.size();
    return true;
  }
  if (i >= name.size()) return false;
  const char32_t c = next_code_point(name, i);
  if (token.kind == Token::Kind::any_char) return true;
  return in_set(token.ranges, c) == (token.kind == Token::Kind::set);
}

struct Entry {
  std::string name;
  unsigned char type;
};

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

// "." stands for the working directory and is not shown in front of its entries.
std::string join(const std::string& directory, std::string_view name) {
  if (directory == ".") return std::string(name);
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// The entries of a directory in ascending byte order, without "." and ".."; nullopt when it
// cannot be read.
std::optional<std::vector<Entry>> read_sorted(const std::string& directory) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  std::vector<Entry> entries;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), e->d_type});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

class Walker {
 public:
  Walker(const std::vector<Component>& components, bool directories_only,
         const std::function<bool(const std::string&)>& on_match)
      : components_(components), directories_only_(directories_only), on_match_(on_match) {}

  // Applies components[k..] below `directory`.
  void expand(const std::string& directory, std::size_t k) {
    const Component& component = components_[k];
    const bool last = k + 1 == components_.size();
    if (component.kind == Component::Kind::literal) {
      // No entry's name holds a NUL byte, and the lookup would cut the name short there.
      if (component.text.contains('\0')) return;
      // A name without wildcards is looked up directly; the directory need not be readable.
      const std::string path = join(directory, component.text);
      const bool special = component.text == "." || component.text == "..";
      if (special ? !is_directory(directory) : !exists(path)) return;
      if (!last) return expand(path, k + 1);
      if (!directories_only_ || is_directory(path)) emit(path);
      return;
    }
    // A directory that "**" is already descending through is not entered again: symbolic
    // links are followed, and one that leads back up would otherwise never end.
    std::optional<ActiveRecursion> active;
    if (component.kind == Component::Kind::recursive) {
      active.emplace(*this, directory, k);
      if (!active->entered()) return;
    }
    const auto entries = read_sorted(directory);
    if (!entries) return;
    std::string lossy;
    for (const Entry& entry : *entries) {
      if (stopped_) return;
      // Names that are not UTF-8 are matched with U+FFFD in place of their bad bytes.
      std::string_view name = entry.name;
      if (!common::utf8::is_valid(name)) name = lossy = common::utf8::decode_lossy(name);
      Candidate candidate{directory, entry};
      if (component.kind == Component::Kind::wildcard) {
        if (component.matches(name)) continue_with(candidate, k + 1);
        continue;
      }
      // "**": first whatever follows it applied to this entry, then the entry's subtree.
      if (last) {
        if (candidate.is_directory()) emit(candidate.path());
      } else if (components_[k + 1].matches(name)) {
        continue_with(candidate, k + 2);
      }
      if (!stopped_ && candidate.is_directory()) expand(candidate.path(), k);
    }
  }

 private:
  // Marks a directory as being descended through by the "**" component `k`, for as long as it
  // lives.
  class ActiveRecursion {
   public:
    ActiveRecursion(Walker& walker, const std::string& directory, std::size_t k) : walker_(walker) {
      struct stat st;
      if (::stat(directory.c_str(), &st) != 0) return;
      const Visit visit{k, st.st_dev, st.st_ino};
      auto& visits = walker_.recursion_path_;
      if (std::find(visits.begin(), visits.end(), visit) != visits.end()) return;
      visits.push_back(visit);
      entered_ = true;
    }
    ~ActiveRecursion() {
      if (entered_) walker_.recursion_path_.pop_back();
    }
    ActiveRecursion(const ActiveRecursion&) = delete;
    ActiveRecursion& operator=(const ActiveRecursion&) = delete;
    bool entered() const { return entered_; }

   private:
    Walker& walker_;
    bool entered_ = false;
  };

  struct Visit {
    std::size_t component;
    dev_t device;
    ino_t inode;
    bool operator==(const Visit&) const = default;
  };

  // A directory entry whose full path and kind are worked out only when needed: most entries
  // of a large tree are neither matched nor descended into.
  class Candidate {
   public:
    Candidate(const std::string& directory, const Entry& entry)
        : parent_(directory), entry_(entry) {}
    const std::string& path() {
      if (path_.empty()) path_ = join(parent_, entry_.name);
      return path_;
    }
    bool is_directory() {
      if (!kind_known_) {
        kind_known_ = true;
        is_directory_ = entry_.type == DT_DIR ? true
                     : entry_.type == DT_LNK || entry_.type == DT_UNKNOWN
                         ? glob::is_directory(path())
                         : false;
      }
      return is_directory_;
    }

   private:
    const std::string& parent_;
    const Entry& entry_;
    std::string path_;
    bool kind_known_ = false;
    bool is_directory_ = false;
  };

  void continue_with(Candidate& candidate, std::size_t k) {
    if (k == components_.size()) {
      if (!directories_only_ || candidate.is_directory()) emit(candidate.path());
    } else if (candidate.is_directory()) {
      expand(candidate.path(), k);
    }
  }

  void emit(const std::string& path) {
    if (!stopped_ && !on_match_(path)) stopped_ = true;
  }

  const std::vector<Component>& components_;
  bool directories_only_;
  const std::function<bool(const std::string&)>& on_match_;
  bool stopped_ = false;
  std::vector<Visit> recursion_path_;
};

}  // namespace

std::string PatternError::text() const {
  return fmt::format("Pattern syntax error near position {}: {}", position, reason);
}

bool GlobPattern::Component::matches(std::string_view name) const {
  if (kind == Kind::literal) return name == text;
  if (kind == Kind::recursive) return false;
  // Classic wildcard matching: on a mismatch, let the last "*" take one more character.
  std::size_t t = 0, i = 0;
  std::optional<std::size_t> star_token;
  std::size_t star_name = 0;
  while (true) {
    if (t < tokens.size()) {
      if (tokens[t].kind == Token::Kind::any_sequence) {
        star_token = t++;
        star_name = i;
        continue;
      }
      if (match_one(tokens[t], name, i)) {
        ++t;
        continue;
      }
    } else if (i == name.size()) {
      return true;
    }
    if (!star_token || star_name >= name.size()) return false;
    next_code_point(name, star_name);
    i = star_name;
    t = *star_token + 1;
  }
}

std::expected<GlobPattern, PatternError> GlobPattern::compile(std::string_view pattern) {
  const std::u32string chars = code_points(pattern);
  if (auto whole = parse(chars, 0, chars.size()); !whole) return std::unexpected(whole.error());

  GlobPattern compiled;
  compiled.absolute_ = !chars.empty() && chars.front() == U'/';
  compiled.directories_only_ = !chars.empty() && chars.back() == U'/';
  for (std::size_t begin = 0; begin < chars.size();) {
    std::size_t end = chars.find(U'/', begin);
    if (end == std::u32string::npos) end = chars.size();
    if (end > begin) {
      auto tokens = parse(chars, begin, end);
      if (!tokens) return std::unexpected(tokens.error());
      Component component;
      if (chars.substr(begin, end - begin) == U"**") {
        component.kind = Component::Kind::recursive;
        // Consecutive "**" components mean the same as one.
        if (!compiled.components_.empty() &&
            compiled.components_.back().kind == Component::Kind::recursive) {
          begin = end + 1;
          continue;
        }
      } else if (tokens->empty() ||
                 (tokens->size() == 1 && tokens->front().kind == Token::Kind::literal)) {
        component.kind = Component::Kind::literal;
        if (!tokens->empty()) component.text = std::move(tokens->front().text);
      } else {
        component.kind = Component::Kind::wildcard;
        component.tokens = std::move(*tokens);
      }
      compiled.components_.push_back(std::move(component));
    }
    begin = end + 1;
  }
  return compiled;
}

void GlobPattern::for_each_match(const std::function<bool(const std::string&)>& on_match) const {
  if (components_.empty()) return;
  Walker(components_, directories_only_, on_match).expand(absolute_ ? "/" : ".", 0);
}

}  // namespace corvane_client::tools::glob
