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
  btnRefreshLibrary: byId('btn-refresh-library'),
  btnLibraryOpenFolder: byId('btn-library-open-folder'),
  libraryList: byId('library-list'),
  libraryEmpty: byId('library-empty'),

  statusText: byId('status-text'),
  toggleAutocapture: byId('toggle-autocapture'),
  engineYtdlp: byId('engine-ytdlp'),
  engineFfmpeg: byId('engine-ffmpeg'),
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

function setStatus(text) {
  els.statusText.textContent = text;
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
  if (tabName === 'library') refreshLibrary();
}

async function openDownloadFolder() {
  try {
    const dir = await invoke('get_download_dir');
    await invoke('reveal_in_folder', { path: dir });
  } catch (err) {
    console.error('Open download folder failed:', err);
  }
}

export async function openMediaFile(path) {
  try {
    await invoke('open_file', { path });
  } catch (err) {
    console.error('Open file failed:', err);
  }
}

export async function revealMediaFile(path) {
  try {
    await invoke('reveal_in_folder', { path });
  } catch (err) {
    console.error('Reveal in folder failed:', err);
  }
}

function renderAutoCapture() {
  const toggle = els.toggleAutocapture;
  toggle.replaceChildren('⚡ Tự bắt link: ', el('b', { text: autoCapture ? 'Bật' : 'Tắt' }));
  toggle.style.color = autoCapture ? COLOR_BLUE : 'var(--text-secondary)';
}

function toggleAutoCapture() {
  autoCapture = !autoCapture;
  renderAutoCapture();
}

function setEngine(indicator, color, text) {
  const dot = el('span', { className: 'engine-dot', style: { background: color } });
  indicator.replaceChildren(dot, text);
}

export async function checkEngines() {
  let status;
  try {
    status = await invoke('check_binaries');
  } catch (err) {
    console.error('Binary check failed:', err);
    return;
  }
  const ytdlpReady = status?.ytdlp_ready === true;
  const ffmpegReady = status?.ffmpeg_ready === true;

  setEngine(els.engineYtdlp, ytdlpReady ? COLOR_GREEN : COLOR_AMBER,
    ytdlpReady ? 'yt-dlp Ready' : 'yt-dlp Đang tải...');
  setEngine(els.engineFfmpeg, ffmpegReady ? COLOR_GREEN : COLOR_GREY,
    ffmpegReady ? 'ffmpeg Ready' : 'ffmpeg N/A');

  if (ytdlpReady) return;
  setStatus('Đang tự động tải engine yt-dlp...');
  try {
    await invoke('download_ytdlp');
  } catch (err) {
    console.warn('yt-dlp auto-download notice:', err);
    return;
  }
  setEngine(els.engineYtdlp, COLOR_GREEN, 'yt-dlp Ready');
  setStatus('Engine yt-dlp đã sẵn sàng!');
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

export function createDownloadCard(jobId, url) {
  const meta = el('div', { className: 'download-meta' }, [
    el('span', { id: `dl-percent-${jobId}`, text: '0%' }),
    el('span', { text: '•' }),
    el('span', { id: `dl-size-${jobId}`, text: 'Đang kết nối' }),
    el('span', { text: '•' }),
    el('span', { id: `dl-speed-${jobId}`, text: '-- MB/s' }),
    el('span', { text: '•' }),
    el('span', { id: `dl-eta-${jobId}`, text: '--:--' }),
  ]);
  const card = el('div', { className: 'download-card', id: `dl-card-${jobId}` }, [
    el('div', { className: 'download-thumb' }, [
      icon('video', { fontSize: '24px', color: 'var(--accent)' }),
    ]),
    el('div', { className: 'download-info' }, [
      el('div', { className: 'download-title', id: `dl-title-${jobId}`, text: url, title: url }),
      el('div', { className: 'download-progress-bar' }, [
        el('div', { className: 'download-progress-fill', id: `dl-fill-${jobId}`, style: { width: '2%' } }),
      ]),
      meta,
    ]),
    el('div', { className: 'download-actions', id: `dl-actions-${jobId}` }, [
      el('span', { className: 'download-state', text: 'Đang tải' }),
    ]),
  ]);
  els.queue.prepend(card);
  replayEarlyEvents(jobId);
  return card;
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
  createDownloadCard(jobId, url);
  els.urlInput.value = '';
  setStatus('Đang bóc tách & tải luồng video...');
}

function handleDownloadProgress(event) {
  const { id, percent, size, speed, eta } = event?.payload ?? {};
  if (!byId(`dl-card-${id}`)) {
    keepEarlyEvent(id, 'progress', event);
    return;
  }
  const fill = byId(`dl-fill-${id}`);
  if (fill) fill.style.width = `${Math.min(percent, 100)}%`;
  setText(`dl-percent-${id}`, `${Number(percent).toFixed(1)}%`);
  setText(`dl-size-${id}`, size);
  setText(`dl-speed-${id}`, speed);
  setText(`dl-eta-${id}`, `Còn ${eta}`);
}

function handleDownloadCompleted(event) {
  const { id, success, error } = event?.payload ?? {};
  if (byId(`dl-card-${id}`)) {
    showCompletionOnCard(event.payload);
  } else {
    keepEarlyEvent(id, 'completed', event);
  }
  if (success === true) {
    setStatus('Tải video hoàn tất thành công!');
  } else {
    setStatus(typeof error === 'string' && error !== '' ? error : 'Tải video thất bại.');
  }
  refreshLibrary();
}

function showCompletionOnCard({ id, title, file_path: filePath, success }) {
  const titleNode = byId(`dl-title-${id}`);
  if (titleNode && typeof title === 'string' && title !== '') {
    titleNode.textContent = title;
    titleNode.title = title;
  }
  const fill = byId(`dl-fill-${id}`);
  const actions = byId(`dl-actions-${id}`);

  if (success === true) {
    if (fill) {
      fill.style.width = '100%';
      fill.style.background = COLOR_GREEN;
    }
    actions?.replaceChildren(
      iconButton('paste-btn', 'play', 'Mở', () => openMediaFile(filePath)),
      iconButton('paste-btn', 'folder', 'Thư mục', () => revealMediaFile(filePath)),
    );
  } else {
    if (fill) fill.style.background = COLOR_RED;
    actions?.replaceChildren(el('span', { className: 'download-failed', text: 'Thất bại' }));
  }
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
    // Reading is refused: leave the user in the field to paste by keyboard.
    els.urlInput.focus();
  }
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

export function sendToStudio(filePath) {
  addToConcat(filePath);
  switchTab('studio');
  renderConcatList();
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
    await invoke('merge_videos', { inputs: [...concatFiles], outputPath: output, mode });
  } catch (err) {
    const text = `Lỗi ghép video: ${errorText(err)}`;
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
    await invoke('mux_audio', {
      videoPath: selectedMuxVideo,
      audioPath: selectedMuxAudio,
      outputPath: output,
      replace,
    });
  } catch (err) {
    const text = `Lỗi chèn âm thanh: ${errorText(err)}`;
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

  panel.button.disabled = false;
  panel.cancel.style.display = 'none';
  panel.eta.textContent = '';
  if (panel.job) panel.job.running = false;
  if (payload.cancelled === true) {
    panel.box.classList.add('studio-cancelled');
  } else if (success !== true) {
    panel.box.classList.add('studio-failed');
  }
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

export function renderLibraryList(files) {
  els.libraryList.replaceChildren();
  if (!files || files.length === 0) {
    els.libraryEmpty.style.display = 'block';
    return;
  }
  els.libraryEmpty.style.display = 'none';
  for (const file of files) els.libraryList.append(libraryCard(file));
}

export function filterLibrary(query) {
  if (!query) {
    renderLibraryList(loadedLibraryFiles);
    return;
  }
  const needle = query.toLowerCase();
  renderLibraryList(loadedLibraryFiles.filter(
    (file) => String(file.name ?? '').toLowerCase().includes(needle),
  ));
}

export async function refreshLibrary() {
  let files;
  try {
    files = await invoke('get_downloads_list', { downloadDir: null });
  } catch (err) {
    console.error('Failed to load library:', err);
    return;
  }
  loadedLibraryFiles = Array.isArray(files) ? files : [];
  els.libraryCount.textContent = String(loadedLibraryFiles.length);
  renderLibraryList(loadedLibraryFiles);
}

function wireLibrary() {
  els.librarySearch.addEventListener('input', () => filterLibrary(els.librarySearch.value));
  els.btnRefreshLibrary.addEventListener('click', refreshLibrary);
}

// ---------------------------------------------------------------------------
// Start-up.

async function startApp() {
  wireNavigation();
  wireDownloader();
  wireStudio();
  wireLibrary();
  startClipboardWatcher();

  listen('download_progress', handleDownloadProgress);
  listen('download_completed', handleDownloadCompleted);
  listen('studio_progress', handleStudioProgress);

  await checkEngines();
  await refreshLibrary();
}

document.addEventListener('DOMContentLoaded', startApp, { once: true });
