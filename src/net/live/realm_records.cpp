#include "net/live/realm.h"

#include <nlohmann/json.hpp>

// The realm's records as text: the address of its Redis, and a live game's summary as its
// owner stores it for the other nodes' lobbies.

namespace tirn {

namespace {

// Every word except "web" reads as Telnet, so an unknown kind does not make a summary invalid.
GameKind kindFromWord(const std::string& w) { return w == "web" ? GameKind::Web : GameKind::Telnet; }

}  // namespace

std::string RealmAddress::Text() const {
  return unixPath.empty() ? "redis://" + host + ":" + std::to_string(port) : "unix:" + unixPath;
}

std::optional<RealmAddress> ParseRealmAddress(const std::string& text, std::string& why) {
  RealmAddress a;
  if (text.rfind("unix:", 0) == 0) {
    a.unixPath = text.substr(5);
    if (a.unixPath.empty()) {
      why = "want unix:PATH with a path";
      return std::nullopt;
    }
    return a;
  }
  if (text.rfind("redis://", 0) != 0) {
    why = "want redis://HOST:PORT or unix:PATH";
    return std::nullopt;
  }
  std::string rest = text.substr(8);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find('@') != std::string::npos) {
    why = "no password in the address: give it in TIRN_REDIS_PASSWORD";
    return std::nullopt;
  }
  std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
    why = "want redis://HOST:PORT";
    return std::nullopt;
  }
  a.host = rest.substr(0, colon);
  if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
  const std::string port = rest.substr(colon + 1);
  int n = 0;
  for (char c : port) {
    // Testing n before the next digit keeps it from overflowing: "999999" is refused at its sixth
    // digit, while "99999" gets through the loop and fails the range check below.
    if (c < '0' || c > '9' || n > 65535) {
      why = "bad port \"" + port + "\"";
      return std::nullopt;
    }
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) {
    why = "bad port \"" + port + "\"";
    return std::nullopt;
  }
  a.port = n;
  return a;
}

std::string RealmGameJSON(const std::string& name, const std::string& node, GameKind kind, std::int64_t depth,
                          std::int64_t turn, std::int64_t lastKeyMs, std::size_t watchers) {
  nlohmann::json j = {{"name", name},   {"node", node},           {"kind", GameKindWord(kind)},
                      {"depth", depth}, {"turn", turn},           {"lastKey", lastKeyMs},
                      {"watchers", watchers}};
  return j.dump();
}

std::optional<RemoteGame> ParseRealmGame(const std::string& text, std::int64_t nowMs) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so is
  // refused on the next line.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  // Returns a pointer into j, so the strings have to be copied out before j goes.
  auto str = [&](const char* k) -> const std::string* {
    auto it = j.find(k);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  auto num = [&](const char* k) -> std::optional<std::int64_t> {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
  };
  const std::string* name = str("name");
  const std::string* node = str("node");
  const std::string* kind = str("kind");
  auto depth = num("depth"), turn = num("turn"), last = num("lastKey"), watchers = num("watchers");
  // A negative watcher count is refused here because the cast to size_t below would make it huge.
  if (!name || !node || !kind || !depth || !turn || !last || !watchers || name->empty() || *watchers < 0) {
    return std::nullopt;
  }
  RemoteGame g;
  g.name = *name;
  g.node = *node;
  g.kind = kindFromWord(*kind);
  g.depth = *depth;
  g.turn = *turn;
  // A last key later than nowMs counts as no idle time. With nowMs 10500 and a last key at 8000,
  // 2500 / 1000 gives 2 whole seconds.
  g.idleSeconds = std::max<std::int64_t>(0, (nowMs - *last) / 1000);
  g.watchers = static_cast<std::size_t>(*watchers);
  return g;
}

}  // namespace tirn
