#pragma once
// The unpacked extensions the extension tools installed during this run. Chrome is never
// asked: this is the only list the tools show. No lock of its own: it lives inside the
// browser context and is reached under the context's lock.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace browser_tools {

struct InstalledExtension {
  std::string id;
  std::string name;
  std::string version;
  std::filesystem::path path;
};

class ExtensionRegistry {
 public:
  // Reads "<path>/manifest.json", then inserts or replaces the entry for `id`. A manifest that
  // cannot be read or parsed leaves the registry unchanged and yields the reason.
  boost::asio::awaitable<std::expected<void, std::string>> register_extension(std::string id,
                                                                              std::string path);
  const InstalledExtension* get(const std::string& id) const;
  std::vector<const InstalledExtension*> list() const;
  void remove(const std::string& id);

 private:
  std::unordered_map<std::string, InstalledExtension> extensions_;
};

}  // namespace browser_tools
