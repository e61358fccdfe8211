#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/modes.h"
#include "app/options.h"
#include "play/save_pacer.h"
#include "net/live/realm.h"
#include "net/live/recording.h"
#include "net/live/registry.h"
#include "net/telnet/telnet_server.h"
#include "net/web/web_server.h"
#include "util/logger.h"
#include "util/thread_name.h"

namespace tirn {

namespace {

// SIGINT and SIGTERM are taken by one thread that has every game saved, then ends the
// process. The signals are blocked before any other thread starts (the pacer's own thread
// included), so all inherit the mask.
sigset_t blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// How long a stopping server waits for its telnet games to save themselves. Each save is
// one file written and flushed; a slow disk with hundreds of players still fits.
constexpr std::chrono::seconds kTelnetStopLimit{10};

void flushGamesOnSignal(const sigset_t& set, SavePacer& pacer, std::shared_ptr<Recorder> recorder,
                        std::shared_ptr<GamesInPlay> telnetGames, bool telnetServed) {
  std::thread([set, &pacer, recorder, telnetGames, telnetServed] {
    NameThisThread("signals");
    int sig = 0;
    sigwait(&set, &sig);
    // Telnet games save when their player hangs up, and are ended that way; the browsers'
    // games are written by the pacer.
    GamesInPlay::Stopped telnet = telnetGames->StopAll(kTelnetStopLimit);
    if (telnet.unfinished > 0) {
      LogF("signal %d: %d of %d telnet game(s) still saving after %llds; not waiting longer", sig,
           telnet.unfinished, telnet.games, static_cast<long long>(kTelnetStopLimit.count()));
    }
    SavePacer::Flushed web = pacer.FlushAll();
    // Every open recording gets its end, so each file is whole.
    if (recorder) recorder->CloseAll();
    const std::string failed =
        web.failed > 0 ? ", FAILED to write " + std::to_string(web.failed) + " (see above)" : std::string();
    if (telnetServed) {
      LogF("signal %d: ended %d telnet game(s), wrote %d unsaved web game(s)%s; exiting", sig, telnet.games,
           web.written, failed.c_str());
    } else {
      LogF("signal %d: wrote %d unsaved web game(s)%s; exiting", sig, web.written, failed.c_str());
    }
    // Whoever stopped the server learns from the status that games were lost.
    std::_Exit(web.failed > 0 ? 1 : 0);
  }).detach();
}

// The node's default name: the host's name and the port players reach it on.
std::string defaultNodeName(const Options& opts) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == 0) std::snprintf(host, sizeof host, "%s", "node");
  const std::string& addr = opts.webserve.empty() ? opts.serve : opts.webserve;
  const std::size_t colon = addr.rfind(':');
  return std::string(host) + "-" + (colon == std::string::npos ? addr : addr.substr(colon + 1));
}

// Joins the realm named by -realm; ends the process when its Redis cannot be reached.
std::shared_ptr<Realm> joinRealm(const Options& opts) {
  std::string why;
  std::optional<RealmAddress> address = ParseRealmAddress(opts.realm, why);  // checked with the options
  if (!address) RefuseToStart("bad -realm: " + why);
  RealmConfig cfg;
  cfg.address = *address;
  if (const char* pw = std::getenv("TIRN_REDIS_PASSWORD")) cfg.password = pw;
  cfg.node = opts.node.empty() ? defaultNodeName(opts) : opts.node;
  std::shared_ptr<Realm> realm = Realm::Start(cfg, why);
  if (!realm) RefuseToStart(why);
  return realm;
}

}  // namespace

int RunServers(const Options& opts) {
  std::optional<std::chrono::milliseconds> delay = ParseDelay(opts.savedelay);
  if (!delay) Fatal("bad -savedelay \"" + opts.savedelay + "\": use a whole number of s or ms, or 0");
  std::optional<std::size_t> keep = ParseKeepCount(opts.keeprecordings);
  if (!keep) Fatal("bad -keeprecordings \"" + opts.keeprecordings + "\"");
  const sigset_t stopSignals = blockStopSignals();
  static SavePacer pacer;  // lives until the process ends, after every game
  std::shared_ptr<Recorder> recorder;
  if (*keep > 0) recorder = Recorder::Start({.saveDir = opts.savedir, .keep = *keep});
  auto telnetGames = std::make_shared<GamesInPlay>();
  flushGamesOnSignal(stopSignals, pacer, recorder, telnetGames, !opts.serve.empty());
  std::shared_ptr<Registry> registry = NewRegistry();
  // Without -realm no Redis code runs at all.
  if (!opts.realm.empty()) registry->SetRealm(joinRealm(opts));
  std::shared_ptr<AccountStore> accounts;
  if (!opts.accounts.empty()) {
    std::string err;
    accounts = AccountStore::Open(opts.accounts, err);
    if (!accounts) RefuseToStart(err);
    if (const auto& realm = registry->RealmOf()) accounts->ShareFailures(realm->FailureCounts());
    LogF("player accounts on, kept in %s", opts.accounts.c_str());
  }
  TelnetServerConfig telnet;
  telnet.saveDir = opts.savedir;
  telnet.registry = registry;
  telnet.accounts = accounts;
  telnet.recorder = recorder;
  telnet.inPlay = telnetGames;
  if (!opts.seed.empty()) telnet.newGameSeed = ParseSeed(opts.seed);  // checked when the options were read
  if (!opts.trustproxy.empty()) {
    std::string why;
    std::optional<TrustedProxies> proxies = TrustedProxies::Parse(opts.trustproxy, why);  // checked too
    if (proxies) telnet.trustedProxies = std::make_shared<const TrustedProxies>(std::move(*proxies));
    LogF("taking client addresses from proxies at %s", opts.trustproxy.c_str());
  }
  if (opts.webserve.empty()) {
    std::string err = ServeWithRegistry(opts.serve, telnet);
    if (!err.empty()) Fatal("telnet server error: " + err);
    return 0;
  }

  WebServerConfig web;
  web.saveDir = opts.savedir;
  web.registry = registry;
  web.downloadsDir = opts.dist;
  web.origins = opts.origins;
  web.contact = opts.contact;
  web.hosts = opts.hosts;
  web.saving = SavePolicy{*delay, &pacer};
  web.accounts = accounts;
  web.recorder = recorder;
  web.newGameSeed = telnet.newGameSeed;
  web.trustedProxies = telnet.trustedProxies;
  web.metricsFrom = opts.metrics;
  if (!opts.serve.empty()) {
    // Both servers in one process over one registry: telnet in the background.
    web.telnetAddr = opts.serve;
    std::thread([addr = opts.serve, telnet] {
      NameThisThread("telnet");
      std::string err = ServeWithRegistry(addr, telnet);
      Fatal("telnet server error: " + (err.empty() ? std::string("stopped") : err));
    }).detach();
  }
  std::string err = ServeWebWithRegistry(opts.webserve, std::move(web));
  Fatal("web server error: " + err);
}

}  // namespace tirn
