// Reads a recorded session: one gzip stream which, inflated, is a run of records, each a
// 12-byte header of three unsigned 32-bit little-endian numbers (seconds, microseconds,
// payload length) and then the payload. A file cut short or damaged is read up to the first
// record that cannot be read whole, and the reader says where it stopped.

export const MAX_RECORD_BYTES = 16 * 1024 * 1024;
const HEADER_BYTES = 12;
const SLICE_BYTES = 64 * 1024;

function joined(chunks, total) {
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// One pass of inflating: bytes before `fineFrom` go in SLICE_BYTES slices, the rest in
// `fineBytes` slices. After each slice the reader is given a turn to take all that slice
// inflated, so that an error loses at most what the failing slice itself held.
// { chunks, total, error, failedAt } where failedAt is the offset of the slice that failed
// (null when it was the end of the stream that failed, or nothing did).
async function inflatePass(gz, fineFrom, fineBytes) {
  const stream = new DecompressionStream("gzip");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const run = { chunks: [], total: 0, error: null, failedAt: null };
  const reading = (async () => {
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        run.chunks.push(value);
        run.total += value.length;
      }
    } catch (err) {
      run.error ??= err;
    }
  })();
  let at = 0;
  try {
    while (at < gz.length) {
      const size = at < fineFrom ? Math.min(SLICE_BYTES, fineFrom - at) : fineBytes;
      await writer.write(gz.subarray(at, at + size));
      await nextTask();
      if (run.error) break;
      at += size;
    }
    if (!run.error) await writer.close();
  } catch (err) {
    run.error ??= err;
  }
  if (run.error && at < gz.length) run.failedAt = at;
  if (run.error) reader.cancel().catch(() => {});
  await reading;
  return run;
}

// Inflates a gzip file, keeping what inflated before an error (a cut-off end, a damaged
// block): { bytes, error } where error is null or the reason inflating stopped. When a slice
// fails, the pass is made again with ever smaller slices from there, so that all that
// inflates before the damage is kept.
export async function inflate(gz) {
  let run = await inflatePass(gz, gz.length, SLICE_BYTES);
  for (const fine of [1024, 32, 1]) {
    if (run.failedAt === null) break;
    run = await inflatePass(gz, run.failedAt, fine);
  }
  const error = run.error ? String(run.error.message || run.error) : null;
  return { bytes: joined(run.chunks, run.total), error };
}

// The records of an inflated recording: { records: [{ time, payload }], stop } where time is
// in seconds, payload a view of the bytes, and stop null when every byte was read, else
// { record (how many records were read whole), time (seconds, of the last record read; 0
// when none was), reason }.
export function splitRecords(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const records = [];
  let at = 0;
  const stopAt = (reason) => ({ record: records.length, time: records.at(-1)?.time ?? 0, reason });
  while (at < bytes.length) {
    if (bytes.length - at < HEADER_BYTES) return { records, stop: stopAt("a record header is cut short") };
    const time = view.getUint32(at, true) + view.getUint32(at + 4, true) / 1e6;
    const length = view.getUint32(at + 8, true);
    if (length > MAX_RECORD_BYTES) return { records, stop: stopAt(`a record claims ${length} bytes`) };
    if (at + HEADER_BYTES + length > bytes.length) return { records, stop: stopAt("a record is cut short") };
    records.push({ time, payload: bytes.subarray(at + HEADER_BYTES, at + HEADER_BYTES + length) });
    at += HEADER_BYTES + length;
  }
  return { records, stop: null };
}

// A whole recording file read: its records and where reading stopped (see splitRecords);
// an inflate error after the last whole record is a stop there.
export async function readRecording(gz) {
  const { bytes, error } = await inflate(gz);
  const { records, stop } = splitRecords(bytes);
  if (stop || !error) return { records, stop };
  return { records, stop: { record: records.length, time: records.at(-1)?.time ?? 0, reason: `the file does not inflate further (${error})` } };
}

// FNV-1a over the bytes, as eight hex digits: a short name for a frame's exact text.
export function digest(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
  return (h >>> 0).toString(16).padStart(8, "0");
}
