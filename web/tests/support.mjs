// What the browser tests share: the built site served by Python's http.server, the system's
// chromium driven by Playwright (never a downloaded browser), and helpers that play through
// the page as a player does: typing into the command line and reading the story.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, symlinkSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, basename } from "node:path";
import { chromium } from "playwright-core";

// LUMO_SITE: the built site (build-web/site); LUMO_GAMES: the native build's games, of which
// the test games are served beside the demo; LUMO_CHROMIUM: the browser (else chromium on PATH).
const SITE = resolve(process.env.LUMO_SITE || "../build-web/site");
const GAMES = resolve(process.env.LUMO_GAMES || "../build/games");
const EXTRA_GAMES = ["screen.gam"];
const CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];

function chromiumPath() {
  if (process.env.LUMO_CHROMIUM) return process.env.LUMO_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      if (dir && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  throw new Error("no chromium on PATH (set LUMO_CHROMIUM)");
}

// Serves the site and the test games from a scratch folder of links; resolves to its address.
export async function serve() {
  const root = mkdtempSync(join(tmpdir(), "lumo-site-"));
  for (const f of readdirSync(SITE)) symlinkSync(join(SITE, f), join(root, f));
  for (const g of EXTRA_GAMES) symlinkSync(join(GAMES, g), join(root, basename(g)));
  const server = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1"],
                       { cwd: root, stdio: ["ignore", "pipe", "pipe"] });
  const port = await new Promise((ok, fail) => {
    let out = "";
    server.stdout.on("data", (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) ok(Number(m[1]));
    });
    server.on("exit", (code) => fail(new Error("http.server ended: " + code)));
  });
  return {
    url: `http://127.0.0.1:${port}/`,
    close() {
      server.kill();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// A browser of its own (a fresh profile, so fresh storage) for each test file.
export async function launch() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: CHROMIUM_FLAGS });
}

// Opens the page (with `query`, e.g. "?game=screen.gam") and waits for the first prompt.
export async function open(context, base, query = "") {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(base + query);
  await waitFor(page, "line");
  return page;
}

// Waits until the game waits for `what`: "line", "key", "" (it runs) or "ended".
export async function waitFor(page, what, timeout = 15000) {
  await page.waitForSelector(`body[data-waiting="${what}"]`, { state: "attached", timeout });
}

// The story's text as the page shows it, lines joined by "\n".
export async function storyText(page) {
  return page.$eval("#lines", (el) => Array.from(el.children, (l) => l.textContent).join("\n"));
}

// Types a command, waits for the game to wait for `next` again (Space answering every
// "[More]" on the way), and gives the command's line and the text that came in answer.
export async function command(page, text, next = "line") {
  const before = await page.$eval("#lines", (el) => el.children.length - 1);
  await page.fill("#cmd", text);
  await page.press("#cmd", "Enter");
  for (;;) {
    const what = await page.waitForSelector(
      `body[data-waiting="${next}"], body[data-waiting="key"]`, { state: "attached" })
      .then((el) => el.getAttribute("data-waiting"));
    if (what === next) break;
    await page.keyboard.press("Space");
  }
  return page.$eval("#lines", (el, from) => Array.from(el.children).slice(from)
    .map((l) => l.textContent).join("\n"), before);
}
