/*
 * Turns browser messages into wsClientMsg and registry state into JSON text, and bounds the names
 * and key strings that players send. Nothing here keeps state between calls. Bad input shows in
 * the result: a malformed message gives nullopt, an unusable name gives a fallback, and surplus
 * keys are cut off.
 */
#include "net/web/ws/ws_protocol.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "game/files/json_file.h"
#include "net/live/lobby.h"
#include "util/strings.h"

namespace tirn::web {
namespace {

// The string under `key`: "" when absent or null, false when it is some other kind.
bool readString(const nlohmann::json& obj, std::string_view key, std::string& out) {
  const nlohmann::json* v = findKey(obj, key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

}  // namespace

std::optional<wsClientMsg> ParseClientMessage(std::string_view text) {
  // With exceptions off, a parse error yields a discarded value, which is not an object, so the
  // next check catches it too.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  wsClientMsg m;
  if (!readString(doc, "type", m.type) || !readString(doc, "name", m.name) || !readString(doc, "keys", m.keys) ||
      !readString(doc, "password", m.password)) {
    return std::nullopt;
  }
  const nlohmann::json* gzip = findKey(doc, "gzip");
  m.gzip = gzip && gzip->is_boolean() && gzip->get<bool>();
  return m;
}

std::string gameListJSON(const Registry& registry, bool accounts) {
  JSONWriter w;
  w.beginObject();
  w.key("type");
  w.value("games");
  w.key("games");
  bool any = false;
  for (const LobbyEntry& g : LobbyEntries(registry, std::chrono::steady_clock::now())) {
    if (g.kind == GameKind::Bot) continue;
    // The array opens at the first listed game, so a registry holding only bots gives null, not an
    // empty array.
    if (!any) w.beginArray();
    any = true;
    w.beginObject();
    // "name" and "kind" first: clients that read only those two keep working.
    w.key("name");
    w.value(g.name);
    w.key("kind");
    w.value(GameKindWord(g.kind));
    w.key("depth");
    w.value(g.depth);
    w.key("turn");
    w.value(g.turn);
    w.key("idleSeconds");
    w.value(g.idleSeconds);
    w.key("idle");
    w.value(g.idle);
    w.key("watchers");
    w.value(static_cast<std::int64_t>(g.watchers));
    if (!g.node.empty()) {
      w.key("node");
      w.value(g.node);
    }
    w.endObject();
  }
  if (any) {
    w.endArray();
  } else {
    w.null();
  }
  if (accounts) {
    w.key("accounts");
    w.value(true);
  }
  w.endObject();
  return w.take();
}

std::string errorJSON(std::string_view message) {
  JSONWriter w;
  w.beginObject();
  w.key("type");
  w.value("error");
  w.key("message");
  w.value(message);
  w.endObject();
  return w.take();
}

std::string PlayerNameFrom(std::string_view requested) {
  std::string name;
  for (char c : TrimSpaces(requested)) {
    if (name.size() == kMaxPlayerNameBytes) break;
    if (c >= 32 && c <= 126) name.push_back(c);
  }
  // Trimmed again because dropped bytes or the cut can leave a space at an end: a non-ASCII letter
  // followed by " Bob" becomes " Bob", then "Bob".
  name = std::string(TrimSpaces(name));
  return name.empty() ? "wanderer" : name;
}

std::string FirstKeys(std::string_view keys, std::size_t maxKeys) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < maxKeys && pos < keys.size(); ++n) {
    // The pos + 2 bound keeps a cut-off sequence from being read past the end; its bytes then
    // count singly. With maxKeys 2, ESC [ A x y takes pos to 3, then 4, so y is dropped.
    if (keys[pos] == '\x1b' && pos + 2 < keys.size() && keys[pos + 1] == '[' && keys[pos + 2] >= 'A' &&
        keys[pos + 2] <= 'D') {
      pos += 3;
    } else {
      ++pos;
    }
  }
  return std::string(keys.substr(0, pos));
}

}  // namespace tirn::web
