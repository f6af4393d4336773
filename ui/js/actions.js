// @ts-check
// Opening files and folders, and the file picker: what several tabs ask of
// the desktop, each telling its outcome in the status bar.

import { errorText } from './errors.js';
import { fileName } from './format.js';

/**
 * @param {{ bridge: import('./bridge.js').Bridge, status: import('./status.js').Status }} deps
 */
export function createActions({ bridge, status }) {
  const { invoke } = bridge;
  const { setStatus } = status;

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

  /** @param {string} path */
  async function openMediaFile(path) {
    try {
      await invoke('open_file', { path });
      setStatus(`Đã mở: ${fileName(path)}`);
    } catch (err) {
      console.error('Open file failed:', err);
      setStatus(`Không mở được ${fileName(path)}: ${errorText(err)}`);
    }
  }

  /** @param {string} path */
  async function revealMediaFile(path) {
    try {
      await invoke('reveal_in_folder', { path });
      setStatus(`Đã mở thư mục chứa: ${fileName(path)}`);
    } catch (err) {
      console.error('Reveal in folder failed:', err);
      setStatus(`Không mở được thư mục chứa ${fileName(path)}: ${errorText(err)}`);
    }
  }

  /**
   * The chosen paths; none when the picker is closed or fails.
   * @param {'video' | 'audio'} kind
   * @param {boolean} multiple
   * @returns {Promise<string[]>}
   */
  async function pickFiles(kind, multiple) {
    try {
      const paths = await invoke('pick_files', { kind, multiple });
      return Array.isArray(paths) ? paths.filter((p) => typeof p === 'string' && p !== '') : [];
    } catch (err) {
      console.error('File picker failed:', err);
      return [];
    }
  }

  return { openDownloadFolder, openMediaFile, revealMediaFile, pickFiles };
}

/** @typedef {ReturnType<typeof createActions>} Actions */
