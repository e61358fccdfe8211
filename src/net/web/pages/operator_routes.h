#pragma once
// The routes an operator's tools use rather than players: "/healthz" for load balancers
// and "/metrics" (Prometheus text) for monitoring. Both are cheap: counters are read
// without locks, and the live games are counted from one copy of the registry's table.
#include <string>

namespace tirn {
class Registry;
}

namespace tirn::web {

struct ServerContext;

void AddOperatorRoutes(ServerContext& ctx);

// The "/healthz" body: version, seconds up, and live games and their spectators by kind.
std::string HealthJSON(const Registry& registry);

// The "/metrics" body: the process's counters and the live games by kind.
std::string MetricsText(const Registry& registry);

}  // namespace tirn::web
