// @ts-check
// Which text is a video link, and the link in a drop. Pure: no page, no state.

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

/** @param {unknown} url */
export function isVideoUrl(url) {
  if (typeof url !== 'string' || url === '') return false;
  const text = url.toLowerCase();
  return VIDEO_SITES.some((site) => text.includes(site))
    || VIDEO_FILE_ENDINGS.some((ending) => text.endsWith(ending));
}

/**
 * The text of a drop: plain text, else the first address of a URI list.
 * @param {{ getData(format: string): string } | null | undefined} dataTransfer
 */
export function droppedText(dataTransfer) {
  if (!dataTransfer) return '';
  const plain = dataTransfer.getData('text/plain') || dataTransfer.getData('text');
  if (plain) return plain;
  // text/uri-list: one address per line, lines starting with "#" are comments.
  const uriList = dataTransfer.getData('text/uri-list') || '';
  return uriList.split(/\r?\n/).find((line) => line.trim() && !line.startsWith('#')) || '';
}
