#include "net/web/pages/operator_routes.h"

#include <array>
#include <memory>

#include "net/live/client_address.h"
#include "net/live/realm.h"
#include "net/live/registry.h"
#include "net/web/pages/site_page.h"
#include "net/web/server_context.h"
#include "util/logger.h"
#include "util/metrics.h"

namespace tirn::web {
namespace {

constexpr std::array<const char*, 3> kKindLabels = {"telnet", "web", "bot"};

struct LiveCounts {
  std::array<std::uint64_t, 3> games{};
  std::array<std::uint64_t, 3> spectators{};  // browser and telnet watchers together
};

LiveCounts countLive(const Registry& registry) {
  LiveCounts c;
  for (const GameInfo& g : registry.Games()) {
    const int kind = static_cast<int>(g.Kind);
    if (kind < 0 || kind >= static_cast<int>(kKindLabels.size())) continue;
    ++c.games[kind];
    if (g.Hub) c.spectators[kind] += g.Hub->WatcherCount(false) + g.Hub->WatcherCount(true);
  }
  return c;
}

long long uptimeSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(metrics::Clock::now() - metrics::Started()).count();
}

}  // namespace

std::string HealthJSON(const Registry& registry) {
  LiveCounts c = countLive(registry);
  auto byKind = [](const std::array<std::uint64_t, 3>& n) {
    std::string out = "{";
    for (std::size_t k = 0; k < kKindLabels.size(); ++k) {
      if (k > 0) out += ',';
      out += std::string("\"") + kKindLabels[k] + "\":" + std::to_string(n[k]);
    }
    return out + "}";
  };
  // In a realm: this node's name and whether its Redis answers (games play on without it,
  // but new joins are refused).
  std::string realm;
  if (const auto& r = registry.RealmOf()) {
    realm = R"(,"realm":{"node":")" + metrics::EscapeLabel(r->Node()) + R"(","redis":")" +
            (r->Connected() ? "up" : "down") + R"("})";
  }
  return R"({"status":"ok","version":")" + std::string(kVersion) + R"(","uptimeSeconds":)" +
         std::to_string(uptimeSeconds()) + R"(,"games":)" + byKind(c.games) + R"(,"spectators":)" +
         byKind(c.spectators) + realm + "}";
}

std::string MetricsText(const Registry& registry) {
  LiveCounts c = countLive(registry);
  std::string out;
  out.reserve(16 * 1024);
  metrics::TextWriter w(out);
  w.Family("tirn_build_info", "gauge", "Always 1; the version of the running program is its label.");
  w.Sample("tirn_build_info", "version=\"" + metrics::EscapeLabel(kVersion) + "\"", std::uint64_t{1});
  w.Family("tirn_uptime_seconds", "gauge", "Seconds since the process started.");
  w.Sample("tirn_uptime_seconds", {}, static_cast<std::int64_t>(uptimeSeconds()));
  w.Family("tirn_games", "gauge", "Live games, by kind.");
  for (std::size_t k = 0; k < kKindLabels.size(); ++k) {
    w.Sample("tirn_games", std::string("kind=\"") + kKindLabels[k] + "\"", c.games[k]);
  }
  w.Family("tirn_spectators", "gauge", "Spectators watching live games, by the kind of game watched.");
  for (std::size_t k = 0; k < kKindLabels.size(); ++k) {
    w.Sample("tirn_spectators", std::string("kind=\"") + kKindLabels[k] + "\"", c.spectators[k]);
  }
  metrics::AppendText(out);
  return out;
}

void AddOperatorRoutes(ServerContext& ctx) {
  std::shared_ptr<Registry> registry = ctx.cfg.registry;
  ctx.router.Add("/healthz", [registry](const HttpRequest&) {
    return BodyResponse(HealthJSON(*registry), "application/json", "no-store");
  });

  std::string error;
  auto allowed = ParseNetworks(ctx.cfg.metricsFrom, error);
  if (!allowed) {
    // The command line checks the list before the server starts; a bad one from elsewhere
    // shuts the route rather than opening it.
    LogF("metrics: %s; /metrics answers nobody", error.c_str());
    allowed.emplace();
  }
  ctx.router.Add("/metrics", [registry, allowed = std::move(*allowed)](const HttpRequest& req) {
    // A request relayed by a proxy that is not trusted (-trustproxy) comes from the proxy's
    // address, whoever sent it: it is judged as coming from outside. Through a trusted proxy
    // the client it names is judged.
    const bool untrustedRelay = req.forwarded && req.client == req.peer;
    if (untrustedRelay || !allowed.Contains(std::string_view(req.client))) return TextResponse(403, "Forbidden");
    return BodyResponse(MetricsText(*registry), "text/plain; version=0.0.4; charset=utf-8", "no-store");
  });
}

}  // namespace tirn::web
