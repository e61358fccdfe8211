/*
 * Keeps password accounts in memory as a copy of a JSON file that other processes may change too.
 * Look-ups compare the file's signature and read it again when it differs; changes go through
 * modify, which rereads, edits and replaces the file under both the mutex and the file lock.
 * Submit queues a login on the hashing pool, where Login checks the limits, looks the name up and
 * then either registers it or verifies the password. The slow hashing runs with neither lock held,
 * so each change has to check again what the earlier look-up found.
 */
#include "net/live/accounts.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "game/files/json_file.h"
#include "net/live/player_files.h"
#include "net/live/registry.h"
#include "util/files.h"
#include "util/logger.h"
#include "util/thread_name.h"
#include "util/metrics.h"

namespace tirn {

namespace {

// An account file near this size is not one a server wrote.
constexpr std::size_t kMaxAccountFileBytes = 64u << 20;

// The static makes the call happen once, even with several threads arriving together. A result of
// 1 means the library was already initialised, hence the test for 0 or more.
bool sodiumReady() {
  static const bool ready = ::sodium_init() >= 0;
  return ready;
}

// The identity, size and time stamp of the file, "missing", or "" when it cannot be looked at.
std::string fileSignature(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "missing" : "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// A missing file and a damaged one are kept apart because the first is an empty store and the
// second must stop the caller. Look at `error` before `accounts`, which may be partly filled when
// reading fails midway.
struct FileAccounts {
  std::map<std::string, Account> accounts;
  bool missing = false;
  std::string error;  // set when the file is there but is no account file
};

// An absent key is accepted and leaves `out` at its default of 0; a value that is there but is no
// integer, such as 1.5 or "7", fails.
bool readTime(const nlohmann::json& obj, std::string_view key, std::int64_t& out) {
  const nlohmann::json* v = findKey(obj, key);
  if (!v) return true;
  if (!v->is_number_integer()) return false;
  out = v->get<std::int64_t>();
  return true;
}

FileAccounts readAccounts(const std::string& path) {
  FileAccounts out;
  FileRead f = readWholeFile(path, kMaxAccountFileBytes);
  if (f.missing) {
    out.missing = true;
    return out;
  }
  if (!f.bytes) {
    out.error = f.error;
    return out;
  }
  // With exceptions turned off, a syntax error yields a discarded value, which is no object and so
  // ends in the same refusal as a file holding an array.
  nlohmann::json doc = nlohmann::json::parse(*f.bytes, nullptr, false);
  if (!doc.is_object()) {
    out.error = "not a JSON object of accounts";
    return out;
  }
  for (const auto& [key, value] : doc.items()) {
    const nlohmann::json* hash = value.is_object() ? findKey(value, "hash") : nullptr;
    Account a;
    if (!hash || !hash->is_string() || !readTime(value, "registered", a.registered) ||
        !readTime(value, "lastSeen", a.lastSeen)) {
      // One bad entry rejects the whole file: skipping it would make its name look free to
      // register.
      out.error = "the account \"" + key + "\" is damaged";
      return out;
    }
    a.hash = hash->get<std::string>();
    out.accounts[key] = std::move(a);
  }
  return out;
}

// The map gives the accounts in key order and the ordered JSON keeps the fields as set here, so
// the same accounts give the same layout.
std::string encodeAccounts(const std::map<std::string, Account>& accounts) {
  OrderedJSON doc = OrderedJSON::object();
  for (const auto& [key, a] : accounts) {
    OrderedJSON o;
    o["hash"] = a.hash;
    o["registered"] = a.registered;
    o["lastSeen"] = a.lastSeen;
    doc[key] = std::move(o);
  }
  return dumpJSON(doc, 2) + "\n";
}

}  // namespace

std::string LoginRefusal(LoginVerdict v) {
  switch (v) {
    case LoginVerdict::LoggedIn:
    case LoginVerdict::Registered:
      return "";
    case LoginVerdict::WrongPassword:
      return "wrong password";
    case LoginVerdict::TooManyFailures:
      return "too many failed logins; try again in a few minutes";
    case LoginVerdict::BadPassword:
      return "a password must be 1 to 128 bytes";
    case LoginVerdict::NameRefused:
      return "that name cannot be registered; choose another";
    case LoginVerdict::Busy:
      return "the server is busy; try again in a moment";
    case LoginVerdict::StoreFailed:
      return "the server could not save your account; try again later";
    case LoginVerdict::NameTaken:
      return "that name was just taken by someone else; choose another";
    case LoginVerdict::TooManyRegistrations:
      return "too many new names from your address; try again later";
  }
  return "";
}

// The reserved names are compared with the plain form, so another spelling that reduces to one of
// them is refused as well.
std::optional<std::string> AccountKey(const std::string& name) {
  std::string plain = plainNameForm(name);
  if (plain.empty() || plain == "watch" || plain == kDemoGameName || isServerFileName(plain)) return std::nullopt;
  return plain;
}

// The result carries its own random salt and cost limits, so hashing one password twice gives two
// different strings; compare through PasswordMatches, never by equality.
std::string HashPassword(const std::string& password) {
  if (!sodiumReady()) return "";
  char out[crypto_pwhash_STRBYTES];
  if (::crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return "";  // out of memory
  }
  return out;
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
  if (!sodiumReady() || hash.empty()) return false;
  return ::crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// With hashThreads at 0, 16 cores give 8 threads, while 2 cores, or an unknown count reported as
// 0, give 2. A per-address hashing limit of 0 is raised to 1.
AccountStore::AccountStore(std::string path, AccountStoreOptions options)
    : path_(std::move(path)), options_(options), limiter_(options.limits),
      pool_(std::make_unique<FairPool>(
          options.hashThreads != 0 ? options.hashThreads : std::max(2u, std::thread::hardware_concurrency() / 2),
          FairLimits{options.maxWaiting, options.maxWaitingPerAddress, std::max<std::size_t>(1, options.maxHashingPerAddress)},
          "accounts")) {}

AccountStore::~AccountStore() {
  // Queued logins hold this store: they finish before anything else goes.
  pool_.reset();
}

std::unique_ptr<AccountStore> AccountStore::Open(const std::string& path, std::string& error,
                                                 AccountStoreOptions options) {
  if (!sodiumReady()) {
    error = "the password library failed to start";
    return nullptr;
  }
  // Taken before the read: if the file changes in between, the stored signature is the older one
  // and the next look-up reads again. The other order could hide that change.
  std::string signature = fileSignature(path);
  FileAccounts read = readAccounts(path);
  if (!read.error.empty()) {
    error = "account file " + path + " cannot be used: " + read.error;
    return nullptr;
  }
  std::unique_ptr<AccountStore> store(new AccountStore(path, options));
  // Assigned directly instead of through adoptLocked, so accounts present at start do not count as
  // having just appeared.
  store->accounts_ = std::move(read.accounts);
  store->loadedSignature_ = signature;
  return store;
}

std::int64_t AccountStore::unixNow() const {
  return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

void AccountStore::refreshLocked() {
  std::string signature = fileSignature(path_);
  // An empty signature means the file could not be examined, so it never counts as unchanged. A
  // store opened without a file has "missing" on both sides and returns here, so having no file
  // yet is not taken for an error.
  if (!signature.empty() && signature == loadedSignature_) return;
  FileAccounts read = signature.empty() || signature == "missing" ? FileAccounts{{}, false, "cannot be looked at"}
                                                                   : readAccounts(path_);
  if (signature == "missing") read.error = "it is gone";
  if (!read.error.empty()) {
    // Keep the accounts already known: a file that cannot be read must not open every name.
    if (!reportedUnreadable_) {
      LogF("account file %s cannot be read again (%s); keeping the %zu accounts loaded", path_.c_str(),
           read.error.c_str(), accounts_.size());
    }
    // The loaded signature stays as it was, so later look-ups try again, while this flag keeps the
    // log to one line per outage.
    reportedUnreadable_ = true;
    return;
  }
  if (reportedUnreadable_) LogF("account file %s reads again", path_.c_str());
  reportedUnreadable_ = false;
  adoptLocked(std::move(read.accounts));
  loadedSignature_ = signature;
}

namespace {
// Long past any login still queued from before a name appeared.
constexpr std::chrono::minutes kAppearedKept{15};
}  // namespace

void AccountStore::adoptLocked(std::map<std::string, Account> next) {
  auto t = std::chrono::steady_clock::now();
  std::int64_t unix = unixNow();
  for (auto it = appeared_.begin(); it != appeared_.end();) {
    it = t - it->second > kAppearedKept ? appeared_.erase(it) : std::next(it);
  }
  for (const auto& [key, a] : next) {
    auto old = accounts_.find(key);
    // A known name with a different registration time was removed and registered again, so it
    // counts as new.
    if (old != accounts_.end() && old->second.registered == a.registered) continue;
    // Seen now, but perhaps made by another process a while ago: its registration time
    // (whole seconds) says when, unless that is too close to now to tell.
    std::int64_t age = unix - a.registered;
    // With the time at 1000 and a registration at 940, the age is 60 and the name is dated a
    // minute back: a client that asked 30 seconds ago did not lose a race to it. An age of 2 or
    // less, negative ones included, is dated now.
    appeared_[key] = age > 2 ? t - std::chrono::seconds(age) : t;
  }
  accounts_ = std::move(next);
}

bool AccountStore::appearedAfterLocked(const std::string& key, std::chrono::steady_clock::time_point asked) const {
  auto it = appeared_.find(key);
  return it != appeared_.end() && it->second > asked;
}

// An empty result covers both a written change and a declined one, so callers tell them apart by a
// flag set inside `change`. That callback runs with mu_ held and must not call a method that takes
// it.
std::string AccountStore::modify(const std::function<bool(std::map<std::string, Account>&)>& change) {
  std::lock_guard<std::mutex> lock(mu_);
  SidecarLock fileLock(path_, 0600);
  if (!fileLock.held()) return errnoText("lock", path_ + ".lock", errno);
  // Read under the file lock, so that a change another process made since the last look-up is
  // built upon and not overwritten.
  FileAccounts current = readAccounts(path_);
  if (!current.error.empty()) return "account file " + path_ + ": " + current.error;
  if (!change(current.accounts)) {
    // Nothing is written, but the accounts just read are newer than those in memory and are kept.
    adoptLocked(std::move(current.accounts));
    loadedSignature_ = fileSignature(path_);
    return "";
  }
  // Only the server's user may read the file (and its temporary file).
  std::string err = replaceFileViaTemp(path_, encodeAccounts(current.accounts), 0600);
  if (!err.empty()) return err;
  adoptLocked(std::move(current.accounts));
  // Taken while the file lock is still held, so this store's own write does not cause another read
  // at the next look-up.
  loadedSignature_ = fileSignature(path_);
  reportedUnreadable_ = false;
  return "";
}

bool AccountStore::Known(const std::string& name) {
  std::optional<std::string> key = AccountKey(name);
  if (!key) return false;
  std::lock_guard<std::mutex> lock(mu_);
  refreshLocked();
  return accounts_.count(*key) > 0;
}

LoginVerdict AccountStore::Login(const LoginRequest& req) {
  std::optional<std::string> key = AccountKey(req.name);
  // A name that cannot have an account is still limited under its plain form.
  std::string limitKey = key ? *key : plainNameForm(req.name);
  if (limiter_.Blocked(limitKey, req.address, now())) return LoginVerdict::TooManyFailures;

  std::optional<Account> existing;
  bool newSinceAsked = false;
  if (key) {
    std::lock_guard<std::mutex> lock(mu_);
    refreshLocked();
    if (auto it = accounts_.find(*key); it != accounts_.end()) {
      // The account is copied, since the password check below runs after mu_ is released and the
      // map may change meanwhile.
      existing = it->second;
      // Only a client whose asking time is known can have lost a race.
      newSinceAsked = req.askedAt != std::chrono::steady_clock::time_point{} && appearedAfterLocked(*key, req.askedAt);
    }
  }

  if (!existing) {
    if (!key) return LoginVerdict::NameRefused;
    if (req.password.empty() || req.password.size() > kMaxPasswordBytes) return LoginVerdict::BadPassword;
    // Counted before the hashing, so that the address's logins running at once cannot all
    // pass the check; given back when no account comes of it.
    auto counted = now();
    if (!limiter_.TryRegistration(req.address, counted)) return LoginVerdict::TooManyRegistrations;
    std::string hash = HashPassword(req.password);
    if (hash.empty()) {
      limiter_.CancelRegistration(req.address, counted);
      return LoginVerdict::StoreFailed;
    }
    std::int64_t t = unixNow();
    bool taken = false;
    std::string err = modify([&](std::map<std::string, Account>& accounts) {
      // The look-up above may be out of date after the hashing. If two clients register one name
      // together, the first emplace succeeds and the second finds the key in the reread file, sets
      // `taken` and writes nothing.
      taken = !accounts.emplace(*key, Account{hash, t, t}).second;
      return !taken;
    });
    if (!err.empty()) {
      limiter_.CancelRegistration(req.address, counted);
      LogF("registering \"%s\" failed: %s", key->c_str(), err.c_str());
      return LoginVerdict::StoreFailed;
    }
    if (taken) {
      // Registered by someone else while this one hashed: a lost race, not a guess.
      limiter_.CancelRegistration(req.address, counted);
      return LoginVerdict::NameTaken;
    }
    LogF("account \"%s\" registered", key->c_str());
    return LoginVerdict::Registered;
  }

  // An overlong password is turned down without hashing, yet counts as a failure like any wrong
  // one.
  if (req.password.size() > kMaxPasswordBytes || !PasswordMatches(existing->hash, req.password)) {
    // The account was made after this client asked: it came to register the name and
    // someone else was first.
    if (newSinceAsked) return LoginVerdict::NameTaken;
    limiter_.RecordFailure(*key, req.address, now());
    metrics::CountLoginFailure();
    LogF("wrong password for \"%s\" from %s", key->c_str(), req.address.c_str());
    return LoginVerdict::WrongPassword;
  }
  std::int64_t t = unixNow();
  std::string err = modify([&](std::map<std::string, Account>& accounts) {
    auto it = accounts.find(*key);
    // Removed or given a new password meanwhile: leave the operator's change alone.
    if (it == accounts.end() || it->second.hash != existing->hash) return false;
    it->second.lastSeen = t;
    return true;
  });
  // The password was right, so a failed write of the time is logged and the login still succeeds.
  if (!err.empty()) LogF("last-seen time of \"%s\" not written: %s", key->c_str(), err.c_str());
  return LoginVerdict::LoggedIn;
}

void AccountStore::Submit(LoginRequest req, std::function<void(LoginVerdict)> done) {
  // Stamped before queueing, so the time spent waiting counts when deciding whether someone else
  // took the name first.
  if (req.askedAt == std::chrono::steady_clock::time_point{}) req.askedAt = std::chrono::steady_clock::now();
  std::optional<std::string> key = AccountKey(req.name);
  std::chrono::milliseconds delay = limiter_.NameDelay(key ? *key : plainNameForm(req.name), now());
  // Copied because `req` is moved into the task in the same call that passes the address.
  std::string address = req.address;
  auto readyAt = std::chrono::steady_clock::now() + delay;
  bool queued = pool_->Push(
      address,
      [this, req = std::move(req), done] {
        // If Login throws, this value stands and `done` is still called, so the client gets an
        // answer.
        LoginVerdict v = LoginVerdict::StoreFailed;
        try {
          v = Login(req);
        } catch (const std::exception& e) {
          LogF("login of \"%s\" failed: %s", plainNameForm(req.name).c_str(), e.what());
        }
        done(v);
      },
      readyAt);
  // `done` was copied into the task, so it is still usable here; this call runs on the submitting
  // thread, not in the pool.
  if (!queued) done(LoginVerdict::Busy);
}

std::string AccountStore::SetPassword(const std::string& name, const std::string& password) {
  std::optional<std::string> key = AccountKey(name);
  if (!key) return "\"" + name + "\" is not a name an account can have";
  if (password.empty() || password.size() > kMaxPasswordBytes) return LoginRefusal(LoginVerdict::BadPassword);
  // Hashed before modify, so other look-ups and processes do not wait on the locks for it.
  std::string hash = HashPassword(password);
  if (hash.empty()) return "hashing the password failed";
  bool found = false;
  std::string err = modify([&](std::map<std::string, Account>& accounts) {
    auto it = accounts.find(*key);
    found = it != accounts.end();
    if (found) it->second.hash = hash;
    return found;
  });
  if (!err.empty()) return err;
  return found ? "" : "no account \"" + *key + "\" in " + path_;
}

std::string AccountStore::Remove(const std::string& name) {
  // Falling back to the plain form lets the operator delete an entry whose name AccountKey
  // refuses.
  std::string key = AccountKey(name).value_or(plainNameForm(name));
  bool found = false;
  std::string err = modify([&](std::map<std::string, Account>& accounts) {
    found = accounts.erase(key) > 0;
    return found;
  });
  if (!err.empty()) return err;
  return found ? "" : "no account \"" + key + "\" in " + path_;
}

std::map<std::string, Account> AccountStore::Snapshot() {
  std::lock_guard<std::mutex> lock(mu_);
  refreshLocked();
  // The copy is made under the lock, so the caller may read it while logins go on.
  return accounts_;
}

}  // namespace tirn
