/*
 * Exercises the IPC socket functions against real Unix-domain sockets created in a temporary
 * directory. A small server binds and listens in its constructor, then a thread started by serve()
 * accepts one client, may read from it first, sends its chunks and closes. The tests connect from
 * the main thread and join the server before they look at what it received or rely on its end
 * being closed. The path tests change the process environment and inspect the resulting
 * directories on disk.
 */
#include "platform/ipc_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace tamber::platform {
namespace {

namespace fs = std::filesystem;

// A one-connection loopback server: accepts, sends `reply`, then closes.
class LineServer {
 public:
  explicit LineServer(fs::path path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, so the zero from the initialiser still
    // terminates the path.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening starts before any thread exists, so a client can connect at once and wait in the
    // backlog until accept() runs.
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~LineServer() {
    // accept() blocks until a client arrives, so every serve() needs a connection or this join
    // does not return. The descriptor stays open until the thread is done with it.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  void serve(std::vector<std::string> chunks, bool read_first = false) {
    thread_ = std::thread([this, chunks = std::move(chunks), read_first] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      if (read_first) {
        char buf[64];
        // A failed recv gives -1, which is raised to 0 and leaves an empty string.
        received_ = std::string(buf, std::max<ssize_t>(0, ::recv(c, buf, sizeof buf, 0)));
      }
      for (const auto& chunk : chunks) {
        ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        // The pause makes it likely that the client sees chunks in separate reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::close(c);
    });
  }
  void join() { thread_.join(); }
  // Written by the server thread without a lock, so read it only after join().
  std::string received_;

 private:
  fs::path path_;
  int fd_ = -1;
  std::thread thread_;
};

class IpcSocketTest : public ::testing::Test {
 protected:
  tamber::testing::TempDir temp_;
  // Refers into temp_, which must therefore be declared first.
  const fs::path& dir_ = temp_.path();
};

TEST_F(IpcSocketTest, ReadsLinesAcrossChunksAndTheUnterminatedTail) {
  LineServer server(dir_ / "s");
  const std::string long_line(20000, 'x');
  // The first chunk ends inside the second line, "\n\n" yields an empty line, and "last" is ended
  // only by the close.
  server.serve({"{\"a\":1}\n{\"b\"", ":2}\n\n" + long_line + "\nlast"}, /*read_first=*/true);
  auto sock = IpcSocket::connect(dir_ / "s");
  ASSERT_TRUE(sock.ok()) << sock.error().full_text();
  ASSERT_TRUE(sock->write_all("hello\n").ok());
  auto reader = sock->duplicate();
  ASSERT_TRUE(reader.ok());
  std::string buffer;
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader->read_line(buffer);
    ASSERT_TRUE(line.ok());
    // No value means end of stream; an empty line still has a value.
    if (!line->has_value()) break;
    lines.push_back(**line);
  }
  server.join();
  EXPECT_EQ(server.received_, "hello\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "", long_line, "last"}));
}

TEST_F(IpcSocketTest, WritingToAClosedPeerIsAnErrorNotASignal) {
  LineServer server(dir_ / "s");
  server.serve({});
  auto sock = IpcSocket::connect(dir_ / "s");
  ASSERT_TRUE(sock.ok());
  // Once the thread has ended, the peer is closed before the first write.
  server.join();
  Status st;
  const std::string big(1 << 16, 'y');
  // Up to 50 writes of 65536 bytes, stopping at the first failure.
  for (int i = 0; i < 50 && st.ok(); ++i) st = sock->write_all(big);
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(st.error().message().empty());
}

TEST_F(IpcSocketTest, ConnectWithRetryWaitsForTheEndpointUntilTheDeadline) {
  using namespace std::chrono;
  auto missing = IpcSocket::connect(dir_ / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "No such file or directory");

  const auto start = steady_clock::now();
  int calls = 0;
  // A deadline fifty pauses away: a loaded machine that oversleeps most of
  // them still makes three attempts.
  auto timed_out = IpcSocket::connect_with_retry(dir_ / "none", start + milliseconds(1000), milliseconds(20), [&] {
    ++calls;
    return ok_status();
  });
  ASSERT_FALSE(timed_out.ok());
  EXPECT_GE(steady_clock::now() - start, milliseconds(1000));
  EXPECT_GE(calls, 3);

  // An error from the callback ends the retries well before the deadline and is handed back as the
  // result.
  auto stopped = IpcSocket::connect_with_retry(dir_ / "none", start + seconds(5), milliseconds(10),
                                               [] { return Status(Error("gave up")); });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), "gave up");

  std::unique_ptr<LineServer> late;
  std::thread starter([&] {
    std::this_thread::sleep_for(milliseconds(120));
    late = std::make_unique<LineServer>(dir_ / "late");
    late->serve({"ok\n"});
  });
  // Connects as soon as the endpoint is there; the deadline only ends a failing test.
  auto connected = IpcSocket::connect_with_retry(dir_ / "late", steady_clock::now() + minutes(3), milliseconds(20), {});
  starter.join();
  ASSERT_TRUE(connected.ok()) << connected.error().full_text();
  std::string buffer;
  EXPECT_EQ(**connected->read_line(buffer), "ok");
}

TEST_F(IpcSocketTest, SocketPathRules) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved_value = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  EXPECT_EQ(mpv_ipc_socket_path(42), dir_ / "tamber-mpv-42");

  // 121 characters, more than sun_path can hold.
  const std::string too_long = "/" + std::string(120, 'r');
  for (const std::string& runtime : {too_long, std::string("relative/dir"), std::string()}) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto path = mpv_ipc_socket_path(42);
    EXPECT_EQ(path.filename(), "tamber-mpv-42");
    EXPECT_LT(path.native().size(), sizeof(sockaddr_un::sun_path));
    struct stat st {};
    // lstat does not follow links, so a symlink in the directory's place would fail the next
    // check.
    ASSERT_EQ(lstat(path.parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    // No group or other bits may be set: 0700 passes, while 0755 leaves 055.
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(mpv_ipc_socket_path(7).filename(), "tamber-mpv-7");
  if (saved) setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
}

TEST_F(IpcSocketTest, RemoveSocketFileLeavesOtherFilesAlone) {
  {
    // serve() is not called, so the destructor only closes the descriptor; the socket file remains
    // on disk to be removed.
    LineServer server(dir_ / "s");
  }
  std::ofstream(dir_ / "plain") << "x";
  remove_socket_file(dir_ / "s");
  remove_socket_file(dir_ / "plain");
  EXPECT_FALSE(fs::exists(dir_ / "s"));
  EXPECT_TRUE(fs::exists(dir_ / "plain"));
}

}  // namespace
}  // namespace tamber::platform
