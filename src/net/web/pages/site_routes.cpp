#include "net/web/pages/site_routes.h"

#include <memory>

#include "game/world/sound_events.h"
#include "net/live/player_files.h"
#include "net/web/pages/contact_link.h"
#include "net/web/pages/docs_pages.h"
#include "net/web/pages/operator_routes.h"
#include "net/web/pages/downloads_page.h"
#include "net/web/pages/recordings_page.h"
#include "net/web/server_context.h"
#include "models/builtin.h"
#include "play/debug_frame.h"
#include "play/web_frame.h"

namespace tirn::web {
namespace {

constexpr std::string_view kJSON = "application/json";
constexpr std::string_view kNoCache = "no-cache";
constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";
constexpr std::string_view kAssetRoot = "no-cache, no-store, must-revalidate";

// A page of the web assets under a fixed route, or 500 with `unavailable` when the page is
// not part of this build.
Handler page(ServerContext& ctx, std::string path, std::string_view cacheControl, std::string_view unavailable) {
  return [&files = ctx.files, path = std::move(path), cacheControl, unavailable](const HttpRequest& req) {
    const StaticEntry* entry = files.Find(path);
    if (!entry) return TextResponse(500, unavailable);
    return ServeEntry(req, *entry, cacheControl);
  };
}

// A fixed JSON text, made once.
Handler fixedJSON(std::string body, std::string_view cacheControl) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [shared, cacheControl](const HttpRequest&) {
    HttpResponse r = BodyResponse({}, kJSON, cacheControl);
    r.body = shared;
    return r;
  };
}

Handler builtinTree(ServerContext& ctx, std::string root, std::string prefix, std::string_view cacheControl) {
  return [&files = ctx.files, root = std::move(root), prefix = std::move(prefix), cacheControl](const HttpRequest& req) {
    return ServeBuiltinTree(req, files, root, prefix, cacheControl);
  };
}

}  // namespace

void AddSiteRoutes(ServerContext& ctx) {
  Router& r = ctx.router;
  const WebServerConfig& cfg = ctx.cfg;

  r.Add("/ws", nullptr, RouteKind::WebSocket);
  r.Add("/play", page(ctx, "web/play.html", kNoCache, "game unavailable"));

  // Written literally: the port goes out exactly as it was given.
  std::string port = telnetPort(cfg.telnetAddr);
  r.Add("/telnet", fixedJSON(port.empty() ? R"({"enabled":false})" : R"({"enabled":true,"port":")" + port + "\"}",
                             kNoCache));

  r.Add("/contact", fixedJSON(contactJSON(cfg.contact), kNoCache));
  r.Add("/debugframe", fixedJSON(debugFrameJSON(), {}));
  // The model catalogue and the stone parameters, built from the built-in models folder.
  r.Add("/models", [](const HttpRequest&) {
    models::DocumentResult doc = models::JSON();
    if (!doc.error.empty()) return TextResponse(500, doc.error);
    return BodyResponse(std::move(doc.body), kJSON, kNoCache);
  });
  r.Add("/texture", [](const HttpRequest&) { return BodyResponse(models::TextureJSON(), kJSON, kNoCache); });
  r.Add("/sounds/", builtinTree(ctx, "sounds", "/sounds/", kImmutable));
  r.Add("/soundmanifest", fixedJSON(SoundManifestJSON(), {}));
  r.Add("/music/", builtinTree(ctx, "music", "/music/", kImmutable));
  r.Add("/debug", page(ctx, "web/debug.html", {}, "debug view unavailable"));

  std::string scores = ScoreboardPath(cfg.saveDir);
  r.Add(
      "/scores", [scores](const HttpRequest&) { return BodyResponse(scoreboardJSON(scores), kJSON, kNoCache); },
      RouteKind::Blocking);
  // Run dumps, linked from the Hall of Fame: regular files of the dump folder only.
  r.Add("/morgue/", [dir = MorgueDir(cfg.saveDir)](const HttpRequest& req) { return ServeDiskFile(req, dir, kNoCache); });
  // Recorded sessions: a player's list, the files themselves, and the browser replay.
  bool downloads = !cfg.downloadsDir.empty();
  r.Add(
      "/recordings/",
      [dir = cfg.saveDir, downloads](const HttpRequest& req) { return ServeRecordings(req, dir, downloads); },
      RouteKind::Blocking);
  r.Add("/replay", page(ctx, "web/replay.html", kNoCache, "replay unavailable"));
  r.Add("/scoreboard", page(ctx, "web/scoreboard.html", {}, "scoreboard unavailable"));

  r.Add("/docs", [downloads](const HttpRequest&) {
    HttpResponse res = BodyResponse({}, "text/html; charset=utf-8");
    res.body = std::string_view(docsPage(downloads));  // made once, kept for the life of the process
    return res;
  });

  r.Add("/downloads-enabled", fixedJSON(downloads ? R"({"enabled":true})" : R"({"enabled":false})", kNoCache));
  if (downloads) {
    r.Add(
        "/downloads",
        [dir = cfg.downloadsDir](const HttpRequest&) {
          PageResponse page = downloadsListPage(dir);
          HttpResponse res = BodyResponse(std::move(page.body), page.contentType);
          res.status = static_cast<unsigned>(page.status);
          return res;
        },
        RouteKind::Blocking);
    r.Add("/downloads/", [dir = cfg.downloadsDir](const HttpRequest& req) { return ServeDiskFile(req, dir, kNoCache); });
  }

  AddOperatorRoutes(ctx);
  r.Add("/", builtinTree(ctx, "web", "/", kAssetRoot));
}

}  // namespace tirn::web
