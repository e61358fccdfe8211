#pragma once
// Which route answers a request path. A route's path without a trailing slash matches only
// itself; one ending in "/" matches everything below it (the longest such wins), and "/"
// takes whatever no other route takes. A subtree's root named without its slash
// ("/sounds") is redirected to the slash.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/web/http/http_message.h"

namespace tirn::web {

using Handler = std::function<HttpResponse(const HttpRequest&)>;

enum class RouteKind {
  Plain,      // answered on the connection's own thread: quick work only
  Blocking,   // may read or hash files: answered on the pool for blocking work
  WebSocket,  // the upgrade to the play and watch protocol
};

struct Route {
  std::string path;
  RouteKind kind = RouteKind::Plain;
  Handler handler;
};

struct RouteMatch {
  const Route* route = nullptr;  // null: see redirect
  std::string redirect;          // set when the path is a subtree root without its slash
  std::string rest;              // for a subtree route: the path below its prefix
};

class Router {
 public:
  void Add(std::string path, Handler handler, RouteKind kind = RouteKind::Plain);
  // `cleanPath` as made by CleanRequestPath.
  RouteMatch Find(std::string_view cleanPath) const;

 private:
  std::vector<Route> exact_;
  std::vector<Route> subtrees_;  // longest prefix first
};

}  // namespace tirn::web
