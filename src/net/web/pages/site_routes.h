#pragma once
// The web site's routes: the pages and files of the browser client, the live-game socket,
// the sound clips and music, the Hall of Fame and the operator's downloads.
namespace tirn::web {

struct ServerContext;

void AddSiteRoutes(ServerContext& ctx);

}  // namespace tirn::web
