// Loads the real ui/index.html into jsdom and makes the real page in it
// (ui/js/app.js's createApp, what ui/main.js does in the program), with a fake
// desktop bridge (window.tovira), a fake clipboard, a recording alert and
// mocked interval timers.
//
// The page's modules reach the window only through the one they are given,
// and each createApp call holds its own state, so every test gets a fresh
// page from the same imported modules.

import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { JSDOM } from 'jsdom';
import { createApp } from '../../ui/js/app.js';
import { fetchFailureReason } from '../../ui/js/errors.js';
import { isVideoUrl } from '../../ui/js/downloads/links.js';
import { PRODUCT_URL } from '../../ui/js/navigation.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = path.resolve(here, '../../ui');
export const INDEX_HTML = readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');

// The native side's answers when a test gives none: one JSON file per
// command, shared with the checks of the real program's answers.
const ANSWERS_DIR = path.resolve(here, '../support/bridge-answers');
const ANSWERS = Object.freeze(Object.fromEntries(readdirSync(ANSWERS_DIR)
  .filter((name) => name.endsWith('.json'))
  .map((name) => [name.slice(0, -'.json'.length), JSON.parse(readFileSync(path.join(ANSWERS_DIR, name), 'utf8'))])));

/** A fresh copy of the canned answer of `command`. */
const answer = (command) => structuredClone(ANSWERS[command]);

export const DOWNLOAD_DIR = ANSWERS.get_download_dir;

/** What check_binaries answers when every engine is there. */
export const READY_ENGINES = Object.freeze(answer('check_binaries'));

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
    check_binaries: () => answer('check_binaries'),
    download_ytdlp: () => answer('download_ytdlp'),
    download_deno: () => answer('download_deno'),
    get_download_dir: () => answer('get_download_dir'),
    get_downloads_list: () => answer('get_downloads_list'),
    start_download: () => String(nextJob++),
    merge_videos: (args) => args.outputPath,
    mux_audio: (args) => args.outputPath,
    open_file: () => null,
    reveal_in_folder: () => null,
    pick_files: () => [],
    cancel_download: () => null,
    notify: () => null,
    get_preferences: () => answer('get_preferences'),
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

/**
 * Opens the page for test context `t`.
 * options.bridge: a fakeBridge, or null for a page without the shell.
 * options.clipboard: initial clipboard text.
 * options.start: false to leave the page unstarted (as before the document
 * reports it is loaded: nothing wired, nothing asked).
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

  t.mock.timers.enable({ apis: ['setInterval'] });
  const consoleError = t.mock.method(console, 'error', () => {});
  const consoleWarn = t.mock.method(console, 'warn', () => {});

  t.after(() => {
    window.close();
  });

  const app = createApp(window);
  const page = { ...app, PRODUCT_URL, fetchFailureReason, isVideoUrl };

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
      // As ui/main.js does on DOMContentLoaded: started, not waited for.
      app.start();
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
