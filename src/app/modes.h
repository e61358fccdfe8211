#pragma once
// The command line's options and one runner per mode. Each runner returns the process's
// exit status; fatal start-up errors go through Fatal() (one log line, status 1).
#include <string>
#include <vector>

namespace tirn {

struct Options {
  std::string serve;
  std::string webserve;
  std::string savedir = "tirn-saves";
  std::string savedelay = "1s";
  std::string dist;
  std::string origins;
  std::string contact;  // the site's contact address (e-mail or https); empty: no Contact link
  std::string trustproxy;  // CIDR[,CIDR...]: proxies whose word on their clients' addresses is taken
  std::string hosts;  // empty: loopback names on a loopback address, else any
  std::string botserve;
  std::string watch;
  std::string botsave = "tirn-bot.json";
  std::string sock;
  bool frame = false;
  std::string key;
  std::string watchcli;
  bool sound = false;
  bool desktop = false;
  std::string seed;  // empty: a fresh random dungeon
  std::string accounts;
  std::string resetpassword;
  std::string removeaccount;
  std::string keeprecordings = "20";
  std::string replay;  // a recording to play back in the terminal
  std::string metrics = "127.0.0.0/8,::1/128";  // who may read /metrics
  std::string realm;  // redis://HOST:PORT or unix:PATH; empty: a process of its own
  std::string node;   // this process's name in the realm; empty: host name and port
  bool version = false;
  // The options named on the command line, without their dash, in order: the start-up
  // checks tell an option given for a mode that does not run from its default.
  std::vector<std::string> given;
};

// Ends the process before anything is served: one log line, status 2 (the status of a
// bad command line), for a mistake in what the options name.
[[noreturn]] void RefuseToStart(const std::string& line);

int RunDaemon(const Options& opts);        // -botserve (with -botsave, -watch)
int RunWatchClient(const Options& opts);   // -watchcli
int RunDaemonClient(const Options& opts);  // -frame / -key against -sock
int RunServers(const Options& opts);       // -serve and/or -webserve
int RunLocalGame(const Options& opts);     // no mode option: the terminal game
int RunAccountCommand(const Options& opts);  // -resetpassword / -removeaccount with -accounts
int RunReplay(const Options& opts);          // -replay FILE

}  // namespace tirn
