// @ts-check
// The media studio: the list of videos to merge, the video and audio to mux,
// and each panel's job from start to end.

import { COLOR_BLUE, COLOR_GREEN, bringIntoView } from './dom.js';
import { errorText } from './errors.js';
import { fileName, formatTimeLeft } from './format.js';

const CONCAT_MARK_MS = 1600;

const STUDIO_NOTIFICATIONS = {
  concat: { done: 'Ghép video hoàn tất', failed: 'Ghép video không thành công' },
  mux: { done: 'Chèn âm thanh hoàn tất', failed: 'Chèn âm thanh không thành công' },
};

/**
 * @param {string} dir
 * @param {string} prefix
 */
function outputPath(dir, prefix) {
  return `${dir}/${prefix}${Date.now()}.mp4`;
}

/**
 * A panel's progress box and buttons, and its job: null when none has
 * started since the panel was cleared, else its output path and whether it
 * still runs.
 * @typedef {{
 *   box: HTMLElement, fill: HTMLElement, percent: HTMLElement, status: HTMLElement,
 *   eta: HTMLElement, cancel: HTMLButtonElement, button: HTMLButtonElement,
 *   job: { id: string, running: boolean } | null,
 *   doneText: string, linkColor: string, doneStatus: string, failStatus: string,
 * }} Panel
 */

/**
 * @param {{
 *   window: Window,
 *   els: import('./elements.js').Elements,
 *   dom: import('./dom.js').Dom,
 *   bridge: import('./bridge.js').Bridge,
 *   status: import('./status.js').Status,
 *   actions: import('./actions.js').Actions,
 *   onLibraryChanged: () => void,
 *   showStudioTab: () => void,
 * }} deps
 */
export function createStudio({ window, els, dom, bridge, status, actions, onLibraryChanged, showStudioTab }) {
  const { document } = window;
  const { el, icon, textButton } = dom;
  const { invoke } = bridge;
  const { setStatus } = status;

  /** @type {string[]} */
  const concatFiles = [];
  let selectedMuxVideo = '';
  let selectedMuxAudio = '';

  /** @type {{ concat: Panel, mux: Panel }} */
  const studioPanels = {
    concat: {
      box: els.concatProgressBox,
      fill: els.concatFill,
      percent: els.concatPercent,
      status: els.concatStatus,
      eta: els.concatEta,
      cancel: els.btnCancelConcat,
      button: els.btnStartConcat,
      job: null,
      doneText: 'Ghép xong! ',
      linkColor: COLOR_BLUE,
      doneStatus: 'Ghép video hoàn tất!',
      failStatus: 'Ghép video thất bại.',
    },
    mux: {
      box: els.muxProgressBox,
      fill: els.muxFill,
      percent: els.muxPercent,
      status: els.muxStatus,
      eta: els.muxEta,
      cancel: els.btnCancelMux,
      button: els.btnStartMux,
      job: null,
      doneText: 'Xử lý xong! ',
      linkColor: COLOR_GREEN,
      doneStatus: 'Lồng tiếng hoàn tất!',
      failStatus: 'Lồng tiếng thất bại.',
    },
  };

  /** @param {string} path */
  function addToConcat(path) {
    if (!concatFiles.includes(path)) concatFiles.push(path);
  }

  /**
   * @param {string} path
   * @param {number} index
   * @param {number} count
   */
  function concatRow(path, index, count) {
    /** @param {number} dir */
    const move = (dir) => () => moveConcatItem(index, dir);
    const up = textButton('icon-btn concat-move', '▲', move(-1));
    const down = textButton('icon-btn concat-move', '▼', move(1));
    const remove = textButton('icon-btn concat-remove', '✕', () => removeConcatItem(index));
    up.disabled = index === 0;
    down.disabled = index === count - 1;

    return el('div', { className: 'concat-item' }, [
      el('div', { className: 'concat-item-main' }, [
        el('span', { className: 'concat-index', text: `#${index + 1}` }),
        el('span', { className: 'concat-path', text: path, title: path }),
      ]),
      el('div', { className: 'concat-item-actions' }, [up, down, remove]),
    ]);
  }

  function renderConcatList() {
    // A changed list is a new job in the making: the last one's end goes.
    clearFinishedJob(studioPanels.concat);
    els.concatList.replaceChildren();
    if (concatFiles.length === 0) {
      els.concatPlaceholder.style.display = 'block';
      els.concatList.append(els.concatPlaceholder);
      els.btnStartConcat.disabled = true;
      return;
    }
    els.btnStartConcat.disabled = concatFiles.length < 2;
    concatFiles.forEach((path, index) => {
      els.concatList.append(concatRow(path, index, concatFiles.length));
    });
  }

  /**
   * @param {number} index
   * @param {number} dir -1 up, 1 down
   */
  function moveConcatItem(index, dir) {
    const target = index + dir;
    if (target < 0 || target >= concatFiles.length) return;
    [concatFiles[index], concatFiles[target]] = [concatFiles[target], concatFiles[index]];
    renderConcatList();
  }

  /** @param {number} index */
  function removeConcatItem(index) {
    concatFiles.splice(index, 1);
    renderConcatList();
  }

  /**
   * Shows where the video went: the concat subtab, with its row marked for
   * a moment (also when it was already in the list).
   * @param {string} filePath
   */
  function sendToStudio(filePath) {
    addToConcat(filePath);
    showStudioTab();
    const concatTab = [...els.subtabs].find((tab) => tab.dataset.subtab === 'concat');
    if (concatTab) selectSubtab(concatTab);
    renderConcatList();
    markConcatRow(filePath);
    setStatus(`Đã thêm vào danh sách ghép: ${fileName(filePath)}`);
  }

  /** @param {string} path */
  function markConcatRow(path) {
    const row = els.concatList.children[concatFiles.indexOf(path)];
    if (!row) return;
    row.classList.add('concat-item-added');
    bringIntoView(row);
    setTimeout(() => row.classList.remove('concat-item-added'), CONCAT_MARK_MS);
  }

  function checkMuxReady() {
    els.btnStartMux.disabled = !(selectedMuxVideo && selectedMuxAudio);
  }

  /** @param {HTMLElement} button */
  function selectSubtab(button) {
    for (const tab of els.subtabs) tab.classList.toggle('active', tab === button);
    const name = button.dataset.subtab;
    els.concatPanel.style.display = name === 'concat' ? 'flex' : 'none';
    els.muxPanel.style.display = name === 'mux' ? 'flex' : 'none';
  }

  /**
   * @param {Panel} panel
   * @param {number} percent
   * @param {string} message
   * @param {string} id
   */
  function showJobStarting(panel, percent, message, id) {
    panel.job = { id, running: true };
    panel.box.classList.remove('studio-failed', 'studio-cancelled');
    panel.box.style.display = 'flex';
    panel.fill.style.width = `${percent}%`;
    panel.percent.textContent = `${percent}%`;
    panel.status.textContent = message;
    panel.eta.textContent = '';
    panel.cancel.style.display = '';
    panel.cancel.disabled = false;
    panel.button.disabled = true;
  }

  /**
   * A job that could not start: its box says why, in red, instead of the
   * "starting" text it was showing.
   * @param {Panel} panel
   * @param {string} text
   */
  function showJobRefused(panel, text) {
    if (panel.job) panel.job.running = false;
    panel.box.classList.add('studio-failed');
    panel.status.textContent = text;
    panel.eta.textContent = '';
    panel.cancel.style.display = 'none';
    panel.button.disabled = false;
  }

  /** @param {Panel} panel */
  function clearFinishedJob(panel) {
    if (!panel || !panel.job || panel.job.running) return;
    panel.job = null;
    panel.box.style.display = 'none';
    panel.box.classList.remove('studio-failed', 'studio-cancelled');
  }

  /** @param {Panel} panel */
  async function cancelStudioJob(panel) {
    if (!panel.job || !panel.job.running) return;
    panel.cancel.disabled = true;
    try {
      await invoke('cancel_studio_job', { id: panel.job.id });
    } catch (err) {
      console.error('Cancel failed:', err);
      panel.cancel.disabled = false;
    }
  }

  async function startConcat() {
    if (concatFiles.length < 2) {
      window.alert('Vui lòng chọn ít nhất 2 video để ghép.');
      return;
    }
    const mode = els.concatMode.value;
    try {
      const dir = await invoke('get_download_dir');
      const output = outputPath(dir, 'Tovira_Concat_');
      showJobStarting(studioPanels.concat, 10, 'Đang khởi chạy ffmpeg...', output);
      setStatus('Đang ghép video...');
      await invoke('merge_videos', { inputs: [...concatFiles], outputPath: output, mode });
    } catch (err) {
      const text = `Lỗi ghép video: ${errorText(err)}`;
      setStatus(text);
      window.alert(text);
      showJobRefused(studioPanels.concat, text);
    }
  }

  async function startMux() {
    if (!selectedMuxVideo || !selectedMuxAudio) return;
    const checked = /** @type {HTMLInputElement | null} */ (document.querySelector('input[name="mux-mode"]:checked'));
    const replace = checked?.value === 'replace';
    try {
      const dir = await invoke('get_download_dir');
      const output = outputPath(dir, 'Tovira_Mux_');
      showJobStarting(studioPanels.mux, 15, 'Đang xử lý lồng tiếng...', output);
      setStatus('Đang lồng tiếng vào video...');
      await invoke('mux_audio', {
        videoPath: selectedMuxVideo,
        audioPath: selectedMuxAudio,
        outputPath: output,
        replace,
      });
    } catch (err) {
      const text = `Lỗi chèn âm thanh: ${errorText(err)}`;
      setStatus(text);
      window.alert(text);
      showJobRefused(studioPanels.mux, text);
    }
  }

  /** @param {import('./types.js').BridgeEvent<import('./types.js').StudioProgress>} event */
  function handleStudioProgress(event) {
    const payload = event?.payload ?? /** @type {import('./types.js').StudioProgress} */ ({});
    const { step, percent, message, finished, success, output_path: output } = payload;
    if (!Object.hasOwn(studioPanels, step)) return;
    const panel = studioPanels[/** @type {'concat' | 'mux'} */ (step)];

    // String(20) is "20" and String(37.5) is "37.5": the shortest form, never rounded.
    panel.fill.style.width = `${percent}%`;
    panel.percent.textContent = `${percent}%`;
    panel.status.textContent = message;
    const eta = payload.eta_seconds;
    panel.eta.textContent = typeof eta === 'number' && Number.isFinite(eta) ? `Còn lại ${formatTimeLeft(eta)}` : '';
    if (finished !== true) return;

    if (success === true) setStatus(panel.doneStatus);
    else setStatus(typeof message === 'string' && message !== '' ? message : panel.failStatus);
    panel.button.disabled = false;
    panel.cancel.style.display = 'none';
    panel.eta.textContent = '';
    if (panel.job) panel.job.running = false;
    if (payload.cancelled === true) {
      panel.box.classList.add('studio-cancelled');
    } else if (success !== true) {
      panel.box.classList.add('studio-failed');
    }
    notifyStudioEnd(/** @type {'concat' | 'mux'} */ (step), success === true, output, message);
    if (success === true && typeof output === 'string' && output !== '') {
      const link = el('a', {
        className: 'studio-link',
        text: 'Mở ngay',
        style: { color: panel.linkColor },
      });
      link.href = '#';
      link.addEventListener('click', (e) => {
        e.preventDefault();
        actions.openMediaFile(output);
      });
      panel.status.replaceChildren(panel.doneText, link);
      onLibraryChanged();
    }
  }

  /**
   * @param {'concat' | 'mux'} step
   * @param {boolean} succeeded
   * @param {unknown} output
   * @param {unknown} message
   */
  function notifyStudioEnd(step, succeeded, output, message) {
    const texts = STUDIO_NOTIFICATIONS[step];
    if (succeeded) {
      const name = typeof output === 'string' ? output.split('/').pop() : '';
      bridge.notify(texts.done, name || String(message ?? ''));
    } else {
      bridge.notify(texts.failed, String(message ?? ''));
    }
  }

  /**
   * Without ffmpeg the studio cannot start a job; each panel says so beside
   * its start button, and the button's tooltip too.
   * @param {string | null} missingText why ffmpeg is missing, null when it is there
   */
  function showEngineNotes(missingText) {
    for (const [button, action] of /** @type {const} */ ([[els.btnStartConcat, 'ghép video'],
      [els.btnStartMux, 'xử lý âm thanh']])) {
      const actionsRow = button.closest('.studio-actions');
      let note = actionsRow?.previousElementSibling;
      if (!note?.classList.contains('studio-engine-note')) note = null;
      if (missingText === null) {
        note?.remove();
        button.removeAttribute('title');
        continue;
      }
      const text = `Chưa thể ${action}: ${missingText}`;
      if (!note) {
        note = el('div', { className: 'studio-engine-note' });
        actionsRow?.before(note);
      }
      note.replaceChildren(icon('warning-circle'), el('span', { text }));
      button.title = text;
    }
  }

  function wire() {
    for (const tab of els.subtabs) tab.addEventListener('click', () => selectSubtab(tab));

    els.btnAddConcat.addEventListener('click', async () => {
      const paths = await actions.pickFiles('video', true);
      if (paths.length === 0) return;
      paths.forEach(addToConcat);
      renderConcatList();
    });
    els.btnPickMuxVideo.addEventListener('click', async () => {
      const [path] = await actions.pickFiles('video', false);
      if (!path) return;
      clearFinishedJob(studioPanels.mux);
      selectedMuxVideo = path;
      els.muxVideoInput.value = path;
      els.muxVideoInput.title = path;
      checkMuxReady();
    });
    els.btnPickMuxAudio.addEventListener('click', async () => {
      const [path] = await actions.pickFiles('audio', false);
      if (!path) return;
      clearFinishedJob(studioPanels.mux);
      selectedMuxAudio = path;
      els.muxAudioInput.value = path;
      els.muxAudioInput.title = path;
      checkMuxReady();
    });
    els.btnCancelConcat.addEventListener('click', () => cancelStudioJob(studioPanels.concat));
    els.btnCancelMux.addEventListener('click', () => cancelStudioJob(studioPanels.mux));
    els.btnStartConcat.addEventListener('click', startConcat);
    els.btnStartMux.addEventListener('click', startMux);
  }

  return { wire, handleStudioProgress, sendToStudio, moveConcatItem, removeConcatItem, showEngineNotes };
}
