// ИИ-помощник: the pieces the other pages share (handing a file to the
// program, the "AI is off" notice, a drop zone) and the assistant's own page
// with the chat, a text analysis and a preview of what is read from a file.
import { html, useState, useEffect, useRef } from '../lib.js';
import { run, notify, Area } from '../ui.js';

// The program reads files only from its own folder: the page sends the
// bytes as base64 and gets back the local path to pass to the AI functions.
export async function handOver(file) {
  const data = await new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
  const stored = await run('process_base64_file', data, file.name);
  return stored ? stored.file_path : null;
}

// Base64 of a file for the compose form's attachments.
export function readBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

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

export function AssistantPage() {
  const enabled = useAiEnabled();
  const [question, setQuestion] = useState('');
  const [history, setHistory] = useState([]);
  const [text, setText] = useState('');
  const [prompt, setPrompt] = useState('');
  const [analysis, setAnalysis] = useState('');
  const [preview, setPreview] = useState(null);
  const [waiting, setWaiting] = useState(false);
  useEffect(() => { document.title = 'ИИ-помощник — Quillory'; }, []);

  const ask = async (e) => {
    e.preventDefault();
    const q = question.trim();
    if (!q) return;
    setWaiting(true);
    setHistory((h) => [...h, { who: 'Вы', text: q }]);
    setQuestion('');
    const r = await run('ai_chat', q);
    setWaiting(false);
    if (r) setHistory((h) => [...h, { who: 'ИИ', text: r.response || '' }]);
  };
  const analyze = async () => {
    if (!text.trim()) return notify('Заполните обязательное поле «Текст»', 'error');
    setWaiting(true);
    const r = await run('ai_analyze_text', text, prompt.trim() ? prompt : null);
    setWaiting(false);
    if (r) setAnalysis(r.response || '');
  };
  const readFile = async (file) => {
    const path = await handOver(file);
    if (!path) return;
    const r = await run('ai_extract_text_from_file', path);
    if (r) setPreview({ name: file.name, text: r.type === 'image' ? r.message : r.preview });
  };

  return html`<section class="page">
    <div class="page-head"><h1 class="page-title">ИИ-помощник</h1></div>
    ${enabled === false && html`<p class="card"><${AiOff} /></p>`}
    <div class="card">
      <h2>Вопрос</h2>
      <div class="chat" id="chat">
        ${history.map((m, i) => html`<p key=${i} class=${'chat-line ' + (m.who === 'Вы' ? 'mine' : 'theirs')}>
          <b>${m.who}:</b> <span class="pre">${m.text}</span></p>`)}
        ${waiting && html`<p class="muted">ИИ думает… ответ может идти несколько минут</p>`}
      </div>
      <form class="chat-form" onSubmit=${ask}>
        <input type="text" name="question" value=${question} placeholder="Например: какие документы нужны для сверки?"
          onInput=${(e) => setQuestion(e.currentTarget.value)} disabled=${enabled === false} />
        <button type="submit" class="primary" disabled=${enabled === false || waiting}>Спросить</button>
      </form>
    </div>
    <div class="card form">
      <h2>Разбор текста</h2>
      <${Area} label="Текст" name="analyze_text" rows=${6} value=${text} onInput=${setText} />
      <${Area} label="Инструкция (если пусто — из настроек)" name="analyze_prompt" rows=${2} value=${prompt} onInput=${setPrompt} />
      <div class="actions"><button type="button" onClick=${analyze} disabled=${enabled === false || waiting}>Разобрать</button></div>
      ${analysis && html`<pre class="answer" id="analysis">${analysis}</pre>`}
    </div>
    <div class="card">
      <h2>Что ИИ прочтёт из файла</h2>
      <p class="muted">PDF, DOCX, DOC, RTF, TXT, HTML или картинка: показываются первые 500 символов текста.</p>
      <${FileButton} label="Выбрать файл" onFile=${readFile} id="preview-file" />
      ${preview && html`<div id="text-preview"><h3>${preview.name}</h3><pre class="answer">${preview.text}</pre></div>`}
    </div>
  </section>`;
}
