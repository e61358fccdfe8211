#pragma once
// The password step of a telnet connection on a server with player accounts, between the
// name prompt and the game: a known name gets three tries at its password, a new name
// chooses one and types it twice. Passwords are read without echo.
#include <chrono>
#include <string>

#include "net/live/accounts.h"
#include "net/telnet/telnet.h"
#include "util/writer.h"

namespace tirn {

// The three tries of a login.
inline constexpr int kPasswordTries = 3;

// Reads a password after `prompt`, echoing nothing (the connection has the server echo, so
// the client shows nothing either); the line end that finishes it is echoed. Backspace and
// delete erase. Bytes beyond kMaxPasswordBytes + 1 are dropped, so that a longer password
// stays too long. Nothing when the input ends first.
std::optional<std::string> promptPassword(Writer& sink, telnet::Reader& reader, std::string_view prompt);

struct TelnetLogin {
  std::string name;       // as typed at the name prompt
  std::string address;    // the peer's host, without the port
  std::chrono::milliseconds failDelay{std::chrono::seconds(1)};  // after each wrong password
};

// Runs the password step; true when the connection may play under the name. On false the
// client has been told why and the connection is to be closed.
bool logInOverTelnet(Writer& sink, telnet::Reader& reader, AccountStore& store, const TelnetLogin& login);

}  // namespace tirn
