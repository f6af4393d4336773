// @ts-check
// Engines: the status bar's yt-dlp, ffmpeg and JS indicators, the automatic
// fetches, and the buttons that retry or update.

import { COLOR_AMBER, COLOR_GREEN, COLOR_RED } from './dom.js';
import { errorText, fetchFailureReason } from './errors.js';
import { sourceText } from './format.js';

/** @typedef {import('./types.js').EngineStatus} EngineStatus */

/**
 * What is kept of a failure: the rejection itself (its text, and its code
 * when it has one), or "" for none.
 * @param {unknown} err
 * @returns {unknown}
 */
const kept = (err) => (errorText(err) === '' ? '' : err);

/**
 * The text telling that ffmpeg is missing and how to install it.
 * @param {EngineStatus | null} status
 */
export function ffmpegMissingText(status) {
  const install = status?.ffmpeg_install;
  const how = typeof install === 'string' && install !== ''
    ? `Cài đặt bằng lệnh: ${install}`
    : 'Hãy cài ffmpeg bằng trình quản lý gói của hệ thống.';
  return `Chưa tìm thấy ffmpeg, công cụ để ghép video và lồng tiếng. ${how}`;
}

/**
 * @param {{
 *   window: Window,
 *   els: import('./elements.js').Elements,
 *   dom: import('./dom.js').Dom,
 *   bridge: import('./bridge.js').Bridge,
 *   status: import('./status.js').Status,
 *   onFfmpeg: (missingText: string | null) => void,
 * }} deps `onFfmpeg` hears, each time the ffmpeg indicator is drawn, why
 *   ffmpeg is missing (null when it is there)
 */
export function createEngines({ window, els, dom, bridge, status: statusBar, onFfmpeg }) {
  const { document } = window;
  const { el, icon } = dom;
  const { invoke } = bridge;
  const { setStatus } = statusBar;

  const engines = {
    /** @type {EngineStatus | null} the last check_binaries result */
    status: null,
    /** @type {'fetch' | 'update' | null} while download_ytdlp runs */
    ytdlpTask: null,
    /** @type {unknown} why the last fetch failed */
    ytdlpError: '',
    /** @type {unknown} why the last update failed, while the old yt-dlp still works */
    updateError: '',
    /** download_deno runs */
    jsTask: false,
    /** @type {unknown} */
    jsError: '',
  };

  /**
   * @param {HTMLElement} indicator
   * @param {string} color
   * @param {string} text
   */
  function setEngine(indicator, color, text) {
    const dot = el('span', { className: 'engine-dot', style: { background: color } });
    indicator.replaceChildren(dot, text);
  }

  function renderYtdlpEngine() {
    const indicator = els.engineYtdlp;
    const status = engines.status ?? {};
    const { ytdlpTask, ytdlpError } = engines;
    indicator.classList.toggle('actionable', !ytdlpTask);
    if (ytdlpTask === 'fetch') {
      setEngine(indicator, COLOR_AMBER, 'yt-dlp Đang tải...');
      indicator.title = 'Đang tải yt-dlp từ trang phát hành của dự án...';
      return;
    }
    if (ytdlpTask === 'update') {
      setEngine(indicator, COLOR_AMBER, 'yt-dlp Đang cập nhật...');
      indicator.title = 'Đang tải bản yt-dlp mới nhất...';
      return;
    }
    if (status.ytdlp_ready === true) {
      setEngine(indicator, COLOR_GREEN, 'yt-dlp Ready');
      const lines = [`yt-dlp ${status.ytdlp_version ?? '(không rõ phiên bản)'}`,
        sourceText(status.ytdlp_source, String(status.ytdlp_path ?? ''))];
      if (status.ytdlp_source === 'path') {
        lines.push('Bản cập nhật được cài vào thư mục công cụ và được dùng thay bản này.');
      }
      if (engines.updateError) lines.push(`Lần cập nhật trước thất bại: ${fetchFailureReason(engines.updateError)}.`);
      lines.push('Nhấn để cập nhật yt-dlp.');
      indicator.title = lines.join('\n');
      return;
    }
    if (ytdlpError) {
      setEngine(indicator, COLOR_RED, 'yt-dlp Lỗi');
      indicator.append(icon('arrow-clockwise', { marginLeft: '2px' }));
      indicator.title = `Thử lại: tải yt-dlp thất bại (${fetchFailureReason(ytdlpError)}).\n${errorText(ytdlpError)}`;
      return;
    }
    setEngine(indicator, COLOR_AMBER, 'yt-dlp Đang tải...');
    indicator.title = 'Chưa có yt-dlp: sẽ tự động tải.';
  }

  function renderFfmpegEngine() {
    const indicator = els.engineFfmpeg;
    const status = engines.status ?? {};
    if (status.ffmpeg_ready === true) {
      setEngine(indicator, COLOR_GREEN, 'ffmpeg Ready');
      indicator.title = `ffmpeg ${sourceText(status.ffmpeg_source, String(status.ffmpeg_path ?? ''))}`;
      indicator.classList.remove('actionable');
    } else {
      setEngine(indicator, COLOR_RED, 'ffmpeg N/A');
      indicator.title = `${ffmpegMissingText(engines.status)}\nNhấn để kiểm tra lại sau khi cài.`;
      indicator.classList.add('actionable');
    }
    onFfmpeg(engines.status?.ffmpeg_ready === true ? null : ffmpegMissingText(engines.status));
  }

  function renderJsEngine() {
    const indicator = els.engineJs;
    const status = engines.status ?? {};
    const purpose = 'Môi trường JavaScript mà yt-dlp cần để đọc YouTube (deno ≥ 2.3.0 hoặc node ≥ 22).';
    if (engines.jsTask) {
      setEngine(indicator, COLOR_AMBER, 'JS Đang tải...');
      indicator.title = `Đang tải deno.\n${purpose}`;
      indicator.classList.remove('actionable');
      return;
    }
    if (status.js_ready === true) {
      setEngine(indicator, COLOR_GREEN, `JS ${status.js_name} ${status.js_version}`);
      indicator.title = `${purpose}\n${status.js_name} ${status.js_version} ${sourceText(status.js_source,
        String(status.js_path ?? ''))}`;
      indicator.classList.remove('actionable');
      return;
    }
    setEngine(indicator, COLOR_AMBER, 'JS N/A');
    const failure = engines.jsError ? `\nTải deno thất bại: ${fetchFailureReason(engines.jsError)}.` : '';
    indicator.title = `${purpose} Thiếu nó, nhiều định dạng YouTube sẽ không có.${failure}\nNhấn để tải deno.`;
    indicator.classList.add('actionable');
  }

  function renderEngines() {
    renderYtdlpEngine();
    renderFfmpegEngine();
    renderJsEngine();
  }

  // check_binaries and the indicators; false (and a console error) when the
  // check itself fails, and then the indicators keep their look.
  async function loadEngineStatus() {
    let status;
    try {
      status = await invoke('check_binaries');
    } catch (err) {
      console.error('Binary check failed:', err);
      return false;
    }
    engines.status = status && typeof status === 'object' ? status : {};
    renderEngines();
    return true;
  }

  /**
   * yt-dlp from its release site. `automatic` is the start-up fetch of a
   * missing yt-dlp; otherwise the user asked (a retry or an update).
   * @param {boolean} automatic
   */
  async function fetchYtdlp(automatic) {
    if (engines.ytdlpTask) return;
    const ready = engines.status?.ytdlp_ready === true;
    engines.ytdlpTask = ready ? 'update' : 'fetch';
    renderYtdlpEngine();
    if (automatic) {
      setStatus('Đang tự động tải engine yt-dlp...');
    } else {
      setStatus(ready ? 'Đang cập nhật yt-dlp...' : 'Đang thử tải lại engine yt-dlp...');
    }
    let path;
    try {
      path = await invoke('download_ytdlp');
    } catch (err) {
      engines.ytdlpTask = null;
      if (ready) {
        engines.updateError = kept(err);
        setStatus(`Cập nhật yt-dlp thất bại: ${fetchFailureReason(err)}. Bản đang có vẫn dùng được.`);
      } else {
        console.warn('yt-dlp auto-download notice:', err);
        engines.ytdlpError = kept(err);
        setStatus(`Không tải được yt-dlp: ${fetchFailureReason(err)}. Nhấn "yt-dlp Lỗi" để thử lại.`);
      }
      renderYtdlpEngine();
      return;
    }
    engines.ytdlpTask = null;
    engines.ytdlpError = '';
    engines.updateError = '';
    engines.status = {
      ...engines.status,
      ytdlp_ready: true,
      ytdlp_path: typeof path === 'string' ? path : '',
      ytdlp_source: 'tools_dir',
      ytdlp_version: null,
    };
    renderYtdlpEngine();
    setStatus(ready ? 'Đã cập nhật yt-dlp.' : 'Engine yt-dlp đã sẵn sàng!');
    // The new file's version, for the tooltip. Its first start can take a few
    // seconds, so nothing at start-up waits for it.
    const refreshed = loadEngineStatus();
    if (ready && (await refreshed) && engines.status.ytdlp_version) {
      setStatus(`Đã cập nhật yt-dlp (bản ${engines.status.ytdlp_version}).`);
    }
  }

  /**
   * deno into the tools folder, when no usable JavaScript runtime was found.
   * @param {boolean} userAsked
   */
  async function fetchJsRuntime(userAsked) {
    if (engines.jsTask) return;
    engines.jsTask = true;
    renderJsEngine();
    if (userAsked) setStatus('Đang tải deno (môi trường JavaScript cho YouTube)...');
    try {
      await invoke('download_deno');
      engines.jsError = '';
    } catch (err) {
      console.warn('deno download notice:', err);
      engines.jsError = kept(err);
    }
    engines.jsTask = false;
    renderJsEngine();
    if (!engines.jsError) await loadEngineStatus();
    if (!engines.jsError && engines.status?.js_ready !== true) {
      engines.jsError = 'deno was saved but does not run here';
      renderJsEngine();
    }
    if (!userAsked) return;
    if (engines.jsError) {
      setStatus(`Không tải được deno: ${fetchFailureReason(engines.jsError)}.`);
    } else {
      setStatus(`Đã cài ${engines.status?.js_name} ${engines.status?.js_version} cho yt-dlp.`);
    }
  }

  // The engine check at start: the indicators, then a missing yt-dlp fetched
  // (waited for), then a missing JavaScript runtime fetched (not waited for:
  // the library and downloads do not need it).
  async function checkEngines() {
    if (!(await loadEngineStatus())) return;
    if (engines.status?.ytdlp_ready !== true) await fetchYtdlp(true);
    if (engines.status?.js_ready !== true) fetchJsRuntime(false);
  }

  function closeEngineMenu() {
    document.getElementById('engine-ytdlp-menu')?.remove();
  }

  // The yt-dlp indicator's menu: what is installed, and the update button.
  function openEngineMenu() {
    closeEngineMenu();
    const status = engines.status ?? {};
    const update = el('button', { className: 'paste-btn', id: 'btn-update-ytdlp' },
      [icon('arrow-circle-up'), el('span', { text: 'Cập nhật yt-dlp' })]);
    update.addEventListener('click', () => {
      closeEngineMenu();
      fetchYtdlp(false);
    });
    const menu = el('div', { className: 'engine-menu', id: 'engine-ytdlp-menu' }, [
      el('div', { className: 'engine-menu-line', text: `yt-dlp ${status.ytdlp_version ?? '(không rõ phiên bản)'}` }),
      el('div', {
        className: 'engine-menu-line engine-menu-path',
        text: sourceText(status.ytdlp_source, String(status.ytdlp_path ?? '')),
      }),
      update,
    ]);
    const box = els.engineYtdlp.getBoundingClientRect();
    menu.style.right = `${Math.max(document.documentElement.clientWidth - box.right, 8)}px`;
    document.body.append(menu);
  }

  /** @param {MouseEvent} event */
  function onYtdlpIndicator(event) {
    event.stopPropagation();
    if (engines.ytdlpTask || !engines.status) return;
    if (engines.status.ytdlp_ready === true) {
      if (document.getElementById('engine-ytdlp-menu')) closeEngineMenu();
      else openEngineMenu();
      return;
    }
    fetchYtdlp(false);
  }

  function wire() {
    els.engineYtdlp.addEventListener('click', onYtdlpIndicator);
    els.engineJs.addEventListener('click', () => {
      if (engines.status && engines.status.js_ready !== true) fetchJsRuntime(true);
    });
    els.engineFfmpeg.addEventListener('click', () => {
      if (engines.status && engines.status.ffmpeg_ready !== true) loadEngineStatus();
    });
    document.addEventListener('click', (event) => {
      const menu = document.getElementById('engine-ytdlp-menu');
      if (menu && !menu.contains(/** @type {Node} */ (event.target))) closeEngineMenu();
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') closeEngineMenu();
    });
  }

  return { wire, checkEngines };
}
