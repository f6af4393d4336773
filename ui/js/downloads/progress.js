// @ts-check
// What a download card shows for a progress record. Pure: no page, no state.

import { formatBytes, isNumber } from '../format.js';

/** @type {Record<string, string>} */
const STAGE_TEXTS = {
  merging: 'Đang ghép hình và tiếng…',
  extracting_audio: 'Đang tách âm thanh…',
  fixing: 'Đang sửa định dạng tệp…',
  post_processing: 'Đang xử lý sau khi tải…',
};

/**
 * @typedef {object} ProgressView
 * @property {{ item: number | null, downloaded: number | null, sizeText: string }} stream
 * @property {number} percent
 * @property {boolean} unknownSize
 * @property {string} percentText
 * @property {string} width
 * @property {string} sizeText
 * @property {string} speedText
 * @property {string} etaText
 * @property {string} itemText
 * @property {string} stageText
 */

/**
 * What a progress event shows, given what the card showed before. The
 * percent never goes back within one stream; a new stream (the next
 * playlist item, or the audio after the video, whose byte count starts
 * again) may start low.
 * @param {ProgressView | null} previous
 * @param {Partial<import('../types.js').DownloadProgress>} payload
 * @returns {ProgressView}
 */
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
