#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wirpel::testing {

namespace fs = std::filesystem;

// The program as built.
inline const std::string& programPath() {
  static const std::string path = WIRPEL_PROGRAM;
  return path;
}

// A temporary directory tree that is gone after the test.
class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/wirpel-e2e-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  ~TempTree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

inline void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// Runs the program in `directory` with standard input closed, its output caught,
// and `environment` added.
inline ProgramRun runProgram(const fs::path& directory, const std::vector<std::string>& environment = {}) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    ::execl(programPath().c_str(), "wirpel", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  ProgramRun run;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0) run.output.append(chunk, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace wirpel::testing
