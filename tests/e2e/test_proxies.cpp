// The real program behind reverse proxies (-trustproxy): PROXY protocol headers on telnet,
// from a test client and from Debian's HAProxy, and X-Forwarded-For on the web through
// Debian's nginx. Every proxy runs as a child of the test on free loopback ports, in a
// folder of its own, and is stopped by its process id; a missing binary skips its test.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "e2e/raw_client.h"
#include "e2e/telnet_client.h"
#include "e2e/web_client.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kNamePrompt = "Enter your name, adventurer: ";

std::string findProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/", "/sbin/"}) {
    std::string path = std::string(dir) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool accepting(int port) {
  RawClient c;
  return c.Connect(port);
}

// A proxy (or any helper program) run by the test: output in files of the folder, stopped
// by its process id with SIGTERM (SIGKILL if it lingers).
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& logPath) {
    std::vector<std::string> argv = args;
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, cargv.data(), ::environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st = 0;
    for (int i = 0; i < 250; ++i) {
      if (::waitpid(pid_, &st, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &st, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Running() {
    int st = 0;
    return pid_ > 0 && ::waitpid(pid_, &st, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// A telnet server that takes PROXY headers from 127.0.0.1 only.
struct ProxiedTelnet {
  explicit ProxiedTelnet(bool accounts = false) : port(freePort()) {
    std::vector<std::string> args = {"-serve", "127.0.0.1:" + std::to_string(port), "-savedir", dir.file("saves"),
                                     "-trustproxy", "127.0.0.1/32"};
    if (accounts) args.insert(args.end(), {"-accounts", dir.file("accounts.json")});
    prog.emplace(onQuietDungeon(args), "/dev/null", dir.file("server.log"));
    waitUntil([&] { return Log().find("telnet server listening") != std::string::npos; }, 20s);
  }
  std::string Log() const { return readFile(dir.file("server.log")); }
  bool LogShows(const std::string& text, std::chrono::milliseconds limit = 10s) const {
    return waitUntil([&] { return Log().find(text) != std::string::npos; }, limit);
  }
  TempDir dir;
  int port;
  std::optional<Program> prog;
};

std::string v2Header(const std::string& src4, std::uint16_t sport, std::uint16_t dport) {
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += "\x21\x11";
  h += std::string("\x00\x0c", 2);
  in_addr a{}, d{};
  ::inet_pton(AF_INET, src4.c_str(), &a);
  ::inet_pton(AF_INET, "127.0.0.1", &d);
  h.append(reinterpret_cast<const char*>(&a), 4);
  h.append(reinterpret_cast<const char*>(&d), 4);
  h.push_back(static_cast<char>(sport >> 8));
  h.push_back(static_cast<char>(sport & 0xFF));
  h.push_back(static_cast<char>(dport >> 8));
  h.push_back(static_cast<char>(dport & 0xFF));
  return h;
}

std::string v1Header(const std::string& src, int sport, int dport) {
  const bool v6 = src.find(':') != std::string::npos;
  return std::string("PROXY ") + (v6 ? "TCP6 " : "TCP4 ") + src + (v6 ? " ::1 " : " 127.0.0.1 ") +
         std::to_string(sport) + " " + std::to_string(dport) + "\r\n";
}

TEST(ProxyE2E, TelnetTakesTheClientFromAProxyHeaderOfATrustedPeerOnly) {
  ProxiedTelnet server;
  ASSERT_TRUE(server.LogShows("telnet server listening")) << server.Log();

  {  // Version 1, split over two writes: the client's address is logged.
    RawClient c;
    ASSERT_TRUE(c.Connect(server.port));
    std::string h = v1Header("203.0.113.5", 40001, server.port);
    c.Send(h.substr(0, 9));
    std::this_thread::sleep_for(100ms);
    c.Send(h.substr(9));
    EXPECT_TRUE(c.WaitFor(kNamePrompt)) << c.Got();
    EXPECT_TRUE(server.LogShows("connection from 203.0.113.5:40001")) << server.Log();
  }
  {  // Version 1 over IPv6, and version 2.
    RawClient c6, c2;
    ASSERT_TRUE(c6.Connect(server.port));
    c6.Send(v1Header("2001:db8::7", 4444, server.port));
    EXPECT_TRUE(c6.WaitFor(kNamePrompt)) << c6.Got();
    EXPECT_TRUE(server.LogShows("connection from [2001:db8::7]:4444")) << server.Log();
    ASSERT_TRUE(c2.Connect(server.port));
    c2.Send(v2Header("198.51.100.20", 5555, static_cast<std::uint16_t>(server.port)) + "ignored");
    EXPECT_TRUE(c2.WaitFor(kNamePrompt)) << c2.Got();
    EXPECT_TRUE(server.LogShows("connection from 198.51.100.20:5555")) << server.Log();
  }
  {  // A second header is the client's own typing, not honoured.
    RawClient c;
    ASSERT_TRUE(c.Connect(server.port));
    c.Send(v1Header("203.0.113.6", 40002, server.port) + v1Header("198.51.100.66", 1, server.port));
    EXPECT_TRUE(c.WaitFor(kNamePrompt)) << c.Got();
    EXPECT_TRUE(server.LogShows("connection from 203.0.113.6:40002")) << server.Log();
  }
  {  // A trusted peer must send the header: telnet bytes instead close the connection unanswered.
    RawClient c;
    ASSERT_TRUE(c.Connect(server.port));
    c.Send("alice\r\n");
    EXPECT_TRUE(c.ClosedWithin(10s));
    EXPECT_EQ(c.Got(), "");
    EXPECT_TRUE(server.LogShows("no PROXY header; closing")) << server.Log();
  }
  {  // From an untrusted peer a header is just text: it is the peer that is logged.
    RawClient c;
    ASSERT_TRUE(c.Connect(server.port, "127.0.0.2"));
    EXPECT_TRUE(c.WaitFor(kNamePrompt)) << c.Got();
    c.Send(v1Header("198.51.100.77", 40003, server.port));
    EXPECT_TRUE(c.WaitFor("PROXY TCP4")) << "the header comes back as the echo of a typed name: " << c.Got();
    EXPECT_TRUE(server.LogShows("connection from 127.0.0.2:")) << server.Log();
  }
  // Neither header that is only typed text is taken as a client's address (the typed text
  // itself may show in the log as the name that was entered).
  const std::string log = server.Log();
  for (const char* forged : {"198.51.100.66", "198.51.100.77"}) {
    EXPECT_EQ(log.find(std::string("connection from ") + forged), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string("(") + forged), std::string::npos) << log;
  }
}

TEST(ProxyE2E, TelnetConnectionCapsCountEachProxiedClient) {
  ProxiedTelnet server;
  ASSERT_TRUE(server.LogShows("telnet server listening")) << server.Log();
  // 32 connections of one client, all through the proxy's one address, fill that client's
  // budget only.
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 32; ++i) {
    auto c = std::make_unique<RawClient>();
    ASSERT_TRUE(c->Connect(server.port));
    c->Send(v1Header("192.0.2.50", 41000 + i, server.port));
    ASSERT_TRUE(c->WaitFor(kNamePrompt)) << i << ": " << c->Got();
    held.push_back(std::move(c));
  }
  RawClient over;
  ASSERT_TRUE(over.Connect(server.port));
  over.Send(v2Header("192.0.2.50", 42000, static_cast<std::uint16_t>(server.port)));
  EXPECT_TRUE(over.WaitFor("Too many connections from your address")) << over.Got();
  EXPECT_TRUE(over.ClosedWithin(10s));
  EXPECT_TRUE(server.LogShows("refused a connection from 192.0.2.50")) << server.Log();

  RawClient other;
  ASSERT_TRUE(other.Connect(server.port));
  other.Send(v1Header("192.0.2.51", 43000, server.port));
  EXPECT_TRUE(other.WaitFor(kNamePrompt)) << "another client behind the same proxy: " << other.Got();
}

// HAProxy in TCP mode in front of the telnet server: one front end sends PROXY v1, the other
// v2. With accounts, the failed-login limit counts each real client, not the proxy.
TEST(ProxyE2E, HAProxyInFrontOfTelnetCountsFailedLoginsPerRealClient) {
  const std::string haproxy = findProgram("haproxy");
  if (haproxy.empty()) GTEST_SKIP() << "haproxy is not installed (scripts/install-deps.sh installs it)";
  ProxiedTelnet server(/*accounts=*/true);
  ASSERT_TRUE(server.LogShows("telnet server listening")) << server.Log();

  const int v1Port = freePort(), v2Port = freePort();
  TempDir proxyDir;
  writeFile(proxyDir.file("haproxy.cfg"),
            "global\n  maxconn 1000\n"
            "defaults\n  mode tcp\n  timeout connect 5s\n  timeout client 1h\n  timeout server 1h\n"
            "frontend telnet_v1\n  bind 127.0.0.1:" + std::to_string(v1Port) + "\n  default_backend tirn_v1\n"
            "backend tirn_v1\n  server tirn 127.0.0.1:" + std::to_string(server.port) + " send-proxy\n"
            "frontend telnet_v2\n  bind 127.0.0.1:" + std::to_string(v2Port) + "\n  default_backend tirn_v2\n"
            "backend tirn_v2\n  server tirn 127.0.0.1:" + std::to_string(server.port) + " send-proxy-v2\n");
  Child proxy({haproxy, "-f", proxyDir.file("haproxy.cfg"), "-db"}, proxyDir.file("haproxy.log"));
  ASSERT_TRUE(waitUntil([&] { return accepting(v1Port) && accepting(v2Port); }, 10s)) << readFile(proxyDir.file("haproxy.log"));

  auto logIn = [](TelnetClient& c, int port, const char* from, const std::string& name) {
    EXPECT_TRUE(c.Connect(port, from));
    EXPECT_TRUE(c.WaitFor(kNamePrompt)) << c.Got();
    c.Send(name + "\r\n");
  };
  {  // Two accounts, registered from 127.0.0.3 through either front end.
    for (auto [name, port] : {std::pair<std::string, int>{"alice", v2Port}, {"bob", v1Port}}) {
      TelnetClient c;
      logIn(c, port, "127.0.0.3", name);
      ASSERT_TRUE(c.WaitFor("Password: ")) << c.Got();
      c.Send("secret-" + name + "\r\n");
      ASSERT_TRUE(c.WaitFor("Password again: ")) << c.Got();
      c.Send("secret-" + name + "\r\n");
      ASSERT_TRUE(c.WaitFor("\x1b[")) << c.Got();
      c.Send(" S");
      EXPECT_TRUE(c.WaitForClose());
    }
  }
  // 127.0.0.2 guesses alice's password until the server stops listening to it.
  int wrong = 0;
  for (int conn = 0; conn < 5 && wrong < 5; ++conn) {
    TelnetClient c;
    logIn(c, conn % 2 ? v2Port : v1Port, "127.0.0.2", "alice");
    while (wrong < 5) {
      if (!c.WaitFor("Password: ", c.Got().size())) break;
      c.Send("guess\r\n");
      ++wrong;
    }
  }
  auto failures = [&] {
    const std::string log = server.Log(), line = "wrong password for \"alice\" from 127.0.0.2";
    int n = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(waitUntil([&] { return failures() == 5; }, 20s)) << server.Log();
  {
    TelnetClient c;
    logIn(c, v1Port, "127.0.0.2", "alice");
    ASSERT_TRUE(c.WaitFor("Password: ")) << c.Got();
    c.Send("secret-alice\r\n");
    EXPECT_TRUE(c.WaitFor("too many failed logins")) << "the guesser is held off: " << c.Got();
  }
  {  // Another client behind the same proxy is not: its budget is its own.
    TelnetClient c;
    logIn(c, v2Port, "127.0.0.3", "bob");
    ASSERT_TRUE(c.WaitFor("Password: ")) << c.Got();
    c.Send("secret-bob\r\n");
    EXPECT_TRUE(c.WaitFor("\x1b[")) << c.Got();
    EXPECT_EQ(c.Got().find("too many failed logins"), std::string::npos) << c.Got();
  }
  const std::string log = server.Log();
  EXPECT_EQ(log.find("from 127.0.0.1\n"), std::string::npos) << "no failure is put on the proxy: " << log;
  EXPECT_NE(log.find("connection from 127.0.0.3:"), std::string::npos) << log;
  EXPECT_TRUE(proxy.Running());
}

// ---- the web through nginx ----

struct JoinResult {
  bool ok = false;
  std::string error;
  int frameNumber = -1;
};

using WsStream = websocket::stream<beast::tcp_stream>;

// Opens "/ws" from the loopback address `from`, joins as `name` and keeps the connection open.
asio::awaitable<void> joinFrom(WsStream& ws, int port, std::string from, std::string name, JoinResult& r,
                               std::vector<std::pair<std::string, std::string>> headers) {
  try {
    tcp::socket& s = beast::get_lowest_layer(ws).socket();
    s.open(tcp::v4());
    s.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    beast::get_lowest_layer(ws).expires_after(60s);
    co_await beast::get_lowest_layer(ws).async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), asio::use_awaitable);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    ws.set_option(websocket::stream_base::decorator([host, headers](websocket::request_type& req) {
      req.set(http::field::origin, "http://" + host);
      for (const auto& [k, v] : headers) req.set(k, v);
    }));
    co_await ws.async_handshake(host, "/ws", asio::use_awaitable);
    beast::flat_buffer buf;
    co_await ws.async_read(buf, asio::use_awaitable);  // the game list
    buf.clear();
    ws.text(true);
    // Built before the co_await: GCC 12 cannot keep the literals' temporaries across a suspension.
    const std::string joinMessage = json{{"type", "join"}, {"name", name}}.dump();
    co_await ws.async_write(asio::buffer(joinMessage), asio::use_awaitable);
    co_await ws.async_read(buf, asio::use_awaitable);
    std::string data = beast::buffers_to_string(buf.data());
    json frame = json::parse(ws.got_binary() ? gunzip(data) : data, nullptr, false);
    if (frame.is_object() && frame["type"] == "frame" && frame["frameNumber"].is_number_integer()) {
      r.frameNumber = frame["frameNumber"].get<int>();
      r.ok = true;
    } else {
      r.error = "not a frame: " + data.substr(0, 200);
    }
    beast::get_lowest_layer(ws).expires_never();
  } catch (const std::exception& e) {
    r.error = e.what();
  }
}

std::string nginxConfig(const std::string& dir, int listenPort, int tirnPort) {
  // The same directives as the sample in docs/proxies.md, on loopback ports and without TLS.
  return "worker_processes 1;\n"
         "worker_rlimit_nofile 8192;\n"
         "error_log " + dir + "/error.log warn;\n"
         "events { worker_connections 4096; }\n"
         "http {\n"
         "  access_log off;\n"
         "  client_body_temp_path " + dir + "/body;\n  proxy_temp_path " + dir + "/proxy;\n"
         "  fastcgi_temp_path " + dir + "/fastcgi;\n  uwsgi_temp_path " + dir + "/uwsgi;\n  scgi_temp_path " + dir + "/scgi;\n"
         "  map $http_upgrade $connection_upgrade { default upgrade; '' close; }\n"
         "  server {\n"
         "    listen 127.0.0.1:" + std::to_string(listenPort) + ";\n"
         "    location / {\n"
         "      proxy_pass http://127.0.0.1:" + std::to_string(tirnPort) + ";\n"
         "      proxy_http_version 1.1;\n"
         "      proxy_set_header Host $http_host;\n"
         "      proxy_set_header Upgrade $http_upgrade;\n"
         "      proxy_set_header Connection $connection_upgrade;\n"
         "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
         "      proxy_set_header Forwarded \"\";\n"
         "      proxy_read_timeout 1h;\n"
         "      proxy_send_timeout 1h;\n"
         "    }\n"
         "  }\n"
         "}\n";
}

TEST(ProxyE2E, ThreeHundredBrowsersThroughNginxAllJoinAsThemselves) {
  const std::string nginx = findProgram("nginx");
  if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (scripts/install-deps.sh installs it)";
  WebServerRun server({"-trustproxy", "127.0.0.1/32"});
  ASSERT_TRUE(server.Ready()) << server.Log();

  TempDir proxyDir;
  const int proxyPort = freePort();
  writeFile(proxyDir.file("nginx.conf"), nginxConfig(proxyDir.path(), proxyPort, server.port()));
  Child proxy({nginx, "-p", proxyDir.path() + "/", "-c", proxyDir.file("nginx.conf"), "-g",
               "daemon off; pid " + proxyDir.file("nginx.pid") + ";"},
              proxyDir.file("nginx.out"));
  ASSERT_TRUE(waitUntil([&] { return accepting(proxyPort); }, 10s))
      << readFile(proxyDir.file("nginx.out")) << readFile(proxyDir.file("error.log"));

  // 300 connections at once, more than the 128 one address may hold: three from each of 100
  // loopback addresses, every one through nginx's single address. One client forges the
  // header nginx appends to; its own address is still the one counted.
  constexpr int kClients = 300;
  asio::io_context io;
  std::vector<std::unique_ptr<WsStream>> streams;
  std::vector<JoinResult> results(kClients);
  for (int i = 0; i < kClients; ++i) {
    streams.push_back(std::make_unique<WsStream>(io));
    const std::string from = "127.0.0." + std::to_string(10 + i % 100);
    std::vector<std::pair<std::string, std::string>> headers;
    if (i == 7) headers = {{"X-Forwarded-For", "203.0.113.9"}};
    asio::co_spawn(io, joinFrom(*streams.back(), proxyPort, from, "proxied" + std::to_string(i), results[i], headers),
                   asio::detached);
  }
  io.run_for(120s);
  int joined = 0;
  for (int i = 0; i < kClients; ++i) {
    if (results[i].ok && results[i].frameNumber == 0) {
      ++joined;
    } else {
      ADD_FAILURE() << "client " << i << ": " << results[i].error;
      if (i > 20) break;
    }
  }
  EXPECT_EQ(joined, kClients);

  // Each game is logged with its own client's address, and nobody was refused.
  const std::string log = server.Log();
  for (int i = 0; i < kClients; ++i) {
    std::string line = "proxied" + std::to_string(i) + " (127.0.0." + std::to_string(10 + i % 100) + ") joined a web game";
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("refused"), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(log.find("203.0.113.9"), std::string::npos) << "the forged hop is ignored";
  EXPECT_TRUE(proxy.Running());
}

TEST(ProxyE2E, AForgedForwardedForFromAnUntrustedPeerIsIgnored) {
  WebServerRun server({"-trustproxy", "127.0.0.1/32"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  asio::io_context io;
  WsStream direct(io), trusted(io);
  JoinResult r1, r2;
  // 127.0.0.2 is not a trusted proxy: its headers are its own word.
  asio::co_spawn(io, joinFrom(direct, server.port(), "127.0.0.2", "forger",  r1,
                              {{"X-Forwarded-For", "203.0.113.9"}, {"Forwarded", "for=203.0.113.10"}}),
                 asio::detached);
  // From the trusted address the same header is taken.
  asio::co_spawn(io, joinFrom(trusted, server.port(), "127.0.0.1", "relayed", r2, {{"X-Forwarded-For", "198.51.100.4"}}),
                 asio::detached);
  io.run_for(30s);
  ASSERT_TRUE(r1.ok) << r1.error;
  ASSERT_TRUE(r2.ok) << r2.error;
  const std::string log = server.Log();
  EXPECT_NE(log.find("forger (127.0.0.2:"), std::string::npos) << log;
  EXPECT_NE(log.find("relayed (198.51.100.4) joined a web game"), std::string::npos) << log;
  EXPECT_EQ(log.find("203.0.113."), std::string::npos) << log;
}

// Through a trusted proxy each keep-alive connection counts against the client its request
// names: 128 for one client fill that client's budget, not the proxy's.
TEST(ProxyE2E, WebConnectionCapsCountEachForwardedClient) {
  WebServerRun server({"-trustproxy", "127.0.0.1/32"});
  ASSERT_TRUE(server.Ready()) << server.Log();
  std::vector<std::unique_ptr<HttpConn>> held;
  for (int i = 0; i < 128; ++i) {
    held.push_back(std::make_unique<HttpConn>(server.port()));
    Reply r = held.back()->Send("GET", "/telnet", {{"X-Forwarded-For", "192.0.2.9"}});
    ASSERT_EQ(r.status, 200u) << "connection " << i << ": " << r.body;
  }
  HttpConn over(server.port());
  Reply refused = over.Send("GET", "/telnet", {{"X-Forwarded-For", "192.0.2.9"}});
  EXPECT_EQ(refused.status, 503u) << refused.body;
  EXPECT_NE(refused.body.find("Too many connections from your address"), std::string::npos) << refused.body;
  EXPECT_NE(server.Log().find("refused a web connection from 192.0.2.9"), std::string::npos) << server.Log();
  HttpConn other(server.port());
  EXPECT_EQ(other.Send("GET", "/telnet", {{"X-Forwarded-For", "192.0.2.10"}}).status, 200u)
      << "another client behind the same proxy";
}

}  // namespace
