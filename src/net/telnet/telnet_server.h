#pragma once
// The telnet game server: each connection enters a name and plays its own game, saved in
// the save directory under that name, or types "watch" and watches a live game. Playing
// runs the terminal session itself over the telnet stream, centred in the client's window
// and line-diffed; every game is published in the registry so others can watch it.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "game/world/game_state.h"
#include "net/live/accounts.h"
#include "net/live/client_address.h"
#include "net/live/connection_gate.h"
#include "net/live/player_files.h"
#include "net/live/recording.h"
#include "net/live/registry.h"
#include "net/telnet/games_in_play.h"
#include "net/telnet/telnet.h"
#include "net/telnet/telnet_link.h"
#include "play/web_frame.h"
#include "util/writer.h"

namespace tirn {

// Builds the browsers' JSON frame of a game with its frame number, for web watchers of a
// telnet game (it may take the game's queued sound cues).
using JSONFrameFn = std::function<std::string(GameState& gs, Int frameNumber)>;

struct TelnetServerConfig {
  std::string saveDir = "tirn-saves";
  std::shared_ptr<Registry> registry;
  // How long a connection may take from its greeting to a chosen name (and, for watchers,
  // a chosen game) before it is closed, so silent or stalled clients do not pile up.
  std::chrono::milliseconds promptTimeout{std::chrono::minutes(2)};
  // How long a game may go without a key before it is saved, as on a dropped connection,
  // and the connection closed.
  std::chrono::milliseconds idleTimeout{std::chrono::minutes(30)};
  // The frames web watchers of telnet games see; empty: none (text watchers are unaffected).
  JSONFrameFn jsonFrame = WebFrameJSON;
  // Connections held at once, in all and from one address; the rest are told and closed.
  ConnectionLimits limits;
  // -accounts: a name is played only with its password; null: names are open to anyone.
  std::shared_ptr<AccountStore> accounts;
  // The pause after each wrong password, before the next try or the goodbye.
  std::chrono::milliseconds loginFailDelay{std::chrono::seconds(1)};
  // Records every game's terminal output; null: no recordings.
  std::shared_ptr<Recorder> recorder;
  // The dungeon of every connection's first new game (not of a restart after the end);
  // unset: a random one each.
  std::optional<std::uint64_t> newGameSeed;
  // Every game being played enters this set, so that a stopping server can end and save
  // them all; null: games are not tracked.
  std::shared_ptr<GamesInPlay> inPlay;
  // -trustproxy: a connection from one of these peers must begin with a PROXY protocol
  // header (version 1 or 2), which names the client every limit and log line then uses;
  // null: nobody's header is read, and from anyone it is only typed text.
  std::shared_ptr<const TrustedProxies> trustedProxies;
  // How long a trusted proxy may take to send that header.
  std::chrono::milliseconds proxyHeaderTimeout{std::chrono::seconds(10)};
};

// Creates the save directory, listens on addr and serves until accepting fails; returns
// that error (or the directory or listen error).
std::string ServeWithRegistry(const std::string& addr, const std::string& saveDir,
                              std::shared_ptr<Registry> registry);
std::string ServeWithRegistry(const std::string& addr, const TelnetServerConfig& cfg);

// Serves on a listener that is already open (the save directory must exist). Returns the
// accept error that ended it.
std::string ServeTelnetOnListener(boost::asio::ip::tcp::acceptor& acceptor, const TelnetServerConfig& cfg);

// Serves one connection from greeting to goodbye, on the asynchronous pool until a name
// is chosen and on a thread of its own while the game is played; returns at once. The
// socket's executor must be a strand of AsyncIO; `pass` is held until the connection ends.
void StartConnection(boost::asio::ip::tcp::socket socket, const TelnetServerConfig& cfg,
                     std::shared_ptr<ConnectionGate::Pass> pass = nullptr);

// The stack of a game's thread: the game and its screens need far less than the default.
inline constexpr std::size_t kPlayerStackBytes = std::size_t(1) << 20;

// Reads a name of at most kMaxNameLength bytes, echoing it. Backspace and delete erase; a
// line end finishes (a byte after CR that is not LF or NUL is handed back to the reader);
// the result has surrounding white space removed.
boost::asio::awaitable<std::string> PromptName(TelnetLink& link);

// The watching flow after the name "watch": list the live games, let the client pick one
// by letter and stream it until q, Q, Ctrl-C or the end of input.
boost::asio::awaitable<void> Spectate(std::shared_ptr<TelnetLink> link, Registry& registry);

}  // namespace tirn
