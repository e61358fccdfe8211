// Draws one game frame on a page: the 3D scene, the status panel and the last messages, the
// end-of-run overlay and the one-shot animations of throws, blows and fire. It does not know
// where frames come from: the game page feeds it from its socket, the replay page from a
// recording.
//
// Everything a frame carries (names, messages, causes) is shown with textContent, never as
// markup.
import { Renderer } from "/render.js";
import { setSharedModels } from "/entities.js";
import { byId, fetchJSON, textEl } from "./helpers.js";
import { drawStatus, endLines, runOver } from "./panels.js";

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
    try {
      this.renderer?.render(frame);
    } catch (err) {
      console.warn("frame not drawn:", err);
    }
    drawStatus(this.ui, frame);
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
