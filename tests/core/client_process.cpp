/*
 * Runs the client binary as a child process and lets a test watch it from outside. The constructor
 * builds the environment and arguments, forks, and points the child's standard output and error at
 * files in a fresh temporary directory. The waiting methods poll those files or the process state
 * until a deadline, and the destructor kills a child not yet reaped before it deletes the
 * directory.
 */
#include "client_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane_test {
namespace {

// A file that does not exist yet reads as empty, so polling may begin before the child has opened
// its output.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

ClientProcess::ClientProcess(std::optional<std::string> url,
                             const std::map<std::string, std::optional<std::string>>& env) {
  // A writable array, since mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/corvane-client-XXXXXX";
  dir_ = ::mkdtemp(pattern);
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  // These pointers refer into `entries`, which must therefore stay unchanged until execve.
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = CORVANE_CLIENT_BINARY;
  std::vector<char*> argv{binary.data()};
  if (url) argv.push_back(url->data());
  argv.push_back(nullptr);

  const auto out = dir_ + "/out", err = dir_ + "/err";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The child leaves through _exit if execve fails, so the parent's exit handlers do not run
  // twice; wait_exit then reports 127.
  if (pid_ == 0) {
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

ClientProcess::~ClientProcess() {
  // Once reaped, the process number may belong to another process and must not be signalled.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove_all(dir_);
}

std::string ClientProcess::out() const { return slurp(dir_ + "/out"); }
std::string ClientProcess::err() const { return slurp(dir_ + "/err"); }

bool ClientProcess::wait_err(const std::string& text, int count, std::chrono::seconds wait) const {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    if (occurrences(err(), text) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::optional<int> ClientProcess::wait_exit(std::chrono::seconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      // Death by signal follows the shell's convention: SIGKILL, number 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace corvane_test
