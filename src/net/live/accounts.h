#pragma once
// Player accounts of a public server: a name belongs to whoever registered it first, by a
// password. The account file is one JSON object keyed by the name's file-name form; each
// account holds an Argon2id hash of its password and the times it was registered and last
// seen, nothing else. Several server processes may share one file: every change is made
// under a file lock on the file as it is on disk then, and a change made by another process
// (or by the operator's commands) is read again on the next look-up.
//
// Hashing is slow on purpose (tens of milliseconds and 64 MiB per password), so it runs on a
// small pool of threads of its own: a burst of logins waits there, never on the threads that
// play other people's keys, and the remote addresses take turns at it, so that a burst from
// one address does not hold up the logins from others.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/live/fair_queue.h"
#include "net/live/login_limits.h"

namespace tirn {

inline constexpr std::size_t kMaxPasswordBytes = 128;

// How a login ended.
enum class LoginVerdict {
  LoggedIn,         // the password matched the name's account
  Registered,       // the name was free: it is now an account with this password
  WrongPassword,    // the name has an account and this is not its password
  TooManyFailures,  // the name or the address failed too often lately: not even tried
  BadPassword,      // registering needs a password of 1 to kMaxPasswordBytes bytes
  NameRefused,      // the name cannot be registered (empty or reserved)
  Busy,             // too many logins are waiting to be checked
  StoreFailed,      // the account file could not be written (or read back) to register
  NameTaken,        // another client registered the name after this one asked for it
  TooManyRegistrations,  // the address registered as many new names as it may lately
};

// The line a player is told for each verdict that refuses the login ("" for the others).
std::string LoginRefusal(LoginVerdict v);

struct LoginRequest {
  std::string name;      // as typed; the account is that of its file-name form
  std::string password;  // never logged, never kept
  std::string address;   // the remote host, without the port: the per-address limits
  // When the client asked (Submit sets it). An account that appeared after it was registered
  // by someone else meanwhile: this client lost the race to the name, and its password not
  // matching is no failed guess. Unset: the account as Login finds it is the one asked for.
  std::chrono::steady_clock::time_point askedAt{};
};

struct Account {
  std::string hash;  // crypto_pwhash_str output
  std::int64_t registered = 0;  // Unix seconds
  std::int64_t lastSeen = 0;
};

// The account key of a name: its file-name form, or nothing when that is empty or a name the
// server keeps for itself or its demonstration game.
std::optional<std::string> AccountKey(const std::string& name);

// An Argon2id hash of the password with libsodium's interactive limits; "" if hashing failed.
std::string HashPassword(const std::string& password);
bool PasswordMatches(const std::string& hash, const std::string& password);

struct AccountStoreOptions {
  LoginLimits limits;
  // Each hash holds 64 MiB and one core while it runs. 0: half the cores, so that a burst of
  // logins always leaves cores to the games, but at least two, so that while one address
  // hashes (it may have one hash running at a time) a login from another starts at once.
  unsigned hashThreads = 0;
  std::size_t maxWaiting = 256;   // logins queued for a hasher beyond this are told Busy
  // Logins from one address queued at once (beyond: Busy), and hashed at once. The
  // addresses take turns at the hashers, so that a flood from one address delays a login
  // from another by at most the hashes already running.
  std::size_t maxWaitingPerAddress = 8;
  std::size_t maxHashingPerAddress = 1;
};

class AccountStore {
 public:
  // Loads the account file at path (a missing file is an empty store, created at the first
  // registration). Null and `error` set when the file exists but cannot be read or is not an
  // account file: a server must not start then, or every name would be open to anyone.
  static std::unique_ptr<AccountStore> Open(const std::string& path, std::string& error,
                                            AccountStoreOptions options = {});
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  const std::string& Path() const { return path_; }

  // True when the name has an account (reading the file again if it changed).
  bool Known(const std::string& name);

  // Checks the password of the name's account, or registers the name when it has none. Blocks
  // for the hashing; call it off any thread that serves other players (see Submit).
  LoginVerdict Login(const LoginRequest& req);
  // Login on the hashing pool, in the address's turn; `done` runs there with the verdict
  // (at once with Busy when the address, or the whole queue, has too many waiting). A name
  // that failed lately waits its delay (LoginLimiter::NameDelay) in the queue first.
  void Submit(LoginRequest req, std::function<void(LoginVerdict)> done);

  // Operator's changes: "" or the error. SetPassword works only on an existing account.
  std::string SetPassword(const std::string& name, const std::string& password);
  std::string Remove(const std::string& name);

  // Failed logins also count in `shared`, across every process that shares it (a realm).
  // Set before the first login.
  void ShareFailures(std::shared_ptr<SharedFailureCounts> shared) { limiter_.ShareFailures(std::move(shared)); }

  // The accounts as last read, for tests and tools.
  std::map<std::string, Account> Snapshot();

  // The clock of registration and last-seen times, and of the failure window (tests).
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };

 private:
  AccountStore(std::string path, AccountStoreOptions options);

  // Reads the file again when its identity, size or time stamp changed. Caller holds mu_.
  void refreshLocked();
  // Replaces the accounts known with `next`, noting when names new to this store appeared.
  // Caller holds mu_.
  void adoptLocked(std::map<std::string, Account> next);
  // True when the account of key appeared in this store after `asked`. Caller holds mu_.
  bool appearedAfterLocked(const std::string& key, std::chrono::steady_clock::time_point asked) const;
  // Under the file lock: reads the file as it is now, applies `change` to the accounts and
  // writes them back. "" or the error; nothing is written when `change` returns false.
  std::string modify(const std::function<bool(std::map<std::string, Account>&)>& change);
  std::int64_t unixNow() const;

  std::string path_;
  AccountStoreOptions options_;
  std::mutex mu_;
  std::map<std::string, Account> accounts_;
  std::string loadedSignature_;
  bool reportedUnreadable_ = false;
  // When each name registered lately first showed up here (pruned as they age).
  std::map<std::string, std::chrono::steady_clock::time_point> appeared_;
  LoginLimiter limiter_;
  std::unique_ptr<FairPool> pool_;
};

}  // namespace tirn
