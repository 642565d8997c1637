// Files between the page and the program: a file the user chose read as
// base64, handed over into the program's folder, a button that takes a
// file chosen or dropped, and a file the program answered saved through
// the browser's download.
import { html, useState, useRef } from '../lib.js';
import { run, notify } from './notices.js';

// Base64 of a file the user chose, without the data: prefix.
export function readBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// The program reads files only from its own folder: the page sends the
// bytes as base64 and gets back the local path to pass to the AI functions.
// Null when the program refused the file (its notice is shown).
export async function handOver(file) {
  const stored = await run('process_base64_file', await readBase64(file), file.name);
  return stored ? stored.file_path : null;
}

// A button that opens the file chooser and also takes a file dropped on it.
export function FileButton({ label, accept, onFile, onFiles, multiple, disabled, id }) {
  const take = (list) => {
    if (!list || !list.length) return;
    if (onFiles) onFiles([...list]);
    else onFile(list[0]);
  };
  const input = useRef(null);
  const [over, setOver] = useState(false);
  return html`<span class=${'file-drop' + (over ? ' over' : '')}
      onDragOver=${(e) => { e.preventDefault(); setOver(true); }}
      onDragLeave=${() => setOver(false)}
      onDrop=${(e) => { e.preventDefault(); e.stopPropagation(); setOver(false); take(e.dataTransfer.files); }}>
    <button type="button" id=${id} disabled=${disabled} onClick=${() => input.current.click()}>${label}</button>
    <input type="file" ref=${input} accept=${accept} multiple=${multiple} hidden
      onChange=${(e) => { const list = [...e.currentTarget.files]; e.currentTarget.value = ''; take(list); }} />
  </span>`;
}

function base64Bytes(data) {
  return Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0));
}

// Hands bytes to the browser's own download into the downloads folder.
function download(bytes, filename, mime) {
  const url = URL.createObjectURL(new Blob([bytes], { type: mime }));
  const a = document.createElement('a');
  a.href = url;
  a.download = filename;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// Saves a file the program answered as base64 through the browser's own
// download, and offers to open a copy with the system's application.
export function downloadBase64(data, filename, mime) {
  download(base64Bytes(data), filename, mime);
  notify('Файл «' + filename + '» сохранён в папку загрузок', 'success', {
    label: 'Открыть в приложении',
    async run() {
      const stored = await run('process_base64_file', data, filename);
      if (stored) await run('open_file_with_default_app', stored.file_path);
    },
  });
}

// «Сохранить как…»: the system's save dialog where the browser has one
// (the user picks the folder and the name), else the browser's download.
// Quiet when the user closes the dialog without saving.
export async function saveFileAs(data, filename, mime) {
  const bytes = base64Bytes(data);
  if (window.showSaveFilePicker) {
    let handle;
    try {
      handle = await window.showSaveFilePicker({ suggestedName: filename });
    } catch (e) {
      if (e && e.name === 'AbortError') return false;
      handle = null; // no dialog here: the download below
    }
    if (handle) {
      try {
        const out = await handle.createWritable();
        await out.write(bytes);
        await out.close();
      } catch (e) {
        notify('Файл «' + filename + '» не сохранён: ' + (e && e.message ? e.message : e), 'error');
        return false;
      }
      notify('Файл «' + handle.name + '» сохранён');
      return true;
    }
  }
  download(bytes, filename, mime || 'application/octet-stream');
  notify('Файл «' + filename + '» сохранён в папку загрузок');
  return true;
}

// A file's size the way a file manager writes it: 512 Б, 14 КБ, 2,5 МБ.
export function sizeText(bytes) {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1).replace('.', ',') + ' МБ';
  if (bytes >= 1024) return Math.round(bytes / 1024) + ' КБ';
  return bytes + ' Б';
}
