// The page that plays a game: the status line, the story window, the command line with its
// editing keys and history, the file dialog and the Files panel. The interpreter runs in a
// Web Worker (lumo.js, see worker.js), so that the page never waits for it: the worker sends
// what to show, and the page sends keys, lines and answers.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const story = $("story"), lines = $("lines"), cmdRow = $("cmdrow"), cmd = $("cmd");
  const promptEl = $("prompt"), bar = $("bar"), stopButton = $("stop"), notice = $("notice");

  const MAX_LINES = 5000;        // the story keeps this many lines for scrolling back
  const HISTORY_CHARS = 4000;    // the command history keeps about this many characters
  const DEFAULT_GAME = "demo.gam";

  let worker = null;
  let game = null;               // {data, name} of the game being played, for Play again
  let waiting = "";              // what the game waits for: "line", "key" or "" (it runs)
  let line = null;               // the story's line being written

  // ---- the story ----

  // A PC attribute as classes: foreground and background colours of the 16-colour palette.
  const attrClass = (attr) => `fg${attr & 15} bg${(attr >> 4) & 15}`;

  function newLine() {
    line = document.createElement("div");
    line.className = "line";
    lines.appendChild(line);
    while (lines.childElementCount > MAX_LINES) lines.firstElementChild.remove();
  }

  function append(text, cls) {
    const last = line.lastElementChild;
    if (last && last.className === cls) {
      last.textContent += text;
      return;
    }
    const span = document.createElement("span");
    span.className = cls;
    span.textContent = text;
    line.appendChild(span);
  }

  // Window text: a line feed ends the line, a carriage return takes back what stands on it.
  function write(text, attr) {
    const cls = attrClass(attr);
    let start = 0;
    for (let i = 0; i <= text.length; i++) {
      const c = text[i];
      if (i < text.length && c !== "\n" && c !== "\r") continue;
      if (i > start) append(text.slice(start, i), cls);
      if (c === "\n") newLine();
      if (c === "\r") line.replaceChildren();
      start = i + 1;
    }
  }

  // A line of the driver's own (standard output or error), put before the line being written
  // so that a prompt waiting there stays whole.
  function printLine(text, cls) {
    const row = document.createElement("div");
    row.className = "line";
    const span = document.createElement("span");
    span.className = cls;
    span.textContent = text;
    row.appendChild(span);
    lines.insertBefore(row, line);
  }

  const scrollDown = () => { story.scrollTop = story.scrollHeight; };

  function clearStory() {
    lines.replaceChildren();
    newLine();
  }

  // ---- what the game waits for ----

  function setWaiting(what) {
    waiting = what;
    document.body.dataset.waiting = what;
    stopButton.disabled = what !== "" || !worker;
    if (what === "line") {
      // The command line stands where the prompt was written, the prompt beside it.
      promptEl.replaceChildren(...Array.from(line.childNodes, (n) => n.cloneNode(true)));
      line.hidden = true;
      cmdRow.hidden = false;
      cmd.value = "";
      historyPos = history.length;
      if (!document.querySelector("dialog[open]")) cmd.focus({preventScroll: true});
    } else {
      cmdRow.hidden = true;
      line.hidden = false;
    }
  }

  function send(text) {
    if (worker) worker.postMessage({t: "keys", text});
  }

  function submitLine() {
    const text = cmd.value;
    remember(text);
    line.hidden = false;
    append(text, "input");
    newLine();
    setWaiting("");
    send(text + "\n");
    scrollDown();
  }

  // ---- the command line's keys and history ----

  const history = [];
  let historyPos = 0;
  let typedLine = "";   // the line being typed, put aside while the history is walked

  function remember(text) {
    if (!text || history[history.length - 1] === text) return;
    history.push(text);
    let total = history.reduce((n, h) => n + h.length + 1, 0);
    while (total > HISTORY_CHARS) total -= history.shift().length + 1;
  }

  function walkHistory(step) {
    const to = historyPos + step;
    if (to < 0 || to > history.length) return;
    if (historyPos === history.length) typedLine = cmd.value;
    historyPos = to;
    cmd.value = to === history.length ? typedLine : history[to];
    cmd.setSelectionRange(cmd.value.length, cmd.value.length);
  }

  function editTo(value, caret) {
    cmd.value = value;
    cmd.setSelectionRange(caret, caret);
  }

  cmd.addEventListener("keydown", (e) => {
    const ctrl = e.ctrlKey && !e.altKey && !e.metaKey;
    const key = ctrl && e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const at = cmd.selectionStart, v = cmd.value;
    if (e.key === "Enter") submitLine();
    else if (e.key === "ArrowUp" || (ctrl && key === "p")) walkHistory(-1);
    else if (e.key === "ArrowDown" || (ctrl && key === "n")) walkHistory(1);
    else if (e.key === "Escape" || (ctrl && key === "u")) editTo("", 0);
    else if (ctrl && (key === "k" || key === "End")) editTo(v.slice(0, at), at);
    else if (ctrl && key === "a") editTo(v, 0);
    else if (ctrl && key === "e") editTo(v, v.length);
    else if (ctrl && key === "b") editTo(v, Math.max(at - 1, 0));
    else if (ctrl && key === "f") editTo(v, Math.min(at + 1, v.length));
    else if (ctrl && key === "d") editTo(v.slice(0, at) + v.slice(at + 1), at);
    else if (e.key === "PageUp" || e.key === "PageDown")
      story.scrollBy(0, (e.key === "PageUp" ? -0.9 : 0.9) * story.clientHeight);
    else if (e.key === "F1") { /* review mode is the story's own scrolling */ }
    else return;
    e.preventDefault();
  });
  cmdRow.addEventListener("submit", (e) => e.preventDefault());

  // ---- single keys, as a terminal sends them ----

  const SEQUENCES = {
    Enter: "\r", Backspace: "\x7f", Tab: "\t", Escape: "\x1b",
    ArrowUp: "\x1b[A", ArrowDown: "\x1b[B", ArrowRight: "\x1b[C", ArrowLeft: "\x1b[D",
    Home: "\x1b[H", End: "\x1b[F", PageUp: "\x1b[5~", PageDown: "\x1b[6~", Delete: "\x1b[3~",
    F1: "\x1bOP", F2: "\x1bOQ", F3: "\x1bOR", F4: "\x1bOS", F5: "\x1b[15~", F6: "\x1b[17~",
    F7: "\x1b[18~", F8: "\x1b[19~", F9: "\x1b[20~", F10: "\x1b[21~",
  };

  function keyBytes(e) {
    if (e.metaKey) return null;
    if (e.key.length === 1) {
      const c = e.key.toLowerCase();
      if (e.ctrlKey && !e.altKey && c >= "a" && c <= "z")
        return c === "c" ? null : String.fromCharCode(c.charCodeAt(0) - 96);
      if (e.altKey && !e.ctrlKey && c >= "a" && c <= "z") return "\x1b" + c;
      return e.ctrlKey || e.altKey ? null : e.key;
    }
    return SEQUENCES[e.key] || null;
  }

  document.addEventListener("keydown", (e) => {
    if (document.querySelector("dialog[open]")) return;
    if (waiting === "key") {
      const bytes = keyBytes(e);
      if (bytes === null) return;
      e.preventDefault();
      setWaiting("");
      send(bytes);
    } else if (waiting === "" && worker && e.ctrlKey && e.key.toLowerCase() === "c" &&
               !String(window.getSelection())) {
      e.preventDefault();
      stop();
    }
  });

  // A click ends a "[More]" or any other wait for a key, as Space would.
  story.addEventListener("click", () => {
    if (waiting === "key" && !String(window.getSelection())) {
      setWaiting("");
      send(" ");
    } else if (waiting === "line" && !String(window.getSelection())) {
      cmd.focus({preventScroll: true});
    }
  });

  function stop() {
    if (worker && waiting === "") worker.postMessage({t: "stop"});
  }
  stopButton.addEventListener("click", stop);

  // ---- the game's size in characters ----

  function geometry() {
    const probe = document.createElement("span");
    probe.className = "line probe";
    probe.textContent = "0".repeat(50);
    lines.appendChild(probe);
    const charWidth = probe.getBoundingClientRect().width / 50;
    const lineHeight = probe.getBoundingClientRect().height;
    probe.remove();
    const box = getComputedStyle(story);
    const height = story.clientHeight - parseFloat(box.paddingTop) - parseFloat(box.paddingBottom);
    return {
      columns: Math.max(20, Math.floor(lines.clientWidth / charWidth) - 1),
      rows: Math.max(4, Math.floor(height / lineHeight)),
    };
  }

  let resizeTimer = null;
  window.addEventListener("resize", () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (worker) worker.postMessage({t: "size", ...geometry()});
    }, 150);
  });

  // ---- the file dialog the game asks with ----

  const fileDialog = $("file-dialog"), fileName = $("file-name"), fileList = $("file-list");
  let fileSave = false;
  let fileChosen = null;   // the name last chosen in the list

  function askFile(prompt, save, names, name) {
    setWaiting("file");
    fileSave = !!save;
    $("file-title").textContent = prompt || (save ? "Save to a file" : "Open a file");
    $("file-field").hidden = !fileSave;
    $("file-none").hidden = names.length > 0;
    fileName.value = name;
    fileName.required = fileSave;
    fileList.replaceChildren(...names.map((n) => {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = n;
      button.addEventListener("focus", () => { fileChosen = n; });
      button.addEventListener("click", () => {
        if (fileSave) {
          fileName.value = n;
          fileName.focus();
        } else {
          fileDialog.close(n);
        }
      });
      button.addEventListener("keydown", (e) => {
        const items = Array.from(fileList.querySelectorAll("button"));
        const i = items.indexOf(button) + (e.key === "ArrowDown" ? 1 : e.key === "ArrowUp" ? -1 : 0);
        if (i !== items.indexOf(button) && items[i]) {
          items[i].focus();
          e.preventDefault();
        }
      });
      item.appendChild(button);
      return item;
    }));
    fileDialog.returnValue = "";
    fileChosen = null;
    fileDialog.showModal();
    const chosen = fileList.querySelector("button");
    if (fileSave) {
      fileName.focus();
      fileName.select();
    } else if (chosen) {
      const same = Array.from(fileList.querySelectorAll("button")).find((b) => b.textContent === name);
      (same || chosen).focus();
    }
  }

  fileDialog.addEventListener("close", () => {
    const v = fileDialog.returnValue;
    let answer = null;
    if (v === "ok") answer = fileSave ? fileName.value : fileChosen;
    else if (v && v !== "cancel") answer = v;
    if (answer === "") answer = null;
    setWaiting("");
    if (worker) worker.postMessage({t: "file", name: answer});
  });

  // ---- the Files panel: stored files downloaded, uploaded and removed ----

  const panel = $("files-panel");
  $("files").addEventListener("click", () => {
    if (worker) worker.postMessage({t: "list"});
    panel.showModal();
  });
  panel.addEventListener("close", () => {
    if (waiting === "line") cmd.focus({preventScroll: true});
  });

  function showFiles(names) {
    const list = $("files-list");
    list.replaceChildren(...names.map((n) => {
      const item = document.createElement("li");
      const label = document.createElement("span");
      label.textContent = n;
      const down = document.createElement("button");
      down.type = "button";
      down.textContent = "Download";
      down.setAttribute("aria-label", "Download " + n);
      down.addEventListener("click", () => worker.postMessage({t: "get", name: n}));
      const del = document.createElement("button");
      del.type = "button";
      del.textContent = "Delete";
      del.setAttribute("aria-label", "Delete " + n);
      del.addEventListener("click", () => {
        if (confirm(`Delete ${n} from this browser?`)) worker.postMessage({t: "remove", name: n});
      });
      item.append(label, down, del);
      return item;
    }));
    if (!names.length) list.textContent = "No files stored yet.";
  }

  function download(name, data) {
    if (!data) return;
    const url = URL.createObjectURL(new Blob([data], {type: "application/octet-stream"}));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  $("upload").addEventListener("change", async (e) => {
    const file = e.target.files[0];
    e.target.value = "";
    if (file && worker) worker.postMessage({t: "put", name: file.name, data: await file.arrayBuffer()});
  });

  // ---- the worker ----

  function onMessage(e) {
    const m = e.data;
    if (m.t === "out") {
      for (const op of m.ops) {
        switch (op[0]) {
          case "t": write(op[2], op[1]); break;
          case "s":
            $("status-left").textContent = op[2];
            bar.className = attrClass(op[1]);
            break;
          case "c": $("status-right").textContent = op[1]; break;
          case "x": clearStory(); break;
          case "w": setWaiting(op[1]); break;
          case "f": askFile(op[1], op[2], op[3], op[4]); break;
          case "e": ended(); break;
        }
      }
      scrollDown();
    } else if (m.t === "print") {
      printLine(m.text, m.error ? "error" : "fg7 bg0");
      scrollDown();
    } else if (m.t === "files") {
      showFiles(m.names);
    } else if (m.t === "data") {
      download(m.name, m.data);
    }
  }

  function ended() {
    setWaiting("ended");
    stopButton.disabled = true;
    notice.textContent = "The game has ended.";
    $("again").hidden = false;
    $("again").focus();
  }

  function play(data, name) {
    if (worker) worker.terminate();
    game = {data, name};
    clearStory();
    $("status-left").textContent = "";
    $("status-right").textContent = "";
    notice.textContent = "";
    $("again").hidden = true;
    document.title = name.replace(/\.gam$/i, "") + " - lumo";
    worker = new Worker("lumo.js");
    worker.onmessage = onMessage;
    worker.onerror = (e) => {
      notice.textContent = "The interpreter stopped: " + (e.message || "an error");
    };
    setWaiting("");
    worker.postMessage({t: "start", game: data.slice(0), name, ...geometry()});
  }

  $("again").addEventListener("click", () => game && play(game.data, game.name));

  async function openFile(file) {
    if (file) play(await file.arrayBuffer(), file.name);
  }
  $("game-file").addEventListener("change", (e) => openFile(e.target.files[0]));
  document.addEventListener("dragover", (e) => e.preventDefault());
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    openFile(e.dataTransfer.files[0]);
  });

  // ?game=URL plays a game from this site; without it, the demo.
  async function playFromSite() {
    const asked = new URLSearchParams(location.search).get("game") || DEFAULT_GAME;
    const url = new URL(asked, location.href);
    if (url.origin !== location.origin) {
      notice.textContent = "Only a game on this site can be played from its address.";
      return;
    }
    try {
      const response = await fetch(url);
      if (!response.ok) throw new Error(response.status + " " + response.statusText);
      play(await response.arrayBuffer(), url.pathname.split("/").pop() || "game.gam");
    } catch (err) {
      notice.textContent = `Cannot load the game ${asked}: ${err.message}`;
    }
  }

  clearStory();
  playFromSite();
})();
