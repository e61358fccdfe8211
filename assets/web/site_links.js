// The site's links that exist only when the server offers what they lead to: Download
// ("/downloads-enabled": only with a downloads folder) and Contact ("/contact": only when the
// operator named an address). The pages carry these links hidden; each is shown when the
// server says yes and removed otherwise, so that no link leads to a missing page.
import { fetchJSON } from "./helpers.js";

// The server's answer, or null when it gives none.
const ask = (path) => fetchJSON(path).catch(() => null);

// Every a[data-downloads] of the page.
export async function offerDownloads() {
  const d = await ask("/downloads-enabled");
  for (const a of document.querySelectorAll("a[data-downloads]")) {
    if (d?.enabled === true) a.hidden = false;
    else a.remove();
  }
}

// Every a[data-contact] of the page. The address and its link come from the server, which
// checked them when it started; they are set as an attribute value and a title, never as markup.
export async function offerContact() {
  const c = await ask("/contact");
  const ok = c?.enabled === true && typeof c.href === "string" && /^(mailto:|https:\/\/)/i.test(c.href);
  for (const a of document.querySelectorAll("a[data-contact]")) {
    if (!ok) {
      a.remove();
      continue;
    }
    a.href = c.href;
    a.title = typeof c.address === "string" ? c.address : "";
    a.hidden = false;
  }
}
