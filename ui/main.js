// Tovira page script.
//
// Everything the native side tells us (titles, links, file names, paths) is
// outside text: it only ever reaches the page through textContent or through
// attributes set on DOM nodes, and every button gets a listener, never
// handler text. That keeps a file called `<img onerror=...>` a file name.

export const PRODUCT_URL = 'https://tovira.halvern.com/';

const CLIPBOARD_POLL_MS = 2500;
const AUDIO_EXTENSIONS = ['mp3', 'm4a', 'wav'];

const COLOR_GREEN = '#2ea043';
const COLOR_RED = '#f85149';
const COLOR_AMBER = '#e3b341';
const COLOR_BLUE = '#58a6ff';
const COLOR_GREY = '#8b949e';

// Site names a copied link must contain (each followed by "/") to be offered.
const VIDEO_SITES = [
  'youtube.com/',
  'youtu.be/',
  'tiktok.com/',
  'facebook.com/',
  'fb.watch/',
  'drive.google.com/',
  'bilibili.com/',
  'capcut.com/',
  'instagram.com/',
  'twitter.com/',
  'x.com/',
];
const VIDEO_FILE_ENDINGS = ['.mp4', '.m3u8'];

// ---------------------------------------------------------------------------
// Elements, looked up once when the script runs (it runs after parsing).

const byId = (id) => document.getElementById(id);

const els = {
  libraryCount: byId('library-count'),
  btnOpenFolder: byId('btn-open-folder'),
  btnVisitWeb: byId('btn-visit-web'),
  navTabs: document.querySelectorAll('.nav-tab[data-tab]'),
  panes: document.querySelectorAll('.tab-pane'),
  mainContent: document.querySelector('.main-content'),

  clipboardBanner: byId('clipboard-banner'),
  clipboardUrl: byId('clipboard-url'),
  btnClipboardDl: byId('btn-clipboard-dl'),
  btnClipboardDismiss: byId('btn-clipboard-dismiss'),
  dropZone: byId('drop-zone'),
  urlInput: byId('url-input'),
  btnPaste: byId('btn-paste'),
  formatSelect: byId('format-select'),
  btnStartDl: byId('btn-start-dl'),
  queue: byId('queue-container'),

  subtabs: document.querySelectorAll('.studio-subtabs .nav-tab'),
  concatPanel: byId('subtab-concat-panel'),
  muxPanel: byId('subtab-mux-panel'),
  concatList: byId('concat-file-list'),
  concatPlaceholder: byId('concat-empty-placeholder'),
  btnAddConcat: byId('btn-add-concat-video'),
  concatMode: byId('concat-mode-select'),
  btnStartConcat: byId('btn-start-concat'),
  concatProgressBox: byId('concat-progress-box'),
  concatStatus: byId('concat-status-text'),
  concatPercent: byId('concat-percent-text'),
  concatFill: byId('concat-progress-fill'),
  concatEta: byId('concat-eta-text'),
  btnCancelConcat: byId('btn-cancel-concat'),
  muxVideoInput: byId('mux-video-input'),
  muxAudioInput: byId('mux-audio-input'),
  btnPickMuxVideo: byId('btn-pick-mux-video'),
  btnPickMuxAudio: byId('btn-pick-mux-audio'),
  btnStartMux: byId('btn-start-mux'),
  muxProgressBox: byId('mux-progress-box'),
  muxStatus: byId('mux-status-text'),
  muxPercent: byId('mux-percent-text'),
  muxFill: byId('mux-progress-fill'),
  muxEta: byId('mux-eta-text'),
  btnCancelMux: byId('btn-cancel-mux'),

  librarySearch: byId('library-search'),
  librarySort: byId('library-sort'),
  btnRefreshLibrary: byId('btn-refresh-library'),
  btnLibraryOpenFolder: byId('btn-library-open-folder'),
  libraryList: byId('library-list'),
  libraryEmpty: byId('library-empty'),
  libraryEmptyText: byId('library-empty-text'),

  statusText: byId('status-text'),
  toggleAutocapture: byId('toggle-autocapture'),
  engineYtdlp: byId('engine-ytdlp'),
  engineFfmpeg: byId('engine-ffmpeg'),
  engineJs: byId('engine-js'),
  linkMediaStudio: byId('link-media-studio'),
  linkReportBug: byId('link-report-bug'),
};

// ---------------------------------------------------------------------------
// Page state (memory only: a reload forgets it).

let autoCapture = true;
let lastCapturedUrl = '';
let concatFiles = [];
let selectedMuxVideo = '';
let selectedMuxAudio = '';
let loadedLibraryFiles = [];

// ---------------------------------------------------------------------------
// Bridge to the native side. Without the desktop shell (page opened in a
// browser) every command answers `{}` and no event ever comes, so the page
// can still be shown and styled.

function invoke(name, args = {}) {
  const bridge = window.tovira;
  if (!bridge) return Promise.resolve({});
  try {
    return Promise.resolve(bridge.invoke(name, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

function listen(eventName, handler) {
  const bridge = window.tovira;
  if (!bridge) return () => {};
  return bridge.listen(eventName, handler);
}

// The bridge rejects with the error text itself; anything else is a bug
// somewhere, but the user should still see something readable.
function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// ---------------------------------------------------------------------------
// Small DOM builders.

function el(tag, { className, id, text, title, style } = {}, children = []) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (id) node.id = id;
  if (text !== undefined) node.textContent = text;
  if (title !== undefined) node.title = title;
  if (style) Object.assign(node.style, style);
  for (const child of children) node.append(child);
  return node;
}

function icon(name, style) {
  return el('i', { className: `ph-bold ph-${name}`, style });
}

function iconButton(className, iconName, label, onClick, title) {
  const button = el('button', { className, title }, [icon(iconName)]);
  if (label) button.append(el('span', { text: label }));
  button.addEventListener('click', onClick);
  return button;
}

// The status text says what the user last did or what last finished, on
// whichever tab; a message of a job long gone is not left standing.
function setStatus(text) {
  els.statusText.textContent = text;
  els.statusText.title = text;
}

function fileName(path) {
  const text = String(path ?? '');
  return text.slice(text.lastIndexOf('/') + 1) || text;
}

function setText(id, text) {
  const node = byId(id);
  if (node) node.textContent = text;
}

// ---------------------------------------------------------------------------
// Navigation, header and status bar.

export function switchTab(tabName) {
  for (const tab of els.navTabs) {
    tab.classList.toggle('active', tab.dataset.tab === tabName);
  }
  for (const pane of els.panes) {
    pane.classList.toggle('active', pane.id === `tab-${tabName}`);
  }
  if (tabName === 'library') {
    // Drawn at once for where the list now stands, then listed afresh.
    drawLibraryWindow();
    refreshLibrary();
  }
}

// Both "Mở thư mục" buttons open the folder itself, showing its contents.
async function openDownloadFolder() {
  try {
    const dir = await invoke('get_download_dir');
    await invoke('open_file', { path: dir });
    setStatus('Đã mở thư mục tải về.');
  } catch (err) {
    console.error('Open download folder failed:', err);
    setStatus(`Không mở được thư mục tải về: ${errorText(err)}`);
  }
}

export async function openMediaFile(path) {
  try {
    await invoke('open_file', { path });
    setStatus(`Đã mở: ${fileName(path)}`);
  } catch (err) {
    console.error('Open file failed:', err);
    setStatus(`Không mở được ${fileName(path)}: ${errorText(err)}`);
  }
}

export async function revealMediaFile(path) {
  try {
    await invoke('reveal_in_folder', { path });
    setStatus(`Đã mở thư mục chứa: ${fileName(path)}`);
  } catch (err) {
    console.error('Reveal in folder failed:', err);
    setStatus(`Không mở được thư mục chứa ${fileName(path)}: ${errorText(err)}`);
  }
}

function renderAutoCapture() {
  const toggle = els.toggleAutocapture;
  toggle.replaceChildren('⚡ Tự bắt link: ', el('b', { text: autoCapture ? 'Bật' : 'Tắt' }));
  toggle.style.color = autoCapture ? COLOR_BLUE : 'var(--text-secondary)';
  toggle.setAttribute('aria-checked', String(autoCapture));
}

function toggleAutoCapture() {
  autoCapture = !autoCapture;
  renderAutoCapture();
}

// ---------------------------------------------------------------------------
// Engines: the status bar's yt-dlp, ffmpeg and JS indicators, the automatic
// fetches, and the buttons that retry or update.

const engines = {
  status: null, // the last check_binaries result
  ytdlpTask: null, // 'fetch' or 'update' while download_ytdlp runs
  ytdlpError: '', // why the last fetch failed (native text)
  updateError: '', // why the last update failed, while the old yt-dlp still works
  jsTask: false, // download_deno runs
  jsError: '',
};

function setEngine(indicator, color, text) {
  const dot = el('span', { className: 'engine-dot', style: { background: color } });
  indicator.replaceChildren(dot, text);
}

// The Vietnamese reason for a fetch's failure text (see the fetcher's texts).
export function fetchFailureReason(error) {
  const text = errorText(error);
  if (text.includes('no connection within')) return 'không kết nối được máy chủ (hết thời gian chờ)';
  if (/less than .* for /.test(text)) return 'mạng quá chậm hoặc máy chủ ngừng trả lời';
  if (text.includes('larger than')) return 'tệp tải về lớn bất thường nên đã bị bỏ';
  if (text.startsWith('Download failed with status: ')) {
    return `máy chủ trả lời lỗi ${text.slice('Download failed with status: '.length)}`;
  }
  if (text.startsWith('Failed reading bytes: ')) return 'kết nối bị ngắt khi đang tải';
  if (text.startsWith('Failed to verify ')) return 'tệp tải về không khớp mã kiểm tra SHA-256 nên đã bị bỏ';
  if (text.startsWith('Failed to unpack ')) return 'không giải nén được tệp tải về';
  if (text.startsWith('Failed writing binary: ')) return 'không ghi được vào thư mục công cụ';
  if (text.startsWith('Failed to download ')) return 'không kết nối được máy chủ phát hành (kiểm tra kết nối mạng)';
  return 'lỗi không xác định';
}

function sourceText(source, path) {
  if (source === 'tools_dir') return `trong thư mục công cụ: ${path}`;
  if (source === 'path') return `từ PATH: ${path}`;
  return path;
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
  if (status.ffmpeg_ready === true && status.ffprobe_ready === false) {
    // ffmpeg alone cannot run a studio job: each needs ffprobe to read its inputs.
    setEngine(indicator, COLOR_AMBER, 'ffmpeg thiếu ffprobe');
    indicator.title = `ffmpeg ${sourceText(status.ffmpeg_source, String(status.ffmpeg_path ?? ''))}\n`
      + `${ffprobeMissingText()}\nNhấn để kiểm tra lại sau khi cài.`;
    indicator.classList.add('actionable');
  } else if (status.ffmpeg_ready === true) {
    setEngine(indicator, COLOR_GREEN, 'ffmpeg Ready');
    indicator.title = `ffmpeg ${sourceText(status.ffmpeg_source, String(status.ffmpeg_path ?? ''))}`;
    indicator.classList.remove('actionable');
  } else {
    setEngine(indicator, COLOR_RED, 'ffmpeg N/A');
    indicator.title = `${ffmpegMissingText()}\nNhấn để kiểm tra lại sau khi cài.`;
    indicator.classList.add('actionable');
  }
  renderStudioEngineNotes();
}

function installAdvice() {
  const install = engines.status?.ffmpeg_install;
  return typeof install === 'string' && install !== ''
    ? `Cài đặt bằng lệnh: ${install}`
    : 'Hãy cài ffmpeg bằng trình quản lý gói của hệ thống.';
}

function ffmpegMissingText() {
  return `Chưa tìm thấy ffmpeg, công cụ để ghép video và lồng tiếng. ${installAdvice()}`;
}

function ffprobeMissingText() {
  return `Có ffmpeg nhưng thiếu ffprobe (đi kèm ffmpeg), công cụ để đọc các tệp đầu vào. ${installAdvice()}`;
}

// Why the studio cannot start a job now, or '' when it can.
function studioBlocker() {
  const status = engines.status;
  if (status?.ffmpeg_ready !== true) return ffmpegMissingText();
  if (status.ffprobe_ready === false) return ffprobeMissingText();
  return '';
}

// Without ffmpeg and ffprobe the studio cannot start a job; each panel says
// so beside its start button, and the button's tooltip too.
function renderStudioEngineNotes() {
  const blocker = studioBlocker();
  const missing = blocker !== '';
  for (const [button, action] of [[els.btnStartConcat, 'ghép video'], [els.btnStartMux, 'xử lý âm thanh']]) {
    const actions = button.closest('.studio-actions');
    let note = actions?.previousElementSibling;
    if (!note?.classList.contains('studio-engine-note')) note = null;
    if (!missing) {
      note?.remove();
      button.removeAttribute('title');
      continue;
    }
    const text = `Chưa thể ${action}: ${blocker}`;
    if (!note) {
      note = el('div', { className: 'studio-engine-note' });
      actions?.before(note);
    }
    note.replaceChildren(icon('warning-circle'), el('span', { text }));
    button.title = text;
  }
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

// yt-dlp from its release site. `automatic` is the start-up fetch of a missing
// yt-dlp; otherwise the user asked (a retry or an update).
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
      engines.updateError = errorText(err);
      setStatus(`Cập nhật yt-dlp thất bại: ${fetchFailureReason(err)}. Bản đang có vẫn dùng được.`);
    } else {
      console.warn('yt-dlp auto-download notice:', err);
      engines.ytdlpError = errorText(err);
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

// deno into the tools folder, when no usable JavaScript runtime was found.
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
    engines.jsError = errorText(err);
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
    setStatus(`Đã cài ${engines.status.js_name} ${engines.status.js_version} cho yt-dlp.`);
  }
}

// The engine check at start: the indicators, then a missing yt-dlp fetched
// (waited for), then a missing JavaScript runtime fetched (not waited for:
// the library and downloads do not need it).
export async function checkEngines() {
  if (!(await loadEngineStatus())) return;
  if (engines.status.ytdlp_ready !== true) await fetchYtdlp(true);
  if (engines.status.js_ready !== true) fetchJsRuntime(false);
}

function closeEngineMenu() {
  byId('engine-ytdlp-menu')?.remove();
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

function onYtdlpIndicator(event) {
  event.stopPropagation();
  if (engines.ytdlpTask || !engines.status) return;
  if (engines.status.ytdlp_ready === true) {
    if (byId('engine-ytdlp-menu')) closeEngineMenu();
    else openEngineMenu();
    return;
  }
  fetchYtdlp(false);
}

function wireEngines() {
  els.engineYtdlp.addEventListener('click', onYtdlpIndicator);
  els.engineJs.addEventListener('click', () => {
    if (engines.status && engines.status.js_ready !== true) fetchJsRuntime(true);
  });
  els.engineFfmpeg.addEventListener('click', () => {
    if (engines.status && studioBlocker() !== '') loadEngineStatus();
  });
  document.addEventListener('click', (event) => {
    const menu = byId('engine-ytdlp-menu');
    if (menu && !menu.contains(event.target)) closeEngineMenu();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeEngineMenu();
  });
}

function wireNavigation() {
  for (const tab of els.navTabs) {
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  }
  els.linkMediaStudio.addEventListener('click', (event) => {
    event.preventDefault();
    switchTab('studio');
  });
  els.btnOpenFolder.addEventListener('click', openDownloadFolder);
  els.btnLibraryOpenFolder.addEventListener('click', openDownloadFolder);

  els.btnVisitWeb.title = `Trang chủ ${new URL(PRODUCT_URL).host}`;
  els.btnVisitWeb.addEventListener('click', () => window.open(PRODUCT_URL, '_blank'));
  els.linkReportBug.href = PRODUCT_URL;
}

// ---------------------------------------------------------------------------
// Downloader.

export function isVideoUrl(url) {
  if (typeof url !== 'string' || url === '') return false;
  const text = url.toLowerCase();
  return VIDEO_SITES.some((site) => text.includes(site))
    || VIDEO_FILE_ENDINGS.some((ending) => text.endsWith(ending));
}

// Each card keeps the link and quality it was started with, so "Thử lại"
// can start the same download again on the same card under the new job
// identifier. Cards are found by their current identifier.
const downloads = new Map();

const STAGE_TEXTS = {
  merging: 'Đang ghép hình và tiếng…',
  extracting_audio: 'Đang tách âm thanh…',
  fixing: 'Đang sửa định dạng tệp…',
  post_processing: 'Đang xử lý sau khi tải…',
};

const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);

// Sizes as yt-dlp writes them (binary units, two decimals), so that sizes
// the page works out read like the ones yt-dlp reported.
export function formatBytes(bytes) {
  if (!isNumber(bytes) || bytes < 0) return '';
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value}B` : `${value.toFixed(2)}${units[unit]}`;
}

// What a progress event shows, given what the card showed before. The
// percent never goes back within one stream; a new stream (the next
// playlist item, or the audio after the video, whose byte count starts
// again) may start low.
export function progressView(previous, payload) {
  const {
    percent, size, speed, eta,
    downloaded_bytes: downloaded, total_bytes: total, size_estimated: estimated,
    item, item_count: itemCount, stage,
  } = payload;
  const sizeText = String(size ?? '').replace(/^~\s*/, '');
  const stream = {
    item: isNumber(item) ? item : null,
    downloaded: isNumber(downloaded) ? downloaded : null,
    sizeText,
  };
  const newStream = !previous
    || previous.stream.item !== stream.item
    || (stream.downloaded !== null && previous.stream.downloaded !== null
      ? stream.downloaded < previous.stream.downloaded
      : estimated !== true && stream.sizeText !== previous.stream.sizeText);
  const raw = isNumber(percent) ? percent : 0;
  const shown = newStream ? raw : Math.max(previous.percent, raw);
  const unknownSize = !isNumber(total) && stream.downloaded !== null;

  let sizeShown;
  if (unknownSize) sizeShown = `Đã tải ${formatBytes(stream.downloaded)}`;
  else if (sizeText !== '') sizeShown = estimated === true ? `~${sizeText}` : sizeText;
  else sizeShown = isNumber(total) ? `${estimated === true ? '~' : ''}${formatBytes(total)}` : '';

  let itemText = '';
  if (stream.item !== null) itemText = isNumber(itemCount) ? `mục ${stream.item}/${itemCount}` : `mục ${stream.item}`;

  const stageText = typeof stage === 'string' && stage !== ''
    ? STAGE_TEXTS[stage] ?? STAGE_TEXTS.post_processing
    : '';
  return {
    stream,
    percent: shown,
    unknownSize,
    percentText: unknownSize ? '' : `${shown.toFixed(1)}%`,
    width: `${Math.min(Math.max(shown, 0), 100)}%`,
    sizeText: sizeShown,
    // During a stage nothing is fetched: the last speed would be stale.
    speedText: stageText ? '' : String(speed ?? ''),
    // yt-dlp gives no time left for a size it does not know, nor once a
    // stream is complete (eta "").
    etaText: stageText || unknownSize || typeof eta !== 'string' || eta === '' ? '' : `Còn ${eta}`,
    itemText,
    stageText,
  };
}

function cardPart(tag, part, jobId, options = {}, children = []) {
  const node = el(tag, { ...options, id: `${part}${jobId}` }, children);
  node.dataset.part = part;
  return node;
}

function metaEntry(part, jobId, text) {
  return [el('span', { className: 'download-sep', text: '•' }), cardPart('span', part, jobId, { text })];
}

// An entry without text is hidden.
function setPart(job, part, text) {
  const node = job.card.querySelector(`[data-part="${part}"]`);
  if (!node) return;
  node.textContent = text;
  node.hidden = text === '';
}

// A dot stands only between two shown entries.
function tidySeparators(job) {
  const entries = [...job.card.querySelector('.download-meta').children];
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

function part(job, name) {
  return job.card.querySelector(`[data-part="${name}"]`);
}

export function createDownloadCard(jobId, url, quality = 'best', downloadDir = null) {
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
  const job = { id, card, url, quality, downloadDir, progress: null, state: 'running' };
  downloads.set(id, job);
  showRunning(job);
  els.queue.prepend(card);
  replayEarlyEvents(id);
  return card;
}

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

// Moves the card to the identifier of its new job.
function rekeyCard(job, newId) {
  downloads.delete(job.id);
  job.id = String(newId);
  downloads.set(job.id, job);
  for (const node of [job.card, ...job.card.querySelectorAll('[data-part]')]) {
    node.id = `${node.dataset.part}${job.id}`;
  }
}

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

async function retryDownload(job, button) {
  button.disabled = true;
  let newId;
  try {
    newId = await invoke('start_download', { url: job.url, quality: job.quality, downloadDir: job.downloadDir });
  } catch (err) {
    console.error('Download restart failed:', err);
    alert(`Không thể bắt đầu tải: ${errorText(err)}`);
    button.disabled = false;
    return;
  }
  rekeyCard(job, newId);
  showRunning(job);
  setStatus('Đang bóc tách & tải luồng video...');
  replayEarlyEvents(job.id);
}

// A job can report before its start_download answer has made its card (a
// yt-dlp that fails at once, or a very fast one). Such events are kept, the
// last of each kind per job, and put on the card when it is made; otherwise
// the card would wait for an end that has already come.
const EARLY_EVENT_LIMIT = 50;
const earlyEvents = new Map();

function keepEarlyEvent(id, kind, event) {
  const kept = earlyEvents.get(id) ?? {};
  kept[kind] = event;
  earlyEvents.delete(id);
  earlyEvents.set(id, kept);
  if (earlyEvents.size > EARLY_EVENT_LIMIT) earlyEvents.delete(earlyEvents.keys().next().value);
}

function replayEarlyEvents(jobId) {
  const kept = earlyEvents.get(jobId);
  if (!kept) return;
  earlyEvents.delete(jobId);
  if (kept.progress) handleDownloadProgress(kept.progress);
  if (kept.completed) showCompletionOnCard(kept.completed.payload);
}

export async function startDownloadFlow() {
  const url = els.urlInput.value.trim();
  if (!url) {
    els.urlInput.focus();
    return;
  }
  const quality = els.formatSelect.value;
  setStatus('Đang khởi tạo tác vụ tải...');

  let jobId;
  try {
    jobId = await invoke('start_download', { url, quality, downloadDir: null });
  } catch (err) {
    console.error('Download start failed:', err);
    alert(`Không thể bắt đầu tải: ${errorText(err)}`);
    setStatus('Sẵn sàng nhận link');
    return;
  }
  const card = createDownloadCard(jobId, url, quality, null);
  els.urlInput.value = '';
  setStatus('Đang bóc tách & tải luồng video...');
  bringIntoView(card);
  // The banner's offer is taken, however the link reached the field.
  if (lastCapturedUrl && lastCapturedUrl.trim() === url) hideClipboardBanner();
}

// A new card goes to the top of the queue, which on a short window is below
// the fold: scroll just enough to show it whole.
function bringIntoView(node) {
  node.scrollIntoView?.({ block: 'nearest' });
}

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

function notifyDesktop(title, body) {
  invoke('notify', { title, body }).catch((err) => console.warn('Notification not shown:', err));
}

function handleDownloadCompleted(event) {
  const payload = event?.payload ?? {};
  const { id, title, success, error, cancelled } = payload;
  if (downloads.has(String(id))) {
    showCompletionOnCard(payload);
  } else {
    keepEarlyEvent(String(id), 'completed', event);
  }
  const reason = typeof error === 'string' && error !== '' ? error : 'Tải video thất bại.';
  if (success === true) {
    setStatus('Tải video hoàn tất thành công!');
    notifyDesktop('Tải video hoàn tất', typeof title === 'string' && title !== '' ? title : 'Tệp đã được lưu.');
  } else if (cancelled === true) {
    setStatus('Đã hủy tải video.');
  } else {
    setStatus(reason);
    notifyDesktop('Tải video không thành công', reason);
  }
  refreshLibrary();
}

function finalSizeText(payload, job) {
  if (typeof payload.size === 'string' && payload.size !== '') return payload.size;
  if (isNumber(payload.size_bytes)) return formatBytes(payload.size_bytes);
  return part(job, 'dl-size-').textContent;
}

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
  const actions = part(job, 'dl-actions-');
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
      actions.replaceChildren(
        iconButton('paste-btn', 'play', 'Mở', () => openMediaFile(filePath)),
        iconButton('paste-btn', 'folder', 'Thư mục', () => revealMediaFile(filePath)),
      );
    } else {
      actions.replaceChildren(el('span', { className: 'download-done', text: 'Hoàn tất' }));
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
    actions.replaceChildren(el('span', { className: 'download-cancelled', text: 'Đã hủy' }), retry);
    return;
  }
  job.state = 'failed';
  job.card.classList.add('download-card-failed');
  fill.style.background = COLOR_RED;
  part(job, 'dl-note-').classList.add('download-error');
  setPart(job, 'dl-note-', typeof error === 'string' && error !== '' ? error : 'Tải video thất bại.');
  actions.replaceChildren(el('span', { className: 'download-failed', text: 'Thất bại' }), retry);
}

function hideClipboardBanner() {
  els.clipboardBanner.style.display = 'none';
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

function startClipboardWatcher() {
  setInterval(checkClipboard, CLIPBOARD_POLL_MS);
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

function droppedText(dataTransfer) {
  if (!dataTransfer) return '';
  const plain = dataTransfer.getData('text/plain') || dataTransfer.getData('text');
  if (plain) return plain;
  // text/uri-list: one address per line, lines starting with "#" are comments.
  const uriList = dataTransfer.getData('text/uri-list') || '';
  return uriList.split(/\r?\n/).find((line) => line.trim() && !line.startsWith('#')) || '';
}

function wireDownloader() {
  els.urlInput.addEventListener('keydown', (event) => {
    // Enter also commits a word in Vietnamese input methods; that is not a start.
    if (event.key === 'Enter' && !event.isComposing) startDownloadFlow();
  });
  els.btnStartDl.addEventListener('click', startDownloadFlow);

  const zone = els.dropZone;
  const highlight = (event) => {
    event.preventDefault();
    zone.classList.add('drag-over');
  };
  zone.addEventListener('dragenter', highlight);
  zone.addEventListener('dragover', highlight);
  zone.addEventListener('dragleave', (event) => {
    // Moving between the zone's own children fires dragleave too.
    if (event.relatedTarget && zone.contains(event.relatedTarget)) return;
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

  els.btnPaste.addEventListener('click', pasteFromClipboard);
  els.btnClipboardDl.addEventListener('click', () => {
    if (!lastCapturedUrl) return;
    els.urlInput.value = lastCapturedUrl;
    hideClipboardBanner();
    startDownloadFlow();
  });
  els.btnClipboardDismiss.addEventListener('click', hideClipboardBanner);
  els.toggleAutocapture.addEventListener('click', toggleAutoCapture);
  els.toggleAutocapture.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    toggleAutoCapture();
  });
}

// ---------------------------------------------------------------------------
// Media studio.

async function pickFiles(kind, multiple) {
  try {
    const paths = await invoke('pick_files', { kind, multiple });
    return Array.isArray(paths) ? paths.filter((p) => typeof p === 'string' && p !== '') : [];
  } catch (err) {
    console.error('File picker failed:', err);
    return [];
  }
}

function addToConcat(path) {
  if (!concatFiles.includes(path)) concatFiles.push(path);
}

function concatRow(path, index, count) {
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

function textButton(className, text, onClick) {
  const button = el('button', { className, text });
  button.addEventListener('click', onClick);
  return button;
}

export function renderConcatList() {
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

export function moveConcatItem(index, dir) {
  const target = index + dir;
  if (target < 0 || target >= concatFiles.length) return;
  [concatFiles[index], concatFiles[target]] = [concatFiles[target], concatFiles[index]];
  renderConcatList();
}

export function removeConcatItem(index) {
  concatFiles.splice(index, 1);
  renderConcatList();
}

// Shows where the video went: the concat subtab, with its row marked for a
// moment (also when it was already in the list).
export function sendToStudio(filePath) {
  addToConcat(filePath);
  switchTab('studio');
  const concatTab = [...els.subtabs].find((tab) => tab.dataset.subtab === 'concat');
  if (concatTab) selectSubtab(concatTab);
  renderConcatList();
  markConcatRow(filePath);
  setStatus(`Đã thêm vào danh sách ghép: ${fileName(filePath)}`);
}

const CONCAT_MARK_MS = 1600;

function markConcatRow(path) {
  const row = els.concatList.children[concatFiles.indexOf(path)];
  if (!row) return;
  row.classList.add('concat-item-added');
  bringIntoView(row);
  setTimeout(() => row.classList.remove('concat-item-added'), CONCAT_MARK_MS);
}

export function checkMuxReady() {
  els.btnStartMux.disabled = !(selectedMuxVideo && selectedMuxAudio);
}

function selectSubtab(button) {
  for (const tab of els.subtabs) tab.classList.toggle('active', tab === button);
  const name = button.dataset.subtab;
  els.concatPanel.style.display = name === 'concat' ? 'flex' : 'none';
  els.muxPanel.style.display = name === 'mux' ? 'flex' : 'none';
}

function outputPath(dir, prefix) {
  return `${dir}/${prefix}${Date.now()}.mp4`;
}

// A panel's job: null when none has started since the panel was cleared,
// else { id: its output path, running }.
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

// A job that could not start: its box says why, in red, instead of the
// "starting" text it was showing.
function showJobRefused(panel, text) {
  if (panel.job) panel.job.running = false;
  panel.box.classList.add('studio-failed');
  panel.status.textContent = text;
  panel.eta.textContent = '';
  panel.cancel.style.display = 'none';
  panel.button.disabled = false;
}

function clearFinishedJob(panel) {
  if (!panel || !panel.job || panel.job.running) return;
  panel.job = null;
  panel.box.style.display = 'none';
  panel.box.classList.remove('studio-failed', 'studio-cancelled');
}

// 75 -> "1:15", 3725 -> "1:02:05".
function formatTimeLeft(seconds) {
  const total = Math.max(0, Math.round(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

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
    alert('Vui lòng chọn ít nhất 2 video để ghép.');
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
    alert(text);
    showJobRefused(studioPanels.concat, text);
  }
}

async function startMux() {
  if (!selectedMuxVideo || !selectedMuxAudio) return;
  const checked = document.querySelector('input[name="mux-mode"]:checked');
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
    alert(text);
    showJobRefused(studioPanels.mux, text);
  }
}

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

function handleStudioProgress(event) {
  const payload = event?.payload ?? {};
  const { step, percent, message, finished, success, output_path: output } = payload;
  if (!Object.hasOwn(studioPanels, step)) return;
  const panel = studioPanels[step];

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
  notifyStudioEnd(step, success === true, output, message);
  if (success === true && typeof output === 'string' && output !== '') {
    const link = el('a', {
      className: 'studio-link',
      text: 'Mở ngay',
      style: { color: panel.linkColor },
    });
    link.href = '#';
    link.addEventListener('click', (e) => {
      e.preventDefault();
      openMediaFile(output);
    });
    panel.status.replaceChildren(panel.doneText, link);
    refreshLibrary();
  }
}

const STUDIO_NOTIFICATIONS = {
  concat: { done: 'Ghép video hoàn tất', failed: 'Ghép video không thành công' },
  mux: { done: 'Chèn âm thanh hoàn tất', failed: 'Chèn âm thanh không thành công' },
};

function notifyStudioEnd(step, succeeded, output, message) {
  const texts = STUDIO_NOTIFICATIONS[step];
  if (succeeded) {
    const name = typeof output === 'string' ? output.split('/').pop() : '';
    notifyDesktop(texts.done, name || String(message ?? ''));
  } else {
    notifyDesktop(texts.failed, String(message ?? ''));
  }
}

function wireStudio() {
  for (const tab of els.subtabs) tab.addEventListener('click', () => selectSubtab(tab));

  els.btnAddConcat.addEventListener('click', async () => {
    const paths = await pickFiles('video', true);
    if (paths.length === 0) return;
    paths.forEach(addToConcat);
    renderConcatList();
  });
  els.btnPickMuxVideo.addEventListener('click', async () => {
    const [path] = await pickFiles('video', false);
    if (!path) return;
    clearFinishedJob(studioPanels.mux);
    selectedMuxVideo = path;
    els.muxVideoInput.value = path;
    els.muxVideoInput.title = path;
    checkMuxReady();
  });
  els.btnPickMuxAudio.addEventListener('click', async () => {
    const [path] = await pickFiles('audio', false);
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

// ---------------------------------------------------------------------------
// Library.
//
// A download folder can hold thousands of files. Only the cards on screen
// (and a few either side) exist; the list's padding stands in for the rest,
// so searching, sorting and scrolling cost the same for 10 files or 10,000.
// Every card has the same height, which makes the arithmetic exact.

const LIBRARY_SORTS = ['default', 'newest', 'name'];
const LIBRARY_SORT_PREFERENCE = 'librarySort';
const LIBRARY_OVERSCAN = 3;
// Used until a card on screen has been measured (and where nothing is laid out).
const LIBRARY_CARD_HEIGHT = 74;
const LIBRARY_EMPTY_FOLDER = 'Chưa có video nào trong thư mục tải về.';

const nameCollator = new Intl.Collator('vi', { numeric: true, sensitivity: 'base' });

// One row per entry of the last listing (loadedLibraryFiles), in listing
// order, with the lower-cased name that the search compares against.
let libraryListing = [];
let librarySort = 'default';
let librarySortChosen = false;
let librarySorted = [];
let libraryShown = [];
let libraryCards = new Map();
let libraryCardHeight = 0;

function isAudio(file) {
  return AUDIO_EXTENSIONS.includes(file.ext);
}

function libraryCard(file) {
  const name = String(file.name ?? '');
  const path = file.path;
  const audio = isAudio(file);
  const thumbIcon = audio
    ? icon('waveform', { fontSize: '26px', color: COLOR_GREEN })
    : icon('film-strip', { fontSize: '26px', color: COLOR_BLUE });

  const actions = el('div', { className: 'library-actions' }, [
    iconButton('paste-btn', 'play', 'Mở', () => openMediaFile(path)),
    iconButton('icon-btn', 'folder', '', () => revealMediaFile(path), 'Xem trong Explorer'),
  ]);
  if (!audio) {
    actions.append(iconButton('paste-btn', 'film-slate', 'Ghép', () => sendToStudio(path),
      'Ghép video này trong Studio'));
  }

  return el('div', { className: 'download-card library-card' }, [
    el('div', { className: 'download-thumb' }, [thumbIcon]),
    el('div', { className: 'download-info' }, [
      el('div', { className: 'download-title', text: name, title: name }),
      el('div', { className: 'download-meta' }, [
        el('span', { text: String(file.size_formatted ?? '') }),
        el('span', { text: '•' }),
        el('span', { text: String(file.ext ?? '').toUpperCase() }),
        el('span', { text: '•' }),
        el('span', { text: String(file.modified ?? '') }),
      ]),
    ]),
    actions,
  ]);
}

function libraryRows(files) {
  return (Array.isArray(files) ? files : [])
    .filter((file) => file && typeof file === 'object')
    .map((file) => ({ file, lower: String(file.name ?? '').toLowerCase() }));
}

function modifiedTime(row) {
  const ms = row.file.modified_ms;
  return Number.isFinite(ms) ? ms : 0;
}

// Array sort is stable: equal keys keep the listing's order.
function sortLibraryRows(rows, order) {
  if (order === 'newest') return [...rows].sort((a, b) => modifiedTime(b) - modifiedTime(a));
  if (order === 'name') return [...rows].sort((a, b) => nameCollator.compare(a.file.name, b.file.name));
  return rows;
}

function libraryPitch() {
  const gap = parseFloat(window.getComputedStyle(els.libraryList).rowGap) || 0;
  return (libraryCardHeight || LIBRARY_CARD_HEIGHT) + gap;
}

// The rows that fall in the visible part of the main area, with a margin.
// While the list is not laid out (its tab hidden), the first screenful.
function libraryWindow(count, pitch) {
  const main = els.mainContent;
  const list = els.libraryList;
  const viewHeight = main.clientHeight;
  if (!list.getClientRects().length || viewHeight === 0) {
    const rows = Math.ceil((window.innerHeight || 1000) / pitch) + LIBRARY_OVERSCAN;
    return [0, Math.min(count, rows)];
  }
  // Row i starts i pitches below the list's top, whatever is drawn.
  const listTop = list.getBoundingClientRect().top - main.getBoundingClientRect().top;
  const first = Math.floor(-listTop / pitch) - LIBRARY_OVERSCAN;
  const last = Math.ceil((viewHeight - listTop) / pitch) + LIBRARY_OVERSCAN;
  return [Math.max(0, Math.min(count, first)), Math.max(0, Math.min(count, last))];
}

// Puts the cards of the visible rows in the list. Cards that stay keep their
// element, so a focused button keeps its focus while the list scrolls.
function drawLibraryWindow(measure = true) {
  const list = els.libraryList;
  const count = libraryShown.length;
  const pitch = libraryPitch();
  const [first, last] = libraryWindow(count, pitch);

  const next = new Map();
  for (const row of libraryShown.slice(first, last)) {
    next.set(row, libraryCards.get(row) ?? libraryCard(row.file));
  }
  for (const [row, card] of libraryCards) {
    if (!next.has(row)) card.remove();
  }
  let at = list.firstElementChild;
  for (const card of next.values()) {
    if (card === at) {
      at = at.nextElementSibling;
    } else {
      list.insertBefore(card, at);
    }
  }
  libraryCards = next;
  list.style.paddingTop = `${first * pitch}px`;
  list.style.paddingBottom = `${(count - last) * pitch}px`;

  // The first card drawn in view gives the real height (fonts, zoom).
  if (!measure || !list.getClientRects().length) return;
  const measured = list.firstElementChild?.getBoundingClientRect().height;
  if (measured && Math.abs(measured - libraryCardHeight) > 0.01) {
    libraryCardHeight = measured;
    drawLibraryWindow(false);
  }
}

function drawLibrary(rows, query) {
  libraryShown = rows;
  if (rows.length === 0) {
    els.libraryEmptyText.textContent = libraryListing.length > 0 && query
      ? `Không tìm thấy file nào khớp với “${query}”.`
      : LIBRARY_EMPTY_FOLDER;
  }
  els.libraryEmpty.style.display = rows.length === 0 ? 'block' : 'none';
  drawLibraryWindow();
}

function matchingRows(rows, query) {
  if (!query) return rows;
  const needle = query.toLowerCase();
  return rows.filter((row) => row.lower.includes(needle));
}

export function renderLibraryList(files) {
  drawLibrary(libraryRows(files), '');
}

// The name, lower-cased, contains the query, lower-cased and not trimmed.
export function filterLibrary(query) {
  drawLibrary(matchingRows(librarySorted, query), query);
}

function redrawLibrary() {
  filterLibrary(els.librarySearch.value);
}

// A new listing is drawn in the chosen order and through the search that
// the field holds, so what the field says and what the list shows agree.
export async function refreshLibrary() {
  let files;
  try {
    files = await invoke('get_downloads_list', { downloadDir: null });
  } catch (err) {
    console.error('Failed to load library:', err);
    return false;
  }
  loadedLibraryFiles = Array.isArray(files) ? files : [];
  libraryListing = libraryRows(loadedLibraryFiles);
  libraryCards = new Map();
  els.libraryList.replaceChildren();
  librarySorted = sortLibraryRows(libraryListing, librarySort);
  els.libraryCount.textContent = String(libraryListing.length);
  redrawLibrary();
  return true;
}

function setLibrarySort(order) {
  librarySort = order;
  els.librarySort.value = order;
  librarySorted = sortLibraryRows(libraryListing, order);
  redrawLibrary();
}

async function loadLibrarySort() {
  let stored;
  try {
    stored = await invoke('get_preferences');
  } catch (err) {
    console.error('Failed to load preferences:', err);
    return;
  }
  const order = stored?.[LIBRARY_SORT_PREFERENCE];
  // A choice made while the answer was on its way wins.
  if (!librarySortChosen && LIBRARY_SORTS.includes(order) && order !== librarySort) setLibrarySort(order);
}

async function chooseLibrarySort() {
  const order = els.librarySort.value;
  if (!LIBRARY_SORTS.includes(order)) return;
  librarySortChosen = true;
  setLibrarySort(order);
  try {
    await invoke('set_preference', { name: LIBRARY_SORT_PREFERENCE, value: order });
  } catch (err) {
    console.error('Failed to save preference:', err);
  }
}

function libraryVisible() {
  return byId('tab-library').classList.contains('active');
}

function wireLibrary() {
  els.librarySearch.addEventListener('input', () => filterLibrary(els.librarySearch.value));
  els.librarySort.addEventListener('change', chooseLibrarySort);
  els.btnRefreshLibrary.addEventListener('click', async () => {
    if (await refreshLibrary()) setStatus(`Đã làm mới thư viện: ${libraryListing.length} file.`);
  });
  const follow = () => {
    if (libraryVisible()) drawLibraryWindow();
  };
  els.mainContent.addEventListener('scroll', follow, { passive: true });
  window.addEventListener('resize', follow);
  loadLibrarySort();
}

// ---------------------------------------------------------------------------
// Start-up.

async function startApp() {
  wireNavigation();
  wireDownloader();
  wireStudio();
  wireLibrary();
  wireEngines();
  startClipboardWatcher();

  listen('download_progress', handleDownloadProgress);
  listen('download_completed', handleDownloadCompleted);
  listen('studio_progress', handleStudioProgress);

  await checkEngines();
  await refreshLibrary();
}

document.addEventListener('DOMContentLoaded', startApp, { once: true });
