// What the pages share about the AI assistant: whether it is switched on,
// what is said in place of its buttons while it is off, and a file handed
// to one of its recognition functions.
import { html, useState, useEffect, useRef } from '../lib.js';
import { run } from './notices.js';
import { handOver } from './files.js';

// Whether the assistant is switched on in the settings; null while unknown.
export function useAiEnabled() {
  const [on, setOn] = useState(null);
  useEffect(() => {
    run('get_settings').then((s) => setOn(!!(s && s.ai_enabled)));
  }, []);
  return on;
}

// Said instead of an AI button while the assistant is switched off.
export function AiOff() {
  return html`<span class="ai-off muted">ИИ-помощник отключён в настройках. <a href="#/settings">Включить в настройках</a></span>`;
}

// A file read by the recognition function `name`: take(file) hands the
// file over and calls `name` with its path; `busy` is true while the model
// reads (it may take minutes). On an answer onResult(result, file) runs;
// a refused file or a failed recognition shows the program's notice and
// calls nothing.
export function useRecognise(name, onResult) {
  const [busy, setBusy] = useState(false);
  const latest = useRef(onResult);
  latest.current = onResult;
  const take = async (file) => {
    const path = await handOver(file);
    if (!path) return;
    setBusy(true);
    const result = await run(name, path);
    setBusy(false);
    if (result) await latest.current(result, file);
  };
  return { busy, take };
}
