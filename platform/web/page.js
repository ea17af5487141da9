// The page around the program: the canvas it draws on, the keys it reads, the files it writes
// (offered as downloads) and the end of a run. One instance of the program runs at a time; "Run
// again" drops it and starts a fresh one from the same compiled code.
(function () {
  "use strict";

  const ENOSPC = 51;  // the file system's "no space left on device"
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d", { alpha: false });
  // The text alternative: one element a row, so that a screen reader hears the rows that change,
  // not the whole screen each time. The rows are made as the program's text first brings them.
  const screenText = document.getElementById("screen-text");
  const screenRows = [];
  const status = document.getElementById("status");
  const againButton = document.getElementById("again");
  const fullDisk = document.getElementById("full-disk");
  const typing = document.getElementById("typing");
  const fileList = document.getElementById("file-list");
  let image = null;
  let drawnBy = null;
  let compiled = null;
  let current = null;

  // What tests and the benchmark read: frames drawn, keys seen, whether the program has taken every
  // key sent (it looked for one and found none), how the last run ended; `onDraw`, when set, is
  // called after each frame.
  const state = window.zukPage = {
    frames: 0, firstFrameAt: 0, keysSeen: 0, idle: false, ended: false, status: null, runs: 0,
    lastDrawAt: 0, downloads: [], onDraw: null,
  };

  // ---- The screen at a whole scale of device pixels --------------------------------------------
  let nudges = 0;

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const box = document.getElementById("screen-box");
    const controls = document.getElementById("controls").getBoundingClientRect().height;
    const availableWidth = box.clientWidth * ratio;
    const availableHeight = Math.max(0, window.innerHeight - controls - 48) * ratio;
    const scale = Math.max(1, Math.floor(Math.min(availableWidth / canvas.width, availableHeight / canvas.height)));
    canvas.style.width = (canvas.width * scale / ratio) + "px";
    canvas.style.height = (canvas.height * scale / ratio) + "px";
    state.scale = scale;
    nudges = 0;
  }

  if (typeof ResizeObserver === "function") {
    // The size in device pixels the canvas really got: when the browser's rounding left it off
    // the whole multiple, nudge the CSS size by the difference, so that every pixel of the screen
    // covers the same number of device pixels.
    new ResizeObserver(function (entries) {
      const entry = entries[entries.length - 1];
      if (!entry.devicePixelContentBoxSize)
        return;
      const size = entry.devicePixelContentBoxSize[0];
      state.devicePixels = { width: size.inlineSize, height: size.blockSize };
      const ratio = window.devicePixelRatio || 1;
      const wantedWidth = canvas.width * state.scale;
      const wantedHeight = canvas.height * state.scale;
      if ((size.inlineSize !== wantedWidth || size.blockSize !== wantedHeight) && nudges < 3) {
        nudges += 1;
        canvas.style.width = (parseFloat(canvas.style.width) + (wantedWidth - size.inlineSize) / ratio) + "px";
        canvas.style.height = (parseFloat(canvas.style.height) + (wantedHeight - size.blockSize) / ratio) + "px";
      }
    }).observe(canvas, { box: "device-pixel-content-box" });
  }
  window.addEventListener("resize", fit);
  fit();

  // ---- Waiting: a key, a deadline, or the next blink --------------------------------------------
  function arm(instance) {
    const wait = instance.zukWait;
    if (!wait)
      return;
    clearTimeout(wait.timer);
    let delay = wait.deadline;
    // A hidden page draws nothing, so it needs no blinking.
    if (wait.redraw >= 0 && !document.hidden)
      delay = delay < 0 ? wait.redraw : Math.min(delay, wait.redraw);
    wait.timer = delay >= 0 ? setTimeout(function () { wake(instance); }, delay) : 0;
  }

  function wake(instance) {
    const wait = instance.zukWait;
    if (!wait)
      return;
    instance.zukWait = null;
    clearTimeout(wait.timer);
    wait.wake();
  }

  document.addEventListener("visibilitychange", function () {
    if (current && current.zukWait) {
      if (document.hidden)
        arm(current);
      else
        wake(current);
    }
  });

  const page = {
    wait: function (instance, deadline, redraw, wakeUp) {
      instance.zukWait = { deadline: deadline, redraw: redraw, wake: wakeUp, timer: 0 };
      arm(instance);
    },
    idle: function (instance) {
      if (instance === current)
        state.idle = true;
    },
    draw: function (instance, pixels, width, height, first, last) {
      if (instance !== current)
        return;
      if (!image || image.width !== width || image.height !== height || drawnBy !== instance) {
        // A new run draws its first frame whole.
        image = context.createImageData(width, height);
        drawnBy = instance;
        first = 0;
        last = height;
      }
      image.data.set(pixels.subarray(first * width * 4, last * width * 4), first * width * 4);
      context.putImageData(image, 0, 0, 0, first, width, last - first);
      state.frames += 1;
      state.lastDrawAt = performance.now();
      if (!state.firstFrameAt)
        state.firstFrameAt = state.lastDrawAt;
      if (state.onDraw)
        state.onDraw();
    },
    announce: function (instance, text) {
      if (instance !== current)
        return;
      // One line a row, each ended by a line feed.
      const lines = text.split("\n").slice(0, -1);
      while (screenRows.length < lines.length)
        screenRows.push(screenText.appendChild(document.createElement("div")));
      lines.forEach(function (line, row) {
        if (screenRows[row].textContent !== line)
          screenRows[row].textContent = line;
      });
    },
    bell: function () {
      // The PC speaker's beep: a square wave of about 896 Hz for a fifth of a second.
      try {
        const AudioContext = window.AudioContext || window.webkitAudioContext;
        if (!AudioContext)
          return;
        page.audio = page.audio || new AudioContext();
        const oscillator = page.audio.createOscillator();
        const gain = page.audio.createGain();
        oscillator.type = "square";
        oscillator.frequency.value = 896;
        gain.gain.value = 0.05;
        oscillator.connect(gain).connect(page.audio.destination);
        oscillator.start();
        oscillator.stop(page.audio.currentTime + 0.2);
      } catch (error) {
        // No sound here: the bell is a courtesy.
      }
    },
    ended: function (instance, code) {
      if (instance !== current)
        return;
      instance.zukEnded = true;
      state.ended = true;
      state.status = code;
      status.textContent = code === 0 ? "The program has ended." : "The program stopped (exit status " + code + ").";
      againButton.hidden = false;
      againButton.focus();
    },
  };

  // ---- Keys ------------------------------------------------------------------------------------
  function isControl(target) {
    return target instanceof HTMLButtonElement || target instanceof HTMLAnchorElement ||
           (target instanceof HTMLInputElement && target !== typing);
  }

  function writeNames(instance, code, key) {
    const names = instance._zuk_web_key_names();
    const room = instance._zuk_web_key_names_size();
    const codeRoom = Math.min(64, room / 2);
    instance.stringToUTF8(code, names, codeRoom);
    const codeBytes = Math.min(instance.lengthBytesUTF8(code), codeRoom - 1);
    instance.stringToUTF8(key, names + codeBytes + 1, room - codeBytes - 1);
  }

  function sendKey(code, key, character, event) {
    const instance = current;
    if (!instance || instance.zukEnded)
      return false;
    writeNames(instance, code, key);
    state.idle = false;
    const taken = instance._zuk_web_key(character, event.shiftKey ? 1 : 0, event.ctrlKey ? 1 : 0,
                                        event.altKey ? 1 : 0, event.getModifierState &&
                                        event.getModifierState("AltGraph") ? 1 : 0);
    wake(instance);
    return taken !== 0;
  }

  function sendText(text) {
    const instance = current;
    if (!instance || instance.zukEnded)
      return;
    state.idle = false;
    for (const character of text) {
      if (character === "\n")
        sendKey("Enter", "Enter", 0, {});
      else if (character !== "\r")
        instance._zuk_web_character(character.codePointAt(0));
    }
    wake(instance);
  }

  document.addEventListener("keydown", function (event) {
    if (isControl(event.target) || event.isComposing || event.keyCode === 229)
      return;
    state.keysSeen += 1;
    const characters = Array.from(event.key);
    const character = characters.length === 1 ? event.key.codePointAt(0) : 0;
    if (sendKey(event.code, event.key, character, event))
      event.preventDefault();
  });

  document.addEventListener("keyup", function (event) {
    const instance = current;
    if (isControl(event.target) || !instance || instance.zukEnded)
      return;
    writeNames(instance, event.code, event.key);
    if (instance._zuk_web_key_up() !== 0) {
      // Alt let go after a number on the keypad: the code is typed, the browser's menu stays shut.
      state.idle = false;
      event.preventDefault();
      wake(instance);
    }
  });

  document.addEventListener("paste", function (event) {
    if (isControl(event.target))
      return;
    event.preventDefault();
    sendText((event.clipboardData || window.clipboardData).getData("text"));
  });

  // A phone's keyboard types into the hidden input: what arrives there goes to the program.
  typing.addEventListener("input", function () {
    sendText(typing.value);
    typing.value = "";
  });
  document.getElementById("keyboard").addEventListener("click", function () { typing.focus(); });
  canvas.addEventListener("pointerdown", function (event) {
    if (event.pointerType === "touch")
      typing.focus();
  });

  document.getElementById("break").addEventListener("click", function () {
    if (current && !current.zukEnded) {
      state.idle = false;
      current._zuk_web_break();
      wake(current);
    }
    canvas.focus();
  });

  // ---- Files: each application file closed is offered as a download --------------------------
  function offer(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.textContent = name + " (" + bytes.length + " bytes)";
    const item = document.createElement("li");
    item.appendChild(link);
    fileList.appendChild(item);
    document.getElementById("files").hidden = false;
    state.downloads.push(name);
    link.click();
  }

  function watchFiles(instance) {
    const FS = instance.FS;
    const write = FS.write;
    const close = FS.close;
    FS.write = function (stream) {
      if (fullDisk.checked && stream && stream.node && FS.isFile(stream.node.mode)) {
        stream.zukFailed = true;
        throw new FS.ErrnoError(ENOSPC);
      }
      return write.apply(this, arguments);
    };
    FS.close = function (stream) {
      const result = close.apply(this, arguments);
      // A file written to the end: what the program closed after a failed write is not offered.
      if (stream && stream.node && FS.isFile(stream.node.mode) && (stream.flags & 3) !== 0 && !stream.zukFailed) {
        const name = stream.path.slice(stream.path.lastIndexOf("/") + 1);
        offer(name, FS.readFile(stream.path));
      }
      return result;
    };
  }

  // ---- Runs ------------------------------------------------------------------------------------
  function compile() {
    if (!compiled) {
      // Compiled while it downloads; a host that does not call it application/wasm gets it
      // compiled once it is in.
      compiled = fetch("zuk.wasm", { credentials: "same-origin" }).then(function (response) {
        if (!response.ok)
          throw new Error("zuk.wasm: " + response.status + " " + response.statusText);
        const whole = function () {
          return response.arrayBuffer().then(function (bytes) { return WebAssembly.compile(bytes); });
        };
        if (typeof WebAssembly.compileStreaming !== "function")
          return whole();
        const copy = response.clone();
        return WebAssembly.compileStreaming(copy).catch(whole);
      });
    }
    return compiled;
  }

  function run() {
    if (current && current.zukWait) {
      clearTimeout(current.zukWait.timer);
      current.zukWait = null;
    }
    againButton.hidden = true;
    status.textContent = "";
    screenRows.forEach(function (row) { row.textContent = ""; });
    state.ended = false;
    state.idle = false;
    state.status = null;
    state.runs += 1;
    const instance = {
      page: page,
      print: function () {},
      printErr: function (text) { console.warn(text); },
      preRun: [function () { watchFiles(instance); }],
      instantiateWasm: function (imports, receive) {
        compile().then(function (module) { return WebAssembly.instantiate(module, imports); })
          .then(function (made) { receive(made); })
          .catch(function (error) { status.textContent = "The program could not start: " + error; });
        return {};
      },
    };
    current = instance;
    createZuk(instance);
    canvas.focus();
  }

  // The switch is for the next write; the keys go back to the program.
  fullDisk.addEventListener("change", function () { canvas.focus(); });
  againButton.addEventListener("click", run);
  run();
})();
