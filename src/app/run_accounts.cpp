// The operator's account commands: a new password for an account, or the account deleted.
// They change the account file under its lock; a server using the file reads it again at
// its next login.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/modes.h"
#include "net/live/accounts.h"
#include "util/logger.h"

namespace tirn {

namespace {

// One line from standard input, typed without echo when it is a terminal. Nothing when the
// input ended first.
std::optional<std::string> askHidden(const char* prompt) {
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios saved{};
  bool terminal = ::isatty(0) && ::tcgetattr(0, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the line end still shows, so the next prompt starts afresh
    ::tcsetattr(0, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool got = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) ::tcsetattr(0, TCSAFLUSH, &saved);
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int RunAccountCommand(const Options& opts) {
  std::string err;
  std::unique_ptr<AccountStore> store = AccountStore::Open(opts.accounts, err);
  if (!store) Fatal(err);

  if (!opts.removeaccount.empty()) {
    err = store->Remove(opts.removeaccount);
    if (!err.empty()) Fatal("removing the account failed: " + err);
    LogF("account \"%s\" removed (its saved game is kept)", AccountKey(opts.removeaccount).value_or(opts.removeaccount).c_str());
    return 0;
  }

  if (!store->Known(opts.resetpassword)) Fatal("no account \"" + opts.resetpassword + "\" in " + opts.accounts);
  std::optional<std::string> first = askHidden("New password: ");
  std::optional<std::string> again = first ? askHidden("Again: ") : std::nullopt;
  if (!first || !again) Fatal("no password given");
  if (*first != *again) Fatal("the two passwords differ; nothing changed");
  err = store->SetPassword(opts.resetpassword, *first);
  if (!err.empty()) Fatal("setting the password failed: " + err);
  LogF("account \"%s\" has a new password", AccountKey(opts.resetpassword).value_or(opts.resetpassword).c_str());
  return 0;
}

}  // namespace tirn
