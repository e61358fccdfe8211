/*
 * Tries out the chosen mode's options and returns the first problem as one line, or an empty
 * string when none is found. CheckStartup first rejects options the mode has no use for, then runs
 * that mode's own checks, which build on CheckFileFolder, CheckWritableFolder and checkListeners.
 * These act on the system rather than only reading it: scratch files are created and removed,
 * addresses are bound and let go, and a missing save folder is made and stays. RefuseToStart is
 * the separate way out for a caller that already holds such a line.
 */
#include "app/startup_checks.h"

#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "net/live/client_address.h"
#include "net/live/sockets.h"
#include "util/logger.h"

namespace tirn {

namespace fs = std::filesystem;

namespace {

// Goes by the option names listed in opts.given, not by whether the option's value is empty.
bool given(const Options& opts, std::string_view name) {
  for (const std::string& g : opts.given) {
    if (g == name) return true;
  }
  return false;
}

// Writes and removes a scratch file: the one test of "can be written in" that holds for
// root, read-only mounts and access lists alike.
std::string tryWriteIn(const std::string& folder) {
  // The process id in the name keeps two programs checking the same folder at once from colliding.
  std::string probe = (folder.empty() ? std::string(".") : folder) + "/.tirn-write-check-" + std::to_string(::getpid());
  // O_EXCL fails on a name that already exists, so the unlink below can only remove a file made
  // here.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

// A bare file name has no parent path, so "game.sav" gives "." and the current folder is checked.
std::string folderOf(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Binds every address without listening: a port another program listens on is refused,
// and no client can connect to a probe and be dropped. Two options naming one port are
// compared here, since two bound sockets that do not listen may share it.
std::string checkListeners(const std::vector<std::pair<std::string, std::string>>& addrs) {
  using boost::asio::ip::tcp;
  // Only the option and its endpoint are kept. The probe socket closes at the end of its round,
  // which leaves the port free for the real server.
  std::vector<std::pair<std::string, tcp::endpoint>> bound;
  for (const auto& [option, addr] : addrs) {
    if (std::string bad = TCPAddressError(addr, true); !bad.empty()) return option + " " + addr + ": " + bad;
    tcp::acceptor probe(BlockingIO());
    if (std::string err = BindTCP(addr, probe); !err.empty()) return option + " " + addr + ": cannot listen: " + err;
    boost::system::error_code ec;
    tcp::endpoint ep = probe.local_endpoint(ec);
    for (const auto& [other, otherEp] : bound) {
      const bool overlap = otherEp.address() == ep.address() || otherEp.address().is_unspecified() || ep.address().is_unspecified();
      if (!ec && ep.port() == otherEp.port() && overlap) {
        return option + " " + addr + ": cannot listen: the port is taken by " + other;
      }
    }
    bound.emplace_back(option, ep);
  }
  return {};
}

}  // namespace

// _Exit runs no exit handlers or static destructors and need not flush stdio buffers, so they are
// flushed first or the line could be lost.
void RefuseToStart(const std::string& line) {
  LogLine(line);
  std::fflush(nullptr);
  std::_Exit(2);
}

std::string CheckOptionsFitMode(const Options& opts, Mode mode) {
  const bool servers = mode == Mode::Servers;
  const bool web = servers && !opts.webserve.empty();
  struct Rule {
    const char* option;
    bool fits;
    const char* needs;
  };
  // The first misfit in table order is the one reported. With -serve alone, web is false, so a
  // given -dist yields "-dist needs -webserve". The node rule needs both a server mode and a given
  // -realm.
  const Rule rules[] = {
      {"sock", mode == Mode::DaemonClient, "-frame or -key"},
      {"watch", mode == Mode::Daemon, "-botserve"},
      {"botsave", mode == Mode::Daemon, "-botserve"},
      {"savedir", servers, "-serve or -webserve"},
      {"savedelay", servers, "-serve or -webserve"},
      {"keeprecordings", servers, "-serve or -webserve"},
      {"accounts", servers || mode == Mode::AccountCommand, "-serve, -webserve, -resetpassword or -removeaccount"},
      {"seed", servers || mode == Mode::Daemon || mode == Mode::Local, "-serve, -webserve, -botserve or the local game"},
      {"dist", web, "-webserve"},
      {"origins", web, "-webserve"},
      {"metrics", web, "-webserve"},
      {"realm", servers, "-serve or -webserve"},
      {"node", servers && given(opts, "realm"), "-realm"},
  };
  for (const Rule& r : rules) {
    if (!r.fits && given(opts, r.option)) return std::string("-") + r.option + " needs " + r.needs;
  }
  return {};
}

// Missing parents are made too, but the mode 0755 is set on the last folder alone, and only if
// this call made it; an existing folder keeps its permissions. An error from setting them is
// passed over, since the write test that follows decides.
std::string CheckWritableFolder(const std::string& option, const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) {
    bool made = fs::create_directories(path, ec);
    if (ec) return option + " " + path + ": cannot make the folder: " + ec.message();
    if (made) fs::permissions(path, fs::perms(0755), ec);
  } else if (!fs::is_directory(st)) {
    return option + " " + path + ": not a folder";
  }
  if (std::string err = tryWriteIn(path); !err.empty()) return option + " " + path + ": cannot write in the folder: " + err;
  return {};
}

std::string CheckFileFolder(const std::string& option, const std::string& path) {
  const std::string folder = folderOf(path);
  std::error_code ec;
  fs::file_status st = fs::status(folder, ec);
  if (!fs::exists(st)) return option + " " + path + ": the folder " + folder + " does not exist";
  if (!fs::is_directory(st)) return option + " " + path + ": " + folder + " is not a folder";
  // A file that does not exist yet passes here, because its status is simply not a directory.
  if (fs::is_directory(fs::status(path, ec))) return option + " " + path + ": is a folder, not a file";
  if (std::string err = tryWriteIn(folder); !err.empty()) {
    return option + " " + path + ": cannot write in the folder " + folder + ": " + err;
  }
  return {};
}

// The order within a mode matters: the first failure returns, so later steps with side effects are
// not reached. For the servers, the save folder is made only after the delay, networks, -dist and
// account file pass, but before the ports are tried, so a taken port can still leave a new folder
// behind.
std::string CheckStartup(const Options& opts, Mode mode) {
  if (std::string bad = CheckOptionsFitMode(opts, mode); !bad.empty()) return bad;
  switch (mode) {
    case Mode::Daemon: {
      // sun_path must also hold the terminating zero byte, so a path exactly as long as the array
      // is refused: with an array of 108 bytes, 107 is the longest that fits.
      if (opts.botserve.size() >= sizeof(sockaddr_un::sun_path)) {
        return "-botserve " + opts.botserve + ": the socket path is too long (at most " +
               std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes)";
      }
      if (std::string bad = CheckFileFolder("-botserve", opts.botserve); !bad.empty()) return bad;
      if (std::string bad = CheckFileFolder("-botsave", opts.botsave); !bad.empty()) return bad;
      if (!opts.watch.empty()) return checkListeners({{"-watch", opts.watch}});
      return {};
    }
    case Mode::WatchClient:
      if (std::string bad = TCPAddressError(opts.watchcli, false); !bad.empty()) return "-watchcli " + opts.watchcli + ": " + bad;
      return {};
    case Mode::DaemonClient:
      if (opts.sock.empty()) return "-frame/-key require -sock <daemon socket path>";
      return {};
    case Mode::AccountCommand:
      if (opts.accounts.empty()) return "-resetpassword and -removeaccount need -accounts <account file>";
      return CheckFileFolder("-accounts", opts.accounts);
    case Mode::Servers: {
      // The parsed value is dropped here; RunServers parses the same text again for use.
      if (!ParseDelay(opts.savedelay)) {
        return "-savedelay " + opts.savedelay + ": use a whole number of s or ms (e.g. 1s, 250ms), or 0";
      }
      if (!opts.webserve.empty()) {
        std::string error;
        if (!ParseNetworks(opts.metrics, error)) return "-metrics " + opts.metrics + ": " + error;
      }
      if (!opts.dist.empty()) {
        std::error_code ec;
        if (!fs::is_directory(opts.dist, ec)) return "-dist " + opts.dist + ": not a folder";
      }
      if (!opts.accounts.empty()) {
        if (std::string bad = CheckFileFolder("-accounts", opts.accounts); !bad.empty()) return bad;
      }
      if (std::string bad = CheckWritableFolder("-savedir", opts.savedir); !bad.empty()) return bad;
      std::vector<std::pair<std::string, std::string>> listen;
      if (!opts.serve.empty()) listen.emplace_back("-serve", opts.serve);
      if (!opts.webserve.empty()) listen.emplace_back("-webserve", opts.webserve);
      // Both addresses go in one call, since a clash between them is found only by comparing
      // entries of the same list.
      return checkListeners(listen);
    }
    case Mode::Desktop:
    case Mode::Replay:
    case Mode::Local:
      return {};
  }
  return {};
}

}  // namespace tirn
