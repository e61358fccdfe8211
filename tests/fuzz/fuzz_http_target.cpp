// libFuzzer target for HTTP request targets: the fuzz input is a request target as it comes
// off the request line. It goes through the path cleaner and the site's router exactly as a
// request does, and the route's answer is made. A cleaned path is absolute and holds no "..",
// "." or empty segment, NUL or backslash; a subtree's rest holds no slash at its start; and a
// file that is served lies under its route's root: the built-in files of that folder (large
// ones as their in-memory copy), or the one file inside the downloads folder (never the file
// beside it, nor one reached through a link).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "assets/asset_tree.h"
#include "net/web/http/path_clean.h"
#include "net/web/pages/site_routes.h"
#include "net/web/server_context.h"

namespace {

namespace fs = std::filesystem;
using namespace tirn::web;

// The built-in folders served at "/", "/sounds/" and "/music/".
constexpr const char* kTreeRoots[3] = {"web", "sounds", "music"};

struct Fixture {
  fs::path dir;
  ino_t insideInode = 0;
  std::set<const char*> builtinBytes[3];  // web, sounds, music: where each file's bytes start
  std::unique_ptr<ServerContext> ctx;

  Fixture() {
    dir = fs::temp_directory_path() / ("tirn-fuzz-http-" + std::to_string(::getpid()));
    fs::create_directories(dir / "dl");
    std::ofstream(dir / "dl" / "inside.txt") << "inside";
    std::ofstream(dir / "secret.txt") << "outside";
    std::error_code ec;
    fs::create_symlink(dir / "secret.txt", dir / "dl" / "link", ec);
    struct stat st {};
    ::stat((dir / "dl" / "inside.txt").c_str(), &st);
    insideInode = st.st_ino;

    for (int i = 0; i < 3; ++i) collect(kTreeRoots[i], builtinBytes[i]);

    tirn::WebServerConfig cfg;
    cfg.saveDir = (dir / "saves").string();
    cfg.downloadsDir = (dir / "dl").string();
    cfg.demoBot = false;
    ctx = std::make_unique<ServerContext>(std::move(cfg), 1);
    AddSiteRoutes(*ctx);
  }

  static void collect(const std::string& folder, std::set<const char*>& out) {
    for (const std::string& name : tirn::assets::ListDir(folder)) {
      std::string path = folder + "/" + name;
      if (auto bytes = tirn::assets::ReadFile(path)) {
        out.insert(bytes->data());
      } else {
        collect(path, out);
      }
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void checkClean(const std::string& p) {
  if (p.empty() || p.front() != '/') __builtin_trap();
  if (p.find('\0') != std::string::npos || p.find('\\') != std::string::npos) __builtin_trap();
  if (p.find("//") != std::string::npos) __builtin_trap();
  std::string framed = p + (p.back() == '/' ? "" : "/");
  if (framed.find("/../") != std::string::npos || framed.find("/./") != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  std::string_view target(reinterpret_cast<const char*>(data), size);
  SplitTarget split = SplitRequestTarget(target);
  std::optional<std::string> clean = CleanRequestPath(split.path);
  if (!clean) return 0;
  checkClean(*clean);

  RouteMatch m = f.ctx->router.Find(*clean);
  if (!m.route) return 0;
  if (!m.rest.empty() && m.rest.front() == '/') __builtin_trap();
  if (m.route->kind == RouteKind::WebSocket || !m.route->handler) return 0;
  if (m.route->path == "/scores") return 0;  // reads the scoreboard file, whatever the path

  HttpRequest req;
  req.method = "GET";
  req.path = *clean;
  req.rest = m.rest;
  req.query = split.query;
  HttpResponse res = m.route->handler(req);

  int tree = m.route->path == "/" ? 0 : m.route->path == "/sounds/" ? 1 : m.route->path == "/music/" ? 2 : -1;
  if (res.file) {
    if (tree >= 0) {
      // A large built-in file goes out as the in-memory copy of the very entry the path
      // names inside the route's own folder.
      const StaticEntry* entry = f.ctx->files.Find(std::string(kTreeRoots[tree]) + "/" + std::string(m.rest));
      if (!entry || !f.builtinBytes[tree].count(entry->bytes.data()) || entry->AsFile() != res.file) __builtin_trap();
    } else {
      if (m.route->path != "/downloads/") __builtin_trap();
      struct stat st {};
      if (::fstat(res.file->fd, &st) != 0 || st.st_ino != f.insideInode) __builtin_trap();
    }
  }
  if (tree >= 0 && res.status == 200) {
    if (const auto* view = std::get_if<std::string_view>(&res.body)) {
      if (!f.builtinBytes[tree].count(view->data())) __builtin_trap();
    }
  }
  return 0;
}
