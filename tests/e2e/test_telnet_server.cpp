// The telnet server mode of the real program, over real sockets.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/telnet_client.h"
#include "e2e/raw_client.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using ScratchDir = e2e::TempDir;
using e2e::readFile;
using e2e::freePort;
using e2e::savedTurns;

// A server run: standard output is dropped, standard error kept for the checks. New games
// start on the quiet dungeon.
struct Server : e2e::Program {
  Server(std::vector<std::string> args, const std::string& errPath)
      : Program(e2e::onQuietDungeon(std::move(args)), "/dev/null", errPath) {}
};

using e2e::TelnetClient;

TEST(TelnetServerE2E, PlayerSavesUnderTheNameAndResumesOnReconnect) {
  ScratchDir dir;
  int port = freePort();
  std::string addr = ":" + std::to_string(port);  // every interface; the client comes over IPv4
  std::string saves = dir.file("nested/saves");
  Server server({"-serve", addr, "-savedir", saves}, dir.file("server.err"));

  {
    TelnetClient c;
    ASSERT_TRUE(c.Connect(port)) << server.Err();
    ASSERT_TRUE(c.WaitFor("Enter your name, adventurer: ")) << c.Got();
    c.Send("Rook\r\n");
    c.Send(" ");   // past the intro
    c.Send("lS");  // a step, then save and quit
    ASSERT_TRUE(c.WaitForClose());
    EXPECT_NE(c.Got().find("Game saved. Farewell"), std::string::npos);
    EXPECT_NE(c.Got().find("\r\n  Goodbye.\r\n"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(saves + "/rook.json"));

  {
    TelnetClient c;
    ASSERT_TRUE(c.Connect(port));
    c.Send("rook\r\n");
    EXPECT_TRUE(c.WaitFor("Resuming your saved game...")) << c.Got();
    c.Send("q");
    EXPECT_TRUE(c.WaitForClose());
  }
  std::string log = server.Err();
  EXPECT_NE(log.find("Tirn telnet server listening on " + addr), std::string::npos) << log;
  EXPECT_NE(log.find("Rook (127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(server.Wait(100ms), -1) << "the server outlives its connections";
}

TEST(TelnetServerE2E, ADroppedConnectionSavesAndTheNextLoginResumesIt) {
  ScratchDir dir;
  int port = freePort();
  std::string saves = dir.file("saves");
  Server server({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", saves}, dir.file("server.err"));
  {
    TelnetClient c;
    ASSERT_TRUE(c.Connect(port)) << server.Err();
    ASSERT_TRUE(c.WaitFor("Enter your name, adventurer: "));
    c.Send("Wren\r\n");
    ASSERT_TRUE(c.WaitFor("Press any key to begin your descent..."));
    c.Send(" ");
    ASSERT_TRUE(c.WaitFor("T I R N alpha"));
    c.Send("...?");  // three turns, then the guide shows they were all played
    ASSERT_TRUE(c.WaitFor("PLAYER'S GUIDE")) << c.Got();
    std::size_t guideShown = c.Got().size();
    c.Send("q");
    ASSERT_TRUE(c.WaitFor("T I R N alpha", guideShown));  // the guide has closed
  }  // dropped: no q, S or Q
  // The session has ended (and let go of the name) once the server logs the disconnection.
  for (int i = 0; i < 500 && server.Err().find(") disconnected") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  std::string log = server.Err();
  EXPECT_NE(log.find("Wren (127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("hung up; game saved"), std::string::npos) << log;
  std::string save = saves + "/wren.json";
  EXPECT_EQ(savedTurns(save), 3) << log;

  TelnetClient again;
  ASSERT_TRUE(again.Connect(port));
  again.Send("wren\r\n");
  EXPECT_TRUE(again.WaitFor("Resuming your saved game...")) << again.Got();
  again.Send(".S");
  ASSERT_TRUE(again.WaitForClose());
  EXPECT_NE(again.Got().find("Game saved. Farewell"), std::string::npos);
  EXPECT_EQ(savedTurns(save), 4) << "the resumed game went on from the three turns";
}

TEST(TelnetServerE2E, StoppingTheServerSavesEveryGameInPlayAndTellsThePlayers) {
  ScratchDir dir;
  int port = freePort();
  std::string saves = dir.file("saves");
  Server server({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", saves}, dir.file("server.err"));
  struct Player {
    std::string name, save, waits;
  };
  const std::vector<Player> players = {{"Ash", saves + "/ash.json", ".."}, {"Birch", saves + "/birch.json", "...."}};
  std::vector<std::unique_ptr<TelnetClient>> clients;
  for (const auto& [name, save, waits] : players) {
    clients.push_back(std::make_unique<TelnetClient>());
    TelnetClient& c = *clients.back();
    ASSERT_TRUE(c.Connect(port)) << server.Err();
    ASSERT_TRUE(c.WaitFor("Enter your name, adventurer: "));
    c.Send(name + "\r\n");
    ASSERT_TRUE(c.WaitFor("Press any key to begin your descent..."));
    c.Send(" ");
    ASSERT_TRUE(c.WaitFor("T I R N alpha"));
    c.Send(waits + "?");  // the guide shows once every wait has been played
    ASSERT_TRUE(c.WaitFor("PLAYER'S GUIDE")) << c.Got();
    std::size_t guideShown = c.Got().size();
    c.Send("q");
    ASSERT_TRUE(c.WaitFor("T I R N alpha", guideShown));
  }
  // Neither game has been saved: telnet games save on S or when the player goes.
  for (const Player& p : players) EXPECT_EQ(savedTurns(p.save), -1) << p.name;

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(20s), 0) << server.Err();
  std::string log = server.Err();
  EXPECT_NE(log.find("ended 2 telnet game(s)"), std::string::npos) << log;
  for (std::size_t i = 0; i < players.size(); ++i) {
    const Player& p = players[i];
    EXPECT_EQ(savedTurns(p.save), static_cast<long long>(p.waits.size())) << p.name << "\n" << log;
    ASSERT_TRUE(clients[i]->WaitForClose());
    EXPECT_NE(clients[i]->Got().find("The server is stopping: your game is saved."), std::string::npos) << p.name;
  }
}

TEST(TelnetServerE2E, ALoneEscActsWithoutTakingTheNextKey) {
  ScratchDir dir;
  int port = freePort();
  Server server({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", dir.file("saves")}, dir.file("server.err"));
  TelnetClient c;
  ASSERT_TRUE(c.Connect(port)) << server.Err();
  c.Send("Esk\r\n");
  ASSERT_TRUE(c.WaitFor("Press any key to begin your descent..."));
  c.Send(" ");
  ASSERT_TRUE(c.WaitFor("T I R N alpha"));
  c.Send("\x1b");
  std::this_thread::sleep_for(300ms);  // typed by hand, well after the Esc
  c.Send("i");
  EXPECT_TRUE(c.WaitFor("=== INVENTORY ===")) << "the i after Esc was not swallowed";
  c.Send("qq");  // any other key closes the inventory; then quit
  EXPECT_TRUE(c.WaitForClose());
}

// The start-up checks turn these away before either server starts (more cases with the
// checks' own tests).
TEST(TelnetServerE2E, StartUpFailuresAreRefused) {
  ScratchDir dir;
  {
    Server bad({"-serve", "no-port", "-savedir", dir.file("s")}, dir.file("bad.err"));
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_NE(bad.Err().find("-serve no-port: missing port in address"), std::string::npos) << bad.Err();
  }
  {
    std::ofstream(dir.file("blocker")) << "x";
    Server blocked({"-serve", "127.0.0.1:0", "-savedir", dir.file("blocker/s")}, dir.file("blocked.err"));
    EXPECT_EQ(blocked.Wait(), 2);
    EXPECT_NE(blocked.Err().find("-savedir " + dir.file("blocker/s") + ": cannot make the folder"), std::string::npos)
        << blocked.Err();
  }
  {
    // Both servers: a web address that cannot be listened on stops the process, telnet included.
    int port = freePort();
    Server both({"-serve", "127.0.0.1:" + std::to_string(port), "-webserve", "no-port", "-savedir", dir.file("w")},
                dir.file("both.err"));
    EXPECT_EQ(both.Wait(), 2);
    EXPECT_NE(both.Err().find("-webserve no-port: missing port in address"), std::string::npos) << both.Err();
    EXPECT_EQ(both.Err().find("listening"), std::string::npos) << both.Err();
  }
}

// Logs in as `name`, presses `keys` after the intro, then saves and quits.
void playAndSave(int port, const std::string& name, const std::string& keys) {
  TelnetClient c;
  ASSERT_TRUE(c.Connect(port));
  ASSERT_TRUE(c.WaitFor("Enter your name, adventurer: ")) << c.Got();
  c.Send(name + "\r\n");
  c.Send(" " + keys + "S");
  ASSERT_TRUE(c.WaitForClose());
  EXPECT_NE(c.Got().find("Game saved. Farewell"), std::string::npos) << c.Got();
}

TEST(TelnetServerE2E, APlayerNamedScoresKeepsOutOfTheHallOfFame) {
  ScratchDir dir;
  int port = freePort();
  std::string saves = dir.file("saves");
  fs::create_directories(saves);
  const std::string board = "[\n  {\n    \"name\": \"Ada\",\n    \"score\": 99\n  }\n]\n";
  std::ofstream(saves + "/scores.json") << board;
  Server server({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", saves}, dir.file("server.err"));

  playAndSave(port, "Scores", "l");
  EXPECT_EQ(readFile(saves + "/scores.json"), board);
  EXPECT_TRUE(fs::exists(saves + "/scores.player.json"));

  TelnetClient again;
  ASSERT_TRUE(again.Connect(port));
  again.Send("SCORES\r\n");
  EXPECT_TRUE(again.WaitFor("Resuming your saved game...")) << again.Got();
  again.Send("q");
  EXPECT_TRUE(again.WaitForClose());
  EXPECT_EQ(readFile(saves + "/scores.json"), board);
}

TEST(TelnetServerE2E, EachPlayersAutoPickupGoesToTheirOwnPreferences) {
  ScratchDir dir;
  int port = freePort();
  std::string saves = dir.file("saves");
  std::string home = dir.file("home");
  fs::create_directories(home);
  // The server's own account must not be touched: its home folder is the scratch one.
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  Server server({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", saves}, dir.file("server.err"));
  ::setenv("HOME", oldHome.c_str(), 1);

  playAndSave(port, "Ann", "a");
  playAndSave(port, "Bob", "aa");
  EXPECT_NE(readFile(saves + "/ann.prefs.json").find("\"autoPickup\": 1"), std::string::npos);
  EXPECT_NE(readFile(saves + "/bob.prefs.json").find("\"autoPickup\": 2"), std::string::npos);
  EXPECT_FALSE(fs::exists(home + "/.tirn-prefs.json"));

  // Ann's next game starts from her own setting: one more press makes 2 from her 1 (from Bob's
  // 2 it would make 0, from none 1).
  TelnetClient c;
  ASSERT_TRUE(c.Connect(port));
  c.Send("Ann\r\n");
  ASSERT_TRUE(c.WaitFor("Resuming your saved game...")) << c.Got();
  c.Send("aS");
  ASSERT_TRUE(c.WaitForClose());
  EXPECT_NE(readFile(saves + "/ann.prefs.json").find("\"autoPickup\": 2"), std::string::npos);
  EXPECT_NE(readFile(saves + "/bob.prefs.json").find("\"autoPickup\": 2"), std::string::npos);
}

}  // namespace

namespace {

// A sanitizer build runs the server instrumented, several times slower: the processor-time
// budgets below, meant for the server as shipped, are that much wider there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kCpuBudgetScale = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr long kCpuBudgetScale = 5;
#else
constexpr long kCpuBudgetScale = 1;
#endif
#else
constexpr long kCpuBudgetScale = 1;
#endif

// Whole seconds of processor time as clock ticks, scaled for the build.
long cpuBudgetTicks(long seconds) { return seconds * kCpuBudgetScale * ::sysconf(_SC_CLK_TCK); }

// The processor time a process has used so far, user and system, in clock ticks.
long cpuTicks(pid_t pid) {
  std::istringstream stat(readFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  long utime = 0, stime = 0;
  // The name (field 2) holds no blanks here; utime and stime are fields 14 and 15.
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST(TelnetServerHostileE2E, IdleConnectionsHitTheCapAndARealPlayerStillGetsIn) {
  ScratchDir dir;
  int port = freePort();
  Server server({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", dir.file("saves")}, dir.file("server.err"));

  // Far more silent connections from one address than it may hold.
  std::vector<std::unique_ptr<TelnetClient>> idle;
  for (int i = 0; i < 48; ++i) {
    idle.push_back(std::make_unique<TelnetClient>());
    ASSERT_TRUE(idle.back()->Connect(port)) << server.Err();
  }
  int refused = 0;
  for (auto& c : idle) {
    c->WaitFor("\n");  // the greeting or the refusal
    if (c->Got().find("Too many connections from your address") != std::string::npos) {
      EXPECT_TRUE(c->WaitForClose());
      ++refused;
    }
  }
  EXPECT_EQ(refused, 48 - 32) << server.Err();

  // A player from another address is not held up by them.
  TelnetClient player;
  ASSERT_TRUE(player.Connect(port, "127.0.0.2"));
  ASSERT_TRUE(player.WaitFor("Enter your name, adventurer: ")) << player.Got();
  player.Send("Wren\r\n lS");
  ASSERT_TRUE(player.WaitForClose());
  EXPECT_NE(player.Got().find("Game saved. Farewell"), std::string::npos) << player.Got();
  EXPECT_NE(server.Err().find("refused a connection from 127.0.0.1"), std::string::npos) << server.Err();

  // The places of closed connections are given back.
  idle.clear();
  bool admitted = false;
  for (int i = 0; i < 40 && !admitted; ++i) {
    TelnetClient again;
    ASSERT_TRUE(again.Connect(port));
    admitted = again.WaitFor("Enter your name");
    if (!admitted) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(admitted) << server.Err();
}

// While `flood` pours keys into another connection, a second player logs in and saves; then
// waits until the server has read the whole flood (its log says what it dropped).
void playWhileFlooded(int port, Server& server, std::thread& flood) {
  TelnetClient player;
  ASSERT_TRUE(player.Connect(port));
  ASSERT_TRUE(player.WaitFor("Enter your name, adventurer: ")) << player.Got();
  player.Send("Wren\r\n lS");
  ASSERT_TRUE(player.WaitForClose());
  EXPECT_NE(player.Got().find("Game saved. Farewell"), std::string::npos) << player.Got();
  flood.join();
  for (int i = 0; i < 200 && server.Err().find("typed too far ahead") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(server.Err().find("typed too far ahead"), std::string::npos) << server.Err();
}

TEST(TelnetServerHostileE2E, AMegabytePasteCostsAFewThousandTurnsAndOthersPlayOn) {
  ScratchDir dir;
  int port = freePort();
  Server server({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", dir.file("saves")}, dir.file("server.err"));

  TelnetClient paster;
  ASSERT_TRUE(paster.Connect(port)) << server.Err();
  ASSERT_TRUE(paster.WaitFor("Enter your name, adventurer: "));
  long before = cpuTicks(server.Pid());
  // A name, then a million waits on one line. The sender runs on its own so that a server
  // that stops reading cannot hold the test.
  std::thread flood([&] { paster.Send("Paster\r\n " + std::string(1 << 20, '.') + "\r\n"); });

  playWhileFlooded(port, server, flood);
  std::this_thread::sleep_for(500ms);
  long used = cpuTicks(server.Pid()) - before;
  // The whole paste played out would be a million turns (many seconds); the budget keeps it to
  // a few thousand.
  EXPECT_LT(used, cpuBudgetTicks(3)) << "ticks " << used;
  EXPECT_EQ(server.Wait(10ms), -1) << "the server is still up";
}

TEST(TelnetServerHostileE2E, AHundredMegabytesWithoutANewlineCostLittleAndOthersPlayOn) {
  ScratchDir dir;
  int port = freePort();
  Server server({"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", dir.file("saves")}, dir.file("server.err"));
  TelnetClient first;
  ASSERT_TRUE(first.Connect(port)) << server.Err();  // waits for the server to listen
  long before = e2e::residentKB(server.Pid());
  long cpuBefore = cpuTicks(server.Pid());

  e2e::RawClient flooder;
  ASSERT_TRUE(flooder.Connect(port, "127.0.0.2"));
  ASSERT_TRUE(flooder.WaitFor("Enter your name, adventurer: "));
  std::thread flood([&] { flooder.Send(std::string(100 << 20, 'x')); });

  playWhileFlooded(port, server, flood);
  EXPECT_LT(e2e::residentKB(server.Pid()) - before, 64 * 1024) << "kB";
  const long used = cpuTicks(server.Pid()) - cpuBefore;
  EXPECT_LT(used, cpuBudgetTicks(5)) << "ticks " << used;
  EXPECT_EQ(server.Wait(10ms), -1) << "the server is still up";
}

}  // namespace
