// @ts-check
// The page's way to the native side. Without the desktop shell (the page
// opened in a browser) every command answers `{}` and no event ever comes,
// so the page can still be shown and styled.

export { errorText } from './errors.js';

/**
 * @typedef {import('./types.js').EventPayloads} EventPayloads
 * @typedef {{
 *   invoke(name: string, args?: object): Promise<any>,
 *   listen(event: string, handler: (event: any) => void): () => void,
 * }} NativeBridge
 */

/**
 * The bridge of `win` (window.tovira, put there by the shell), read at each
 * call so a page made before the shell's script ran still finds it.
 * @param {Window & { tovira?: NativeBridge }} win
 */
export function createBridge(win) {
  /**
   * Runs the command `name`; a refusal rejects with its error.
   * @param {string} name
   * @param {object} [args]
   * @returns {Promise<any>}
   */
  function invoke(name, args = {}) {
    const bridge = win.tovira;
    if (!bridge) return Promise.resolve({});
    try {
      return Promise.resolve(bridge.invoke(name, args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  /**
   * @template {keyof EventPayloads} E
   * @param {E} eventName
   * @param {(event: import('./types.js').BridgeEvent<EventPayloads[E]>) => void} handler
   * @returns {() => void} stops listening
   */
  function listen(eventName, handler) {
    const bridge = win.tovira;
    if (!bridge) return () => {};
    return bridge.listen(eventName, handler);
  }

  /**
   * A desktop notification; one that cannot be shown is only logged.
   * @param {string} title
   * @param {string} body
   */
  function notify(title, body) {
    invoke('notify', { title, body }).catch((err) => console.warn('Notification not shown:', err));
  }

  return { invoke, listen, notify };
}

/** @typedef {ReturnType<typeof createBridge>} Bridge */
