// @ts-check
// The shapes of what the native side sends: the answer of check_binaries and
// the payloads of the three events. Only types live here; modules name them
// with `import('./types.js').Name`, so nothing imports this file at run time.

/**
 * Where a tool was found: the tools folder, PATH, or (for a JavaScript
 * runtime) wherever the check found it.
 * @typedef {'tools_dir' | 'path' | string} ToolSource
 */

/**
 * check_binaries' answer.
 * @typedef {object} EngineStatus
 * @property {boolean} [ytdlp_ready]
 * @property {string | null} [ytdlp_path]
 * @property {string | null} [ytdlp_version]
 * @property {ToolSource | null} [ytdlp_source]
 * @property {boolean} [ffmpeg_ready]
 * @property {string | null} [ffmpeg_path]
 * @property {ToolSource | null} [ffmpeg_source]
 * @property {string | null} [ffmpeg_install] the distribution's install command, when one is known
 * @property {boolean} [js_ready]
 * @property {string | null} [js_name]
 * @property {string | null} [js_path]
 * @property {string | null} [js_version]
 * @property {ToolSource | null} [js_source]
 * @property {string} [tools_dir]
 */

/**
 * download_progress: one progress record of a download job.
 * @typedef {object} DownloadProgress
 * @property {string} id
 * @property {number} [percent]
 * @property {string} [size] yt-dlp's own text, "~" in front when estimated
 * @property {string} [speed]
 * @property {string} [eta] "" once a stream is complete
 * @property {number | null} [downloaded_bytes]
 * @property {number | null} [total_bytes]
 * @property {boolean} [size_estimated]
 * @property {number | null} [item] the playlist item, from 1
 * @property {number | null} [item_count]
 * @property {string | null} [stage] merging, extracting_audio, fixing, post_processing
 */

/**
 * download_completed: the end of a download job.
 * @typedef {object} DownloadCompleted
 * @property {string} id
 * @property {string | null} [title]
 * @property {string | null} [file_path] "" or null when no file could be checked
 * @property {string | null} [size]
 * @property {number | null} [size_bytes]
 * @property {boolean} success
 * @property {string | null} [error]
 * @property {boolean} [cancelled]
 * @property {string} [error_code]
 */

/**
 * studio_progress: a merge or mux job's progress, and its end.
 * @typedef {object} StudioProgress
 * @property {'concat' | 'mux' | string} step
 * @property {number} percent
 * @property {string} message
 * @property {number | null} [eta_seconds]
 * @property {boolean} [finished]
 * @property {boolean} [success]
 * @property {boolean} [cancelled]
 * @property {string | null} [output_path]
 * @property {string} [error_code]
 */

/**
 * What a listener receives.
 * @template P
 * @typedef {{ event: string, payload: P }} BridgeEvent
 */

/**
 * The events the page listens to, by name.
 * @typedef {object} EventPayloads
 * @property {DownloadProgress} download_progress
 * @property {DownloadCompleted} download_completed
 * @property {StudioProgress} studio_progress
 */

/**
 * One file of get_downloads_list's answer.
 * @typedef {object} LibraryFile
 * @property {string} name
 * @property {string} path
 * @property {string} ext
 * @property {string} [size_formatted]
 * @property {string} [modified]
 * @property {number} [modified_ms]
 * @property {'video' | 'audio'} kind
 */

export {};
