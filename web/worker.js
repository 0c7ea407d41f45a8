// The worker of the page: the library, compiled to WebAssembly above this
// text (createRix), runs one script at a time. A message asks for a run:
//   {id, script, input, n, g, files: [[name, text]], limits: {steps, seconds, output, traceSteps, traceBytes}}
// and the answer gives what the run wrote, as bytes:
//   {id, status, output, errors, files: [[name, bytes]], executed, steps: [...]}
// An endless run is ended by the library's limits; the page may also end
// the whole worker at any time, and then makes a new one.
"use strict";

const ready = createRix();
const encoder = new TextEncoder();

function words(memory, at) {
  return memory[at] | (memory[at + 1] << 8) | (memory[at + 2] << 16) | (memory[at + 3] << 24);
}

// The files for `r`: their number, then each name and text, as lengths and bytes.
function packFiles(files) {
  const parts = [];
  let size = 4;
  for (const [name, text] of files) {
    const n = encoder.encode(name);
    const t = encoder.encode(text);
    parts.push(n, t);
    size += 8 + n.length + t.length;
  }
  const block = new Uint8Array(size);
  const view = new DataView(block.buffer);
  view.setUint32(0, files.length, true);
  let at = 4;
  for (const part of parts) {
    view.setUint32(at, part.length, true);
    block.set(part, at + 4);
    at += 4 + part.length;
  }
  return block;
}

function unpack(memory, at) {
  let position = at;
  const word = () => {
    const value = words(memory, position) >>> 0;
    position += 4;
    return value;
  };
  const bytes = () => {
    const length = word();
    const value = memory.slice(position, position + length);
    position += length;
    return value;
  };
  const result = { status: word(), output: bytes(), errors: bytes(), files: [] };
  const fileCount = word();
  for (let i = 0; i < fileCount; i++) result.files.push([bytes(), bytes()]);
  result.executed = word();
  const kept = word();
  result.steps = [];
  for (let i = 0; i < kept; i++) {
    const step = { command: word(), line: word(), column: word(), lineNumber: word() };
    step.pattern = bytes();
    step.hold = bytes();
    result.steps.push(step);
  }
  return result;
}

function runJob(rix, job) {
  const script = encoder.encode(job.script);
  const input = encoder.encode(job.input);
  const files = packFiles(job.files || []);
  const scriptAt = rix._malloc(script.length + 1);
  const inputAt = rix._malloc(input.length + 1);
  const filesAt = rix._malloc(files.length);
  rix.HEAPU8.set(script, scriptAt);
  rix.HEAPU8.set(input, inputAt);
  rix.HEAPU8.set(files, filesAt);
  const limits = job.limits;
  const flags = (job.n ? 1 : 0) | (job.g ? 2 : 0);
  const started = performance.now();
  const at = rix._rix_web_run(scriptAt, script.length, inputAt, input.length, filesAt, files.length, flags,
                              limits.steps, limits.seconds, limits.output, limits.traceSteps, limits.traceBytes);
  const milliseconds = performance.now() - started;
  // The memory may have grown during the run: HEAPU8 is read afresh.
  const result = unpack(rix.HEAPU8, at);
  rix._free(scriptAt);
  rix._free(inputAt);
  rix._free(filesAt);
  result.id = job.id;
  result.milliseconds = milliseconds;
  return result;
}

// A fault of the module ends it for good: the page is told, and ends this
// worker.
onmessage = async (event) => {
  const job = event.data;
  try {
    postMessage(runJob(await ready, job));
  } catch (error) {
    postMessage({ id: job.id, failed: String(error && error.message ? error.message : error) });
  }
};
