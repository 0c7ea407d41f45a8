// The playground page in headless Chromium, driven through puppeteer-core
// (the system's Chromium: no browser is downloaded).
//
//   RIX_PAGE=OUT/index.html RIX=build/rix node --test page.test.mjs
//
// RIX_PAGE is the built page, RIX the command line the page is compared
// with, CHROMIUM the browser (default: the first of chromium,
// chromium-browser, chromium-headless-shell on PATH), RIX_SCREENSHOT where
// the screenshot for the README goes (default: beside the page).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(new URL(import.meta.url).pathname);
const pagePath = path.resolve(process.env.RIX_PAGE || "index.html");
const rix = path.resolve(process.env.RIX || "build/rix");
const pageUrl = pathToFileURL(pagePath).href;
const screenshotPath = process.env.RIX_SCREENSHOT || path.join(path.dirname(pagePath), "playground.png");
const decoder = new TextDecoder("utf-8");

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "chromium-headless-shell"]) {
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

let browser;
let profile;

before(async () => {
  assert.ok(fs.existsSync(pagePath), `no page at ${pagePath}: build it with bash web/build.sh`);
  const executable = findChromium();
  assert.ok(executable, "no Chromium: set CHROMIUM, or put chromium on PATH");
  profile = fs.mkdtempSync(path.join(os.tmpdir(), "rix-web-profile-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, "--remote-debugging-port=0",
  ];
  // Chromium's sandbox cannot start as root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  try {
    browser = await puppeteer.launch({ executablePath: executable, ignoreDefaultArgs: true, args, timeout: 30000 });
  } catch (error) {
    throw new Error(`the browser cannot start (${executable}): ${error.message}`);
  }
});

after(async () => {
  if (browser) await browser.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

// A page opened at `url`, with every request it makes recorded.
async function open(url) {
  const page = await browser.newPage();
  page.requests = [];
  page.on("request", (request) => page.requests.push(request.url()));
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(String(error)));
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url, { waitUntil: "load" });
  await settled(page, 0);
  return page;
}

// Waits until the page has finished more than `runs` runs and has none
// under way or waiting.
async function settled(page, runs, timeout = 70000) {
  await page.waitForFunction(
    (before) => {
      const body = document.body.dataset;
      return Number(body.runs) > before && body.state !== "running" && body.pending !== "1";
    },
    { timeout, polling: "mutation" },
    runs,
  );
}

// What the page shows.
function shown(page) {
  return page.evaluate(() => ({
    output: document.getElementById("output").textContent,
    errors: document.getElementById("errors").textContent,
    status: document.getElementById("status").textContent,
    files: Object.fromEntries([...document.querySelectorAll("#wfiles pre")].map((pre) => [pre.dataset.name, pre.textContent])),
    script: document.getElementById("script").value,
    input: document.getElementById("input").value,
    n: document.getElementById("opt-n").checked,
    g: document.getElementById("opt-g").checked,
    runs: Number(document.body.dataset.runs),
  }));
}

// Enters a script, an input and the switches as typing and clicking would
// (the elements' input and change events), then runs at once rather than
// after the pause that typing waits for.
async function enter(page, form, { limits } = {}) {
  const before = (await shown(page)).runs;
  await page.evaluate((form, limits) => {
    const set = (id, value) => {
      const element = document.getElementById(id);
      element.value = value;
      element.dispatchEvent(new Event("input", { bubbles: true }));
    };
    const check = (id, value) => {
      const element = document.getElementById(id);
      if (element.checked !== value) element.click();
    };
    if (limits) {
      document.getElementById("limit-steps").value = String(limits.steps);
      document.getElementById("limit-seconds").value = String(limits.seconds);
    }
    set("script", form.script);
    set("input", form.input);
    check("opt-n", Boolean(form.n));
    check("opt-g", Boolean(form.g));
    window.rixPlayground.run();
  }, form, limits || null);
  return before;
}

async function runInPage(page, form, options) {
  const before = await enter(page, form, options);
  await settled(page, before);
  return shown(page);
}

const fromBase64 = (text) => decoder.decode(Buffer.from(text, "base64"));

test("every case of the tables that needs no real file gives in the page what the command line gives", async () => {
  const list = path.join(os.tmpdir(), `rix-page-cases-${process.pid}.json`);
  const report = execFileSync("python3", [path.join(here, "page_cases.py"), "--rix", rix, list], { encoding: "utf-8" });
  process.stdout.write(report);
  const { cases } = JSON.parse(fs.readFileSync(list, "utf-8"));
  fs.rmSync(list);
  assert.ok(cases.length > 100, `only ${cases.length} cases fit the page`);
  // A few pages side by side: a long input takes its text box a while to
  // lay out.
  const lanes = Math.max(1, Math.min(4, os.availableParallelism?.() ?? os.cpus().length));
  const wrong = [];
  const problems = [];
  await Promise.all(Array.from({ length: lanes }, async (_, lane) => {
    const page = await open(pageUrl);
    for (const c of cases.filter((_, i) => i % lanes === lane)) await check(page, c);
    problems.push(...page.problems);
    await page.close();
  }));
  assert.deepStrictEqual(problems, []);
  assert.equal(wrong.length, 0, `${wrong.length} of ${cases.length} cases differ:\n${wrong.slice(0, 20).join("\n")}`);

  // The page's time limit is for people; a case whose search gives up
  // after its many steps may take longer than that here.
  async function check(page, c) {
    const got = await runInPage(page, c, { limits: { steps: 50000000, seconds: 60 } });
    const want = {
      output: fromBase64(c.expected.stdout),
      errors: fromBase64(c.expected.stderr),
      status: String(c.expected.status),
      files: Object.fromEntries(Object.entries(c.expected.files).map(([name, bytes]) => [name, fromBase64(bytes)])),
    };
    const mine = { output: got.output, errors: got.errors, status: got.status, files: got.files };
    try {
      assert.deepStrictEqual(mine, want);
    } catch {
      wrong.push(`${c.origin} ${c.name}: page ${JSON.stringify(mine).slice(0, 300)}, command line ${JSON.stringify(want).slice(0, 300)}`);
    }
  }
});

test("the page asks for nothing outside itself", async () => {
  const page = await open(`${pageUrl}#script=s%2Fa%2Fb%2F&input=a%0A`);
  const outside = page.requests.filter((url) => url.split("#")[0] !== pageUrl && !url.startsWith("blob:") && !url.startsWith("data:"));
  assert.deepStrictEqual(outside, []);
  await page.close();
});

test("a link runs its script at once, from file:// and from a web server", async () => {
  const server = http.createServer((request, response) => {
    if (request.url.split("?")[0] !== "/index.html") {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    response.end(fs.readFileSync(pagePath));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const served = `http://127.0.0.1:${server.address().port}/index.html`;
    for (const base of [pageUrl, served]) {
      const page = await open(`${base}#script=s%2Fa%2Fb%2F&input=a%0A`);
      const got = await shown(page);
      assert.equal(got.script, "s/a/b/");
      assert.equal(got.input, "a\n");
      assert.equal(got.output, "b\n");
      assert.equal(got.status, "0");
      await page.close();
    }
  } finally {
    server.close();
  }
});

test("the share link holds the script, the input and the switches that are set, and opens as it was", async () => {
  const page = await open(pageUrl);
  const form = { script: "s/a b/[&]/g\n# 100% & more = #ü\n$!N", input: "a b&c=d\n#x%y\n", n: false, g: true };
  const first = await runInPage(page, form);
  const link = await page.$eval("#share", (a) => a.getAttribute("href"));
  assert.equal(link, `#script=${encodeURIComponent(form.script)}&input=${encodeURIComponent(form.input)}&g=1`);
  assert.equal(new URL(page.url()).hash, link);
  await page.close();

  const again = await open(pageUrl + link);
  const second = await shown(again);
  assert.deepStrictEqual(
    { script: second.script, input: second.input, n: second.n, g: second.g, output: second.output, status: second.status },
    { ...form, output: first.output, status: first.status },
  );
  await again.close();
});

test("the trace of a three-line $!N;P;D script shows each command that ran, with both spaces after it", async () => {
  const page = await open(pageUrl);
  const got = await runInPage(page, { script: "$!N\nP\nD", input: "1\n2\n3\n" });
  assert.equal(got.output, "1\n2\n3\n");
  const steps = await page.$$eval("#trace tbody tr", (rows) => rows.map((row) => [
    Number(row.dataset.command), Number(row.dataset.line), Number(row.dataset.column), Number(row.dataset.lineNumber),
    row.querySelector("td.pattern").dataset.text, row.querySelector("td.hold").dataset.text,
  ]));
  // command, script line, column, input line, pattern space, hold space
  assert.deepStrictEqual(steps, [
    [0, 1, 1, 2, "1\n2", ""],
    [1, 2, 1, 2, "1\n2", ""],
    [2, 3, 1, 2, "2", ""],
    [0, 1, 1, 3, "2\n3", ""],
    [1, 2, 1, 3, "2\n3", ""],
    [2, 3, 1, 3, "3", ""],
    [1, 2, 1, 3, "3", ""],
    [2, 3, 1, 3, "", ""],
  ]);
  // A row shows its command in the script.
  await page.click("#trace tbody tr:nth-child(2)");
  const selected = await page.$eval("#script", (box) => [box.selectionStart, box.selectionEnd]);
  assert.deepStrictEqual(selected, [4, 5]);
  await page.close();
});

test("with the trace off a run takes the fast paths, and finds what the general engine gives up on", async () => {
  const page = await open(pageUrl);
  const words = Array.from({ length: 265 }, (_, i) => `w${(i * 37) % 1000}`).join(" ");
  const form = { script: "/\\(..*\\) \\(..*\\) \\1 \\2/p", input: `zz${words} alpha beta alpha beta\n`, n: true };
  const traced = await runInPage(page, form, { limits: { steps: 50000000, seconds: 60 } });
  assert.equal(traced.status, "2");
  assert.match(traced.errors, /^rix: pattern search gave up at line 1\n$/);
  // The address's search gave up: no command ran.
  assert.equal(await page.$eval("#trace-note", (note) => note.textContent), "No command ran.");
  await page.click("#opt-trace");
  const plain = await runInPage(page, form);
  assert.deepStrictEqual([plain.output, plain.errors, plain.status], [form.input, "", "0"]);
  assert.equal(await page.$$eval("#trace tbody tr", (rows) => rows.length), 0);
  assert.equal(await page.$eval("#trace-note", (note) => note.textContent), "The trace is off.");
  await page.close();
});

test("an endless loop ends at the limits with status 2 and the limit's message", async () => {
  const started = Date.now();
  const page = await open(`${pageUrl}#script=%3Aa%0Aba&input=x%0A`);
  const got = await shown(page);
  assert.equal(got.status, "2");
  assert.match(got.errors, /^rix: (step|time) limit reached\n$/);
  assert.ok(Date.now() - started < 15000);
  await page.close();
});

test("Stop ends a run that has no limit, and the page runs the next script", async () => {
  const page = await open(pageUrl);
  const before = await enter(page, { script: ":a\nba", input: "x\n" }, { limits: { steps: 0, seconds: 0 } });
  await page.waitForFunction(() => document.body.dataset.state === "running", { polling: "mutation" });
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await page.$eval("body", (body) => body.dataset.state), "running");
  await page.click("#stop");
  await settled(page, before, 5000);
  assert.equal(await page.$eval("#status", (status) => status.textContent), "stopped");
  const next = await runInPage(page, { script: "s/x/y/", input: "x\n" });
  assert.equal(next.output, "y\n");
  assert.equal(next.status, "0");
  await page.close();
});

test("typing into the script reruns it", async () => {
  const page = await open(pageUrl);
  await runInPage(page, { script: "", input: "one\ntwo\n" });
  const before = (await shown(page)).runs;
  await page.click("#script");
  await page.keyboard.type("2d");
  await settled(page, before);
  assert.equal((await shown(page)).output, "one\n");
  await page.close();
});

test("r reads the page's files, and w files are shown beside the output", async () => {
  const page = await open(pageUrl);
  await page.evaluate(() => window.rixPlayground.addReadFile("notes.txt", "a note\n"));
  const got = await runInPage(page, { script: "/x/r notes.txt\nw copy.txt\ns/^/> /w marked.txt", input: "x\ny\n" });
  assert.equal(got.output, "> x\na note\n> y\n");
  assert.deepStrictEqual(got.files, { "copy.txt": "x\ny\n", "marked.txt": "> x\n> y\n" });
  await page.close();
});

test("each example of the menu gives the output written beside it", async () => {
  const page = await open(pageUrl);
  const names = await page.$$eval("#examples option", (options) => options.map((o) => o.value).filter(Boolean));
  assert.ok(names.length > 0);
  const examples = path.join(here, "..", "..", "examples");
  for (const name of names) {
    const before = (await shown(page)).runs;
    await page.select("#examples", name);
    await settled(page, before);
    const got = await shown(page);
    assert.equal(got.output, fs.readFileSync(path.join(examples, `${name}.out`), "utf-8"), name);
    assert.equal(got.status, "0", name);
  }
  await page.close();
});

test("a screenshot of the page for the README", async () => {
  const page = await open(pageUrl);
  await runInPage(page, {
    script: "# a line that ends in a backslash goes on in the next\n:a\n/\\\\$/N\ns/ *\\\\\\n */ /\nta",
    input: "one \\\n  two\nthree \\\n four \\\n five\nsix\n",
  });
  await page.screenshot({ path: screenshotPath, fullPage: true });
  assert.ok(fs.statSync(screenshotPath).size > 10000);
  await page.close();
});
