// An https server for tests: a test CA and a server certificate for 127.0.0.1 made with the
// openssl command line, and "openssl s_server -WWW" serving the files of a folder (with
// raw_answers, "-HTTP": each file is a whole HTTP answer, head and all).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace hym::testing {

class TestTlsServer {
 public:
  explicit TestTlsServer(const std::filesystem::path& dir, bool raw_answers = false) : dir_(dir) {
    std::filesystem::create_directories(dir_ / "www");
    const std::string d = dir_.string();
    std::string make =
        "cd '" + d +
        "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Hymnarion Test CA' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=127.0.0.1' && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf";
    // NOLINTNEXTLINE(cert-env33-c): the test's own fixed commands
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) return;
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::close(out[0]);
      ::close(out[1]);
      if (::chdir((d + "/www").c_str()) != 0) ::_exit(127);
      ::execlp("openssl", "openssl", "s_server", raw_answers ? "-HTTP" : "-WWW", "-accept", "127.0.0.1:0", "-cert",
               (d + "/server.pem").c_str(), "-key", (d + "/server.key").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // A line names the port: "ACCEPT 127.0.0.1:<port>".
    std::string line;
    char c;
    while (line.rfind("ACCEPT", 0) != 0) {
      line.clear();
      bool got = false;
      while ((got = ::read(out[0], &c, 1) == 1) && c != '\n') line += c;
      if (!got) break;
    }
    // Its later chatter is read and dropped so it never blocks on a full pipe.
    drain_ = std::thread([fd = out[0]] {
      char buffer[4096];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      ::close(fd);
    });
    auto colon = line.rfind(':');
    if (line.rfind("ACCEPT", 0) == 0 && colon != std::string::npos) port_ = std::stoi(line.substr(colon + 1));
  }
  ~TestTlsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (drain_.joinable()) drain_.join();
  }
  bool ready() const { return port_ > 0; }
  std::string url(const std::string& file) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + file; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  void put(const std::string& file, const std::string& bytes) const {
    std::ofstream(dir_ / "www" / file, std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::thread drain_;
  int port_ = 0;
};

}  // namespace hym::testing
