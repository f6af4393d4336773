// Loads the real ui/index.html into jsdom and the real ui/main.js into it as
// an ES module, with a fake desktop bridge (window.tovira), a fake clipboard,
// a recording alert and mocked interval timers.
//
// main.js refers to the page through the usual globals (document, window,
// navigator, alert, setInterval), so they are pointed at the jsdom window for
// the duration of one test. Each call imports a fresh instance of the module
// (a distinct query string), so page state never leaks between tests.

import { readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';
import { JSDOM } from 'jsdom';

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = path.resolve(here, '../../ui');
export const INDEX_HTML = readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');
const MAIN_JS_URL = pathToFileURL(path.join(UI_DIR, 'main.js')).href;

let instance = 0;

export const DOWNLOAD_DIR = '/home/user/Downloads/Tovira';

/** What check_binaries answers when every engine is there. */
export const READY_ENGINES = Object.freeze({
  ytdlp_ready: true,
  ytdlp_path: '/t/yt-dlp',
  ffmpeg_ready: true,
  ffmpeg_path: '/usr/bin/ffmpeg',
  ytdlp_version: '2025.11.12',
  ytdlp_source: 'tools_dir',
  ffmpeg_source: 'path',
  ffmpeg_install: null,
  js_ready: true,
  js_name: 'deno',
  js_path: '/t/deno',
  js_version: '2.4.1',
  js_source: 'tools_dir',
  tools_dir: '/t',
  ffprobe_ready: true,
  ffprobe_path: '/usr/bin/ffprobe',
});

/** A promise the test settles by hand, to hold a command open. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * The native side as the page sees it. `handlers[name](args)` answers a
 * command: return a value to resolve, throw a string (or return a rejected
 * promise) to reject with that text. Unlisted commands get sensible answers.
 */
export function fakeBridge(handlers = {}) {
  const calls = [];
  const listeners = new Map();
  let nextJob = 1700000000000;
  const defaults = {
    check_binaries: () => ({ ...READY_ENGINES }),
    download_ytdlp: () => '/t/yt-dlp',
    download_deno: () => '/t/deno',
    get_download_dir: () => DOWNLOAD_DIR,
    get_downloads_list: () => [],
    start_download: () => String(nextJob++),
    merge_videos: (args) => args.outputPath,
    mux_audio: (args) => args.outputPath,
    open_file: () => null,
    reveal_in_folder: () => null,
    pick_files: () => [],
    cancel_download: () => null,
    notify: () => null,
    get_preferences: () => ({}),
    set_preference: () => null,
  };
  return {
    calls,
    handlers,
    invoke(name, args) {
      calls.push({ name, args });
      const handler = handlers[name] ?? defaults[name];
      if (!handler) return Promise.reject(`Command ${name} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    listen(eventName, handler) {
      if (!listeners.has(eventName)) listeners.set(eventName, new Set());
      listeners.get(eventName).add(handler);
      return () => listeners.get(eventName).delete(handler);
    },
    emit(eventName, payload) {
      for (const handler of listeners.get(eventName) ?? []) handler({ event: eventName, payload });
    },
    listenerCount(eventName) {
      return listeners.get(eventName)?.size ?? 0;
    },
    names() {
      return calls.map((c) => c.name);
    },
    callsOf(name) {
      return calls.filter((c) => c.name === name);
    },
  };
}

/** Lets pending promise chains (command replies and what follows them) run. */
export async function settle() {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

function setGlobal(name, value, restore) {
  const had = Object.getOwnPropertyDescriptor(globalThis, name);
  Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
  restore.push(() => {
    if (had) Object.defineProperty(globalThis, name, had);
    else delete globalThis[name];
  });
}

/**
 * Opens the page for test context `t`.
 * options.bridge: a fakeBridge, or null for a page without the shell.
 * options.clipboard: initial clipboard text.
 * options.start: false to skip firing DOMContentLoaded.
 */
export async function openPage(t, { bridge = fakeBridge(), clipboard = '', start = true } = {}) {
  const dom = new JSDOM(INDEX_HTML, { url: 'tovira://app/index.html', pretendToBeVisual: true });
  const { window } = dom;
  await new Promise((resolve) => {
    if (window.document.readyState === 'complete') resolve();
    else window.addEventListener('load', resolve, { once: true });
  });

  const clip = {
    text: clipboard,
    failing: false,
    reads: 0,
    async readText() {
      clip.reads += 1;
      if (clip.failing) throw new window.DOMException('Read permission denied.', 'NotAllowedError');
      return clip.text;
    },
  };
  Object.defineProperty(window.navigator, 'clipboard', { value: clip, configurable: true });

  const alerts = [];
  const opened = [];
  window.alert = (text) => alerts.push(String(text));
  window.open = (...args) => {
    opened.push(args);
    return null;
  };
  if (bridge) window.tovira = bridge;

  let hidden = false;
  Object.defineProperty(window.document, 'hidden', { get: () => hidden, configurable: true });

  const restore = [];
  setGlobal('window', window, restore);
  setGlobal('document', window.document, restore);
  setGlobal('navigator', window.navigator, restore);
  setGlobal('alert', window.alert, restore);
  t.mock.timers.enable({ apis: ['setInterval'] });
  const consoleError = t.mock.method(console, 'error', () => {});
  const consoleWarn = t.mock.method(console, 'warn', () => {});

  t.after(() => {
    for (const undo of restore.reverse()) undo();
    window.close();
  });

  instance += 1;
  const page = await import(`${MAIN_JS_URL}?page=${instance}`);

  const $ = (id) => window.document.getElementById(id);
  const harness = {
    window,
    document: window.document,
    page,
    bridge,
    clip,
    alerts,
    opened,
    consoleError,
    consoleWarn,
    $,
    setHidden(value) {
      hidden = value;
    },
    start() {
      window.document.dispatchEvent(new window.Event('DOMContentLoaded'));
      return settle();
    },
    click(target) {
      const node = typeof target === 'string' ? $(target) : target;
      node.click();
      return settle();
    },
    async tick(ms) {
      t.mock.timers.tick(ms);
      await settle();
    },
    pressEnter(target) {
      const node = typeof target === 'string' ? $(target) : target;
      node.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      return settle();
    },
    type(id, value) {
      const node = $(id);
      node.value = value;
      node.dispatchEvent(new window.Event('input', { bubbles: true }));
      return settle();
    },
    /** Dispatches a drag event whose dataTransfer answers from `data` (type -> text). */
    drag(type, target, data = {}) {
      const node = typeof target === 'string' ? $(target) : target;
      const event = new window.Event(type, { bubbles: true, cancelable: true });
      event.dataTransfer = { getData: (format) => data[format] ?? '' };
      node.dispatchEvent(event);
      return settle().then(() => event);
    },
    text(id) {
      return $(id).textContent;
    },
    shown(node) {
      const element = typeof node === 'string' ? $(node) : node;
      return element.style.display !== 'none';
    },
  };
  if (start) await harness.start();
  return harness;
}
