/*
 * Keeps exact and subtree routes in separate lists, and Find tries the exact ones first. A match
 * points into those lists, so it must not be used after a later Add, which can move them.
 */
#include "net/web/http/router.h"

#include <algorithm>

namespace tirn::web {

void Router::Add(std::string path, Handler handler, RouteKind kind) {
  Route r{std::move(path), kind, std::move(handler)};
  if (r.path.ends_with('/')) {
    subtrees_.push_back(std::move(r));
    std::stable_sort(subtrees_.begin(), subtrees_.end(),
                     [](const Route& a, const Route& b) { return a.path.size() > b.path.size(); });
  } else {
    exact_.push_back(std::move(r));
  }
}

RouteMatch Router::Find(std::string_view cleanPath) const {
  RouteMatch m;
  for (const Route& r : exact_) {
    if (r.path == cleanPath) {
      m.route = &r;
      return m;
    }
  }
  for (const Route& r : subtrees_) {
    // For "/sounds" and the route "/sounds/", 7 + 1 == 8 and the prefix fits; as longer routes
    // come first, this is reached before "/" can take the path.
    if (r.path.size() > 1 && cleanPath.size() + 1 == r.path.size() && r.path.starts_with(cleanPath)) {
      m.redirect = r.path;
      return m;
    }
    if (cleanPath.starts_with(r.path)) {
      m.route = &r;
      m.rest = std::string(cleanPath.substr(r.path.size()));
      return m;
    }
  }
  return m;
}

}  // namespace tirn::web
