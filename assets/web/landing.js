// The landing page: a live, non-interactive view of the demonstration game behind the hero
// text, the screenshot lightbox, and the telnet, download and contact links the server offers.
import { Renderer, setSharedModels } from "./render/render.js";
import { GameSocket } from "./game_socket.js";
import { byId, fetchJSON } from "./helpers.js";
import { offerContact, offerDownloads } from "./site_links.js";

const DEMO_GAME = "the-crypt";
const RECONNECT_AFTER_WATCH_MS = 2000;
const RECONNECT_OTHERWISE_MS = 1500;

// What the page has drawn, for tests and for anyone curious in the console.
const landing = { frames: 0, lastFrameNumber: -1, player: null };
window.TIRN_LANDING = landing;

// ---- live background ----

function startDemoView() {
  const host = byId("hero-scene");
  let renderer;
  try {
    renderer = new Renderer(host, { interactive: false });
  } catch (err) {
    // Without WebGL the hero stays a plain dark panel; the rest of the page works.
    console.warn("demo view unavailable:", err);
    return;
  }
  const models = fetchJSON("/models").then((m) => setSharedModels(m));
  const texture = fetchJSON("/texture").then((t) => renderer.setTexParams(t));
  Promise.allSettled([models, texture]).then(() => watchDemo(renderer));
}

// Watches the demonstration game for as long as the page is open, connecting again a little
// after every close.
function watchDemo(renderer) {
  let watchSent = false; // on the current connection
  const socket = new GameSocket({
    onOpen: () => {
      socket.send({ type: "watch", name: DEMO_GAME, gzip: true }); // frames come as gzip members
      watchSent = true;
    },
    onError: () => socket.close(),
    onClose: () => {
      const wait = watchSent ? RECONNECT_AFTER_WATCH_MS : RECONNECT_OTHERWISE_MS;
      watchSent = false;
      setTimeout(() => socket.connect(), wait);
    },
    onMessage: (msg) => drawDemoFrame(renderer, msg),
  });
  socket.connect();
}

function drawDemoFrame(renderer, msg) {
  if (msg.type !== "frame" && !msg.level) return;
  try {
    renderer.render(msg);
    if (Array.isArray(msg.attacks) && msg.attacks.length) renderer.animateAttacks(msg.attacks);
  } catch (err) {
    console.warn("demo frame not drawn:", err);
    return;
  }
  landing.frames++;
  landing.lastFrameNumber = msg.frameNumber;
  if (msg.player) landing.player = { x: msg.player.x, y: msg.player.y };
}

// ---- gallery ----

function setUpLightbox() {
  const box = byId("lightbox");
  const img = box.querySelector("img");
  const close = () => {
    box.hidden = true;
    img.removeAttribute("src");
    document.body.classList.remove("no-scroll");
  };
  for (const button of document.querySelectorAll(".gallery button[data-full]")) {
    button.addEventListener("click", () => {
      img.src = button.dataset.full;
      img.alt = button.querySelector("img")?.alt || "";
      box.hidden = false;
      document.body.classList.add("no-scroll");
    });
  }
  box.addEventListener("click", close);
  document.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape" && !box.hidden) close();
  });
}

// ---- what the server offers ----

function showTelnet() {
  fetchJSON("/telnet")
    .then((t) => {
      if (!t || !t.enabled || !t.port) return;
      const host = location.hostname || "localhost";
      byId("telnet-command").textContent = `telnet ${host} ${t.port}`;
      byId("telnet-line").hidden = false;
    })
    .catch(() => {});
}

setUpLightbox();
showTelnet();
offerDownloads();
offerContact();
startDemoView();
