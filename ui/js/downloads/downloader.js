// @ts-check
// The downloader tab's form: the link field, the quality, the start button
// and the drop zone.

import { bringIntoView } from '../dom.js';
import { errorText } from '../errors.js';
import { droppedText } from './links.js';

/**
 * @param {{
 *   window: Window,
 *   els: import('../elements.js').Elements,
 *   bridge: import('../bridge.js').Bridge,
 *   status: import('../status.js').Status,
 *   cards: { createDownloadCard(jobId: string | number, url: string, quality?: string,
 *     downloadDir?: string | null): HTMLElement },
 *   onStarted: (url: string) => void,
 * }} deps `onStarted` hears each link whose download started
 */
export function createDownloader({ window, els, bridge, status, cards, onStarted }) {
  const { setStatus } = status;

  async function startDownloadFlow() {
    const url = els.urlInput.value.trim();
    if (!url) {
      els.urlInput.focus();
      return;
    }
    const quality = els.formatSelect.value;
    setStatus('Đang khởi tạo tác vụ tải...');

    let jobId;
    try {
      jobId = await bridge.invoke('start_download', { url, quality, downloadDir: null });
    } catch (err) {
      console.error('Download start failed:', err);
      window.alert(`Không thể bắt đầu tải: ${errorText(err)}`);
      setStatus('Sẵn sàng nhận link');
      return;
    }
    const card = cards.createDownloadCard(jobId, url, quality, null);
    els.urlInput.value = '';
    setStatus('Đang bóc tách & tải luồng video...');
    bringIntoView(card);
    onStarted(url);
  }

  function wire() {
    els.urlInput.addEventListener('keydown', (event) => {
      // Enter also commits a word in Vietnamese input methods; that is not a start.
      if (event.key === 'Enter' && !event.isComposing) startDownloadFlow();
    });
    els.btnStartDl.addEventListener('click', startDownloadFlow);

    const zone = els.dropZone;
    /** @param {DragEvent} event */
    const highlight = (event) => {
      event.preventDefault();
      zone.classList.add('drag-over');
    };
    zone.addEventListener('dragenter', highlight);
    zone.addEventListener('dragover', highlight);
    zone.addEventListener('dragleave', (event) => {
      // Moving between the zone's own children fires dragleave too.
      if (event.relatedTarget && zone.contains(/** @type {Node} */ (event.relatedTarget))) return;
      zone.classList.remove('drag-over');
    });
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('drag-over');
      const text = droppedText(event.dataTransfer).trim();
      if (!text) return;
      els.urlInput.value = text;
      startDownloadFlow();
    });
    zone.addEventListener('click', () => els.urlInput.focus());
  }

  return { wire, startDownloadFlow };
}
