// The page around the program: the canvas it draws on, the keys it reads, the files it writes
// (offered as downloads) and the end of a run. One instance of the program runs at a time; "Run
// again" drops it and starts a fresh one from the same compiled code.
(function () {
  "use strict";

  const ENOSPC = 51;  // the file system's "no space left on device"
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d", { alpha: false });
  // The text alternative: the screen's words as a person says them, one element a row, in a
  // region beside the screen (shown large by the text view); and a live region that says what
  // changed (a new screen whole, the item now selected, a field's question once, then each key).
  const screenText = document.getElementById("screen-text");
  const screenRows = [];
  const screenNews = document.getElementById("screen-news");
  const status = document.getElementById("status");
  const againButton = document.getElementById("again");
  const breakButton = document.getElementById("break");
  const fullDisk = document.getElementById("full-disk");
  // The switches for testing the page show only where it was built for testing (its zuk-testing
  // meta element) or is opened so (?testing in its address): an applicant who ticked one would
  // lose the application.
  if (document.querySelector('meta[name="zuk-testing"]') || new URLSearchParams(location.search).has("testing"))
    document.getElementById("testing-switches").hidden = false;
  const stillSwitch = document.getElementById("still");
  const typing = document.getElementById("typing");
  const fileList = document.getElementById("file-list");
  const screenBox = document.getElementById("screen-box");
  const magnifier = document.getElementById("magnifier");
  const magnified = magnifier.getContext("2d", { alpha: false });
  let image = null;
  let drawnBy = null;
  let compiled = null;
  let current = null;

  // What tests and the benchmark read: frames drawn, keys seen, whether the program has taken every
  // key sent (it looked for one and found none), how the last run ended; `onDraw`, when set, is
  // called after each frame.
  const state = window.zukPage = {
    frames: 0, firstFrameAt: 0, keysSeen: 0, idle: false, ended: false, status: null, runs: 0,
    lastDrawAt: 0, downloads: [], onDraw: null, cursor: { column: 1, row: 1, visible: false },
    typedInField: false, announced: [],
  };

  // Without JavaScript only the sentence of <noscript> shows; from here the page works.
  document.getElementById("page").hidden = false;

  // ---- The screen's size -------------------------------------------------------------------------
  // The screen takes the room the viewport gives (zoom included), never less for the controls,
  // which go below it and scroll: the largest size whose width and height fit, or, where the
  // viewport is as narrow as a phone in portrait or a window zoomed to the reflow width, the
  // whole width (the screen then scrolls with the page). Whole device pixels for each of the
  // screen's where they fill at least 85% of that size; otherwise exactly that size, with
  // nearest-neighbour scaling. A phone on its side keeps a column at each side for its keys.
  // Since the size follows the viewport's device pixels, zooming in never makes it smaller.
  const NARROW = 480;        // CSS pixels: at most this wide, the screen fills the width
  const WHOLE_ENOUGH = 0.85;
  const KEY_COLUMN = 56;     // CSS pixels beside the screen for a phone's keys, on its side
  let nudges = 0;

  function phoneInLandscape() {
    return window.matchMedia("(pointer: coarse)").matches && window.innerWidth > window.innerHeight;
  }

  function viewportWidth() {
    return document.documentElement.clientWidth || window.innerWidth;
  }

  // The layout viewport's height, unrounded where the browser says it (a zoomed viewport is
  // seldom a whole number of CSS pixels), whatever a pinch has magnified.
  function viewportHeight() {
    const visual = window.visualViewport;
    return visual ? visual.height * visual.scale : window.innerHeight;
  }

  // The largest width that fits, in CSS pixels.
  function largestWidth() {
    const width = viewportWidth();
    if (width <= NARROW)
      return width;
    const room = phoneInLandscape() ? width - 2 * KEY_COLUMN : width;
    return Math.max(1, Math.min(room, viewportHeight() * canvas.width / canvas.height));
  }

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const largest = largestWidth();
    state.largest = largest;
    const whole = Math.floor(largest * ratio / canvas.width);
    let width;
    if (viewportWidth() > NARROW && whole >= 1 && whole * canvas.width >= WHOLE_ENOUGH * largest * ratio) {
      width = canvas.width * whole / ratio;
      state.scale = whole;
      state.whole = true;
    } else {
      width = Math.floor(largest * ratio) / ratio;
      state.scale = width * ratio / canvas.width;
      state.whole = false;
    }
    canvas.style.width = width + "px";
    canvas.style.height = (width * canvas.height / canvas.width) + "px";
    nudges = 0;
    state.fits += 1;
    magnify();
  }
  state.fits = 0;

  // A rotation, a zoom or a browser's bars coming and going: the size settles at the next frame,
  // without a tap, and a screen that was in view (or a phone just turned) is brought back whole
  // into view; a visitor scrolled down to the controls stays there.
  let fitting = 0;
  let screenWasInView = true;

  function screenInView() {
    const box = screenBox.getBoundingClientRect();
    return box.top >= -1 && box.bottom <= viewportHeight() + 1;
  }

  function showScreen() {
    screenBox.scrollIntoView({ block: "nearest", inline: "nearest" });
    screenWasInView = screenInView();
  }

  function fitSoon(rotated) {
    cancelAnimationFrame(fitting);
    const inView = screenWasInView;
    fitting = requestAnimationFrame(function () {
      fit();
      if (rotated || inView)
        showScreen();
    });
  }
  window.addEventListener("scroll", function () { screenWasInView = screenInView(); }, { passive: true });

  if (typeof ResizeObserver === "function") {
    // The size in device pixels the canvas really got: when the browser's rounding left it a
    // device pixel or two off the whole multiple, nudge the CSS size by the difference, so that
    // every pixel of the screen covers the same number of device pixels. A larger difference is
    // a browser that reports sizes some other way: left alone.
    new ResizeObserver(function (entries) {
      const entry = entries[entries.length - 1];
      if (!entry.devicePixelContentBoxSize)
        return;
      const size = entry.devicePixelContentBoxSize[0];
      state.devicePixels = { width: size.inlineSize, height: size.blockSize };
      if (!state.whole)
        return;
      const ratio = window.devicePixelRatio || 1;
      const offWidth = canvas.width * state.scale - size.inlineSize;
      const offHeight = canvas.height * state.scale - size.blockSize;
      if ((offWidth !== 0 || offHeight !== 0) && Math.abs(offWidth) <= 2 && Math.abs(offHeight) <= 2 && nudges < 3) {
        nudges += 1;
        canvas.style.width = (parseFloat(canvas.style.width) + offWidth / ratio) + "px";
        canvas.style.height = (parseFloat(canvas.style.height) + offHeight / ratio) + "px";
      }
    }).observe(canvas, { box: "device-pixel-content-box" });
  }
  window.addEventListener("resize", function () { fitSoon(false); });
  window.addEventListener("orientationchange", function () { fitSoon(true); });
  window.matchMedia("(orientation: portrait)").addEventListener("change", function () { fitSoon(true); });
  if (window.visualViewport)
    window.visualViewport.addEventListener("resize", function () { fitSoon(false); });

  // ---- The magnifier: in portrait, where a column is too narrow to read, 3 rows of 40 columns
  // again below the screen, as wide as the page: around the cursor of a field (following it), or
  // from the first word of where the screen asks to be looked at (the menu's highlighted item,
  // the title's prompt, the credits).
  const BAND_COLUMNS = 40;
  const BAND_ROWS = 3;
  const READABLE_COLUMN = 6;  // CSS pixels

  function magnify() {
    const cursor = state.cursor;
    const narrow = parseFloat(canvas.style.width) / 80 < READABLE_COLUMN && window.innerHeight > window.innerWidth;
    const wanted = narrow && !state.ended && !state.textView;
    if (magnifier.hidden === wanted)
      magnifier.hidden = !wanted;
    state.magnified = wanted;
    if (!wanted)
      return;
    const looked = cursor.visible ? cursor : state.attention;
    const from = cursor.visible ? cursor.column - 1 - BAND_COLUMNS / 2 : looked.column - 1;
    const first = Math.min(Math.max(from, 0), 80 - BAND_COLUMNS);
    const top = Math.min(Math.max(looked.row - 1 - 1, 0), 25 - BAND_ROWS);
    state.band = { column: first + 1, row: top + 1 };
    magnified.imageSmoothingEnabled = false;
    magnified.drawImage(canvas, first * 8, top * 16, BAND_COLUMNS * 8, BAND_ROWS * 16,
                        0, 0, magnifier.width, magnifier.height);
  }
  state.attention = { column: 1, row: 1 };

  // A tap on the band leaves the focus (and the phone's keyboard) where it was.
  magnifier.addEventListener("pointerdown", function (event) { event.preventDefault(); });
  magnifier.addEventListener("mousedown", function (event) { event.preventDefault(); });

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

  // The text view shows where the typing goes: the row of the cursor, while it shows.
  function markCursorRow() {
    screenRows.forEach(function (element, row) {
      element.classList.toggle("cursor-row", state.cursor.visible && row === state.cursor.row - 1);
    });
  }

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
      if (state.magnified)
        magnify();
      state.lastDrawAt = performance.now();
      if (!state.firstFrameAt)
        state.firstFrameAt = state.lastDrawAt;
      if (state.onDraw)
        state.onDraw();
    },
    announce: function (instance, rows, news) {
      if (instance !== current)
        return;
      // One line a row, each ended by a line feed; a row of only decoration is empty.
      const lines = rows.split("\n").slice(0, -1);
      while (screenRows.length < lines.length)
        screenRows.push(screenText.appendChild(document.createElement("div")));
      lines.forEach(function (line, row) {
        if (screenRows[row].textContent !== line)
          screenRows[row].textContent = line;
        screenRows[row].classList.toggle("selected", line.endsWith(" (selected)"));
      });
      markCursorRow();
      if (news) {
        // A new element each time: a screen reader says the same words again when they come again.
        const said = document.createElement("p");
        said.textContent = news;
        screenNews.replaceChildren(said);
        state.announced.push(news);
      }
    },
    cursor: function (instance, column, row, visible) {
      if (instance !== current)
        return;
      state.cursor = { column: column, row: row, visible: visible !== 0 };
      markCursorRow();
      // Back on a screen without a field (the menu, the credits): nothing half typed is left.
      if (!visible)
        state.typedInField = false;
      magnify();
    },
    attention: function (instance, column, row) {
      if (instance !== current)
        return;
      state.attention = { column: column, row: row };
      magnify();
    },
    still: function () {
      return stillSwitch.checked;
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
      state.typedInField = false;
      magnify();
      // Wherever the end came from (Quit, Ctrl-C, the Ctrl-Break button), the focus is here.
      againButton.focus();
    },
  };

  // ---- Keys ------------------------------------------------------------------------------------
  // Keys go to the program only while its screen (the typing input laid over it) has the focus.
  // While it does, every key is the program's and the browser does nothing with it, except:
  //   Ctrl-]              moves the focus out to the page's buttons (the PC's Ctrl-], code 29,
  //                       is the one key given up: Alt with 29 on the keypad still types it);
  //   Ctrl with + = - 0   the browser's zoom, for a visitor who cannot read the screen;
  //   Ctrl-V, Shift-Insert, Ctrl-Shift-V   the browser's paste, whose text is then typed;
  //   keys held with Meta (the system's key, Cmd on a Mac).
  // Of the PC's codes this gives up Ctrl-] (29), Ctrl-- (31) and Ctrl-V (22); Alt with the number
  // on the keypad still types each. The list is fixed: nothing depends on how full the program's
  // key buffer is.
  function screenFocused() {
    return document.activeElement === typing;
  }

  function isWayOut(event) {
    return event.ctrlKey && !event.altKey && !event.metaKey && (event.code === "BracketRight" || event.key === "]");
  }

  function isBrowsers(event) {
    if (event.metaKey)
      return true;
    if (event.ctrlKey && !event.altKey && ["+", "=", "-", "0"].includes(event.key))
      return true;
    if (event.ctrlKey && !event.altKey && ["NumpadAdd", "NumpadSubtract", "Numpad0"].includes(event.code))
      return true;
    if (event.ctrlKey && !event.altKey && (event.code === "KeyV" || event.key === "v" || event.key === "V"))
      return true;
    return event.shiftKey && !event.ctrlKey && !event.altKey && event.key === "Insert";
  }

  function ready(instance) {
    return instance && !instance.zukEnded && typeof instance._zuk_web_key === "function";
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
    if (!ready(instance))
      return;
    writeNames(instance, code, key);
    state.idle = false;
    if (state.cursor.visible)
      state.typedInField = true;
    instance._zuk_web_key(character, event.shiftKey ? 1 : 0, event.ctrlKey ? 1 : 0, event.altKey ? 1 : 0,
                          event.getModifierState && event.getModifierState("AltGraph") ? 1 : 0);
    wake(instance);
  }

  function sendText(text) {
    const instance = current;
    if (!ready(instance))
      return;
    state.idle = false;
    if (state.cursor.visible && text)
      state.typedInField = true;
    for (const character of text) {
      if (character === "\n")
        sendKey("Enter", "Enter", 0, {});
      else if (character !== "\r")
        instance._zuk_web_character(character.codePointAt(0));
    }
    wake(instance);
  }

  document.addEventListener("keydown", function (event) {
    if (!screenFocused() || event.isComposing || event.keyCode === 229)
      return;
    state.keysSeen += 1;
    if (isWayOut(event)) {
      event.preventDefault();
      breakButton.focus();
      return;
    }
    if (isBrowsers(event))
      return;
    event.preventDefault();
    const characters = Array.from(event.key);
    const character = characters.length === 1 ? event.key.codePointAt(0) : 0;
    sendKey(event.code, event.key, character, event);
  });

  document.addEventListener("keyup", function (event) {
    const instance = current;
    if (!screenFocused() || !ready(instance))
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
    if (!screenFocused() && event.target !== typing)
      return;
    event.preventDefault();
    sendText((event.clipboardData || window.clipboardData).getData("text"));
  });

  // A phone's keyboard types into the typing input: what arrives there goes to the program. An
  // input method that composes (most phones' keyboards compose a word at a time, a desktop's for
  // many scripts) is taken once, when its text is committed: while composing, the input holds a
  // word that is still changing, and each `input` then is a step of it, not new text.
  let composing = false;

  function takeTyped() {
    const text = typing.value;
    typing.value = "";
    sendText(text);
  }

  typing.addEventListener("compositionstart", function () { composing = true; });
  typing.addEventListener("compositionend", function () {
    composing = false;
    takeTyped();
  });
  typing.addEventListener("input", function (event) {
    if (!composing && !event.isComposing)
      takeTyped();
  });
  // A keyboard that sends no usable keydown (code 229) for Backspace or Enter still says what it
  // wants: with nothing in the input to delete or to end, these go to the program.
  typing.addEventListener("beforeinput", function (event) {
    if (composing || event.isComposing || typing.value !== "")
      return;
    if (event.inputType === "deleteContentBackward") {
      event.preventDefault();
      sendKey("Backspace", "Backspace", 0, {});
    } else if (event.inputType === "insertLineBreak" || event.inputType === "insertParagraph") {
      event.preventDefault();
      sendKey("Enter", "Enter", 0, {});
    }
  });
  document.getElementById("keyboard").addEventListener("click", function () { typing.focus(); });

  // A tap on the screen is one on the typing input laid over it, which opens the phone's keyboard;
  // from then on the keys a phone's keyboard lacks show below the screen.
  typing.addEventListener("pointerdown", function (event) {
    if (event.pointerType === "touch" || event.pointerType === "pen")
      document.body.classList.add("touched");
  });

  // The keys a phone's keyboard lacks; pressing one leaves the focus (and the keyboard) where it was.
  document.querySelectorAll("#touch-keys button").forEach(function (button) {
    button.addEventListener("pointerdown", function (event) { event.preventDefault(); });
    button.addEventListener("mousedown", function (event) { event.preventDefault(); });
    button.addEventListener("click", function () {
      state.keysSeen += 1;
      sendKey(button.dataset.code, button.dataset.code, 0, {});
    });
  });

  // The Ctrl-Break button asks once before it drops a form that holds answers (a tap meant for
  // the button beside it would otherwise end the form); Ctrl-C stays the program's own, at once.
  const breakDialog = document.getElementById("break-dialog");

  function stopProgram() {
    if (ready(current)) {
      state.idle = false;
      current._zuk_web_break();
      wake(current);
    }
  }

  breakButton.addEventListener("click", function () {
    if (!ready(current))
      return;
    if (state.typedInField && typeof breakDialog.showModal === "function") {
      breakDialog.returnValue = "";
      breakDialog.showModal();
      return;
    }
    stopProgram();
  });
  breakDialog.addEventListener("close", function () {
    if (breakDialog.returnValue === "stop")
      stopProgram();
    else
      typing.focus();
  });

  // A half-filled form, or an application not sent to the group yet, asks before the page is left.
  window.addEventListener("beforeunload", function (event) {
    if ((current && !current.zukEnded && state.typedInField) || unsent().length) {
      event.preventDefault();
      event.returnValue = "";
    }
  });

  // ---- Motion: blinking and animations stand still on request, or where the system asks -------
  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)");
  stillSwitch.checked = reducedMotion.matches;

  function tellStill() {
    if (ready(current)) {
      current._zuk_web_still(stillSwitch.checked ? 1 : 0);
      wake(current);
    }
  }

  stillSwitch.addEventListener("change", tellStill);
  reducedMotion.addEventListener("change", function () {
    stillSwitch.checked = reducedMotion.matches;
    tellStill();
  });

  // ---- The text view: the screen's words instead of its picture, large and in high contrast, for
  // a visitor who cannot read the PC's colours; on by itself where the system asks for more
  // contrast. The keys, the program and its files are the same.
  const textView = document.getElementById("text-view");
  const moreContrast = window.matchMedia("(prefers-contrast: more), (forced-colors: active)");
  textView.checked = moreContrast.matches;

  function showTextView() {
    document.body.classList.toggle("text-view", textView.checked);
    screenText.classList.toggle("offscreen", !textView.checked);
    state.textView = textView.checked;
    magnify();
  }

  textView.addEventListener("change", function () {
    showTextView();
    typing.focus();
  });
  moreContrast.addEventListener("change", function () {
    textView.checked = moreContrast.matches;
    showTextView();
  });
  showTextView();

  // ---- Files: each application file closed is offered as a download --------------------------
  const offered = {};

  function offer(name, bytes, instance) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    // Two files of one name are told apart by when they were saved and by their number.
    offered[name] = (offered[name] || 0) + 1;
    const time = new Date().toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });
    link.textContent = name + " (" + bytes.length + " bytes, saved " + time +
                       (offered[name] > 1 ? ", copy " + offered[name] : "") + ")";
    const item = document.createElement("li");
    item.appendChild(link);
    fileList.appendChild(item);
    document.getElementById("files").hidden = false;
    state.downloads.push(name);
    link.click();
    if (inbox)
      sendToTheGroup(item, name, bytes, nameInQuery(instance, name));
  }

  // ---- Sending: where the host names a receiver, each file also goes to the group --------------
  // <meta name="zuk-inbox" content="URL"> names it. The file is posted as it was written, its name
  // (without ".ZUK") in the query as the code page's characters in UTF-8, with an id of its own,
  // a random token: the receiver answers the same id sent again with the name it stored the file
  // under the first time, so that trying again after a timeout or a lost answer never makes a
  // second file. It answers 201 with that name, or a status and its reason. Sending never holds up
  // the program; the download stays whatever the answer. While the page stays open, a send that
  // may succeed later is tried again by itself: after a server's fault or a network failure at
  // growing intervals, after the hourly limit at the time the receiver gives.
  const inboxMeta = document.querySelector('meta[name="zuk-inbox"]');
  const inbox = inboxMeta && inboxMeta.content.trim() ? inboxMeta.content.trim() : null;
  // Long enough for a slow server; a request still unanswered then is tried again, with its id.
  const SEND_TIMEOUT_MS = 120000;
  const FIRST_RETRY_MS = 3000;
  const LONGEST_RETRY_MS = 300000;
  const REASON_LENGTH = 200;
  const sendNews = document.getElementById("send-news");
  const applications = state.sent = [];
  if (inbox)
    document.getElementById("files-note").textContent =
      "Your applications: each is downloaded to this device and sent to the group.";

  // The symbols the program shows for the codes 1-31.
  const LOW_SYMBOLS = "\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b" +
                      "\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f" +
                      "\u2194\u25b2\u25bc";

  // The name's characters as the code page shows them, a control code as its symbol, in UTF-8,
  // percent-encoded: every web server passes that to the receiver, which refuses what it must with
  // its reason (lighttpd refuses a control character or some of the code page's bytes itself);
  // null if a character has no code.
  function nameInQuery(instance, name) {
    const bare = name.endsWith(".ZUK") ? name.slice(0, -4) : name;
    let encoded = "";
    for (const character of bare) {
      const code = instance._zuk_web_name_byte(character.codePointAt(0));
      if (code < 0)
        return null;
      const shown = code === 0x7f ? "\u2302" : code > 0 && code < 0x20 ? LOW_SYMBOLS[code - 1] : character;
      encoded += encodeURIComponent(shown);
    }
    return encoded;
  }

  // 128 random bits as 32 hexadecimal digits.
  function newId() {
    const bytes = new Uint8Array(16);
    window.crypto.getRandomValues(bytes);
    return Array.from(bytes, function (byte) { return byte.toString(16).padStart(2, "0"); }).join("");
  }

  function clock(at) {
    return new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  }

  function inAbout(milliseconds) {
    const seconds = Math.max(1, Math.round(milliseconds / 1000));
    if (seconds < 90)
      return seconds + (seconds === 1 ? " second" : " seconds");
    const minutes = Math.round(seconds / 60);
    return "about " + minutes + (minutes === 1 ? " minute" : " minutes");
  }

  // What the entry says, and what a screen reader is told of it.
  function say(application, text) {
    const item = application.item;
    let line = item.querySelector(".sending");
    if (!line) {
      line = item.appendChild(document.createElement("span"));
      line.className = "sending";
    }
    line.textContent = ": " + text;
    line.classList.toggle("sent", application.outcome === "sent");
    line.classList.toggle("refused", application.outcome !== "sent" && application.outcome !== "pending");
    application.said = text;
    application.history.push(text);
    const news = document.createElement("p");
    news.textContent = application.name + ": " + text;
    sendNews.replaceChildren(news);
  }

  function byHand(application) {
    return "The downloaded " + application.name + " is your application: send that file to the group by hand.";
  }

  // The entry's button to send now rather than at the time it says; gone while a send is on its way.
  function showSendNow(application, shown) {
    let button = application.item.querySelector("button.send-now");
    if (!shown) {
      if (button) {
        // The button goes: the focus stays on the entry, at its link.
        if (document.activeElement === button)
          application.item.querySelector("a").focus();
        button.remove();
      }
      return;
    }
    if (button)
      return;
    button = document.createElement("button");
    button.type = "button";
    button.className = "send-now";
    button.textContent = "Send now";
    button.setAttribute("aria-label", "Send " + application.name + " now");
    button.addEventListener("click", function () { send(application); });
    application.item.appendChild(document.createTextNode(" "));
    application.item.appendChild(button);
  }

  // Tried again by itself at `at` (a time of Date.now()), while the page stays open.
  function tryAgainAt(application, at, why) {
    clearTimeout(application.timer);
    application.outcome = "waiting";
    application.retryAt = at;
    application.timer = setTimeout(function () { send(application); }, Math.max(0, at - Date.now()));
    say(application, "not sent yet: " + why + ". The page sends it by itself at " + clock(at) + " (in " +
                     inAbout(at - Date.now()) + ") if it stays open. " + byHand(application));
    showSendNow(application, true);
  }

  function tryAgainLater(application, why) {
    const wait = Math.min(LONGEST_RETRY_MS, FIRST_RETRY_MS * Math.pow(2, Math.max(0, application.failures - 1)));
    tryAgainAt(application, Date.now() + wait, why);
  }

  // The receiver's one-line reason, or the status in words where it gave none.
  function reasonOf(response, text) {
    try {
      const error = JSON.parse(text).error;
      if (typeof error === "string" && error.trim())
        return error.trim().replace(/\s+/g, " ").slice(0, REASON_LENGTH);
    } catch (error) {
      // Not the receiver's JSON: a web server's own page.
    }
    return "the receiver answered " + response.status + (response.statusText ? " " + response.statusText : "");
  }

  // When the receiver says to come back (Retry-After, seconds or a date), as a time of Date.now().
  function retryAfter(response) {
    const text = (response.headers.get("Retry-After") || "").trim();
    if (/^[0-9]+$/.test(text))
      return Date.now() + Math.max(1, Number(text)) * 1000;
    const date = Date.parse(text);
    return Number.isNaN(date) ? null : Math.max(date, Date.now() + 1000);
  }

  function answered(application, response, text) {
    application.status = response.status;
    if (response.status === 201) {
      let stored = null;
      try {
        stored = JSON.parse(text).stored;
      } catch (error) {
        stored = null;
      }
      application.outcome = "sent";
      application.stored = typeof stored === "string" && stored ? stored.slice(0, 64) : null;
      say(application, application.stored ? "sent to the group, which stored it as " + application.stored + "."
                                           : "sent to the group.");
      return;
    }
    if (response.status === 429) {
      application.failures += 1;
      const at = retryAfter(response) || Date.now() + 60000;
      tryAgainAt(application, at, "the group takes no more applications for now");
      return;
    }
    const reason = reasonOf(response, text);
    if (response.status >= 500) {
      application.failures += 1;
      tryAgainLater(application, reason);
      return;
    }
    // A refusal of the file itself stays one: sent again, it would be refused again.
    application.outcome = "refused";
    say(application, "not sent: " + reason + ". " + byHand(application));
  }

  function send(application) {
    clearTimeout(application.timer);
    application.retryAt = null;
    if (application.encoded === null) {
      application.outcome = "refused";
      say(application, "not sent: its name has a character the group's inbox cannot take. " + byHand(application));
      return;
    }
    application.outcome = "pending";
    application.attempts += 1;
    application.startedAt = application.startedAt || performance.now();
    showSendNow(application, false);
    say(application, application.attempts === 1 ? "sending to the group…" : "sending to the group again…");
    const controller = typeof AbortController === "function" ? new AbortController() : null;
    const timer = controller ? setTimeout(function () { controller.abort(); }, SEND_TIMEOUT_MS) : 0;
    const target = inbox + (inbox.includes("?") ? "&" : "?") + "name=" + application.encoded + "&id=" + application.id;
    fetch(target, { method: "POST", body: application.bytes, headers: { "Content-Type": "application/octet-stream" },
                    credentials: "same-origin", signal: controller ? controller.signal : undefined })
      .then(function (response) {
        return response.text().then(function (text) {
          clearTimeout(timer);
          application.finishedAt = performance.now();
          application.unreachable = false;
          answered(application, response, text);
        });
      })
      .catch(function (error) {
        clearTimeout(timer);
        application.finishedAt = performance.now();
        application.failures += 1;
        application.unreachable = true;
        tryAgainLater(application, error && error.name === "AbortError"
                                     ? "the group's receiver did not answer in " + inAbout(SEND_TIMEOUT_MS)
                                     : "the group's receiver could not be reached");
      });
  }

  function sendToTheGroup(item, name, bytes, encoded) {
    const application = { name: name, bytes: bytes, encoded: encoded, id: newId(), item: item, outcome: "pending",
                          attempts: 0, failures: 0, timer: 0, retryAt: null, said: "", history: [] };
    applications.push(application);
    send(application);
  }

  // Back on the network: whatever waits for a network failure to pass goes now.
  window.addEventListener("online", function () {
    applications.forEach(function (application) {
      if (application.outcome === "waiting" && application.unreachable)
        send(application);
    });
  });

  function unsent() {
    return applications.filter(function (application) { return application.outcome !== "sent"; });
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
        offer(name, FS.readFile(stream.path), instance);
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
    screenNews.textContent = "";
    state.cursor = { column: 1, row: 1, visible: false };
    state.attention = { column: 1, row: 1 };
    state.typedInField = false;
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
    typing.focus({ preventScroll: true });
    showScreen();
  }

  // The switch is for the next write; the keys go back to the program.
  fullDisk.addEventListener("change", function () { typing.focus(); });
  againButton.addEventListener("click", run);
  fit();
  if (window.location.protocol === "file:") {
    // Browsers fetch nothing from a page opened as a file: the program cannot be loaded.
    status.textContent = "This page must come from a web server, not from a file: in its folder run " +
                         "python3 -m http.server and open http://127.0.0.1:8000/ in the browser.";
    breakButton.disabled = true;
  } else {
    run();
  }
})();
