// @ts-check
// The status bar's text: what the user last did or what last finished, on
// whichever tab; a message of a job long gone is not left standing.

/** @param {HTMLElement} node */
export function createStatus(node) {
  /** @param {string} text */
  function setStatus(text) {
    node.textContent = text;
    node.title = text;
  }
  return { setStatus };
}

/** @typedef {ReturnType<typeof createStatus>} Status */
