// The renderer's measured figures: JavaScript time of render(frame) for a step within a level
// (on a level seen in full, and on one being discovered, where every step patches in the
// cells seen for the first time) and for a level rebuild, and of the draw that follows on
// the next animation frame
// (software WebGL on this machine), draw calls on a busy depth-10 frame, and the size and
// first-byte time of "/models". Timings are reported (TIRN_BROWSER_OUT/render-figures.json),
// not asserted. A benchmark, not part of `make test` (`make bench`).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, openRenderPage, loadFrames, OUT } from './harness.mjs';

const frames = loadFrames();
const figures = {};
let server, browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  fs.writeFileSync(path.join(OUT, 'render-figures.json'), JSON.stringify(figures, null, 2) + '\n');
  console.log('render figures:', JSON.stringify(figures, null, 2));
});

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

test('benchmarks: render() time for a step and a rebuild, draw calls, the catalogue', async () => {
  const page = await openRenderPage(browser, server);
  const m = await page.evaluate(async ({ cave, walk, other, discoverStart, discoverWalk }) => {
    const r = window.TIRN_TEST.renderer;
    const pause = () => new Promise((res) => setTimeout(res, 20));
    const time = (f) => { const t = performance.now(); r.render(f); return performance.now() - t; };
    const out = { rebuild: [], step: [], coldRebuild: 0 };
    out.coldRebuild = time(cave); // includes compiling the shaders
    await pause();
    // Rebuilds: two different levels in turn.
    for (let k = 0; k < 12; k++) {
      const builds = r.stats.levelBuilds;
      out.rebuild.push(time(k % 2 ? cave : other));
      if (r.stats.levelBuilds !== builds + 1) throw new Error('expected a rebuild');
      await pause();
    }
    // Steps: the recorded walk, three times over, within one level.
    time(cave);
    const builds = r.stats.levelBuilds;
    for (let round = 0; round < 3; round++) {
      for (const f of walk) { out.step.push(time(f)); await pause(); }
    }
    out.stepRebuilds = r.stats.levelBuilds - builds;
    // Steps that discover the level: each frame brings cells never seen before.
    out.discover = [];
    r.level = null;
    time(discoverStart);
    const discoverBuilds = r.stats.levelBuilds;
    for (const f of discoverWalk) { out.discover.push(time(f)); await pause(); }
    out.discoverRebuilds = r.stats.levelBuilds - discoverBuilds;
    // Drawing happens on the next animation frame; its JavaScript side is timed apart.
    time(cave);
    out.draw = [];
    for (let k = 0; k < 10; k++) {
      const t = performance.now();
      r.draw();
      out.draw.push(performance.now() - t);
      await pause();
    }
    out.drawCalls = r.stats.drawCalls;
    out.triangles = r.stats.triangles;
    // A room level lit by its 24 torches, explored in full.
    r.render(other);
    r.draw();
    out.torchLevelDrawCalls = r.stats.drawCalls;
    out.programs = r.webgl.info.programs.length;
    return out;
  }, {
    cave: frames.cave.frames[0], walk: frames.cave.walk, other: frames.torches.frames[0],
    discoverStart: frames.discover.frames[0], discoverWalk: frames.discover.walk,
  });
  assert.equal(m.stepRebuilds, 0);
  assert.equal(m.discoverRebuilds, 0);
  figures.renderStepMedianMs = +median(m.step).toFixed(2);
  figures.renderStepMaxMs = +Math.max(...m.step).toFixed(2);
  figures.renderSteps = m.step.length;
  figures.renderDiscoverStepMedianMs = +median(m.discover).toFixed(2);
  figures.renderDiscoverStepMaxMs = +Math.max(...m.discover).toFixed(2);
  figures.renderDiscoverSteps = m.discover.length;
  figures.renderRebuildMedianMs = +median(m.rebuild.slice(2)).toFixed(2);
  figures.renderRebuildMaxMs = +Math.max(...m.rebuild.slice(2)).toFixed(2);
  figures.renderFirstRebuildMs = +m.coldRebuild.toFixed(1);
  figures.drawMedianMs = +median(m.draw).toFixed(2);
  figures.busyCaveDrawCalls = m.drawCalls;
  figures.busyCaveTriangles = m.triangles;
  figures.torchLevelDrawCalls = m.torchLevelDrawCalls;
  figures.shaderPrograms = m.programs;
  assert.deepEqual(page.problems, []);
  await page.close();

  // The catalogue document: its size and the time to the first byte of "/models".
  const firstByte = [];
  let size = 0;
  for (let k = 0; k < 5; k++) {
    const t = performance.now();
    const res = await fetch(server.url + '/models');
    const reader = res.body.getReader();
    const first = await reader.read();
    firstByte.push(performance.now() - t);
    size = first.value ? first.value.length : 0;
    for (let c = await reader.read(); !c.done; c = await reader.read()) size += c.value.length;
  }
  figures.modelsBytes = size;
  figures.modelsFirstByteMedianMs = +median(firstByte).toFixed(2);
});
