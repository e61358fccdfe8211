/*
 * Asks a telnet player for a password and decides whether the session may go on. Each of a limited
 * number of tries reads one line, or two that must match for an unknown name, and blocks until the
 * account store gives its verdict. A connection that fails during a prompt ends the login without
 * a message.
 */
#include "net/telnet/telnet_login.h"

#include <future>
#include <thread>

#include "util/logger.h"

namespace tirn {

namespace {

// The store's verdict, hashed on its own threads; this connection's thread only waits.
LoginVerdict check(AccountStore& store, const TelnetLogin& login, const std::string& password) {
  // Shared with the callback, so the promise outlives set_value even if this function returns
  // first.
  auto verdict = std::make_shared<std::promise<LoginVerdict>>();
  std::future<LoginVerdict> result = verdict->get_future();
  store.Submit({login.name, password, login.address}, [verdict](LoginVerdict v) { verdict->set_value(v); });
  return result.get();
}

void say(Writer& sink, const std::string& line) { sink.Write("\r\n  " + line + "\r\n"); }

}  // namespace

// Typed bytes are not written back, so a client that leaves echo to the server shows nothing.
std::optional<std::string> promptPassword(Writer& sink, telnet::Reader& reader, std::string_view prompt) {
  sink.Write(prompt);
  std::string pw;
  for (;;) {
    telnet::ByteResult b = reader.ReadByte();
    if (!b.ok()) return std::nullopt;
    std::uint8_t c = b.byte;
    if (c == '\r' || c == '\n') {
      sink.Write("\r\n");
      if (c == '\r') {
        // CR LF or CR NUL ends the line; any other byte is the start of what comes next.
        telnet::ByteResult next = reader.ReadByte();
        // A failed read is ignored here, since the password line is already complete.
        if (next.ok() && next.byte != '\n' && next.byte != 0) reader.pushback = next.byte;
      }
      return pw;
    }
    if (c == 8 || c == 127) {
      if (!pw.empty()) pw.pop_back();
    } else if (c >= 32 && pw.size() <= kMaxPasswordBytes) {
      // pw can grow to one byte over kMaxPasswordBytes, so an overlong password still shows as too
      // long instead of being cut to an acceptable one.
      pw.push_back(static_cast<char>(c));
    }
  }
}

bool logInOverTelnet(Writer& sink, telnet::Reader& reader, AccountStore& store, const TelnetLogin& login) {
  // Checked first, so nobody types a password for a name that can have no account.
  if (!AccountKey(login.name)) {
    say(sink, LoginRefusal(LoginVerdict::NameRefused) + ". Goodbye.");
    return false;
  }
  bool known = store.Known(login.name);
  if (!known) say(sink, "A new name: choose a password to keep it yours.");
  for (int attempt = 1; attempt <= kPasswordTries; ++attempt) {
    std::optional<std::string> pw = promptPassword(sink, reader, "Password: ");
    if (!pw) return false;
    if (!known) {
      std::optional<std::string> again = promptPassword(sink, reader, "Password again: ");
      if (!again) return false;
      if (*again != *pw) {
        say(sink, "The two passwords differ.");
        // A mismatch uses up a try without reaching the store.
        continue;
      }
    }
    LoginVerdict v = check(store, login, *pw);
    switch (v) {
      case LoginVerdict::LoggedIn:
      case LoginVerdict::Registered:
        return true;
      case LoginVerdict::WrongPassword:
        // Each wrong try costs the guesser a moment.
        std::this_thread::sleep_for(login.failDelay);
        known = true;  // a new name registered by someone else meanwhile
        say(sink, attempt == kPasswordTries ? "Wrong password. Goodbye." : "Wrong password.");
        continue;
      case LoginVerdict::BadPassword:
        say(sink, LoginRefusal(v) + ".");
        continue;
      default:
        say(sink, LoginRefusal(v) + ". Goodbye.");
        return false;
    }
  }
  // Still unknown means the last try ended in a mismatch or a refused password, and neither
  // message said goodbye.
  if (!known) say(sink, "Goodbye.");
  return false;
}

}  // namespace tirn
