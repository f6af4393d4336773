// @ts-check
// Auto-capture: a video link copied anywhere is offered in a banner, once;
// the paste button; the toggle in the status bar.

import { COLOR_BLUE } from '../dom.js';
import { isVideoUrl } from './links.js';

const CLIPBOARD_POLL_MS = 2500;

/**
 * @param {{
 *   window: Window,
 *   els: import('../elements.js').Elements,
 *   dom: import('../dom.js').Dom,
 *   onDownload: () => void,
 * }} deps `onDownload` starts the download of what the link field holds
 */
export function createClipboard({ window, els, dom, onDownload }) {
  const { document, navigator } = window;
  let autoCapture = true;
  let lastCapturedUrl = '';

  function renderAutoCapture() {
    const toggle = els.toggleAutocapture;
    toggle.replaceChildren('⚡ Tự bắt link: ', dom.el('b', { text: autoCapture ? 'Bật' : 'Tắt' }));
    toggle.style.color = autoCapture ? COLOR_BLUE : 'var(--text-secondary)';
    toggle.setAttribute('aria-checked', String(autoCapture));
  }

  function toggleAutoCapture() {
    autoCapture = !autoCapture;
    renderAutoCapture();
  }

  function hideBanner() {
    els.clipboardBanner.style.display = 'none';
  }

  /**
   * The banner's offer is taken once its link is started, however the link
   * reached the field.
   * @param {string} url the started link, trimmed
   */
  function started(url) {
    if (lastCapturedUrl && lastCapturedUrl.trim() === url) hideBanner();
  }

  async function checkClipboard() {
    if (!autoCapture || document.hidden) return;
    let text;
    try {
      text = await navigator.clipboard.readText();
    } catch {
      // No permission yet or the window has no focus: the next tick tries again.
      return;
    }
    if (!text || text === lastCapturedUrl || !isVideoUrl(text)) return;
    lastCapturedUrl = text;
    els.clipboardUrl.textContent = text;
    els.clipboardUrl.title = text;
    els.clipboardBanner.style.display = 'flex';
  }

  async function pasteFromClipboard() {
    try {
      const text = (await navigator.clipboard.readText()).trim();
      if (text) els.urlInput.value = text;
    } catch {
      // Reading is refused: the user can still paste by keyboard in the field.
    }
    // In the field, Enter starts the download.
    els.urlInput.focus();
  }

  function wire() {
    els.btnPaste.addEventListener('click', pasteFromClipboard);
    els.btnClipboardDl.addEventListener('click', () => {
      if (!lastCapturedUrl) return;
      els.urlInput.value = lastCapturedUrl;
      hideBanner();
      onDownload();
    });
    els.btnClipboardDismiss.addEventListener('click', hideBanner);
    els.toggleAutocapture.addEventListener('click', toggleAutoCapture);
    els.toggleAutocapture.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      toggleAutoCapture();
    });
  }

  function startWatching() {
    setInterval(checkClipboard, CLIPBOARD_POLL_MS);
  }

  return { wire, startWatching, started };
}
