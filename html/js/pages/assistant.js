// ИИ-помощник: the chat, a text analysis and a preview of what the
// assistant reads from a file.
import { html, useState, useEffect } from '../lib.js';
import { run, notify, Area, FileButton, useAiEnabled, AiOff, useRecognise } from '../ui/index.js';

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
    // The conversation so far goes with the question, so that a follow-up
    // ("а для ИП?") is understood; the program keeps what fits the model.
    const earlier = history.filter((m) => m.text).map((m) => ({ role: m.who === 'Вы' ? 'user' : 'assistant', content: m.text }));
    setHistory((h) => [...h, { who: 'Вы', text: q }]);
    setQuestion('');
    const r = await run('ai_chat', q, earlier);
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
  const reading = useRecognise('ai_extract_text_from_file',
    (r, file) => setPreview({ name: file.name, text: r.type === 'image' ? r.message : r.preview }));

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
      <${FileButton} label="Выбрать файл" onFile=${reading.take} id="preview-file" />
      ${preview && html`<div id="text-preview"><h3>${preview.name}</h3><pre class="answer">${preview.text}</pre></div>`}
    </div>
  </section>`;
}
