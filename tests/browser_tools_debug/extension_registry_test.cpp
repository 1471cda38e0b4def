/*
 * Registers extension directories written to a scratch folder and checks what the registry then
 * holds, without a browser. Registration is a coroutine that reads the directory's manifest, so a
 * helper runs it to its end and reduces the result to success or failure. The tests then look
 * entries up by id, covering defaults, unreadable manifests, replacement and removal.
 */
#include "scratch_directory.hpp"

#include <browser_tools/utils/extension_registry.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using browser_tools::ExtensionRegistry;

class ExtensionRegistryTest : public ::testing::Test {
 protected:
  // An extension directory holding `manifest` as its "manifest.json", or none when absent.
  std::string extension_dir(const std::string& name, const std::optional<std::string>& manifest) {
    const fs::path dir = dir_ / name;
    fs::create_directories(dir);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is read. An empty string still creates an empty file, unlike an absent manifest.
    if (manifest) std::ofstream(dir / "manifest.json") << *manifest;
    return dir.string();
  }

  bool register_extension(const std::string& id, const std::string& path) {
    // A fresh io_context serves each call; run() returns once the coroutine has finished, so get()
    // does not block.
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(io, registry.register_extension(id, path), boost::asio::use_future);
    io.run();
    return done.get().has_value();
  }

  const corvane_test::ScratchDirectory scratch_{"extension-registry-test-"};
  // Refers into scratch_, which must therefore be declared, and so constructed, before it.
  const fs::path& dir_ = scratch_.path();
  ExtensionRegistry registry;
};

TEST_F(ExtensionRegistryTest, NameAndVersionFromTheManifest) {
  struct Case {
    std::optional<std::string> manifest;
    bool registered;
    std::string name;
    std::string version;
  };
  // Any manifest that parses as JSON registers, even an array, with "Unknown" and "0.0.0" for
  // fields missing or of the wrong type. Broken JSON, an empty file, a byte that is not valid
  // UTF-8 and a missing file are refused.
  const std::vector<Case> cases{
      {R"({"name": "Tool", "version": "2.0"})", true, "Tool", "2.0"},
      {R"({"name": "Tool"})", true, "Tool", "0.0.0"},
      {R"({"name": 7, "version": "1"})", true, "Unknown", "1"},
      {R"([{"name": "Tool", "version": "2.0"}])", true, "Unknown", "0.0.0"},
      {"not json", false, "", ""},
      {"", false, "", ""},
      {"{\"name\": \"bad \xFF\"}", false, "", ""},
      {std::nullopt, false, "", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string id = "id" + std::to_string(i);
    const std::string path = extension_dir(id, c.manifest);
    EXPECT_EQ(register_extension(id, path), c.registered) << i;
    const auto* entry = registry.get(id);
    // An entry must exist exactly when registration succeeded, so a refused manifest may leave
    // nothing behind.
    ASSERT_EQ(entry != nullptr, c.registered) << i;
    if (!entry) continue;
    EXPECT_EQ(entry->id, id);
    EXPECT_EQ(entry->name, c.name) << i;
    EXPECT_EQ(entry->version, c.version) << i;
    EXPECT_EQ(entry->path, path) << i;
  }
  // The ids differ, so the four accepted cases give four entries.
  EXPECT_EQ(registry.list().size(), 4u);
}

TEST_F(ExtensionRegistryTest, AnIdIsHeldOnce) {
  const auto first = extension_dir("first", R"({"name": "First", "version": "1"})");
  const auto second = extension_dir("second", R"({"name": "Second", "version": "2"})");
  ASSERT_TRUE(register_extension("same", first));
  // Registering a held id again succeeds and replaces both name and path.
  ASSERT_TRUE(register_extension("same", second));
  ASSERT_EQ(registry.list().size(), 1u);
  EXPECT_EQ(registry.get("same")->name, "Second");
  EXPECT_EQ(registry.get("same")->path, second);

  // A failed registration leaves the entry as it was.
  EXPECT_FALSE(register_extension("same", extension_dir("broken", "{")));
  EXPECT_EQ(registry.get("same")->name, "Second");

  // Removing an unknown id changes nothing.
  registry.remove("unknown");
  EXPECT_EQ(registry.list().size(), 1u);
  registry.remove("same");
  EXPECT_TRUE(registry.list().empty());
}

}  // namespace
