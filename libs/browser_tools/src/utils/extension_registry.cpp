/*
 * Keeps a table of extensions by id, each entry filled from the manifest.json in the extension's
 * directory. Registration reads and parses the manifest first and touches the table last, so a
 * failed attempt leaves an earlier entry under the same id as it was. Lookups and listings hand
 * out pointers into the table, not copies.
 */
#include <browser_tools/utils/extension_registry.hpp>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <common/system_error.hpp>

#include <fstream>
#include <sstream>

namespace browser_tools {

namespace {

// The member when it is a JSON string, else the fallback.
std::string string_member(const nlohmann::json& manifest, const char* key, const char* fallback) {
  // A manifest that is valid JSON but no object, such as [], gets the fallback, as does a member
  // of another type, such as "version": 2.
  if (manifest.is_object()) {
    const auto member = manifest.find(key);
    if (member != manifest.end() && member->is_string()) return member->get<std::string>();
  }
  return fallback;
}

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> ExtensionRegistry::register_extension(
    std::string id, std::string path) {
  // A manifest is a few kilobytes: read it in one go on the calling thread.
  const auto manifest_path = std::filesystem::path(path) / "manifest.json";
  std::ifstream file(manifest_path, std::ios::binary);
  if (!file) {
    // Saved before the message is built, because the calls that build it may change errno.
    const int error = errno;
    co_return std::unexpected(
        fmt::format("Cannot read {}: {}", manifest_path.string(), common::system_error_text(error)));
  }
  std::ostringstream content;
  content << file.rdbuf();
  // With exceptions turned off, malformed text, an empty file included, comes back as a discarded
  // value.
  const auto manifest = nlohmann::json::parse(content.str(), nullptr, false);
  if (manifest.is_discarded())
    co_return std::unexpected(fmt::format("{} is not valid JSON", manifest_path.string()));
  extensions_.insert_or_assign(
      id, InstalledExtension{id, string_member(manifest, "name", "Unknown"),
                             string_member(manifest, "version", "0.0.0"), std::move(path)});
  co_return std::expected<void, std::string>{};
}

// The pointer dangles once the entry is removed.
const InstalledExtension* ExtensionRegistry::get(const std::string& id) const {
  const auto entry = extensions_.find(id);
  return entry == extensions_.end() ? nullptr : &entry->second;
}

std::vector<const InstalledExtension*> ExtensionRegistry::list() const {
  std::vector<const InstalledExtension*> entries;
  for (const auto& [id, extension] : extensions_) entries.push_back(&extension);
  return entries;
}

void ExtensionRegistry::remove(const std::string& id) { extensions_.erase(id); }

}  // namespace browser_tools
