// The start menu of a server with player accounts, against the real `tirn -webserve
// -accounts`: the password field and its plain-HTTP warning, the one "join" that carries the
// password, nothing of it kept by the page, and a wrong password sending the player back to
// the menu with the server's reason.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchBrowser, openMenu, openPage, pageState, recordSockets, startServer, until } from "./pages_support.mjs";

let browser;
let server;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tirn-browser-accounts-"));

before(async () => {
  [browser, server] = await Promise.all([
    launchBrowser(),
    startServer({ args: ["-accounts", path.join(dir, "accounts.json")] }),
  ]);
});
after(async () => {
  await browser?.close();
  await server?.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

async function menuWithPassword() {
  const page = await openPage(browser);
  const rec = recordSockets(page);
  await openMenu(page, server);
  await until(() => page.isVisible("#password"), "password field shown");
  return { page, rec };
}

test("the menu asks for a password, warns that plain HTTP sends it in the clear and keeps it nowhere", async () => {
  const { page, rec } = await menuWithPassword();
  assert.match(await page.textContent("#password-warning"), /unencrypted/);
  assert.ok(await page.isVisible("#password-warning"));
  assert.equal(await page.getAttribute("#password", "type"), "password");

  await page.fill("#name", "Ann");
  await page.fill("#password", "hunter22");
  await page.click("#descend");
  await until(async () => (await pageState(page)).frames > 0, "first frame after registering", 30000);
  assert.deepEqual(
    rec.sent.filter((m) => m.type === "join"),
    [{ type: "join", name: "Ann", password: "hunter22" }],
  );
  assert.equal(await page.inputValue("#password"), "");
  const kept = await page.evaluate(
    () => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }) + document.cookie,
  );
  assert.ok(!kept.includes("hunter22"), kept);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("a wrong password brings the menu back with the reason", async () => {
  const { page } = await menuWithPassword();
  await page.fill("#name", "ann");
  await page.fill("#password", "not hunter22");
  await page.click("#descend");
  await until(() => page.isVisible("#menu-error"), "reason shown", 30000);
  assert.equal(await page.textContent("#menu-error"), "wrong password");
  assert.ok(await page.isVisible("#menu"));
  assert.ok(await page.isHidden("#loading"));
  await until(() => page.isEnabled("#descend"), "menu usable again");
  assert.deepEqual(page.problems, []);
  await page.close();
});
