#pragma once
// The telnet game server: each connection enters a name and plays its own game, saved in
// the save directory under that name, or types "watch" and watches a live game. Playing
// runs the terminal session itself over the telnet stream, centred in the client's window
// and line-diffed; every game is published in the registry so others can watch it.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "game/world/game_state.h"
#include "net/live/connection_gate.h"
#include "net/live/player_files.h"
#include "net/live/registry.h"
#include "net/telnet/telnet.h"
#include "play/web_frame.h"
#include "util/writer.h"

namespace tirn {

// Builds the browsers' JSON frame of a game with its frame number, for web watchers of a
// telnet game (it may take the game's queued sound cues).
using JSONFrameFn = std::function<std::string(GameState& gs, Int frameNumber)>;

// Keys a client may type ahead of the game: when more than this many bytes are waiting on a
// connection as the game reads on, they are dropped (and logged once), so pasting a huge text
// costs the server no more than this many game turns.
inline constexpr std::size_t kTypeAheadBudget = 4096;
// The same budget over time: a connection may have this many bytes a second played once its
// first budget is spent, far above any typist's pace; a client that keeps pouring bytes in has
// the rest read and thrown away, so a long flood costs reads, not game turns.
inline constexpr std::size_t kTypeAheadPerSecond = 1024;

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
};

// Creates the save directory, listens on addr and serves until accepting fails; returns
// that error (or the directory or listen error).
std::string ServeWithRegistry(const std::string& addr, const std::string& saveDir,
                              std::shared_ptr<Registry> registry);
std::string ServeWithRegistry(const std::string& addr, const TelnetServerConfig& cfg);

// Serves on a listener that is already open (the save directory must exist). Returns the
// accept error that ended it.
std::string ServeTelnetOnListener(boost::asio::ip::tcp::acceptor& acceptor, const TelnetServerConfig& cfg);

// One connection, from greeting to goodbye. Never throws; the socket is closed on return.
void handleConn(boost::asio::ip::tcp::socket conn, const TelnetServerConfig& cfg);

// Reads a name of at most kMaxNameLength bytes, echoing to sink. Backspace and delete
// erase; a line end finishes (a byte after CR that is not LF or NUL is handed back to the
// reader); the result has surrounding white space removed.
std::string promptName(Writer& sink, telnet::Reader& reader);

// A watcher's side of a connection.
struct SpectatorConn {
  // The connection behind the line-ending converter; shared because the hub writes to it
  // from its own thread.
  std::shared_ptr<Writer> sink;
  // Shuts the connection when the hub drops this watcher, which ends the read loop.
  std::function<void()> hangUp;
  // Called once a game is chosen: watching has no time limit, unlike the prompts.
  std::function<void()> stopTimer;
};

// The watching flow after the name "watch": list the live games, let the client pick one
// by letter and stream it until q, Q, Ctrl-C or the end of input.
void spectate(const std::string& remote, telnet::Reader& reader, const SpectatorConn& conn, Registry& registry);

}  // namespace tirn
