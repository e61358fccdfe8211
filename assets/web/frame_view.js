// Draws one game frame on a page: the 3D scene, the status panel and the last messages, the
// end-of-run overlay and the one-shot animations of throws, blows and fire. It does not know
// where frames come from: the game page feeds it from its socket, the replay page from a
// recording.
//
// Everything a frame carries (names, messages, causes) is shown with textContent, never as
// markup.
import { Renderer, setSharedModels } from "./render/render.js";
import { byId, fetchJSON, textEl } from "./helpers.js";
import { drawStatus, endLines, runOver } from "./panels.js";

const INSET_STEP = 16; // pixels

// The elements a frame is drawn into, found by their ids on the page.
export function frameElements() {
  const $ = byId;
  return {
    scene: $("scene"),
    statusPanel: $("status-panel"),
    levelName: $("level-name"),
    stats: $("stats"),
    hunger: $("hunger"),
    healthBar: $("health-bar"),
    messages: $("messages"),
    end: $("end"),
    endText: $("end-text"),
  };
}

export class FrameView {
  constructor(ui) {
    this.ui = ui;
    this.renderer = null;
    try {
      this.renderer = new Renderer(ui.scene, { interactive: true });
    } catch (err) {
      console.warn("3D view unavailable:", err);
    }
    addEventListener("resize", () => this.fitView());
  }

  // The model catalogue and the stone parameters the scene is drawn with: one promise each.
  loadAssets() {
    return [
      fetchJSON("/models").then((m) => setSharedModels(m)),
      fetchJSON("/texture").then((t) => this.renderer?.setTexParams(t)),
    ];
  }

  // The scene, the status panel and the messages of `frame`.
  draw(frame) {
    drawStatus(this.ui, frame);
    this.fitView();
    try {
      this.renderer?.render(frame);
    } catch (err) {
      console.warn("frame not drawn:", err);
    }
  }

  // Tells the renderer which parts of the scene the panels cover, so that the follow camera
  // keeps the hero and the cells around it in the rest. Each shown panel over the scene is
  // charged to the side of the scene where covering it hides the least area; any element
  // marked data-covers-view counts as a panel too. Insets grow in steps of INSET_STEP
  // pixels, so that a message panel one line taller does not shift the picture.
  fitView() {
    const renderer = this.renderer;
    if (!renderer) return;
    const scene = this.ui.scene.getBoundingClientRect();
    const inset = { top: 0, right: 0, bottom: 0, left: 0 };
    const panels = [this.ui.statusPanel, this.ui.messages, ...document.querySelectorAll("[data-covers-view]")];
    for (const el of panels) {
      if (!el || el.hidden || !el.getClientRects().length) continue;
      const b = el.getBoundingClientRect();
      if (b.right <= scene.left || b.left >= scene.right || b.bottom <= scene.top || b.top >= scene.bottom) continue;
      const sides = [
        ["top", b.bottom - scene.top, scene.width],
        ["bottom", scene.bottom - b.top, scene.width],
        ["left", b.right - scene.left, scene.height],
        ["right", scene.right - b.left, scene.height],
      ];
      const [side, depth] = sides.reduce((best, s) => (s[1] * s[2] < best[1] * best[2] ? s : best));
      inset[side] = Math.max(inset[side], Math.ceil(depth / INSET_STEP) * INSET_STEP);
    }
    renderer.setViewInset(inset);
  }

  // The frame's one-shot animations: a thrown item's flight, blows, fire.
  animate(frame) {
    const renderer = this.renderer;
    if (!renderer) return;
    try {
      if (frame.throw && Array.isArray(frame.throw.path) && frame.throw.path.length) renderer.animateThrow(frame.throw);
      if (Array.isArray(frame.attacks) && frame.attacks.length) renderer.animateAttacks(frame.attacks);
      if (Array.isArray(frame.fire) && frame.fire.length) renderer.animateFire(frame.fire);
    } catch (err) {
      console.warn("animation skipped:", err);
    }
  }

  // Shows the end-of-run overlay for a frame that ends the run and hides it otherwise;
  // returns whether the run is over.
  showEnd(frame) {
    if (!runOver(frame)) {
      this.ui.end.hidden = true;
      return false;
    }
    this.ui.endText.replaceChildren(...endLines(frame).map((l) => textEl("div", l.text || "\u00a0", l.cls)));
    this.ui.end.hidden = false;
    return true;
  }

  // Hides everything drawn from frames but the scene itself.
  hidePanels() {
    this.ui.statusPanel.hidden = true;
    this.ui.messages.hidden = true;
    this.ui.end.hidden = true;
  }
}
