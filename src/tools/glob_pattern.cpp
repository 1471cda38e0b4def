#include "tools/glob_pattern.hpp"

#include "common/utf8.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace corvane_client::tools::glob {

namespace {

constexpr std::string_view WILDCARDS = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view RECURSIVE = "recursive wildcards must form a single path component";
constexpr std::string_view RANGE = "invalid range pattern";

using Token = GlobPattern::Token;
using Component = GlobPattern::Component;

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(common::utf8::next_scalar(s, i));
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
      if (count > 2) return std::unexpected(PatternError{first + 2, WILDCARDS});
      if (count == 1) {
        tokens.push_back({Token::Kind::any_sequence, {}, {}});
        continue;
      }
      if (first != begin && chars[first - 1] != U'/') {
        std::size_t component_start = first;
        while (component_start > begin && chars[component_start - 1] != U'/') --component_start;
        return std::unexpected(PatternError{component_start, RECURSIVE});
      }
      if (i < end && chars[i] == U'/') {
        ++i;
      } else if (i != end) {
        return std::unexpected(PatternError{i, RECURSIVE});
      }
      // Only reached while validating the whole pattern; components handle "**" themselves.
    } else if (c == U'[') {
      // A "]" right after "[" or "[!" belongs to the set: "[]]" matches "]".
      const bool negated = i + 1 < end && chars[i + 1] == U'!';
      const std::size_t body = i + (negated ? 2 : 1);
      if (body + 2 <= end) {
        const auto close = chars.substr(0, end).find(U']', body + 1);
        if (close != std::u32string_view::npos) {
          tokens.push_back({negated ? Token::Kind::negated_set : Token::Kind::set,
                            {},
                            set_ranges(chars.substr(body, close - body))});
          i = close + 1;
          continue;
        }
      }
      return std::unexpected(PatternError{i, RANGE});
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
  const char32_t c = common::utf8::next_scalar(name, i);
  if (token.kind == Token::Kind::any_char) return true;
  return in_set(token.ranges, c) == (token.kind == Token::Kind::set);
}

struct Entry {
  std::string name;
  unsigned char type;
};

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

// The entries of a directory in ascending byte order, without "." and ".."; the error number
// when it cannot be read.
std::expected<std::vector<Entry>, int> read_sorted(const std::string& directory) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return std::unexpected(errno);
  std::vector<Entry> entries;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), e->d_type});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// One directory walked for one component of the pattern.
struct Visit {
  std::size_t component;
  dev_t device;
  ino_t inode;
  auto operator<=>(const Visit&) const = default;
};

// Symbolic links are followed, so one directory can be reached by many routes: a stack of 40
// directories each holding two links to the next one has 2^40 of them. A directory that yielded
// no match for a component yields none by another route either, so it is skipped when it comes
// again; the walks that do yield lie on the routes to the matches, which the caller caps. The
// matches and their order stay those of a walk of every route.
class Walker {
 public:
  Walker(const std::vector<Component>& components, bool directories_only,
         const std::function<bool(const std::string&)>& on_match, std::stop_token stop)
      : components_(components),
        directories_only_(directories_only),
        on_match_(on_match),
        stop_(std::move(stop)) {}

  // Applies components[k..] below `directory`.
  void expand(const std::string& directory, std::size_t k) {
    const Component& component = components_[k];
    if (component.kind == Component::Kind::literal) return expand_literal(directory, k);
    struct stat st;
    if (!look_up(::stat, directory, st)) return;
    const Visit visit{k, st.st_dev, st.st_ino};
    if (fruitless_.contains(visit)) return;
    const auto outer_depth = static_cast<std::ptrdiff_t>(recursion_path_.size());
    // A directory that "**" is already descending through is not entered again: one that a link
    // leads back up to would otherwise never end.
    std::optional<ActiveRecursion> active;
    if (component.kind == Component::Kind::recursive) {
      active.emplace(*this, visit);
      if (!active->entered()) return;
    }
    // Without a link on the way here the one route is the directory's own path: remembering it
    // would only cost memory, for every directory of a large tree.
    const bool remember = links_on_route_ > 0;
    const bool again = remember && !walked_.insert(visit).second;
    const std::size_t found_before = found_;
    const std::ptrdiff_t outer_reliance = std::exchange(reliance_, NOTHING);
    const std::size_t listed = expand_entries(directory, k);
    if (!halted() && found_ == found_before) {
      if (remember && reliance_ >= outer_depth) fruitless_.insert(visit);
      if (again && (wasted_ += listed + 1) > MAX_WASTED_ENTRIES) stopped_ = true;
    }
    reliance_ = std::min(reliance_, outer_reliance);
  }

 private:
  // What the walk below a directory relied on besides the directory itself: the lowest index of
  // `recursion_path_` where it was cut short, or ON_ROUTE when a lookup failed in a way that
  // another route to the same directory might not. Only a result that relied on nothing above
  // its own directory stands for every route.
  static constexpr std::ptrdiff_t NOTHING = PTRDIFF_MAX;
  static constexpr std::ptrdiff_t ON_ROUTE = -1;

  // A result that relied on the route is not remembered, so such a directory may be walked again
  // to no avail. The walk ends once such repeats have listed this many entries (a directory
  // counting one more): trees with links come nowhere near it, while links laid out to defeat
  // the memory (a stack deeper than the 40 links a path may pass through) would still make the
  // walk exponential.
  static constexpr std::size_t MAX_WASTED_ENTRIES = 100'000;

  // Marks a directory as being descended through by a "**" component for as long as it lives.
  class ActiveRecursion {
   public:
    ActiveRecursion(Walker& walker, const Visit& visit) : walker_(walker) {
      auto& visits = walker_.recursion_path_;
      const auto found = std::find(visits.begin(), visits.end(), visit);
      if (found != visits.end()) {
        walker_.reliance_ = std::min(walker_.reliance_, found - visits.begin());
        return;
      }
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

  // A directory entry whose full path and kind are worked out only when needed: most entries
  // of a large tree are neither matched nor descended into.
  class Candidate {
   public:
    Candidate(Walker& walker, const std::string& directory, const Entry& entry)
        : walker_(walker), parent_(directory), entry_(entry) {}
    const std::string& path() {
      if (path_.empty()) path_ = join(parent_, entry_.name);
      return path_;
    }
    // d_type tells a link apart; without it the entry may be one.
    bool may_be_link() const { return entry_.type == DT_LNK || entry_.type == DT_UNKNOWN; }
    bool is_directory() {
      if (!kind_known_) {
        kind_known_ = true;
        is_directory_ = entry_.type == DT_DIR ? true : may_be_link() ? walker_.is_directory(path()) : false;
      }
      return is_directory_;
    }

   private:
    Walker& walker_;
    const std::string& parent_;
    const Entry& entry_;
    std::string path_;
    bool kind_known_ = false;
    bool is_directory_ = false;
  };

  void expand_literal(const std::string& directory, std::size_t k) {
    const Component& component = components_[k];
    // No entry's name holds a NUL byte, and the lookup would cut the name short there.
    if (component.text.contains('\0')) return;
    // A name without wildcards is looked up directly; the directory need not be readable.
    const std::string path = join(directory, component.text);
    const bool special = component.text == "." || component.text == "..";
    struct stat st;
    if (special ? !is_directory(directory) : !look_up(::lstat, path, st)) return;
    if (k + 1 < components_.size()) {
      // ".." leads back to a directory met before, as a link may.
      return descend(path, k + 1, component.text == ".." || (!special && S_ISLNK(st.st_mode)));
    }
    if (!directories_only_ || is_directory(path)) emit(path);
  }

  // Matches the entries of `directory` against the wildcard or "**" component `k`; returns how
  // many entries it listed.
  std::size_t expand_entries(const std::string& directory, std::size_t k) {
    const Component& component = components_[k];
    const bool last = k + 1 == components_.size();
    const auto entries = read_sorted(directory);
    if (!entries) {
      note_failure(entries.error());
      return 0;
    }
    std::string lossy;
    for (const Entry& entry : *entries) {
      if (halted()) break;
      // Names that are not UTF-8 are matched with U+FFFD in place of their bad bytes.
      std::string_view name = entry.name;
      if (!common::utf8::is_valid(name)) name = lossy = common::utf8::decode_lossy(name);
      Candidate candidate{*this, directory, entry};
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
      if (!halted() && candidate.is_directory()) descend(candidate.path(), k, candidate.may_be_link());
    }
    return entries->size();
  }

  void continue_with(Candidate& candidate, std::size_t k) {
    if (k == components_.size()) {
      if (!directories_only_ || candidate.is_directory()) emit(candidate.path());
    } else if (candidate.is_directory()) {
      descend(candidate.path(), k, candidate.may_be_link());
    }
  }

  void descend(const std::string& directory, std::size_t k, bool through_link) {
    links_on_route_ += through_link;
    expand(directory, k);
    links_on_route_ -= through_link;
  }

  void emit(const std::string& path) {
    if (halted()) return;
    ++found_;
    if (!on_match_(path)) stopped_ = true;
  }

  bool halted() const { return stopped_ || stop_.stop_requested(); }

  // A missing entry, or one the user may not search, is so by every route; a path too long or
  // through too many links may not be, nor may a lack of memory or descriptors.
  void note_failure(int error) {
    if (error != ENOENT && error != ENOTDIR && error != EACCES && error != EPERM) reliance_ = ON_ROUTE;
  }

  // ::stat or ::lstat, noting why it failed.
  bool look_up(int (*lookup)(const char*, struct stat*), const std::string& path, struct stat& st) {
    if (lookup(path.c_str(), &st) == 0) return true;
    note_failure(errno);
    return false;
  }

  bool is_directory(const std::string& path) {
    struct stat st;
    return look_up(::stat, path, st) && S_ISDIR(st.st_mode);
  }

  const std::vector<Component>& components_;
  bool directories_only_;
  const std::function<bool(const std::string&)>& on_match_;
  std::stop_token stop_;
  bool stopped_ = false;
  std::size_t found_ = 0;
  std::vector<Visit> recursion_path_;
  std::size_t links_on_route_ = 0;
  std::set<Visit> walked_;
  std::set<Visit> fruitless_;
  std::ptrdiff_t reliance_ = NOTHING;
  std::size_t wasted_ = 0;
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
    common::utf8::next_scalar(name, star_name);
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
        if (!compiled.components_.empty() && compiled.components_.back().kind == Component::Kind::recursive) {
          begin = end + 1;
          continue;
        }
      } else if (tokens->empty() || (tokens->size() == 1 && tokens->front().kind == Token::Kind::literal)) {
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

void GlobPattern::for_each_match(const std::function<bool(const std::string&)>& on_match,
                                 std::stop_token stop) const {
  if (components_.empty()) return;
  Walker walker(components_, directories_only_, on_match, std::move(stop));
  walker.expand(absolute_ ? "/" : ".", 0);
}

}  // namespace corvane_client::tools::glob
