// One worker of the page's pool: hashes the slices it is sent and answers
// with each slice's raw state. A slice is read in pieces, so a worker never
// holds more than one piece of the file.
import { init, tavik128, tavik256 } from "../src/index.js";

const PIECE_BYTES = 4 << 20;
const ready = init();

self.onmessage = async ({ data: job }) => {
  try {
    await ready;
    const h = (job.variant === 128 ? tavik128 : tavik256)();
    for (let at = job.start; at < job.end; at += PIECE_BYTES) {
      const end = Math.min(at + PIECE_BYTES, job.end);
      const piece = new Uint8Array(await job.file.slice(at, end).arrayBuffer());
      h.update(piece);
      self.postMessage({ id: job.id, progress: piece.length });
    }
    const state = h.state();
    self.postMessage({ id: job.id, state }, [state.buffer]);
  } catch (error) {
    self.postMessage({ id: job.id, error: `${error.name}: ${error.message}` });
  }
};
