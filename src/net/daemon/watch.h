#pragma once
// The daemon's spectator port: a TCP listener whose connections are telnet watchers of one
// hub, and the filter the watch client reads a spectator stream through.
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/live/hub.h"

namespace tirn {

// Starts serving one telnet watcher of `hub` on a connected socket (whose executor must be
// a strand of the asynchronous pool) and returns at once: it greets, shows the last frame
// and then every new one, until the watcher presses q, Q or Ctrl-C or the connection ends;
// then the socket is closed and `finished`, when given, is called.
void WatchConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<Hub> hub, const std::string& name,
                     std::function<void()> finished = {});

// Listens on `addr` and, once listening, serves watchers on a task of its own, handing the
// accept failure that ends it (if ever) to onError. Returns the listen error, or "" once
// watchers can connect.
std::string ServeWatchers(const std::string& addr, std::shared_ptr<Hub> hub, const std::string& name,
                          std::function<void(const std::string&)> onError);

// One chunk of a spectator stream as the console should see it: each byte 255 is dropped
// together with the two bytes after it when both are in this chunk.
std::string StripTelnetCommands(std::string_view chunk);

}  // namespace tirn
