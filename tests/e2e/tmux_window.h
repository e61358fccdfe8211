#pragma once
// A tmux server of a test's own (its socket in the test's scratch folder), for programs that
// need a real terminal: run tmux commands on it and read a window's screen back.
#include <unistd.h>

#include <cstdio>
#include <string>

namespace e2e {

class TmuxServer {
 public:
  explicit TmuxServer(std::string socket) : socket_(std::move(socket)) {}
  ~TmuxServer() { Run("kill-server"); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // Runs tmux with these arguments on this server; returns its standard output.
  std::string Run(const std::string& args) const {
    std::string cmd = "tmux -S '" + socket_ + "' " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }
  std::string Screen(const std::string& window) const { return Run("capture-pane -p -t " + window); }
  // Polls the window's screen until `pred` holds for it (or 10 s pass); returns the last screen.
  template <typename Pred>
  std::string WaitScreen(const std::string& window, Pred pred) const {
    std::string s;
    for (int i = 0; i < 200; ++i) {
      s = Screen(window);
      if (pred(s)) return s;
      ::usleep(50'000);
    }
    return s;
  }

 private:
  std::string socket_;
};

}  // namespace e2e
