// The playground: the script, its switches and the input are run by the
// library in a worker as they change; the output, standard error, exit
// status, `w` files and the trace of the last run are shown. Everything
// lives in the page: the worker is made from a text the page carries, the
// files of `r` and `w` are the page's own, and nothing is fetched.
"use strict";

// The limits of a run, unless the page is told others: a run that executes
// more commands, or takes longer, ends with status 2 and says which limit
// it reached. What a run writes is bounded too, and so is its trace.
const DEFAULT_STEPS = 50000000;
const DEFAULT_SECONDS = 3;
const OUTPUT_BYTES = 8 << 20;
const TRACE_STEPS = 1000;
const TRACE_BYTES = 8 << 20;
// A worker that has not answered this long after its time limit is ended.
const WATCHDOG_GRACE_MS = 3000;
// Edits this close together make one run.
const TYPING_PAUSE_MS = 120;

const $ = (id) => document.getElementById(id);
const decoder = new TextDecoder("utf-8");
const text = (bytes) => decoder.decode(bytes);

const workerUrl = URL.createObjectURL(new Blob([RIX_WORKER_SOURCE], { type: "text/javascript" }));
let worker = null;
let running = null;  // the job under way: {id, watchdog}
let nextId = 1;
let typingTimer = 0;
let finishedRuns = 0;
// The files `r` reads: rows of the page, each a name and a text.
const readFiles = [];

// ---- Holding the load event ---------------------------------------------------
// A page opened with a link runs its script at once, and whatever reads the
// page once it has loaded (a browser without a window printing the page,
// say) should find that run's result: the load event waits for the first
// run, held by a hidden frame whose document stays open until then.
let loadHold = null;
function holdLoad() {
  if (document.readyState === "complete") return;
  const frame = document.createElement("iframe");
  frame.hidden = true;
  frame.setAttribute("aria-hidden", "true");
  document.body.appendChild(frame);
  frame.contentDocument.open();
  loadHold = frame;
}
function releaseLoad() {
  if (!loadHold) return;
  const frame = loadHold;
  loadHold = null;
  frame.contentDocument.close();
  frame.remove();
}

// ---- The share link -------------------------------------------------------------
// #script=…&input=…&n=1&g=1, percent-encoded; n and g only when set.
function fragmentOf(state) {
  let fragment = "script=" + encodeURIComponent(state.script) + "&input=" + encodeURIComponent(state.input);
  if (state.n) fragment += "&n=1";
  if (state.g) fragment += "&g=1";
  return fragment;
}

function decodePart(value) {
  try {
    return decodeURIComponent(value);
  } catch (error) {
    return value;
  }
}

// The state a fragment holds, or null when it holds neither a script nor an input.
function stateOfFragment(hash) {
  const fragment = hash.startsWith("#") ? hash.slice(1) : hash;
  const state = { script: "", input: "", n: false, g: false };
  let found = false;
  for (const part of fragment.split("&")) {
    if (part === "") continue;
    const at = part.indexOf("=");
    const key = at < 0 ? part : part.slice(0, at);
    const value = at < 0 ? "" : decodePart(part.slice(at + 1));
    if (key === "script" || key === "input") {
      state[key] = value;
      found = true;
    } else if (key === "n" || key === "g") {
      state[key] = value !== "" && value !== "0";
    }
  }
  return found ? state : null;
}

function currentState() {
  return { script: $("script").value, input: $("input").value, n: $("opt-n").checked, g: $("opt-g").checked };
}

function showState(state) {
  $("script").value = state.script;
  $("input").value = state.input;
  $("opt-n").checked = state.n;
  $("opt-g").checked = state.g;
}

function updateLink() {
  const fragment = "#" + fragmentOf(currentState());
  $("share").href = fragment;
  if (location.hash !== fragment) {
    try {
      history.replaceState(null, "", fragment);
    } catch (error) {
      // Some browsers refuse it for file: pages; the link still holds it.
    }
  }
}

// ---- Runs ---------------------------------------------------------------------------
function limitValue(id, fallback) {
  const value = Number($(id).value);
  return Number.isFinite(value) && value >= 0 && $(id).value !== "" ? value : fallback;
}

function setState(state) {
  document.body.dataset.state = state;
  $("stop").disabled = state !== "running";
}

function endWorker() {
  if (worker) worker.terminate();
  worker = null;
  if (running) clearTimeout(running.watchdog);
  running = null;
}

function startWorker() {
  worker = new Worker(workerUrl);
  worker.onmessage = (event) => finish(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    stopped("the engine could not start: " + (event.message || "error in the worker"));
  };
}

function scheduleRun() {
  clearTimeout(typingTimer);
  document.body.dataset.pending = "1";
  typingTimer = setTimeout(run, TYPING_PAUSE_MS);
}

function run() {
  clearTimeout(typingTimer);
  document.body.dataset.pending = "0";
  updateLink();
  // A run still under way is for an older text: its worker goes.
  if (running) endWorker();
  if (!worker) startWorker();
  const seconds = limitValue("limit-seconds", DEFAULT_SECONDS);
  const job = Object.assign(currentState(), {
    id: nextId++,
    files: readFiles.map((file) => [file.name.value, file.text.value]).filter(([name]) => name !== ""),
    limits: {
      steps: limitValue("limit-steps", DEFAULT_STEPS),
      seconds,
      output: OUTPUT_BYTES,
      traceSteps: $("opt-trace").checked ? TRACE_STEPS : 0,
      traceBytes: TRACE_BYTES,
    },
  });
  const watchdogMs = (seconds > 0 ? seconds * 1000 : 60000) + WATCHDOG_GRACE_MS;
  running = { id: job.id, watchdog: setTimeout(() => stopped("the run did not end in time"), watchdogMs) };
  setState("running");
  $("status").textContent = "…";
  $("status").className = "";
  $("run-note").textContent = "running";
  worker.postMessage(job);
}

function countRun() {
  finishedRuns += 1;
  document.body.dataset.runs = String(finishedRuns);
  releaseLoad();
}

function finish(result) {
  if (!running || result.id !== running.id) return;
  if (result.failed !== undefined) {
    stopped("the engine failed: " + result.failed);
    return;
  }
  clearTimeout(running.watchdog);
  running = null;
  $("output").textContent = text(result.output);
  $("errors").textContent = text(result.errors);
  $("status").textContent = String(result.status);
  $("status").className = result.status === 0 ? "ok" : "failed";
  $("run-note").textContent = "ran in " + Math.max(1, Math.round(result.milliseconds)) + " ms";
  showFiles(result.files);
  showTrace(result);
  setState("done");
  countRun();
}

// The Stop button, and a worker that does not answer: the worker is ended,
// and the next run makes a new one.
function stopped(why) {
  if (!running && !worker) return;
  endWorker();
  $("status").textContent = "stopped";
  $("status").className = "failed";
  $("run-note").textContent = why;
  setState("stopped");
  countRun();
}

// ---- What a run gave -----------------------------------------------------------------
function showFiles(files) {
  const box = $("wfiles");
  box.textContent = "";
  for (const [name, bytes] of files) {
    const heading = document.createElement("h2");
    heading.textContent = "File " + text(name);
    const body = document.createElement("pre");
    body.className = "wfile";
    body.dataset.name = text(name);
    body.textContent = text(bytes);
    box.append(heading, body);
  }
}

// A space as a cell: its newlines shown, so that an empty line is seen.
function spaceCell(bytes, kind) {
  const cell = document.createElement("td");
  const value = text(bytes);
  cell.className = "space " + kind;
  cell.dataset.text = value;
  const lines = value.split("\n");
  lines.forEach((line, i) => {
    if (i > 0) {
      const mark = document.createElement("span");
      mark.className = "nl";
      mark.textContent = "\\n";
      cell.append(mark, "\n");
    }
    cell.append(line);
  });
  return cell;
}

// The command of a step, as its script line shows it from where it starts.
function commandCell(scriptLines, step) {
  const cell = document.createElement("td");
  cell.className = "cmd";
  const line = scriptLines[step.line - 1] || "";
  const rest = line.slice(Math.max(0, step.column - 1));
  const first = document.createElement("b");
  first.textContent = rest.slice(0, 1);
  cell.append(step.line + ":" + step.column + "  ", first, rest.slice(1, 48) + (rest.length > 48 ? "…" : ""));
  return cell;
}

// Selects the first character of a step's command in the script box.
function showCommand(step) {
  const lines = $("script").value.split("\n");
  let at = 0;
  for (let i = 0; i < step.line - 1 && i < lines.length; i++) at += lines[i].length + 1;
  at += Math.max(0, step.column - 1);
  $("script").focus();
  $("script").setSelectionRange(at, at + 1);
}

function showTrace(result) {
  const body = $("trace").tBodies[0];
  body.textContent = "";
  if (!$("opt-trace").checked) {
    $("trace-note").textContent = "The trace is off.";
    return;
  }
  const scriptLines = $("script").value.split("\n");
  let lastLine = -1;
  result.steps.forEach((step, i) => {
    const row = document.createElement("tr");
    row.dataset.command = String(step.command);
    row.dataset.line = String(step.line);
    row.dataset.column = String(step.column);
    row.dataset.lineNumber = String(step.lineNumber);
    if (step.lineNumber !== lastLine && i > 0) row.className = "cycle";
    lastLine = step.lineNumber;
    const number = document.createElement("td");
    number.textContent = String(i + 1);
    const input = document.createElement("td");
    input.textContent = String(step.lineNumber);
    row.append(number, input, commandCell(scriptLines, step), spaceCell(step.pattern, "pattern"),
               spaceCell(step.hold, "hold"));
    row.title = "Show this command in the script";
    row.addEventListener("click", () => showCommand(step));
    body.append(row);
  });
  const shown = result.steps.length;
  $("trace-note").textContent =
      result.executed === 0 ? "No command ran."
      : shown < result.executed ? "The first " + shown + " of " + result.executed + " steps, each a command that ran, with the pattern space and hold space after it."
      : result.executed + (result.executed === 1 ? " step" : " steps") + ", each a command that ran, with the pattern space and hold space after it.";
}

// ---- Files for r -----------------------------------------------------------------------
function addReadFile(name, content) {
  const row = document.createElement("div");
  row.className = "file";
  const nameBox = document.createElement("input");
  nameBox.type = "text";
  nameBox.placeholder = "name, as r gives it";
  nameBox.value = name;
  const remove = document.createElement("button");
  remove.type = "button";
  remove.textContent = "Remove";
  const textBox = document.createElement("textarea");
  textBox.spellcheck = false;
  textBox.value = content;
  const file = { name: nameBox, text: textBox };
  readFiles.push(file);
  remove.addEventListener("click", () => {
    readFiles.splice(readFiles.indexOf(file), 1);
    row.remove();
    scheduleRun();
  });
  nameBox.addEventListener("input", scheduleRun);
  textBox.addEventListener("input", scheduleRun);
  row.append(nameBox, " ", remove, textBox);
  $("rfiles").append(row);
  return file;
}

// ---- Start ---------------------------------------------------------------------------------
function loadExample(name) {
  const example = RIX_EXAMPLES.find((e) => e.name === name);
  if (!example) return;
  showState({ script: example.script, input: example.input, n: false, g: false });
  run();
}

function start() {
  $("limit-steps").value = String(DEFAULT_STEPS);
  $("limit-seconds").value = String(DEFAULT_SECONDS);
  for (const example of RIX_EXAMPLES) {
    const option = document.createElement("option");
    option.value = example.name;
    option.textContent = example.name;
    $("examples").append(option);
  }
  $("examples").addEventListener("change", (event) => loadExample(event.target.value));
  for (const id of ["script", "input"]) {
    $(id).addEventListener("input", () => {
      $("examples").value = "";
      scheduleRun();
    });
  }
  for (const id of ["opt-n", "opt-g", "opt-trace", "limit-steps", "limit-seconds"])
    $(id).addEventListener("change", scheduleRun);
  $("stop").addEventListener("click", () => stopped("stopped"));
  $("add-file").addEventListener("click", () => addReadFile("", ""));
  window.addEventListener("hashchange", () => {
    const state = stateOfFragment(location.hash);
    if (!state || fragmentOf(state) === fragmentOf(currentState())) return;
    showState(state);
    run();
  });

  holdLoad();
  const linked = stateOfFragment(location.hash);
  if (linked) {
    showState(linked);
    run();
  } else {
    const first = RIX_EXAMPLES.find((e) => e.name === "join-continued") || RIX_EXAMPLES[0];
    if (first) {
      $("examples").value = first.name;
      loadExample(first.name);
    } else {
      run();
    }
  }
}

// For scripts that drive the page (its tests): the files of `r`.
window.rixPlayground = { addReadFile, run, stateOfFragment, fragmentOf };

start();
