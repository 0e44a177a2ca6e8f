// The worker's side of the page device (src/console/dev_web.cpp). This script runs before the
// module's own, in the Web Worker that plays the game; the page (page.js) talks to it by
// messages.
//
// From the page:  {t: "start", game, name, columns, rows}   play the game file's bytes
//                 {t: "keys", text}      keys or a typed line, as the terminal would send them
//                 {t: "stop"}            the Stop button: Ctrl+C for the break check
//                 {t: "size", columns, rows}
//                 {t: "file", name}      the file dialog's answer (null: cancelled)
//                 {t: "list"} {t: "get", name} {t: "put", name, data} {t: "remove", name}
//                                        the stored files, for the page's Files panel
// To the page:    {t: "out", ops}        what to show (the operations dev_web.cpp lists)
//                 {t: "print", text, error}   the driver's own lines (standard output, error)
//                 {t: "files", names} {t: "data", name, data}   answers for the Files panel
//
// Saved games, transcripts and scripts are the files of /saves, the game's current
// directory, kept in the page's IndexedDB storage.
"use strict";

const SAVE_DIR = "/saves";
const GAME_DIR = "/game";

var lumoWorker = (() => {
  const input = [];          // bytes the page sent, oldest first
  const encoder = new TextEncoder();
  let wakeInput = null;      // ends a waitInput early
  let fileAnswer;            // the dialog's answer once it came (undefined: not yet)
  let wakeFile = null;
  let resized = false;
  let syncing = Promise.resolve();

  // A yield that is not held back as nested timers are: a message to ourselves.
  const channel = new MessageChannel();
  const yields = [];
  channel.port1.onmessage = () => yields.shift()();

  const w = {
    columns: 80,
    rows: 24,
    post(json) { postMessage({t: "out", ops: JSON.parse(json)}); },
    takeByte() { return input.length ? input.shift() : -1; },
    takeResized() {
      const r = resized;
      resized = false;
      return r ? 1 : 0;
    },
    waitInput(ms) {
      if (input.length) return Promise.resolve();
      return new Promise((resolve) => {
        const timer = ms >= 0 ? setTimeout(() => { wakeInput = null; resolve(); }, ms) : null;
        wakeInput = () => { clearTimeout(timer); wakeInput = null; resolve(); };
      });
    },
    yieldNow() {
      return new Promise((resolve) => {
        yields.push(resolve);
        channel.port2.postMessage(0);
      });
    },
    // Storage writes one after another; a wait for input waits for the last one.
    persist() {
      syncing = syncing.then(() => new Promise((resolve) => FS.syncfs(false, (err) => {
        if (err) postMessage({t: "print", text: "lumo: cannot store the files: " + err, error: true});
        resolve();
      })));
      return syncing;
    },
    waitFile() {
      return new Promise((resolve) => {
        wakeFile = () => {
          const name = fileAnswer;
          fileAnswer = undefined;
          wakeFile = null;
          if (name === null || name === undefined) return resolve(0);
          const size = lengthBytesUTF8(name) + 1;
          const p = _malloc(size);
          stringToUTF8(name, p, size);
          resolve(p);
        };
      });
    },
    give(bytes) {
      for (const b of bytes) input.push(b);
      if (wakeInput) wakeInput();
    },
    resize(columns, rows) {
      w.columns = columns;
      w.rows = rows;
      resized = true;
    },
    answerFile(name) {
      fileAnswer = name;
      if (wakeFile) wakeFile();
    },
  };

  // A stored file's name as the Files panel may use it: one name in the save folder, never a
  // path elsewhere, nor a hidden file.
  function storedName(name) {
    const base = String(name).split("/").pop();
    return base && !base.startsWith(".") ? SAVE_DIR + "/" + base : null;
  }

  function listFiles() {
    return FS.readdir(SAVE_DIR).filter((n) => !n.startsWith(".") &&
        FS.isFile(FS.stat(SAVE_DIR + "/" + n).mode)).sort();
  }

  // A Files panel request on one stored file: its bytes sent back, or the file written or
  // removed and the list sent again. A file that is not there is said so in the story.
  function storeFile(m) {
    const path = storedName(m.name);
    try {
      if (!path) throw new Error("not a name for a stored file");
      if (m.t === "get") {
        const data = FS.readFile(path);
        postMessage({t: "data", name: m.name, data}, [data.buffer]);
        return;
      }
      if (m.t === "put") FS.writeFile(path, new Uint8Array(m.data));
      else FS.unlink(path);
    } catch (err) {
      postMessage({t: "print", text: `lumo: ${m.name}: ${err.message || err}`, error: true});
    }
    w.persist().then(() => postMessage({t: "files", names: listFiles()}));
  }

  let ready;
  const started = new Promise((resolve) => { ready = resolve; });

  self.onmessage = (e) => {
    const m = e.data;
    switch (m.t) {
      case "start":
        started.then(() => start(m));
        break;
      case "keys":
        w.give(encoder.encode(m.text));
        break;
      case "stop":
        w.give([3]);
        break;
      case "size":
        w.resize(m.columns, m.rows);
        break;
      case "file":
        w.answerFile(m.name);
        break;
      case "list":
        started.then(() => postMessage({t: "files", names: listFiles()}));
        break;
      case "get":
      case "put":
      case "remove":
        started.then(() => storeFile(m));
        break;
    }
  };

  function start(m) {
    w.columns = m.columns;
    w.rows = m.rows;
    const name = String(m.name || "game.gam").split("/").pop().replace(/[^A-Za-z0-9._-]/g, "_");
    FS.mkdir(GAME_DIR);
    FS.writeFile(GAME_DIR + "/" + name, new Uint8Array(m.game));
    FS.chdir(SAVE_DIR);
    callMain([GAME_DIR + "/" + name]);
  }

  Module.print = (text) => postMessage({t: "print", text, error: false});
  Module.printErr = (text) => postMessage({t: "print", text, error: true});
  // The stored files are read in before the game starts.
  Module.preRun = [() => {
    FS.mkdir(SAVE_DIR);
    FS.mount(IDBFS, {}, SAVE_DIR);
    addRunDependency("lumo-saves");
    FS.syncfs(true, (err) => {
      if (err) postMessage({t: "print", text: "lumo: cannot read the stored files: " + err, error: true});
      removeRunDependency("lumo-saves");
    });
  }];
  Module.onRuntimeInitialized = () => ready();
  return w;
})();
