/*
 * Exercises account storage and login limits, from the rule that turns a typed name into a key up
 * to queued logins on a hashing thread. Most store tests open a store on a file in a fresh
 * temporary directory, log in through it and compare the verdict; the limiter tests pass every
 * time in by hand. Where time matters to the store, its clock is replaced, so minutes and hours go
 * by without waiting. Two stores opened on one path stand in for two servers sharing the file.
 * Statements within a test build on each other's accounts and counts, so their order matters.
 */
#include "net/live/accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "game/files/json_file.h"
#include "net/net_test_util.h"
#include "util/files.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

// The stream is a temporary, so it is flushed and closed when the statement ends and the next call
// already sees the whole text.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A failed read turns into empty text, which the JSON parser then rejects.
std::string readText(const std::string& path) { return readWholeFile(path, 1 << 20).bytes.value_or(""); }

std::unique_ptr<AccountStore> openStore(const std::string& path, AccountStoreOptions options = {}) {
  std::string err;
  auto store = AccountStore::Open(path, err, options);
  EXPECT_TRUE(store) << err;
  return store;
}

// Tests that leave the address out share one, so their failures and new names add up against the
// same per-address limits.
LoginRequest req(std::string name, std::string password, std::string address = "192.0.2.1") {
  return {std::move(name), std::move(password), std::move(address)};
}

TEST(AccountKey, IsTheFileNameFormAndRefusesEmptyAndReservedNames) {
  struct Case {
    std::string name;
    std::optional<std::string> key;
  };
  // Letters are lowered and spaces, dots and "!" dropped, while "-" and "_" stay. Reserved names
  // are matched after that folding, so "WATCH" is refused too, but only as a whole: "watcher"
  // passes.
  const std::vector<Case> cases = {
      {"Alice", "alice"},
      {" A.l-i_ce! ", "al-i_ce"},
      {"", std::nullopt},
      {"!!!", std::nullopt},          // no letter or digit: every such name would share a save
      {"\xc3\xb1\xc3\xb1", std::nullopt},  // only non-ASCII letters
      {"watch", std::nullopt},
      {"WATCH", std::nullopt},
      {"Scores", std::nullopt},       // the Hall of Fame's file
      {"the-crypt", std::nullopt},    // the demonstration game
      {"watcher", "watcher"},
  };
  for (const Case& c : cases) EXPECT_EQ(AccountKey(c.name), c.key) << "name: " << c.name;
}

TEST(Accounts, RegisterThenLogInAndRefuseAWrongPassword) {
  testing::TempDir dir;
  std::string path = dir.file("accounts.json");
  auto store = openStore(path);
  // The tests read this clock back as whole seconds since the epoch: 1000 here becomes
  // "registered" below.
  store->now = [] { return std::chrono::system_clock::time_point(1000s); };

  EXPECT_FALSE(store->Known("Alice"));
  EXPECT_EQ(store->Login(req("Alice", "correct horse")), LoginVerdict::Registered);
  EXPECT_TRUE(store->Known("alice"));
  // Moving the clock between the two logins lets the file show that only lastSeen follows a later
  // login.
  store->now = [] { return std::chrono::system_clock::time_point(2000s); };
  EXPECT_EQ(store->Login(req("ALICE", "correct horse")), LoginVerdict::LoggedIn);
  // Names ignore case but passwords do not; only the last letter differs here.
  EXPECT_EQ(store->Login(req("alice", "correct horsE")), LoginVerdict::WrongPassword);

  // The file: only its owner may read it; the password is in it only as an Argon2id hash.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = readText(path);
  EXPECT_EQ(text.find("correct horse"), std::string::npos);
  nlohmann::json doc = nlohmann::json::parse(text);
  // Three spellings of the name were used, yet they share one entry under the folded key.
  ASSERT_EQ(doc.size(), 1u);
  const nlohmann::json& a = doc["alice"];
  EXPECT_EQ(a.size(), 3u) << a.dump();
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(a["hash"].get<std::string>().rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(a["registered"], 1000);
  EXPECT_EQ(a["lastSeen"], 2000);
}

TEST(Accounts, RegistrationNeedsAUsableNameAndPassword) {
  testing::TempDir dir;
  auto store = openStore(dir.file("accounts.json"));
  struct Case {
    std::string name, password;
    LoginVerdict want;
  };
  // The rows run in order against one store. The refused attempts leave "bob" free for the row
  // that registers him with the longest password allowed; after that, one byte more is a wrong
  // password rather than a bad one, because the account exists. It also shows that the extra byte
  // is not silently cut off.
  const std::vector<Case> cases = {
      {"bob", "", LoginVerdict::BadPassword},
      {"bob", std::string(kMaxPasswordBytes + 1, 'x'), LoginVerdict::BadPassword},
      {"???", "secret", LoginVerdict::NameRefused},
      {"Scores", "secret", LoginVerdict::NameRefused},
      {"bob", std::string(kMaxPasswordBytes, 'x'), LoginVerdict::Registered},
      {"bob", std::string(kMaxPasswordBytes, 'x') + "y", LoginVerdict::WrongPassword},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store->Login(req(c.name, c.password, "192.0.2.9")), c.want) << c.name << " / " << c.password.size();
  }
  EXPECT_EQ(store->Snapshot().size(), 1u);
}

TEST(LoginLimiter, LocksAnAddressOutOfANameOrOfEveryNameAndOnlySlowsTheNameDown) {
  using TP = std::chrono::system_clock::time_point;
  LoginLimiter limiter;
  TP t0(100000s);
  // These four fall at t0 to t0+3s, one short of the five that lock the pair of name and address.
  for (int i = 0; i < 4; ++i) limiter.RecordFailure("alice", "10.0.0.1", t0 + i * 1s);
  EXPECT_FALSE(limiter.Blocked("alice", "10.0.0.1", t0 + 10s));
  limiter.RecordFailure("alice", "10.0.0.1", t0 + 5s);
  EXPECT_TRUE(limiter.Blocked("alice", "10.0.0.1", t0 + 10s)) << "five failures on one name from one address";
  EXPECT_FALSE(limiter.Blocked("alice", "10.0.0.2", t0 + 10s)) << "the owner from elsewhere is let in";
  EXPECT_FALSE(limiter.Blocked("bob", "10.0.0.1", t0 + 10s)) << "the address may still try another name";
  // The first failure leaves the window ten minutes after it happened.
  EXPECT_TRUE(limiter.Blocked("alice", "10.0.0.1", t0 + 599s));
  // A failure exactly 600 s old no longer counts. The one at t0 drops out, four remain, and the
  // pair is open again.
  EXPECT_FALSE(limiter.Blocked("alice", "10.0.0.1", t0 + 600s));

  // Ten failures from one address over many names lock that address out of every name.
  for (int i = 0; i < 10; ++i) limiter.RecordFailure("name" + std::to_string(i), "10.9.9.9", t0 + 700s);
  // Each of the ten names failed once and carol never did, so only the address's own total can
  // cause this lock.
  EXPECT_TRUE(limiter.Blocked("carol", "10.9.9.9", t0 + 701s));
  EXPECT_FALSE(limiter.Blocked("carol", "10.9.9.8", t0 + 701s));
}

TEST(LoginLimiter, ANamesDelayDoublesWithItsFailuresFromAnywhereUpToTheCap) {
  using TP = std::chrono::system_clock::time_point;
  LoginLimiter limiter;
  TP t0(100000s);
  // Indexed by the number of failures so far: none gives no delay, the first gives 250 ms and each
  // further one doubles it. The sixth would give 8000 ms and is held at 5000.
  const std::vector<std::chrono::milliseconds> want = {0ms, 250ms, 500ms, 1000ms, 2000ms, 4000ms, 5000ms, 5000ms};
  for (std::size_t n = 0; n < want.size(); ++n) {
    // Read before this round's failure is recorded, so want[n] is the delay after exactly n
    // failures.
    EXPECT_EQ(limiter.NameDelay("dave", t0 + 10s), want[n]) << n << " failures";
    // A new address each time keeps any one address far from its own limit and shows that the
    // delay belongs to the name.
    limiter.RecordFailure("dave", "198.51.100." + std::to_string(n), t0 + std::chrono::seconds(n));
  }
  EXPECT_EQ(limiter.NameDelay("erin", t0 + 10s), 0ms);
  // The last failure was at t0+7s, so at t0+608s it is 601 s old and nothing is left to count.
  EXPECT_EQ(limiter.NameDelay("dave", t0 + 10min + 8s), 0ms) << "the failures left the window";
}

TEST(LoginLimiter, CountsNewNamesPerAddressOverAnHour) {
  using TP = std::chrono::system_clock::time_point;
  LoginLimiter limiter;
  TP t0(100000s);
  // A successful try also takes one of the address's five places, here at t0 to t0+4s.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.TryRegistration("10.0.0.1", t0 + i * 1s)) << i;
  EXPECT_FALSE(limiter.TryRegistration("10.0.0.1", t0 + 10s));
  EXPECT_TRUE(limiter.TryRegistration("10.0.0.2", t0 + 10s));
  // The time picks out which place to give back, here the fifth. The next try succeeds only
  // because the refused one at t0+10s took no place itself.
  limiter.CancelRegistration("10.0.0.1", t0 + 4s);  // that one did not become an account
  EXPECT_TRUE(limiter.TryRegistration("10.0.0.1", t0 + 11s));
  EXPECT_FALSE(limiter.TryRegistration("10.0.0.1", t0 + 12s));
  // The places held are t0, +1s, +2s, +3s and +11s. At exactly one hour the first expires, leaving
  // four.
  EXPECT_TRUE(limiter.TryRegistration("10.0.0.1", t0 + 1h)) << "the first left the hour";
}

TEST(Accounts, WrongPasswordsFromOneAddressDoNotLockTheOwnerOutFromAnother) {
  testing::TempDir dir;
  auto store = openStore(dir.file("accounts.json"));
  // The lambda holds its own share of the clock, so the store's time moves whenever the test
  // changes the pointed-to value.
  auto clock = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::time_point(50000s));
  store->now = [clock] { return *clock; };
  ASSERT_EQ(store->Login(req("dave", "right", "203.0.113.1")), LoginVerdict::Registered);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(store->Login(req("dave", "wrong", "198.51.100.7")), LoginVerdict::WrongPassword);
  // The right password does not help here, so the lock decides the verdict and not the hash.
  EXPECT_EQ(store->Login(req("dave", "right", "198.51.100.7")), LoginVerdict::TooManyFailures)
      << "the guesser's address is locked out of the name, even with the right password";
  EXPECT_EQ(LoginRefusal(LoginVerdict::TooManyFailures), "too many failed logins; try again in a few minutes");
  EXPECT_EQ(store->Login(req("dave", "right", "203.0.113.1")), LoginVerdict::LoggedIn);
  *clock += 10min;
  // The failures were all stamped 50000 s and are exactly ten minutes old now, so the lock is
  // gone.
  EXPECT_EQ(store->Login(req("dave", "right", "198.51.100.7")), LoginVerdict::LoggedIn);
}

TEST(Accounts, AnAddressRegistersFiveNewNamesAnHour) {
  testing::TempDir dir;
  auto store = openStore(dir.file("accounts.json"));
  auto clock = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::time_point(50000s));
  store->now = [clock] { return *clock; };
  // Refusals that make no account do not count.
  EXPECT_EQ(store->Login(req("nopw", "", "192.0.2.5")), LoginVerdict::BadPassword);
  // All five succeed only because the bad password above used up no place.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(store->Login(req("name" + std::to_string(i), "pw", "192.0.2.5")), LoginVerdict::Registered) << i;
  }
  EXPECT_EQ(store->Login(req("name5", "pw", "192.0.2.5")), LoginVerdict::TooManyRegistrations);
  EXPECT_EQ(LoginRefusal(LoginVerdict::TooManyRegistrations), "too many new names from your address; try again later");
  EXPECT_EQ(store->Login(req("name0", "pw", "192.0.2.5")), LoginVerdict::LoggedIn) << "logging in is no registering";
  EXPECT_EQ(store->Login(req("name5", "pw", "192.0.2.6")), LoginVerdict::Registered);
  *clock += 1h;
  EXPECT_EQ(store->Login(req("name6", "pw", "192.0.2.5")), LoginVerdict::Registered);
  // Five names from the first address, name5 from the second and name6 after the hour make seven;
  // refused attempts left no entry.
  EXPECT_EQ(store->Snapshot().size(), 7u);
}

TEST(Accounts, TheLoserOfARaceToANewNameIsToldItWasTakenAndNothingIsCounted) {
  testing::TempDir dir;
  std::string path = dir.file("accounts.json");
  auto store = openStore(path);
  auto other = openStore(path);  // another server process sharing the file
  ASSERT_FALSE(store->Known("zed"));
  // Several clients ask for the free name at once; another server registers it first.
  LoginRequest loser = req("zed", "mine", "192.0.2.20");
  // Must be taken before the other store registers the name: a request older than the account gets
  // NameTaken instead of WrongPassword. It is a steady clock, apart from the store's replaceable
  // one.
  loser.askedAt = std::chrono::steady_clock::now();
  ASSERT_EQ(other->Login(req("Zed", "theirs", "192.0.2.30")), LoginVerdict::Registered);
  // Six rounds go past both limits of five, so counting these as failures or as registrations
  // would change the last verdict.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(store->Login(loser), LoginVerdict::NameTaken) << i;
  EXPECT_EQ(LoginRefusal(LoginVerdict::NameTaken), "that name was just taken by someone else; choose another");
  // No failure was counted: the same address still gets a plain answer, and the winner may log in.
  EXPECT_EQ(store->Login(req("zed", "mine", "192.0.2.20")), LoginVerdict::WrongPassword);
  EXPECT_EQ(store->Login(req("zed", "theirs", "192.0.2.30")), LoginVerdict::LoggedIn);
  // A login asked after the name was registered is an ordinary wrong password.
  LoginRequest late = req("zed", "guess", "192.0.2.21");
  // Taken after the registration, so this client could have known that the name was in use.
  late.askedAt = std::chrono::steady_clock::now();
  EXPECT_EQ(store->Login(late), LoginVerdict::WrongPassword);
}

TEST(Accounts, ADamagedFileStopsOpeningWithItsName) {
  testing::TempDir dir;
  // In turn: an empty file, broken JSON, an array instead of an object, an entry that is no
  // object, a hash of the wrong type, a missing hash and a time given as text.
  const std::vector<std::string> damaged = {
      "", "{", "[]", R"({"alice": "x"})", R"({"alice": {"hash": 5}})", R"({"alice": {"registered": 1}})",
      R"({"alice": {"hash": "h", "lastSeen": "yesterday"}})",
  };
  for (const std::string& text : damaged) {
    std::string path = dir.file("accounts.json");
    writeText(path, text);
    std::string err;
    EXPECT_FALSE(AccountStore::Open(path, err)) << text;
    EXPECT_NE(err.find(path), std::string::npos) << err;
  }
  std::string err;
  // A missing file is not damage: it opens as a store without accounts, unlike the empty file
  // above.
  EXPECT_TRUE(AccountStore::Open(dir.file("none-yet.json"), err)) << err;
}

TEST(Accounts, ChangesOnDiskAreSeenAndAnUnreadableFileKeepsTheAccountsLoaded) {
  testing::TempDir dir;
  std::string path = dir.file("accounts.json");
  auto server = openStore(path);
  auto other = openStore(path);  // another server process sharing the file
  ASSERT_EQ(other->Login(req("erin", "pw1")), LoginVerdict::Registered);
  // The server opened the file before erin existed, so it can only know her by looking at the disk
  // again.
  EXPECT_TRUE(server->Known("erin"));
  EXPECT_EQ(server->Login(req("erin", "pw1")), LoginVerdict::LoggedIn);
  // Both register at once: the second sees the first's account and must give its password.
  EXPECT_EQ(server->Login(req("frank", "a")), LoginVerdict::Registered);
  EXPECT_EQ(other->Login(req("frank", "b")), LoginVerdict::WrongPassword);

  // Kept so that the damage can be undone below with both accounts intact.
  std::string good = readText(path);
  writeText(path, "{ half a file");
  ::testing::internal::CaptureStderr();
  // Three lookups meet the broken file in a row, which is what gives the single log note below
  // something to prove.
  EXPECT_TRUE(server->Known("erin"));
  EXPECT_EQ(server->Login(req("erin", "pw1")), LoginVerdict::LoggedIn);
  EXPECT_FALSE(server->Known("gina"));
  std::string log = ::testing::internal::GetCapturedStderr();
  const std::string note = "account file " + path + " cannot be read again";
  EXPECT_NE(log.find(note), std::string::npos) << log;
  // The first and last match are at the same place only if the note occurs once.
  EXPECT_EQ(log.find(note), log.rfind(note)) << "logged more than once:\n" << log;
  // Registering needs the file as it is now: refused rather than writing over it.
  EXPECT_EQ(server->Login(req("gina", "pw")), LoginVerdict::StoreFailed);

  writeText(path, good);
  EXPECT_EQ(other->Remove("Erin"), "");
  // Reading resumes once the file is whole: the removal made through the other store shows up, and
  // frank is still there.
  EXPECT_FALSE(server->Known("erin"));
  EXPECT_TRUE(server->Known("frank"));
}

TEST(Accounts, OperatorSetsANewPasswordOrRemovesAnAccount) {
  testing::TempDir dir;
  auto store = openStore(dir.file("accounts.json"));
  ASSERT_EQ(store->Login(req("hal", "old")), LoginVerdict::Registered);
  // Operator calls fold the name as logins do and return an error text, which is empty on success.
  EXPECT_EQ(store->SetPassword("HAL", "new"), "");
  EXPECT_EQ(store->Login(req("hal", "old")), LoginVerdict::WrongPassword);
  EXPECT_EQ(store->Login(req("hal", "new")), LoginVerdict::LoggedIn);
  EXPECT_NE(store->SetPassword("ida", "x").find("no account \"ida\""), std::string::npos);
  EXPECT_NE(store->SetPassword("hal", "").find("1 to 128"), std::string::npos);
  EXPECT_NE(store->Remove("ida").find("no account"), std::string::npos);
  EXPECT_EQ(store->Remove("hal"), "");
  EXPECT_FALSE(store->Known("hal"));
  // The name is free again.
  EXPECT_EQ(store->Login(req("hal", "other")), LoginVerdict::Registered);
}

TEST(Accounts, SubmitTakesAddressesInTurnAndSaysBusyWhenAnAddressQueuesTooMany) {
  testing::TempDir dir;
  // One hashing thread makes the order of service predictable, and three waiting places per
  // address make the fourth queued login the first refused.
  auto store = openStore(dir.file("accounts.json"),
                         {.hashThreads = 1, .maxWaiting = 16, .maxWaitingPerAddress = 3, .maxHashingPerAddress = 1});
  std::mutex mu;
  std::vector<std::string> order;
  std::vector<std::thread::id> threads;
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // The first login holds the only hasher until released, so the rest queue behind it.
  store->Submit(req("a0", "pw", "192.0.2.1"), [&](LoginVerdict) {
    // The callback runs on the hashing thread, so blocking in it keeps that thread busy.
    entered.set_value();
    released.wait();
  });
  // Without this wait a0 might still be queued and take one of its address's three places, and a3
  // would be refused instead of a4.
  entered.get_future().wait();
  std::vector<std::promise<LoginVerdict>> verdicts(5);
  auto submit = [&](const std::string& name, const std::string& address, std::promise<LoginVerdict>& out) {
    // The name is copied because the caller's temporary string is gone when a queued callback
    // runs; the rest refers to locals of the test, which outlive the callbacks.
    store->Submit(req(name, "pw", address), [&, name](LoginVerdict v) {
      {
        std::lock_guard lock(mu);
        order.push_back(name);
        threads.push_back(std::this_thread::get_id());
      }
      // Set after the entry is recorded, so whoever has the verdict can rely on the entry being in
      // the list.
      out.set_value(v);
    });
  };
  // One address floods; its fourth login finds its share of the queue full.
  submit("a1", "192.0.2.1", verdicts[0]);
  submit("a2", "192.0.2.1", verdicts[1]);
  submit("a3", "192.0.2.1", verdicts[2]);
  submit("a4", "192.0.2.1", verdicts[3]);
  // Arrives while the hasher is still blocked, so a refusal does not wait for its turn.
  EXPECT_EQ(verdicts[3].get_future().get(), LoginVerdict::Busy);
  // Another address comes last, yet is served right after the flood's next login.
  submit("b0", "192.0.2.2", verdicts[4]);
  release.set_value();
  // Index 3 is left out because its future was already taken above, and a promise gives out its
  // future only once.
  for (int i : {0, 1, 2, 4}) EXPECT_EQ(verdicts[i].get_future().get(), LoginVerdict::Registered) << i;
  std::lock_guard lock(mu);
  // a4 comes first because it was refused on the spot. Then the addresses alternate: a1, b0, and
  // a2 and a3 once the second address has nothing left. a0 has its own callback and is not listed.
  EXPECT_EQ(order, (std::vector<std::string>{"a4", "a1", "b0", "a2", "a3"}));
  EXPECT_NE(threads.back(), std::this_thread::get_id()) << "hashing runs on the store's own thread";
}

}  // namespace
}  // namespace tirn
