// A command line that names something unusable ends the real program at once, with exit
// status 2 and one line that says what is wrong, before it serves, plays or writes anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>

#include "e2e/e2e_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;
namespace asio = boost::asio;

// Counts line ends, so a last line without its newline is not counted: "a\nb" gives 1.
std::size_t lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// One command line that must be refused. The line is looked for as a part of the first error line,
// so a case can leave out wording that comes from the system.
struct BadCase {
  std::string what;
  std::vector<std::string> args;
  std::string line;           // found in the first line of standard error
  bool usageFollows = false;  // the option parser's own mistakes print the usage after the line
};

// Runs the real program once per case, all in one folder and with the same socket and save paths.
// Since no case may create those, a file left by one of them is caught right after it ran, under
// that case's trace.
TEST(StartupChecks, EveryBadOptionExitsTwoWithOneLineAndStartsNothing) {
  TempDir dir;
  const std::string sock = dir.file("d.sock");
  const std::string save = dir.file("bot.json");
  // Stands where two of the cases want a save folder: once as the folder itself, once as the
  // parent of it. The last check of the test makes sure it is still a file.
  std::ofstream(dir.file("plain-file")) << "x";

  // A port someone else holds.
  asio::io_context io;
  // Port 0 lets the system choose a free port. The acceptor lives until the test ends, so the port
  // stays taken for every case that uses takenAddr.
  asio::ip::tcp::acceptor taken(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string takenAddr = "127.0.0.1:" + std::to_string(taken.local_endpoint().port());
  // An address that can be listened on, so that the option under test is what gets refused. Where
  // both servers are given it, the telnet server has it first and the error names -webserve.
  const std::string free = "127.0.0.1:" + std::to_string(freePort());

  // The messages start with the option and its value as typed, or say which option is missing. The
  // 120-character socket name is too long by itself, since a Unix socket path has room for 108
  // bytes on Linux, however short the test folder's own path is.
  const std::vector<BadCase> cases = {
      {"daemon save in a missing folder", {"-botserve", sock, "-botsave", "/no/such/dir/bot.json"},
       "-botsave /no/such/dir/bot.json: the folder /no/such/dir does not exist"},
      {"daemon socket in a missing folder", {"-botserve", "/no/such/dir/d.sock", "-botsave", save},
       "-botserve /no/such/dir/d.sock: the folder /no/such/dir does not exist"},
      {"daemon socket path too long", {"-botserve", dir.file(std::string(120, 's')), "-botsave", save},
       "the socket path is too long"},
      {"account file in a missing folder",
       {"-webserve", free, "-savedir", dir.file("saves"), "-accounts", "/no/such/dir/accounts.json"},
       "-accounts /no/such/dir/accounts.json: the folder /no/such/dir does not exist"},
      {"account command on a missing folder", {"-accounts", "/no/such/dir/a.json", "-removeaccount", "ann"},
       "-accounts /no/such/dir/a.json: the folder /no/such/dir does not exist"},
      {"spectator port in use", {"-botserve", sock, "-botsave", save, "-watch", takenAddr},
       "-watch " + takenAddr + ": cannot listen: listen tcp " + takenAddr + ": "},
      {"telnet port in use", {"-serve", takenAddr, "-savedir", dir.file("saves")}, "-serve " + takenAddr + ": cannot listen"},
      {"web port in use", {"-webserve", takenAddr, "-savedir", dir.file("saves")}, "-webserve " + takenAddr + ": cannot listen"},
      {"both servers on one port", {"-serve", free, "-webserve", free, "-savedir", dir.file("saves")},
       "-webserve " + free + ": cannot listen"},
      {"port past 65535", {"-serve", "127.0.0.1:70000"}, "-serve 127.0.0.1:70000: invalid port \"70000\""},
      {"negative port", {"-webserve", "127.0.0.1:-1"}, "-webserve 127.0.0.1:-1: invalid port \"-1\""},
      {"service name for a port", {"-serve", ":telnet"}, "-serve :telnet: invalid port \"telnet\""},
      {"no port at all", {"-serve", "no-port"}, "-serve no-port: missing port in address"},
      {"dialling port 0", {"-watchcli", "localhost:0"}, "-watchcli localhost:0: invalid port \"0\""},
      {"save folder under a file", {"-serve", free, "-savedir", dir.file("plain-file/saves")},
       "-savedir " + dir.file("plain-file/saves") + ": cannot make the folder"},
      {"save folder that is a file", {"-serve", free, "-savedir", dir.file("plain-file")},
       "-savedir " + dir.file("plain-file") + ": not a folder"},
      {"downloads folder missing", {"-webserve", free, "-savedir", dir.file("saves"), "-dist", "/no/such/dir"},
       "-dist /no/such/dir: not a folder"},
      {"bad save delay", {"-webserve", free, "-savedir", dir.file("saves"), "-savedelay", "soon"}, "-savedelay soon:"},
      {"bad metrics network", {"-webserve", free, "-savedir", dir.file("saves"), "-metrics", "10.0.0.0/33"},
       "-metrics 10.0.0.0/33: \"10.0.0.0/33\" is not a network"},
      {"-sock alone", {"-sock", sock}, "-sock needs -frame or -key"},
      {"-watch without a daemon", {"-watch", free}, "-watch needs -botserve"},
      {"-botsave without a daemon", {"-serve", free, "-botsave", save}, "-botsave needs -botserve"},
      {"-dist on a telnet server", {"-serve", free, "-dist", dir.path()}, "-dist needs -webserve"},
      {"-savedir for the local game", {"-savedir", dir.file("saves")}, "-savedir needs -serve or -webserve"},
      {"client without its socket", {"-frame"}, "-frame/-key require -sock <daemon socket path>"},
      {"stray word", {"foo"}, "unexpected argument \"foo\"", true},
      {"stray word after the options", {"-serve", free, "extra"}, "unexpected argument \"extra\"", true},
      {"value without its option", {"-serve", free, ":2323"}, "unexpected argument \":2323\"", true},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(c.args, dir.file("out.txt"), dir.file("err.txt"));
    // Ends the whole test on a wrong status. Waiting first also means that the error and output
    // files are complete when they are read below.
    ASSERT_EQ(p.Wait(), 2);
    const std::string err = p.Err();
    // Without a newline, find gives npos and substr takes the whole text, so an unfinished line is
    // still searched.
    const std::string first = err.substr(0, err.find('\n'));
    EXPECT_NE(first.find(c.line), std::string::npos) << err;
    if (c.usageFollows) {
      EXPECT_NE(err.find("Usage of"), std::string::npos) << err;
    } else {
      // A second line would mean that the program went on after its first complaint, or reported
      // the same mistake twice.
      EXPECT_EQ(lines(err), 1u) << err;
    }
    EXPECT_EQ(p.Out(), "") << "nothing was drawn or played";
    // A server that starts logs that it is listening, so this catches one that opened a port
    // before the bad option was noticed.
    EXPECT_EQ(err.find("listening"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(sock)) << "no daemon socket was made";
    EXPECT_FALSE(fs::exists(save)) << "no game was saved";
    // Only the score file is looked for; the saves folder itself may exist after a case.
    EXPECT_FALSE(fs::exists(dir.file("saves/scores.json")));
  }
  EXPECT_TRUE(fs::is_regular_file(dir.file("plain-file"))) << "what exists is left alone";
}

// The checks stop nothing that can run: port 0 still means any free port, on both servers
// at once, and a save folder that does not exist yet is made.
TEST(StartupChecks, PortZeroAndANewSaveFolderStillServe) {
  TempDir dir;
  // Neither "new" nor "saves" exists yet, so both levels have to be made by the program.
  Program p({"-serve", "127.0.0.1:0", "-webserve", "127.0.0.1:0", "-savedir", dir.file("new/saves")}, "/dev/null",
            dir.file("err.txt"));
  bool both = false;
  // Up to 1000 looks, 10 ms apart, allow about ten seconds. The servers keep running, so the test
  // polls the log and does not wait for an exit.
  for (int i = 0; i < 1000 && !both; ++i) {
    // Both messages are looked for in one copy of the log, in whichever order they were written.
    const std::string err = p.Err();
    both = err.find("telnet server listening on") != std::string::npos &&
           err.find("web server listening on") != std::string::npos;
    if (!both) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(both) << p.Err();
  EXPECT_TRUE(fs::is_directory(dir.file("new/saves")));
  // The mask keeps the nine read, write and execute bits, so a set-group-ID bit taken over from
  // the parent folder does not fail the comparison.
  EXPECT_EQ(fs::status(dir.file("new/saves")).permissions() & fs::perms::all, fs::perms(0755));
  // No scratch file of the write check is left behind.
  for (const auto& e : fs::directory_iterator(dir.file("new/saves"))) {
    EXPECT_EQ(e.path().filename().string().find(".tirn-write-check"), std::string::npos) << e.path();
  }
}

// Port 70000 is refused with status 2 when -serve is given alone, so status 0 and an empty error
// output show that -version is answered before the other options are checked.
TEST(StartupChecks, VersionPrintsTheVersionAndStartsNothing) {
  TempDir dir;
  // -version wins over every mode.
  Program p({"-version", "-serve", "127.0.0.1:70000"}, dir.file("out.txt"), dir.file("err.txt"));
  EXPECT_EQ(p.Wait(), 0);
  // The output is compared whole, so this text has to change together with the program's version.
  EXPECT_EQ(p.Out(), "tirn 0.1.0\n");
  EXPECT_EQ(p.Err(), "");
}

}  // namespace
