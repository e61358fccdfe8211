// The site's links against two real servers, a plain one and one started with -dist and
// -contact: Download only where there are downloads, Guide on the player's guide, Contact
// only with an operator's address (set as text, not markup), on every page that has them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchBrowser, openPage, startServer, until } from "./pages_support.mjs";

const CONTACT = "o'neil&co@example.org";
const dist = fs.mkdtempSync(path.join(os.tmpdir(), "tirn-browser-dist-"));
fs.writeFileSync(path.join(dist, "tirn-linux-amd64.tar.gz"), "build");

let browser;
let plain;
let full;

before(async () => {
  [browser, plain, full] = await Promise.all([
    launchBrowser(),
    startServer(),
    startServer({ args: ["-dist", dist, "-contact", CONTACT] }),
  ]);
});
after(async () => {
  await browser?.close();
  await plain?.stop();
  await full?.stop();
  fs.rmSync(dist, { recursive: true, force: true });
});

// The page's site links once it has asked the server which it offers: each link by its text,
// with its target and whether it is shown.
async function siteLinks(page, server, route) {
  await page.goto(`${server.url}${route}`, { waitUntil: "domcontentloaded" });
  await until(() => page.evaluate(() => !document.querySelector("a[data-downloads][hidden], a[data-contact][hidden]")), `${route} links settled`);
  const links = await page.$$eval("a", (as) => as.map((a) => ({ text: a.textContent, href: a.getAttribute("href"), title: a.title, shown: a.checkVisibility() })));
  const docsHasGuide = route === "/docs" && (await page.evaluate(() => document.querySelector("#players-guide h1")?.textContent));
  return { links, docsHasGuide };
}

// Links of the site's own navigation (the guides' text links to the downloads page are not).
const named = (links, ...texts) => links.filter((l) => texts.includes(l.text));

test("Download only with -dist, Guide on the player's guide, Contact only with -contact", async () => {
  // The landing page's top bar and footer, the game menu's header and links, the Hall of
  // Fame's header and footer, the guide page's header.
  const downloads = { "/": 2, "/play": 2, "/scoreboard": 2, "/docs": 1 };
  const [plainPage, fullPage] = await Promise.all([openPage(browser), openPage(browser)]);
  for (const [route, count] of Object.entries(downloads)) {
    const without = await siteLinks(plainPage, plain, route);
    assert.deepEqual(named(without.links, "Download"), [], `${route} without -dist`);
    const withDist = await siteLinks(fullPage, full, route);
    const shown = named(withDist.links, "Download");
    assert.equal(shown.length, count, `${route} with -dist`);
    for (const l of shown) assert.deepEqual([l.href, l.shown], ["/downloads", true], route);

    for (const { links } of [without, withDist]) {
      const guides = named(links, "Guide", "Player's Guide");
      assert.ok(guides.length > 0, route);
      for (const l of guides) assert.equal(l.href, "/docs#players-guide", route);
    }
    if (route === "/docs") assert.equal(without.docsHasGuide, "Player's Guide");

    if (route === "/") {
      assert.deepEqual(named(without.links, "Contact"), [], "no -contact: no Contact link");
      assert.deepEqual(
        named(withDist.links, "Contact"),
        [{ text: "Contact", href: "mailto:o'neil%26co@example.org", title: CONTACT, shown: true }],
      );
    }
  }
  // The download the header points at is there.
  const res = await fetch(`${full.url}/downloads`);
  assert.equal(res.status, 200);
  for (const page of [plainPage, fullPage]) {
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});
