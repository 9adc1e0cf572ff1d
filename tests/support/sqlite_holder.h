#pragma once
// Another process holding a database: the sqlite3 shell with an exclusive
// transaction open (BEGIN EXCLUSIVE) until the object goes.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace tamber::testing {

class SqliteHolder {
 public:
  explicit SqliteHolder(const std::filesystem::path& db) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execlp("sqlite3", "sqlite3", "-bail", db.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    const std::string script = "BEGIN EXCLUSIVE;\nSELECT 'held';\n";
    if (::write(in_, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return;
    // -bail ends the shell at a failed BEGIN, so "held" arrives only with the lock.
    std::string seen;
    char c;
    while (seen.find("held\n") == std::string::npos && ::read(out[0], &c, 1) == 1) seen += c;
    ::close(out[0]);
    held_ = seen.find("held\n") != std::string::npos;
  }
  ~SqliteHolder() {
    if (in_ >= 0) ::close(in_);  // the shell ends at the end of its input, giving the lock up
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  SqliteHolder(const SqliteHolder&) = delete;
  SqliteHolder& operator=(const SqliteHolder&) = delete;

  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  bool held_ = false;
};

}  // namespace tamber::testing
