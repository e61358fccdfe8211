#pragma once
// The messages of the play and watch socket, apart from any connection: what a browser
// sends, the game list and error messages the server sends, and the limits put on a
// player's name and on the keys of one message.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/live/registry.h"

namespace tirn::web {

// Every message a browser sends. Missing keys read as empty.
struct wsClientMsg {
  std::string type;
  std::string name;
  std::string keys;
  std::string password;  // "join" on a server with accounts
  bool gzip = false;     // "watch": frames as gzip members; only a JSON true asks for them
};

// Reads one message: a JSON object whose keys match without regard to case; unknown keys
// are ignored. Nothing when the text is not such an object or a known string key is not a
// string; a "gzip" that is not a boolean reads as absent.
std::optional<wsClientMsg> ParseClientMessage(std::string_view text);

// {"type":"games","games":[{"name":..,"kind":..,"depth":..,"turn":..,"idleSeconds":..,
// "idle":..,"watchers":..},..]} with every listed game of the registry (the bot's left out)
// in lobby order, idle games last; "games" is null when there is none. On a server with
// accounts the message ends with "accounts":true, so the page asks for a password.
std::string gameListJSON(const Registry& registry, bool accounts = false);

// {"type":"error","message":<message>}
std::string errorJSON(std::string_view message);

inline constexpr std::string_view kNotLiveMessage = R"({"type":"error","message":"that game is not live"})";
inline constexpr std::string_view kAlreadyPlayingMessage =
    R"({"type":"error","message":"that name is already playing"})";

// The most keys one "key" message plays; the rest of a longer one is dropped.
inline constexpr std::size_t kMaxKeysPerMessage = 64;
// A player name is cut to this many bytes, as at the telnet prompt.
inline constexpr std::size_t kMaxPlayerNameBytes = 24;

// The name a "join" plays under: printable ASCII only, at most 24 bytes, surrounding
// white space removed; "wanderer" when nothing is left.
std::string PlayerNameFrom(std::string_view requested);

// The first `maxKeys` keys of a key string; an arrow key's escape sequence counts as one.
std::string FirstKeys(std::string_view keys, std::size_t maxKeys = kMaxKeysPerMessage);

}  // namespace tirn::web
