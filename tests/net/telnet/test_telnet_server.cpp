// The telnet game server: the name rules, and whole connections over loopback TCP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <stdexcept>
#include <atomic>

#include <nlohmann/json.hpp>

#include "game/files/save_file.h"
#include "net/telnet/telnet_server.h"
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "net/live/async_pool.h"
#include "net/live/sockets.h"
#include "play/session.h"
#include "term/centering.h"
#include "term/crlf_writer.h"
#include "net/net_test_util.h"

namespace tirn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using boost::asio::ip::tcp;

const std::string kPid = std::to_string(::getpid());

// A prompt served on the asynchronous pool over loopback: the client sends `input` and
// ends its side; the result is the name, what the server echoed, and the keys left after it.
struct PromptRun {
  std::string name, echo, rest;
};

PromptRun runPrompt(const std::string& input) {
  tcp::acceptor acceptor(BlockingIO());
  EXPECT_EQ(ListenTCP("127.0.0.1:0", acceptor), "");
  tcp::socket client(BlockingIO());
  client.connect(acceptor.local_endpoint());
  tcp::socket served(boost::asio::make_strand(AsyncIO()));
  acceptor.accept(served);
  auto link = std::make_shared<TelnetLink>(std::move(served), "test");
  boost::asio::write(client, boost::asio::buffer(input));
  client.shutdown(tcp::socket::shutdown_send);

  auto done = boost::asio::co_spawn(
      link->executor(),
      [link]() -> boost::asio::awaitable<std::pair<std::string, std::string>> {
        std::string name = co_await PromptName(*link);
        std::string rest;
        for (;;) {
          telnet::ByteResult b = co_await link->ReadByte();
          if (!b.ok()) break;
          rest.push_back(static_cast<char>(b.byte));
        }
        link->Shutdown();
        co_return std::make_pair(name, rest);
      },
      boost::asio::use_future);
  PromptRun run;
  run.echo = testing::readAll(client);
  auto [name, rest] = done.get();
  run.name = name;
  run.rest = rest;
  return run;
}

TEST(PromptName, EditsEchoesAndHandsBackTheByteAfterTheLine) {
  const std::string prompt = "Enter your name, adventurer: ";
  struct Case {
    const char* what;
    std::string input, name, echo, rest;
  } cases[] = {
      {"backspace erases", "Alicx\be\r\nj", "Alice", "Alicx\b \be\r\n", "j"},
      {"delete erases, nothing to erase is quiet", "\x7f" "A\x7f\x7f" "Bo\n", "Bo", "A\b \bBo\r\n", ""},
      {"CR NUL is one line end", std::string("Bob\r\0k", 6), "Bob", "Bob\r\n", "k"},
      {"a byte after a bare CR is the first key", "Bob\rjl", "Bob", "Bob\r\n", "jl"},
      {"LF alone does not look further", "Bob\n\n", "Bob", "Bob\r\n", "\n"},
      {"surrounding spaces go", "  Ann Lee \r\n", "Ann Lee", "  Ann Lee \r\n", ""},
      {"control bytes and telnet commands are ignored", "A\x01\x1b\xff\xfb\x18" "B\r\n", "AB", "AB\r\n", ""},
      {"24 bytes end the name without Enter", "abcdefghijklmnopqrstuvwxyz0123\r\n", "abcdefghijklmnopqrstuvwx",
       "abcdefghijklmnopqrstuvwx", "yz0123\r\n"},
      {"end of input returns what was typed", "Zed", "Zed", "Zed", ""},
  };
  for (const auto& c : cases) {
    PromptRun run = runPrompt(c.input);
    EXPECT_EQ(run.name, c.name) << c.what;
    EXPECT_EQ(run.echo, prompt + c.echo) << c.what;
    EXPECT_EQ(run.rest, c.rest) << c.what;
  }
}

// A blocking loopback client that reads with a 10 second limit.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  void Send(const std::string& s) { ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Everything up to and including `tail`; what arrived if the stream ended (or 10 s passed).
  std::string ReadUntil(const std::string& tail) {
    std::size_t at;
    while ((at = buf_.find(tail)) == std::string::npos) {
      if (!fill()) {
        std::string all = std::move(buf_);
        buf_.clear();
        return all;
      }
    }
    std::string out = buf_.substr(0, at + tail.size());
    buf_.erase(0, out.size());
    return out;
  }
  // True when the server closes the connection (rather than the read timing out).
  bool ReadToEnd(std::string* got = nullptr) {
    for (;;) {
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n == 0) break;
      if (n < 0) return false;
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
    if (got) *got = std::move(buf_);
    buf_.clear();
    return true;
  }

  // Whatever has arrived by now (buffered bytes included), without waiting.
  std::string Arrived() {
    char tmp[4096];
    ssize_t n;
    while ((n = ::recv(fd_, tmp, sizeof tmp, MSG_DONTWAIT)) > 0) buf_.append(tmp, static_cast<std::size_t>(n));
    return std::exchange(buf_, {});
  }

  // Greeting and name prompt, then the name and Enter.
  void LogIn(const std::string& name) {
    ReadUntil("Enter your name, adventurer: ");
    Send(name + "\r\n");
    ReadUntil("\r\n");
  }

 private:
  bool fill() {
    char tmp[4096];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  bool connected_ = false;
  std::string buf_;
};

// A telnet server on an ephemeral loopback port, stopped by shutting its listener.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ListenTCP("127.0.0.1:0", acceptor_), "");
    port_ = acceptor_.local_endpoint().port();
    cfg_.saveDir = dir_.file("saves");
    fs::create_directories(cfg_.saveDir);
    cfg_.registry = registry_;
    cfg_.promptTimeout = promptTimeout();
    cfg_.idleTimeout = idleTimeout();
    // A dungeon in which a player who only waits meets nobody for hundreds of turns: on a
    // random one, about one game in fifteen ends within the first few waits.
    cfg_.newGameSeed = 1;
    if (fakeJSON()) {
      cfg_.jsonFrame = [explode = explode_, built = jsonBuilt_](GameState&, Int n) {
        ++*built;
        if (*explode) throw std::runtime_error("boom");
        return "json frame " + std::to_string(n);
      };
    }
    server_ = std::thread([this] { ServeTelnetOnListener(acceptor_, cfg_); });
  }
  void TearDown() override {
    // Sessions run on detached threads: let every game close before the fixture goes.
    EXPECT_TRUE(waitForGames({}));
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    server_.join();
  }
  virtual std::chrono::milliseconds promptTimeout() const { return 10s; }
  virtual std::chrono::milliseconds idleTimeout() const { return std::chrono::minutes(30); }
  virtual bool fakeJSON() const { return true; }

  // Waits (up to 5 s) until the registry lists exactly these names.
  bool waitForGames(std::vector<std::string> want) {
    std::sort(want.begin(), want.end());
    for (int i = 0; i < 500; ++i) {
      auto names = registry_->Names();
      std::sort(names.begin(), names.end());
      if (names == want) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::string save(const std::string& file) const { return cfg_.saveDir + "/" + file; }

  testing::TempDir dir_;
  std::shared_ptr<Registry> registry_ = NewRegistry();
  TelnetServerConfig cfg_;
  tcp::acceptor acceptor_{BlockingIO()};
  int port_ = 0;
  // The JSON feed throws, as a fault inside a session would.
  std::shared_ptr<std::atomic<bool>> explode_ = std::make_shared<std::atomic<bool>>(false);
  // How many browser frames the games have built.
  std::shared_ptr<std::atomic<int>> jsonBuilt_ = std::make_shared<std::atomic<int>>(0);
  std::thread server_;
};

const std::string kGreeting = "\x1b[2J\x1b[HTirn -- enter your name to play, or 'watch' to spectate.\r\n";
const std::string kNegotiation("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x1f", 12);
const std::string kSaved = "Game saved. Farewell -- your quest awaits your return.";
const std::string kGoodbye = "\r\n  Goodbye.\r\n";

// Logs in, dismisses the intro of a new game and waits for the hub to hold a main frame.
void startNewGame(Client& c, const std::string& name, Registry& reg) {
  c.LogIn(name);
  c.Send(" ");
  for (int i = 0; i < 500; ++i) {
    if (auto hub = reg.Get(name); hub && !hub->LastFrame().empty()) return;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no main frame for " << name;
}

TEST_F(ServerFixture, GreetsPlaysSavesUnderTheNameAndResumes) {
  {
    Client c(port_);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ReadUntil("adventurer: "), kNegotiation + kGreeting + "Enter your name, adventurer: ");
    c.Send("Bob Smith\r\n");
    EXPECT_EQ(c.ReadUntil("\r\n"), "Bob Smith\r\n");
    ASSERT_TRUE(waitForGames({"Bob Smith"}));
    c.Send(" ");   // leaves the intro screen
    c.Send("jS");  // a move, then save and quit
    std::string tail;
    ASSERT_TRUE(c.ReadToEnd(&tail));
    EXPECT_NE(tail.find(kSaved), std::string::npos);
    EXPECT_EQ(tail.substr(tail.size() - kGoodbye.size()), kGoodbye);
  }
  EXPECT_TRUE(fs::exists(save("bobsmith.json")));
  EXPECT_TRUE(waitForGames({})) << "the game is unlisted when the player leaves";

  // The same sanitized name resumes the game; q leaves the save alone.
  Client again(port_);
  again.LogIn("BOB smith");
  EXPECT_NE(again.ReadUntil("Resuming your saved game...").find("Resuming"), std::string::npos);
  again.Send("q");
  std::string tail;
  ASSERT_TRUE(again.ReadToEnd(&tail));
  EXPECT_EQ(tail.substr(tail.size() - kGoodbye.size()), kGoodbye);
  EXPECT_TRUE(fs::exists(save("bobsmith.json")));
}

TEST_F(ServerFixture, NamesWithoutSafeCharactersAndEmptyNames) {
  {
    Client c(port_);
    c.LogIn("!!!");
    c.Send(" S");
    ASSERT_TRUE(c.ReadToEnd());
  }
  EXPECT_TRUE(fs::exists(save("player-" + kPid + ".json")));

  Client blank(port_);
  blank.LogIn("   ");
  EXPECT_TRUE(waitForGames({"wanderer"}));
}

// Plays `keys` after the intro and waits until the game has painted a frame for each.
void playKeys(Client& c, const std::string& name, Registry& reg, const std::string& keys) {
  std::shared_ptr<Hub> hub = reg.Get(name);
  ASSERT_NE(hub, nullptr);
  // A web watcher for the while, so that the browsers' frames (numbered by paint) are built.
  Hub::Unsubscribe unwatch = hub->SubscribeJSON(std::make_shared<DiscardWriter>());
  c.Send(keys);
  const std::string want = "json frame " + std::to_string(1 + keys.size());
  for (int i = 0; i < 500 && hub->LastJSON() != want; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(hub->LastJSON(), want);
}

TEST_F(ServerFixture, HangingUpSavesTheGameButQuitDoesNot) {
  {
    Client c(port_);
    startNewGame(c, "Dora", *registry_);
    playKeys(c, "Dora", *registry_, "...");
  }  // the connection drops without q, S or Q
  EXPECT_TRUE(waitForGames({}));
  LoadResult saved = LoadGame(save("dora.json"));
  ASSERT_TRUE(saved.ok()) << saved.Error;
  EXPECT_EQ(saved.Game->Turns(), 3) << "the turns before the drop are kept";
  {
    Client c(port_);
    c.LogIn("Dora");
    EXPECT_NE(c.ReadUntil("Resuming your saved game...").find("Resuming"), std::string::npos);
  }
  EXPECT_TRUE(waitForGames({}));

  {
    Client c(port_);
    startNewGame(c, "Quinn", *registry_);
    playKeys(c, "Quinn", *registry_, "..");
    c.Send("q");  // two turns would be lost: it asks first
    EXPECT_NE(c.ReadUntil("Quit without saving? (y/n)").find("Quit without saving?"), std::string::npos);
    c.Send("y");
    EXPECT_TRUE(c.ReadToEnd());
  }
  EXPECT_TRUE(waitForGames({}));
  EXPECT_FALSE(fs::exists(save("quinn.json"))) << "q quits without saving";
}

TEST_F(ServerFixture, WatchWithNoGamesSaysSoAndCloses) {
  for (const char* word : {"watch", "WATCH"}) {
    Client c(port_);
    c.LogIn(word);
    std::string got;
    ASSERT_TRUE(c.ReadToEnd(&got)) << word;
    EXPECT_EQ(got, "\r\nNo games are being played right now. Goodbye.\r\n");
  }
}

TEST_F(ServerFixture, WatcherPicksAGameSeesItLiveAndLeavesWithQ) {
  Client player(port_);
  startNewGame(player, "Alice", *registry_);
  std::shared_ptr<Hub> hub = registry_->Get("Alice");

  Client watcher(port_);
  watcher.LogIn("watch");
  const std::string list = watcher.ReadUntil("watch: ");
  EXPECT_TRUE(list.starts_with("\r\nLive games:\r\n  a) Alice -- depth 1, turn 0, last key ")) << list;
  EXPECT_TRUE(list.ends_with("s ago, 0 watching\r\nPick a letter to watch: ")) << list;
  watcher.Send("a");
  EXPECT_EQ(watcher.ReadUntil("stop watching)\r\n"), "\r\n(press q to stop watching)\r\n");
  // The last frame at once, whole and with telnet line ends, whatever the player's differ sent.
  std::string frame = hub->LastFrame();
  ASSERT_FALSE(frame.empty());
  std::string withCRLF;
  for (char ch : frame) withCRLF += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::string shown;
  for (auto i = std::count(frame.begin(), frame.end(), '\n'); i > 0; --i) shown += watcher.ReadUntil("\r\n");
  EXPECT_EQ(shown, withCRLF);
  EXPECT_EQ(hub->WatcherCount(false), 1u);

  // A turn of the player reaches the watcher.
  std::string before = hub->LastFrame();
  player.Send(".");  // waiting takes a turn
  for (int i = 0; i < 500 && hub->LastFrame() == before; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(hub->LastFrame(), before);

  // The next spectator's list shows the turn played and the watcher already there.
  Client second(port_);
  second.LogIn("watch");
  const std::string later = second.ReadUntil("watch: ");
  EXPECT_NE(later.find("  a) Alice -- depth 1, turn 1, last key "), std::string::npos) << later;
  EXPECT_NE(later.find(" ago, 1 watching\r\n"), std::string::npos) << later;
  second.Send("z");
  EXPECT_TRUE(second.ReadToEnd());

  watcher.Send("q");
  std::string end;
  ASSERT_TRUE(watcher.ReadToEnd(&end));
  EXPECT_EQ(end.substr(end.size() - 30), "\r\nStopped watching. Goodbye.\r\n");
  EXPECT_EQ(hub->WatcherCount(false), 0u);

  // The game goes on undisturbed.
  EXPECT_EQ(registry_->Get("Alice"), hub);
  player.Send("S");
  std::string tail;
  ASSERT_TRUE(player.ReadToEnd(&tail));
  EXPECT_NE(tail.find(kSaved), std::string::npos);
}

// The threads of this process, as the kernel counts them.
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(ServerFixture, PromptsAndWatchersHoldNoThreadsAndWatchersComeAndGoDuringPlay) {
  Client player(port_);
  startNewGame(player, "Ida", *registry_);
  std::size_t before = threadCount();

  // Connections waiting at the name prompt and watchers of the game: none has a thread
  // (all of them, with the player, fit under the server's cap of connections per address).
  constexpr std::size_t kEach = 14;
  std::vector<std::unique_ptr<Client>> idle, watchers;
  for (std::size_t i = 0; i < kEach; ++i) {
    idle.push_back(std::make_unique<Client>(port_));
    idle.back()->ReadUntil("adventurer: ");
    watchers.push_back(std::make_unique<Client>(port_));
    watchers.back()->LogIn("watch");
    watchers.back()->ReadUntil("watch: ");
    watchers.back()->Send("a");
    watchers.back()->ReadUntil("stop watching)\r\n");
  }
  std::shared_ptr<Hub> hub = registry_->Get("Ida");
  ASSERT_TRUE(hub);
  // A watcher is subscribed just after its "press q" line is out.
  for (int i = 0; i < 500 && hub->WatcherCount(false) < kEach; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(hub->WatcherCount(false), kEach);
  EXPECT_LE(threadCount(), before + 1) << "threads grew with idle prompts and watchers";

  // A turn played now reaches every watcher whole; half of them leave, the rest see the
  // next turn.
  auto playTurn = [&] {
    std::string before = hub->LastFrame();
    player.Send(".");  // waiting takes a turn
    for (int i = 0; i < 500 && hub->LastFrame() == before; ++i) std::this_thread::sleep_for(10ms);
    return ToCRLF(hub->LastFrame());
  };
  std::string shown = playTurn();
  for (auto& w : watchers) EXPECT_TRUE(w->ReadUntil(shown).ends_with(shown));
  for (std::size_t i = 0; i < kEach / 2; ++i) {
    watchers[i]->Send("q");
    std::string end;
    EXPECT_TRUE(watchers[i]->ReadToEnd(&end));
    EXPECT_TRUE(end.ends_with("\r\nStopped watching. Goodbye.\r\n"));
  }
  for (int i = 0; i < 500 && hub->WatcherCount(false) > kEach / 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(hub->WatcherCount(false), kEach / 2);
  shown = playTurn();
  for (std::size_t i = kEach / 2; i < kEach; ++i) EXPECT_TRUE(watchers[i]->ReadUntil(shown).ends_with(shown));

  watchers.clear();
  idle.clear();
  player.Send("S");
  EXPECT_TRUE(player.ReadToEnd());
}

// Collects a watcher's frames in order.
class FrameLog final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    frames_.emplace_back(bytes);
    return {bytes.size(), {}};
  }
  std::vector<std::string> frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> frames_;
};

// Browser frames are built only while a web watcher watches. One who comes while the player
// stands still is sent the current frame at once, numbered as the paint it shows, and the
// player's terminal is sent nothing for it.
TEST_F(ServerFixture, JSONFramesAreBuiltOnlyWhileWatchedAndALateWatcherGetsTheCurrentOneAtOnce) {
  Client player(port_);
  startNewGame(player, "Gil", *registry_);
  std::shared_ptr<Hub> hub = registry_->Get("Gil");
  const std::int64_t turn = hub->Status().turn;
  auto waitForTurn = [&](std::int64_t want) {
    for (int i = 0; i < 500 && hub->Status().turn < want; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(hub->Status().turn, want);
  };
  player.Send("..");
  waitForTurn(turn + 2);
  EXPECT_EQ(*jsonBuilt_, 0);
  EXPECT_EQ(hub->LastJSON(), "");

  std::this_thread::sleep_for(100ms);
  player.Arrived();
  auto late = std::make_shared<FrameLog>();
  Hub::Unsubscribe unwatch = hub->SubscribeJSON(late);
  for (int i = 0; i < 500 && late->frames().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(late->frames(), (std::vector<std::string>{"json frame 3"}));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(player.Arrived(), "");

  player.Send(".");
  for (int i = 0; i < 500 && late->frames().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(late->frames(), (std::vector<std::string>{"json frame 3", "json frame 4"}));
  unwatch();

  // Nobody watches again: no more frames, and none kept to be shown out of date.
  player.Send(".");
  waitForTurn(turn + 4);
  // The turn is published before the frame is painted; the frame lets the last one go.
  for (int i = 0; i < 500 && !hub->LastJSON().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(hub->LastJSON(), "");
  EXPECT_EQ(*jsonBuilt_, 2);
  // The next watcher again gets the game as it stands.
  auto next = std::make_shared<FrameLog>();
  Hub::Unsubscribe unwatchNext = hub->SubscribeJSON(next);
  for (int i = 0; i < 500 && next->frames().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(next->frames(), (std::vector<std::string>{"json frame 5"}));
  unwatchNext();
  player.Send("S");
  EXPECT_TRUE(player.ReadToEnd());
}

TEST_F(ServerFixture, AFaultInOneSessionClosesOnlyThatConnection) {
  Client bystander(port_);
  startNewGame(bystander, "Hal", *registry_);

  *explode_ = true;
  ::testing::internal::CaptureStderr();
  {
    Client c(port_);
    c.LogIn("Ivy");
    ASSERT_TRUE(waitForGames({"Hal", "Ivy"}));
    // A web watcher, so that the failing browser frame is built at the first paint.
    Hub::Unsubscribe unwatch = registry_->Get("Ivy")->SubscribeJSON(std::make_shared<DiscardWriter>());
    c.Send(" ");
    EXPECT_TRUE(c.ReadToEnd()) << "the failing connection is closed";
  }
  EXPECT_TRUE(waitForGames({"Hal"})) << "and its game unlisted";
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("panicked: boom"), std::string::npos) << log;
  *explode_ = false;

  // The server, the other player and the failed name all carry on.
  Client again(port_);
  startNewGame(again, "Ivy", *registry_);
  EXPECT_TRUE(waitForGames({"Hal", "Ivy"}));
  bystander.Send("S");
  std::string tail;
  ASSERT_TRUE(bystander.ReadToEnd(&tail));
  EXPECT_NE(tail.find(kSaved), std::string::npos);
}

TEST_F(ServerFixture, ScreensAreCentredInTheWindowTheClientReports) {
  {
    Client c(port_);
    startNewGame(c, "Jo", *registry_);
    c.Send("S");
    ASSERT_TRUE(c.ReadToEnd());
  }
  Client c(port_);
  c.ReadUntil("adventurer: ");
  c.Send(std::string("\xff\xfa\x1f\x00\x78\x00\x28\xff\xf0", 9) + "Jo\r\n");  // 120 x 40
  std::string centred;
  for (char ch : CenterFrame(kResumingText, 120, 40)) centred += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  ASSERT_NE(centred, std::string(kResumingText));
  std::string got = c.ReadUntil(centred);
  EXPECT_NE(got.find(centred), std::string::npos) << got;
}

TEST_F(ServerFixture, WatcherPickingNoListedGame) {
  Client player(port_);
  startNewGame(player, "Carl", *registry_);
  Client watcher(port_);
  watcher.LogIn("watch");
  watcher.ReadUntil("watch: ");
  watcher.Send("b");
  std::string got;
  ASSERT_TRUE(watcher.ReadToEnd(&got));
  EXPECT_EQ(got, "\r\nNo such game. Goodbye.\r\n");
}

TEST_F(ServerFixture, TwoPlayersAtOnceEachKeepTheirOwnGame) {
  Client a(port_), b(port_);
  startNewGame(a, "Ann", *registry_);
  startNewGame(b, "Ben", *registry_);
  EXPECT_TRUE(waitForGames({"Ann", "Ben"}));
  EXPECT_NE(registry_->Get("Ann"), registry_->Get("Ben"));
  a.Send("S");
  b.Send("S");
  EXPECT_TRUE(a.ReadToEnd());
  EXPECT_TRUE(b.ReadToEnd());
  EXPECT_TRUE(fs::exists(save("ann.json")));
  EXPECT_TRUE(fs::exists(save("ben.json")));
  EXPECT_TRUE(waitForGames({}));
}

TEST_F(ServerFixture, SecondLoginOnTheSameSaveFileIsRefused) {
  Client first(port_);
  startNewGame(first, "Eve", *registry_);
  std::shared_ptr<Hub> firstHub = registry_->Get("Eve");

  Client second(port_);
  second.LogIn("eve");  // the same save file, eve.json
  std::string got;
  ASSERT_TRUE(second.ReadToEnd(&got));
  EXPECT_EQ(got, "\r\n  Someone is playing under that name right now. Goodbye.\r\n");
  EXPECT_EQ(registry_->Get("Eve"), firstHub);
  EXPECT_EQ(registry_->Get("eve"), nullptr);

  // Once the first leaves, the name is free again.
  first.Send("S");
  ASSERT_TRUE(first.ReadToEnd());
  ASSERT_TRUE(waitForGames({}));
  Client third(port_);
  third.LogIn("eve");
  EXPECT_NE(third.ReadUntil("Resuming your saved game...").find("Resuming"), std::string::npos);
}

TEST_F(ServerFixture, LongNameStartsPlayAtOnceAndTheRestAreKeys) {
  Client c(port_);
  c.ReadUntil("adventurer: ");
  c.Send("abcdefghijklmnopqrstuvwxyz");  // no Enter; 'y' dismisses the intro, 'z' is a key
  EXPECT_TRUE(waitForGames({"abcdefghijklmnopqrstuvwx"}));
}

class SlowClientFixture : public ServerFixture {
 protected:
  std::chrono::milliseconds promptTimeout() const override { return 200ms; }
};

TEST_F(SlowClientFixture, SilentClientsAreClosedAtThePrompts) {
  Client silent(port_);
  std::string got;
  ASSERT_TRUE(silent.ReadToEnd(&got)) << "the server closed the connection";
  EXPECT_EQ(got, kNegotiation + kGreeting + "Enter your name, adventurer: ");

  // Typing without ever finishing the line changes nothing.
  Client dawdler(port_);
  dawdler.Send("Ab");
  EXPECT_TRUE(dawdler.ReadToEnd());
  EXPECT_TRUE(registry_->Names().empty());

  // A watcher who never picks a game is closed too.
  Client player(port_);
  startNewGame(player, "Fay", *registry_);
  Client watcher(port_);
  watcher.LogIn("watch");
  EXPECT_TRUE(watcher.ReadToEnd());

  // Once playing, there is no limit.
  std::this_thread::sleep_for(300ms);
  player.Send("S");
  std::string tail;
  ASSERT_TRUE(player.ReadToEnd(&tail));
  EXPECT_NE(tail.find(kSaved), std::string::npos);
}

// A window size report (NAWS) as a telnet client sends it.
std::string naws(int cols, int rows) {
  std::string s("\xff\xfa\x1f", 3);
  for (int v : {cols, rows}) {
    s.push_back(static_cast<char>((v >> 8) & 0xff));
    s.push_back(static_cast<char>(v & 0xff));
  }
  return s + "\xff\xf0";
}

TEST_F(ServerFixture, SmallWindowsShowTheSizeNeededUntilTheWindowGrows) {
  Client c(port_);
  c.ReadUntil("adventurer: ");
  c.Send(naws(70, 20) + "Lu\r\n");
  const std::string notice = "Tirn needs a window of at least 80 x 30; this one is 70 x 20.";
  std::string got = c.ReadUntil(notice);
  std::string nineLines;
  for (int i = 0; i < 9; ++i) nineLines += "\r\n";
  EXPECT_NE(got.find("\x1b[2J\x1b[H" + nineLines + std::string(4, ' ') + notice), std::string::npos)
      << "one line in the middle of the window";
  EXPECT_EQ(got.find("Press any key"), std::string::npos) << "the intro waits for a larger window";
  c.Send(" ");  // keys are not played blind: the notice is shown again
  c.ReadUntil(notice);
  ASSERT_TRUE(waitForGames({"Lu"}));
  EXPECT_EQ(registry_->Get("Lu")->LastJSON(), "") << "no key left the intro";

  // The window grows: the intro is drawn at once, centred, with no key pressed.
  c.Send(naws(100, 30));
  got = c.ReadUntil("Press any key to begin your descent...");
  std::size_t title = got.find("T I R N");
  ASSERT_NE(title, std::string::npos);
  std::size_t lineStart = got.rfind("\r\n", title) + 2;
  EXPECT_EQ(got.substr(lineStart, 13), std::string(13, ' ')) << "the intro's 3-blank indent plus a 10-column margin";
  c.Send(" ");
  got = c.ReadUntil("T I R N alpha");
  EXPECT_NE(got.find("\x1b[2J\x1b[H"), std::string::npos) << "the first main frame is drawn whole";

  // Ctrl-L draws the whole screen again; the differ alone would send only what changed.
  c.Send("\x0c");
  got = c.ReadUntil("T I R N alpha");
  EXPECT_NE(got.find("\x1b[2J\x1b[H"), std::string::npos);

  // Shrinking shows the notice again.
  c.Send(naws(80, 29));
  c.ReadUntil("Tirn needs a window of at least 80 x 30; this one is 80 x 29.");
  c.Send("S");  // ignored while the window is too small
  c.Send(naws(80, 30));
  c.ReadUntil("T I R N alpha");
  c.Send("S");
  std::string tail;
  ASSERT_TRUE(c.ReadToEnd(&tail));
  EXPECT_NE(tail.find(kSaved), std::string::npos);
}

TEST_F(ServerFixture, ImpossibleWindowSizesCountAsUnknown) {
  for (const std::string& report : {naws(65535, 65535), naws(0, 0), naws(1001, 40)}) {
    Client c(port_);
    c.ReadUntil("adventurer: ");
    c.Send(report + "Mo\r\n");
    std::string intro = c.ReadUntil("Press any key to begin your descent...");
    EXPECT_EQ(intro.find("Tirn needs a window"), std::string::npos);
    EXPECT_LT(intro.size(), 4000u) << "no centring for a size that was never real";
    c.Send(" q");
    EXPECT_TRUE(c.ReadToEnd());
    EXPECT_TRUE(waitForGames({}));
  }
}

class IdleFixture : public ServerFixture {
 protected:
  std::chrono::milliseconds idleTimeout() const override { return 300ms; }
};

TEST_F(IdleFixture, AnIdleGameIsSavedAndClosedWithALine) {
  Client c(port_);
  startNewGame(c, "Nell", *registry_);
  playKeys(c, "Nell", *registry_, ".");
  // Telnet traffic that is not a key (here NOP) does not keep the game open.
  for (int i = 0; i < 5; ++i) {
    c.Send("\xff\xf1");
    std::this_thread::sleep_for(100ms);
  }
  std::string tail;
  ASSERT_TRUE(c.ReadToEnd(&tail));
  EXPECT_NE(tail.find("No key for too long: your game is saved. Log in again to resume it.\r\n" + kGoodbye),
            std::string::npos)
      << tail;
  LoadResult saved = LoadGame(save("nell.json"));
  ASSERT_TRUE(saved.ok()) << saved.Error;
  EXPECT_EQ(saved.Game->Turns(), 1);
}

class WebFrameFixture : public ServerFixture {
 protected:
  bool fakeJSON() const override { return false; }
};

TEST_F(WebFrameFixture, WebWatchersOfATelnetGameGetBrowserFrames) {
  Client c(port_);
  startNewGame(c, "Kit", *registry_);
  std::shared_ptr<Hub> hub = registry_->Get("Kit");
  Hub::Unsubscribe unwatch = hub->SubscribeJSON(std::make_shared<DiscardWriter>());
  c.Send(".");
  auto frameNumber = [&] {
    std::string last = hub->LastJSON();
    return last.empty() ? 0 : nlohmann::json::parse(last).at("frameNumber").get<int>();
  };
  for (int i = 0; i < 500 && frameNumber() != 2; ++i) std::this_thread::sleep_for(10ms);
  auto frame = nlohmann::json::parse(hub->LastJSON());
  EXPECT_EQ(frame.at("frameNumber"), 2);
  EXPECT_EQ(frame.at("level").is_object(), true);
}

TEST(ServeWithRegistry, ReportsDirectoryAndListenErrors) {
  testing::TempDir dir;
  std::string blocker = dir.file("file");
  { std::ofstream(blocker) << "x"; }
  EXPECT_NE(ServeWithRegistry("127.0.0.1:0", blocker + "/saves", NewRegistry()), "");
  EXPECT_NE(ServeWithRegistry("no-port-here", dir.file("saves"), NewRegistry()), "");
  EXPECT_TRUE(fs::is_directory(dir.file("saves"))) << "the directory is made before listening";
}

}  // namespace
}  // namespace tirn
