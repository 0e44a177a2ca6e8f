// The page as a player uses it, in a real chromium: the demo's first screen, commands and
// their answers, the status line, the command line's keys, saving and restoring through the
// page's storage across a reload, a transcript downloaded, a runaway turn stopped, "[More]"
// and single keys, and the walkthrough played to the ending.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { serve, launch, open, waitFor, storyText, command } from "./support.mjs";

let server, browser;
before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

// A page in a browser context of its own (its own storage), closed after the test.
async function withPage(t, query, body) {
  const context = await browser.newContext({ acceptDownloads: true });
  t.after(() => context.close());
  const page = await open(context, server.url, query);
  await body(page, context);
  assert.deepEqual(page.errors, []);
}

test("the demo's first screen: its title highlighted, the first room, the status line", async (t) => {
  const context = await browser.newContext();
  t.after(() => context.close());
  const start = Date.now();
  const page = await open(context, server.url);
  t.diagnostic(`first prompt ${Date.now() - start} ms after the page was asked for`);
  const text = await storyText(page);
  assert.match(text, /THE KEEPER'S LIGHT/);
  assert.match(text, /Jetty\nA short wooden jetty/);
  assert.equal(await page.textContent("#status-left"), "Jetty");
  assert.equal(await page.textContent("#status-right"), "0/0");
  // The title is in the highlight attribute, the rest in the normal one.
  assert.equal(await page.textContent("#lines .fg15"), "THE KEEPER'S LIGHT");
  // A screen reader hears the story as a live log and finds the command line by its label.
  assert.equal(await page.getAttribute("#lines", "role"), "log");
  assert.ok(await page.getByLabel("Command").isVisible());
  assert.ok(await page.getByLabel("Command").evaluate((el) => el === document.activeElement));
});

test("commands answer in the story and the status line follows the player", async (t) => {
  await withPage(t, "", async (page) => {
    const answer = await command(page, "north");
    assert.match(answer, /^>north\n\nCliff Path\nThe path levels out/);
    assert.equal(await page.textContent("#status-left"), "Cliff Path");
    assert.equal(await page.textContent("#status-right"), "0/1");
    // Letters outside ASCII reach the game and come back as typed.
    assert.match(await command(page, "examine café"), /café/);
    assert.match(await command(page, "score"), /You have scored 0 out of a possible 100/);
  });
});

test("the command line's keys: history, clearing, cutting, moving", async (t) => {
  await withPage(t, "", async (page) => {
    await command(page, "look");
    await command(page, "inventory");
    const cmd = page.getByLabel("Command");
    const cases = [
      // keys pressed on a fresh line, and the line they leave
      [["ArrowUp"], "inventory"],
      [["ArrowUp", "ArrowUp"], "look"],
      [["ArrowUp", "ArrowUp", "ArrowDown"], "inventory"],
      [["ArrowUp", "Escape"], ""],
      [["ArrowUp", "Control+U"], ""],
      [["ArrowUp", "Home", "ArrowRight", "ArrowRight", "Control+K"], "in"],
      [["ArrowUp", "Control+A", "Control+D"], "nventory"],
      [["ArrowUp", "Control+A", "Control+F", "Delete"], "iventory"],
    ];
    for (const [keys, want] of cases) {
      for (let i = 0; i < 3; i++) await cmd.press("ArrowDown");   // back from the history
      await cmd.fill("");
      for (const k of keys) await cmd.press(k);
      assert.equal(await cmd.inputValue(), want, keys.join(" "));
    }
    // What was typed is put aside while the history is walked, and comes back.
    for (let i = 0; i < 3; i++) await cmd.press("ArrowDown");
    await cmd.fill("wait");
    await cmd.press("ArrowUp");
    await cmd.press("ArrowDown");
    assert.equal(await cmd.inputValue(), "wait");
  });
});

test("SAVE and RESTORE through the page's storage, across a reload", async (t) => {
  await withPage(t, "", async (page) => {
    await command(page, "north");
    await page.fill("#cmd", "save");
    await page.press("#cmd", "Enter");
    const dialog = page.locator("#file-dialog");
    await dialog.waitFor();
    await page.getByLabel("File name").fill("cliff");
    await page.getByLabel("File name").press("Enter");
    await waitFor(page, "line");
    assert.match(await storyText(page), /The game has been saved\./);

    await page.reload();
    await waitFor(page, "line");
    assert.equal(await page.textContent("#status-left"), "Jetty");
    await page.fill("#cmd", "restore");
    await page.press("#cmd", "Enter");
    await dialog.waitFor();
    const stored = dialog.getByRole("button", { name: "cliff.SAV" });
    await stored.click();
    await waitFor(page, "line");
    assert.equal(await page.textContent("#status-left"), "Cliff Path");
    assert.match(await storyText(page), /restored/i);

    // A dialog given up with Esc answers nothing.
    await page.fill("#cmd", "save");
    await page.press("#cmd", "Enter");
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await waitFor(page, "line");
    assert.equal(await dialog.isVisible(), false);
  });
});

test("a transcript is written to the page's storage and downloaded", async (t) => {
  await withPage(t, "", async (page) => {
    await page.fill("#cmd", "transcript");
    await page.press("#cmd", "Enter");
    await page.locator("#file-dialog").waitFor();
    await page.getByLabel("File name").fill("story");
    await page.getByLabel("File name").press("Enter");
    await waitFor(page, "line");
    await command(page, "examine dinghy");

    await page.click("#files");
    const entry = page.locator("#files-list li", { hasText: "story" });
    await entry.waitFor();
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      entry.getByRole("button", { name: /^Download/ }).click(),
    ]);
    const saved = readFileSync(await download.path(), "utf8");
    assert.match(download.suggestedFilename(), /^story/);
    assert.match(saved, />examine dinghy\n/);
    await page.keyboard.press("Escape");

    // A transcript that cannot be opened is refused, and play goes on.
    await command(page, "transcript off");
    assert.match(await command(page, 'transcript "nowhere/story"'),
                 /The transcript file could not be opened\.\n\n>$/);
    assert.match(await command(page, "look"), /^>look\n\nJetty/);
  });
});

test("a saved game is uploaded to the page's storage and restored", async (t) => {
  let saveFile;
  await withPage(t, "", async (page) => {
    await command(page, "north");
    await page.fill("#cmd", 'save "away"');
    await page.press("#cmd", "Enter");
    await waitFor(page, "line");
    await page.click("#files");
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Download away.SAV" }).click(),
    ]);
    saveFile = await download.path();
    const copy = `${saveFile}.SAV`;
    await download.saveAs(copy);
    saveFile = copy;
  });
  // Another browser profile: its storage starts empty.
  await withPage(t, "", async (page) => {
    await page.click("#files");
    await page.setInputFiles("#upload", saveFile);
    await page.locator("#files-list li", { hasText: ".SAV" }).waitFor();
    await page.keyboard.press("Escape");
    await page.fill("#cmd", "restore");
    await page.press("#cmd", "Enter");
    await page.locator("#file-dialog button", { hasText: ".SAV" }).click();
    await waitFor(page, "line");
    assert.equal(await page.textContent("#status-left"), "Cliff Path");
  });
});

test("the colours of an lmcolor.dat in the page's storage are the story's classes", async (t) => {
  await withPage(t, "", async (page) => {
    await page.click("#files");
    // Normal text green, highlighted text yellow, the status line black on cyan.
    await page.setInputFiles("#upload", { name: "lmcolor.dat", mimeType: "text/plain",
                                          buffer: Buffer.from("2\n14\n48\n") });
    await page.locator("#files-list li", { hasText: "lmcolor.dat" }).waitFor();
    await page.keyboard.press("Escape");
    await page.reload();
    await waitFor(page, "line");
    assert.equal(await page.textContent("#lines .fg14.bg0"), "THE KEEPER'S LIGHT");
    const normal = await page.$$eval("#lines .fg2.bg0", (els) => els.map((e) => e.textContent).join("|"));
    assert.match(normal, /A short story of a lighthouse/);
    assert.equal(await page.$("#lines .fg7"), null);
    assert.equal(await page.getAttribute("#bar", "class"), "fg0 bg3");
  });
});

for (const [how, stop] of [
  ["the Stop button", (page) => page.click("#stop")],
  ["Ctrl+C", (page) => page.keyboard.press("Control+c")],
]) {
  test(`a runaway turn is cancelled with ${how}, and the game goes on`, async (t) => {
    await withPage(t, "?game=screen.gam", async (page) => {
      assert.match(await storyText(page), /Welcome to the lantern room/);
      await page.fill("#cmd", "spin");
      await page.press("#cmd", "Enter");
      await page.waitForTimeout(300);
      assert.equal(await page.getAttribute("body", "data-waiting"), "");
      assert.equal(await page.isEnabled("#stop"), true);
      await stop(page);
      await waitFor(page, "line", 5000);
      assert.equal(await page.isEnabled("#stop"), false);
      assert.match(await command(page, "look"), /The lamp is dark/);
    });
  });
}

test('"[More]" waits for a key or a click; keys the game asks for, with and without a time limit', async (t) => {
  await withPage(t, "?game=screen.gam", async (page) => {
    await page.fill("#cmd", "pages");
    await page.press("#cmd", "Enter");
    await waitFor(page, "key");
    assert.match(await storyText(page), /\[More\]$/);
    await page.click("#story");
    await waitFor(page, "key");
    await page.keyboard.press("Space");
    for (;;) {   // more pages, as many as the window's height makes
      await page.waitForSelector('body[data-waiting="key"], body[data-waiting="line"]',
                                 { state: "attached" });
      if (await page.getAttribute("body", "data-waiting") === "line") break;
      await page.keyboard.press("Space");
    }
    const text = await storyText(page);
    assert.match(text, /Line 60 of the log\./);
    assert.doesNotMatch(text, /\[More\]/);   // each one taken away once answered

    await page.fill("#cmd", "key");
    await page.press("#cmd", "Enter");
    await waitFor(page, "key");
    await page.keyboard.press("x");
    await waitFor(page, "line");
    assert.match(await storyText(page), /Key: +x/);

    // A key waited for with a time limit: one that comes, and none.
    await page.fill("#cmd", "event");
    await page.press("#cmd", "Enter");
    await waitFor(page, "key");
    await page.keyboard.press("ArrowUp");
    await waitFor(page, "line");
    assert.match(await storyText(page), /Event: +\[up\]/);
    await page.fill("#cmd", "event");
    await page.press("#cmd", "Enter");
    await waitFor(page, "line");
    assert.match(await storyText(page), /No key in time\.\n\n>$/);
  });
});

test("the walkthrough plays the demo to its ending", async (t) => {
  const script = new URL("../../games/demo/walkthrough.cmd", import.meta.url);
  const commands = readFileSync(script, "utf8").split("\n")
    .filter((l) => l.startsWith(">")).map((l) => l.slice(1));
  await withPage(t, "", async (page) => {
    for (const [i, c] of commands.entries())
      await command(page, c, i === commands.length - 1 ? "ended" : "line");
    const text = await storyText(page);
    assert.match(text, /\*\*\* The light is lit \*\*\*/);
    assert.match(text, /You have scored 100 out of a possible 100, in 46 turns/);
    assert.match(text, /Thank you for playing\./);
    assert.equal(await page.textContent("#notice"), "The game has ended.");
    assert.ok(await page.isVisible("#again"));
  });
});

// Two ways of giving the page a game file of one's own.
const GIVE_GAME = {
  "chosen with the picker": (page, name, bytes) =>
    page.setInputFiles("#game-file", { name, mimeType: "application/octet-stream", buffer: bytes }),
  "dropped on the page": async (page, name, bytes) => {
    const data = await page.evaluateHandle(([n, b]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(b)], n));
      return dt;
    }, [name, [...bytes]]);
    await page.dispatchEvent("#story", "drop", { dataTransfer: data });
  },
};

for (const [how, give] of Object.entries(GIVE_GAME)) {
  test(`a game file ${how} plays; one that is no game says so`, async (t) => {
    await withPage(t, "", async (page) => {
      const games = process.env.LUMO_GAMES || "../build/games";
      await give(page, "screen.gam", readFileSync(`${games}/screen.gam`));
      await page.waitForFunction(() => /lantern room/.test(document.getElementById("lines").textContent));
      await waitFor(page, "line");
      assert.equal(await page.textContent("#status-left"), "Lantern Room");
      assert.equal(await page.title(), "screen - lumo");

      await give(page, "junk.gam", Buffer.from("not a game"));
      await waitFor(page, "ended");
      assert.match(await storyText(page), /error reading game file/);
      assert.doesNotMatch(await storyText(page), /lantern room/);
    });
  });
}

test("a game's address must be on the page's own site", async (t) => {
  const context = await browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(server.url + "?game=http://example.com/other.gam");
  await page.waitForSelector("#notice:not(:empty)");
  assert.match(await page.textContent("#notice"), /Only a game on this site/);
});
