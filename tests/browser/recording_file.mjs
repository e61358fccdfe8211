// Recording files as the server's recorder lays them out, for the replay tests: one gzip
// stream flushed after every record; each record a 12-byte header (seconds, microseconds,
// payload length: unsigned 32-bit little-endian) and the payload. Also the reference reading
// of such a file, done with node's zlib, to compare the page against.
import { once } from "node:events";
import zlib from "node:zlib";

export function recordBytes({ seconds, micros = 0, payload }) {
  const body = Buffer.isBuffer(payload) ? payload : Buffer.from(payload, "utf8");
  const head = Buffer.alloc(12);
  head.writeUInt32LE(seconds, 0);
  head.writeUInt32LE(micros, 4);
  head.writeUInt32LE(body.length, 8);
  return Buffer.concat([head, body]);
}

// The gzip bytes of the records, and where each record's flush ended in them.
export async function gzipRecords(records) {
  const gz = zlib.createGzip();
  const chunks = [];
  gz.on("data", (c) => chunks.push(c));
  const flushedAt = [];
  for (const r of records) {
    gz.write(Buffer.isBuffer(r) ? r : recordBytes(r));
    await new Promise((resolve) => gz.flush(zlib.constants.Z_SYNC_FLUSH, resolve));
    flushedAt.push(chunks.reduce((n, c) => n + c.length, 0));
  }
  gz.end();
  await once(gz, "end");
  return { bytes: Buffer.concat(chunks), flushedAt };
}

// What a reader gets from (possibly damaged) gzip bytes: the whole records, in order.
export function readRecords(gz) {
  const raw = zlib.gunzipSync(gz, { finishFlush: zlib.constants.Z_SYNC_FLUSH });
  const out = [];
  let at = 0;
  while (raw.length - at >= 12) {
    const length = raw.readUInt32LE(at + 8);
    if (length > 16 * 1024 * 1024 || at + 12 + length > raw.length) break;
    out.push(raw.subarray(at + 12, at + 12 + length));
    at += 12 + length;
  }
  return out;
}

// The replay page's short name of a record's payload (FNV-1a, eight hex digits).
export function digest(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193);
  return (h >>> 0).toString(16).padStart(8, "0");
}
