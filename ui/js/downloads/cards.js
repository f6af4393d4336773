// @ts-check
// The download queue's cards: one per job, fed by the job's events, with
// cancel, retry, open and reveal.

import { COLOR_GREEN, COLOR_GREY, COLOR_RED } from '../dom.js';
import { errorText } from '../errors.js';
import { formatBytes, isNumber } from '../format.js';
import { progressView } from './progress.js';

/**
 * @typedef {import('../types.js').DownloadProgress} DownloadProgress
 * @typedef {import('../types.js').DownloadCompleted} DownloadCompleted
 * @typedef {import('../types.js').BridgeEvent<DownloadProgress>} ProgressEvent
 * @typedef {import('../types.js').BridgeEvent<DownloadCompleted>} CompletedEvent
 * @typedef {{
 *   id: string, card: HTMLElement, url: string, quality: string,
 *   downloadDir: string | null, progress: import('./progress.js').ProgressView | null,
 *   state: 'running' | 'done' | 'failed' | 'cancelled',
 * }} Job
 */

// A job can report before its start_download answer has made its card (a
// yt-dlp that fails at once, or a very fast one). Such events are kept, the
// last of each kind per job, and put on the card when it is made; otherwise
// the card would wait for an end that has already come.
const EARLY_EVENT_LIMIT = 50;

/**
 * @param {{
 *   window: Window,
 *   els: import('../elements.js').Elements,
 *   dom: import('../dom.js').Dom,
 *   bridge: import('../bridge.js').Bridge,
 *   status: import('../status.js').Status,
 *   actions: import('../actions.js').Actions,
 *   onLibraryChanged: () => void,
 * }} deps
 */
export function createCards({ window, els, dom, bridge, status, actions, onLibraryChanged }) {
  const { el, icon, iconButton } = dom;
  const { invoke } = bridge;
  const { setStatus } = status;

  // Each card keeps the link and quality it was started with, so "Thử lại"
  // can start the same download again on the same card under the new job
  // identifier. Cards are found by their current identifier.
  /** @type {Map<string, Job>} */
  const downloads = new Map();
  /** @type {Map<string, { progress?: ProgressEvent, completed?: CompletedEvent }>} */
  const earlyEvents = new Map();

  /**
   * @param {string} id
   * @param {'progress' | 'completed'} kind
   * @param {any} event
   */
  function keepEarlyEvent(id, kind, event) {
    const early = earlyEvents.get(id) ?? {};
    early[kind] = event;
    earlyEvents.delete(id);
    earlyEvents.set(id, early);
    if (earlyEvents.size > EARLY_EVENT_LIMIT) {
      const [oldest] = earlyEvents.keys();
      earlyEvents.delete(oldest);
    }
  }

  /** @param {string} jobId */
  function replayEarlyEvents(jobId) {
    const early = earlyEvents.get(jobId);
    if (!early) return;
    earlyEvents.delete(jobId);
    if (early.progress) handleDownloadProgress(early.progress);
    if (early.completed) showCompletionOnCard(early.completed.payload);
  }

  /**
   * @template {keyof HTMLElementTagNameMap} K
   * @param {K} tag
   * @param {string} part
   * @param {string} jobId
   * @param {import('../dom.js').ElementOptions} [options]
   * @param {(Node | string)[]} [children]
   */
  function cardPart(tag, part, jobId, options = {}, children = []) {
    const node = el(tag, { ...options, id: `${part}${jobId}` }, children);
    node.dataset.part = part;
    return node;
  }

  /**
   * @param {string} part
   * @param {string} jobId
   * @param {string} [text]
   */
  function metaEntry(part, jobId, text) {
    return [el('span', { className: 'download-sep', text: '•' }), cardPart('span', part, jobId, { text })];
  }

  /**
   * @param {Job} job
   * @param {string} name
   * @returns {HTMLElement}
   */
  function part(job, name) {
    return /** @type {HTMLElement} */ (job.card.querySelector(`[data-part="${name}"]`));
  }

  /**
   * An entry without text is hidden.
   * @param {Job} job
   * @param {string} name
   * @param {string} text
   */
  function setPart(job, name, text) {
    const node = part(job, name);
    if (!node) return;
    node.textContent = text;
    node.hidden = text === '';
  }

  /**
   * A dot stands only between two shown entries.
   * @param {Job} job
   */
  function tidySeparators(job) {
    const meta = /** @type {HTMLElement} */ (job.card.querySelector('.download-meta'));
    const entries = /** @type {HTMLElement[]} */ ([...meta.children]);
    let shownBefore = false;
    entries.forEach((node, index) => {
      if (!node.classList.contains('download-sep')) {
        shownBefore ||= !node.hidden;
        return;
      }
      const next = entries[index + 1];
      node.hidden = !(shownBefore && next && !next.hidden);
    });
  }

  /**
   * The card of a started job, on top of the queue.
   * @param {string | number} jobId
   * @param {string} url
   * @param {string} [quality]
   * @param {string | null} [downloadDir]
   */
  function createDownloadCard(jobId, url, quality = 'best', downloadDir = null) {
    const id = String(jobId);
    const titleNode = cardPart('div', 'dl-title-', id, { className: 'download-title', text: url, title: url });
    const card = cardPart('div', 'dl-card-', id, { className: 'download-card' }, [
      el('div', { className: 'download-thumb' }, [
        icon('video', { fontSize: '24px', color: 'var(--accent)' }),
      ]),
      el('div', { className: 'download-info' }, [
        titleNode,
        cardPart('div', 'dl-link-', id, { className: 'download-link', text: url }),
        el('div', { className: 'download-progress-bar' }, [
          cardPart('div', 'dl-fill-', id, { className: 'download-progress-fill' }),
        ]),
        el('div', { className: 'download-meta' }, [
          cardPart('span', 'dl-percent-', id),
          ...metaEntry('dl-size-', id),
          ...metaEntry('dl-speed-', id),
          ...metaEntry('dl-eta-', id),
          ...metaEntry('dl-item-', id),
        ]),
        cardPart('div', 'dl-note-', id, { className: 'download-note' }),
      ]),
      cardPart('div', 'dl-actions-', id, { className: 'download-actions' }),
    ]);
    /** @type {Job} */
    const job = { id, card, url, quality, downloadDir, progress: null, state: 'running' };
    downloads.set(id, job);
    showRunning(job);
    els.queue.prepend(card);
    replayEarlyEvents(id);
    return card;
  }

  /** @param {Job} job */
  function showRunning(job) {
    job.state = 'running';
    job.progress = null;
    job.card.classList.remove('download-card-failed', 'download-card-cancelled');
    const fill = part(job, 'dl-fill-');
    fill.style.width = '2%';
    fill.style.background = '';
    fill.classList.remove('indeterminate');
    setPart(job, 'dl-percent-', '0%');
    setPart(job, 'dl-size-', 'Đang kết nối');
    setPart(job, 'dl-speed-', '-- MB/s');
    setPart(job, 'dl-eta-', '--:--');
    setPart(job, 'dl-item-', '');
    setPart(job, 'dl-note-', '');
    setPart(job, 'dl-link-', '');
    part(job, 'dl-note-').classList.remove('download-error');

    const cancel = iconButton('paste-btn btn-cancel', 'x', 'Hủy', () => cancelDownload(job, cancel));
    cancel.id = `btn-cancel-${job.id}`;
    cancel.dataset.part = 'btn-cancel-';
    part(job, 'dl-actions-').replaceChildren(el('span', { className: 'download-state', text: 'Đang tải' }), cancel);
    tidySeparators(job);
  }

  /**
   * Moves the card to the identifier of its new job.
   * @param {Job} job
   * @param {unknown} newId
   */
  function rekeyCard(job, newId) {
    downloads.delete(job.id);
    job.id = String(newId);
    downloads.set(job.id, job);
    for (const node of /** @type {HTMLElement[]} */ ([job.card, ...job.card.querySelectorAll('[data-part]')])) {
      node.id = `${node.dataset.part}${job.id}`;
    }
  }

  /**
   * @param {Job} job
   * @param {HTMLButtonElement} button
   */
  async function cancelDownload(job, button) {
    const id = job.id;
    button.disabled = true;
    try {
      await invoke('cancel_download', { id });
    } catch (err) {
      // Refused when the job has just ended; its completion tells the rest.
      console.warn('Cancel refused:', err);
      if (job.id === id && job.state === 'running') button.disabled = false;
    }
  }

  /**
   * @param {Job} job
   * @param {HTMLButtonElement} button
   */
  async function retryDownload(job, button) {
    button.disabled = true;
    let newId;
    try {
      newId = await invoke('start_download', { url: job.url, quality: job.quality, downloadDir: job.downloadDir });
    } catch (err) {
      console.error('Download restart failed:', err);
      window.alert(`Không thể bắt đầu tải: ${errorText(err)}`);
      button.disabled = false;
      return;
    }
    rekeyCard(job, newId);
    showRunning(job);
    setStatus('Đang bóc tách & tải luồng video...');
    replayEarlyEvents(job.id);
  }

  /** @param {ProgressEvent} event */
  function handleDownloadProgress(event) {
    const payload = event?.payload ?? {};
    const job = downloads.get(String(payload.id));
    if (!job) {
      keepEarlyEvent(String(payload.id), 'progress', event);
      return;
    }
    if (job.state !== 'running') return;
    const view = progressView(job.progress, payload);
    job.progress = view;
    const fill = part(job, 'dl-fill-');
    fill.style.width = view.unknownSize ? '100%' : view.width;
    fill.classList.toggle('indeterminate', view.unknownSize);
    setPart(job, 'dl-percent-', view.percentText);
    setPart(job, 'dl-size-', view.sizeText);
    setPart(job, 'dl-speed-', view.speedText);
    setPart(job, 'dl-eta-', view.etaText);
    setPart(job, 'dl-item-', view.itemText);
    setPart(job, 'dl-note-', view.stageText);
    tidySeparators(job);
  }

  /** @param {CompletedEvent} event */
  function handleDownloadCompleted(event) {
    const payload = event?.payload ?? /** @type {DownloadCompleted} */ ({});
    const { id, title, success, error, cancelled } = payload;
    if (downloads.has(String(id))) {
      showCompletionOnCard(payload);
    } else {
      keepEarlyEvent(String(id), 'completed', event);
    }
    const reason = typeof error === 'string' && error !== '' ? error : 'Tải video thất bại.';
    if (success === true) {
      setStatus('Tải video hoàn tất thành công!');
      bridge.notify('Tải video hoàn tất', typeof title === 'string' && title !== '' ? title : 'Tệp đã được lưu.');
    } else if (cancelled === true) {
      setStatus('Đã hủy tải video.');
    } else {
      setStatus(reason);
      bridge.notify('Tải video không thành công', reason);
    }
    onLibraryChanged();
  }

  /**
   * @param {DownloadCompleted} payload
   * @param {Job} job
   */
  function finalSizeText(payload, job) {
    if (typeof payload.size === 'string' && payload.size !== '') return payload.size;
    if (isNumber(payload.size_bytes)) return formatBytes(payload.size_bytes);
    return part(job, 'dl-size-').textContent ?? '';
  }

  /** @param {DownloadCompleted} payload */
  function showCompletionOnCard(payload) {
    const { id, title, file_path: filePath, success, error, cancelled } = payload;
    const job = downloads.get(String(id));
    if (!job || job.state !== 'running') return;
    const titleNode = part(job, 'dl-title-');
    if (typeof title === 'string' && title !== '') {
      titleNode.textContent = title;
      titleNode.title = title;
    }
    const fill = part(job, 'dl-fill-');
    fill.classList.remove('indeterminate');
    const actionsNode = part(job, 'dl-actions-');
    // Nothing is fetched any more: no speed, no time left, no stage.
    setPart(job, 'dl-speed-', '');
    setPart(job, 'dl-eta-', '');
    setPart(job, 'dl-note-', '');
    tidySeparators(job);

    if (success === true) {
      job.state = 'done';
      fill.style.width = '100%';
      fill.style.background = COLOR_GREEN;
      setPart(job, 'dl-percent-', '100%');
      setPart(job, 'dl-size-', finalSizeText(payload, job));
      tidySeparators(job);
      // A job whose file could not be checked names none: nothing to open.
      if (typeof filePath === 'string' && filePath !== '') {
        actionsNode.replaceChildren(
          iconButton('paste-btn', 'play', 'Mở', () => actions.openMediaFile(filePath)),
          iconButton('paste-btn', 'folder', 'Thư mục', () => actions.revealMediaFile(filePath)),
        );
      } else {
        actionsNode.replaceChildren(el('span', { className: 'download-done', text: 'Hoàn tất' }));
      }
      return;
    }

    // A job that ended before its first progress was never "connecting".
    if (!job.progress) {
      setPart(job, 'dl-percent-', '');
      setPart(job, 'dl-size-', '');
      tidySeparators(job);
    }
    const retry = iconButton('paste-btn btn-retry', 'arrow-clockwise', 'Thử lại', () => retryDownload(job, retry));
    retry.id = `btn-retry-${job.id}`;
    retry.dataset.part = 'btn-retry-';
    // The link, so that it can be selected and copied from a card whose
    // title is no longer the link.
    if (titleNode.textContent !== job.url) setPart(job, 'dl-link-', job.url);
    if (cancelled === true) {
      job.state = 'cancelled';
      job.card.classList.add('download-card-cancelled');
      fill.style.background = COLOR_GREY;
      actionsNode.replaceChildren(el('span', { className: 'download-cancelled', text: 'Đã hủy' }), retry);
      return;
    }
    job.state = 'failed';
    job.card.classList.add('download-card-failed');
    fill.style.background = COLOR_RED;
    part(job, 'dl-note-').classList.add('download-error');
    setPart(job, 'dl-note-', typeof error === 'string' && error !== '' ? error : 'Tải video thất bại.');
    actionsNode.replaceChildren(el('span', { className: 'download-failed', text: 'Thất bại' }), retry);
  }

  return { createDownloadCard, handleDownloadProgress, handleDownloadCompleted };
}
