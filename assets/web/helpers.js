// Small helpers every page script shares: reading the server's JSON routes and making
// elements. Text from the server or from players only ever goes in as text, never as markup.

export const byId = (id) => document.getElementById(id);

// The JSON body of `path`; rejects on a network failure or a status other than 2xx, with the
// path and the status in the message.
export async function fetchJSON(path) {
  const r = await fetch(path);
  if (!r.ok) throw new Error(`${path}: HTTP ${r.status}`);
  return r.json();
}

// An element holding `text` as its only text.
export function textEl(tag, text, className) {
  const el = document.createElement(tag);
  el.textContent = text;
  if (className) el.className = className;
  return el;
}
