// What the game page is doing, in one place: the mode, the latest frame, which panel or
// question is open, and the connection. Every field is read-only from outside; the page's
// scripts change it only through the methods below, so each change has one name and the
// rules that tie fields together (one run's intro, a join waiting for its first frame) live
// here. The elements that show this state are the panels' business (play_panels.js).
import { runOver } from "./panels.js";

export class PageState {
  #mode = "menu"; // "menu" | "play" | "watch"
  #last = null; // the latest frame
  #frames = 0;
  #drawnAt = 0; // when the last frame was handed to the renderer (performance.now())
  #invMode = null; // null | "i" | "d" | "t"
  #selectMode = null; // null | "pickup" | "offer"
  #pending = null; // a key sequence waiting for a direction: "c" or "t" + letter
  #introShown = false; // for this run
  #introOpen = false;
  #helpOpen = false;
  #soundOpen = false;
  #confirmOpen = false;
  #saving = false; // a save was asked for: the socket closes when it is done, or an error comes
  #awaitingFirstFrame = false;
  // "connecting" on the way to a first connection or back to the menu; "open"; "lost" once
  // it closed unasked; "reconnecting" after the player asked for a new one.
  #connection = "connecting";

  get mode() { return this.#mode; }
  get last() { return this.#last; }
  get frames() { return this.#frames; }
  get drawnAt() { return this.#drawnAt; }
  get invMode() { return this.#invMode; }
  get selectMode() { return this.#selectMode; }
  get pending() { return this.#pending; }
  get introShown() { return this.#introShown; }
  get introOpen() { return this.#introOpen; }
  get helpOpen() { return this.#helpOpen; }
  get soundOpen() { return this.#soundOpen; }
  get confirmOpen() { return this.#confirmOpen; }
  get saving() { return this.#saving; }
  get awaitingFirstFrame() { return this.#awaitingFirstFrame; }
  get connection() { return this.#connection; }

  // The run shown has ended, by death or victory.
  get over() { return runOver(this.#last); }
  // The inventory, a chooser or a question for a direction is open: the keys are theirs.
  get anyPanelOpen() { return this.#invMode !== null || this.#selectMode !== null || this.#pending !== null; }
  // Nothing stands between a held movement key and the game.
  get canRepeat() {
    return this.#mode === "play" && this.#connection === "open" && !this.anyPanelOpen && !this.over &&
      !this.#introOpen && !this.#helpOpen && !this.#soundOpen && !this.#confirmOpen;
  }

  // ---- modes and frames ----

  join() {
    this.#mode = "play";
    this.#awaitingFirstFrame = true;
  }

  watch() {
    this.#mode = "watch";
  }

  // Returns true for the first frame after a join.
  frameArrived(frame) {
    this.#last = frame;
    this.#frames++;
    const first = this.#awaitingFirstFrame;
    this.#awaitingFirstFrame = false;
    return first;
  }

  frameDrawn(at) {
    this.#drawnAt = at;
  }

  // A join that will bring no frame (refused, or the connection went); returns whether one
  // was awaited.
  joinEnded() {
    const was = this.#awaitingFirstFrame;
    this.#awaitingFirstFrame = false;
    return was;
  }

  saveAsked() {
    this.#saving = true;
  }

  saveAnswered() {
    this.#saving = false;
  }

  // After save, abandon or a reconnect: the menu, with nothing of the last run left. The
  // frame count stays, as the number of frames this page has drawn.
  backToMenu() {
    this.#mode = "menu";
    this.#last = null;
    this.#invMode = null;
    this.#selectMode = null;
    this.#pending = null;
    this.#introShown = false;
    this.#introOpen = false;
    this.#helpOpen = false;
    this.#soundOpen = false;
    this.#confirmOpen = false;
    this.#saving = false;
    this.#awaitingFirstFrame = false;
  }

  // ---- the connection ----

  connecting() {
    // A reconnect the player asked for stays one until it opens or fails.
    if (this.#connection !== "reconnecting") this.#connection = "connecting";
  }

  reconnecting() {
    this.#connection = "reconnecting";
  }

  opened() {
    this.#connection = "open";
  }

  lost() {
    this.#connection = "lost";
  }

  // ---- panels and questions ----

  openInventory(mode) {
    this.#invMode = mode;
  }

  closeInventory() {
    this.#invMode = null;
  }

  openChooser(mode) {
    this.#selectMode = mode;
  }

  closeChooser() {
    this.#selectMode = null;
  }

  awaitDirection(keys) {
    this.#pending = keys;
  }

  // The keys waiting for a direction, which no longer wait.
  takePending() {
    const keys = this.#pending;
    this.#pending = null;
    return keys;
  }

  showIntro() {
    this.#introShown = true;
    this.#introOpen = true;
  }

  closeIntro() {
    this.#introOpen = false;
  }

  // A new run (after "R") shows its own intro.
  rearmIntro() {
    this.#introShown = false;
  }

  setHelpOpen(open) {
    this.#helpOpen = open;
  }

  setSoundOpen(open) {
    this.#soundOpen = open;
  }

  setConfirmOpen(open) {
    this.#confirmOpen = open;
  }

  // A read-only view for tests and the console.
  snapshot() {
    const last = this.#last;
    return {
      mode: this.#mode,
      invMode: this.#invMode,
      selectMode: this.#selectMode,
      pending: this.#pending,
      introOpen: this.#introOpen,
      helpOpen: this.#helpOpen,
      soundOpen: this.#soundOpen,
      confirmOpen: this.#confirmOpen,
      connection: this.#connection,
      frames: this.#frames,
      drawnAt: this.#drawnAt,
      frameNumber: last?.frameNumber ?? null,
      turn: last?.hud?.turn ?? null,
      player: last?.player ? { x: last.player.x, y: last.player.y } : null,
      over: this.over,
    };
  }
}
