// Шаблоны писем (in the settings): the letters that go with documents
// («Счет на оплату», «Закрывающие документы», «Договор», «Напоминание об
// оплате») and any others the user keeps for the compose page. A list on
// the left, the chosen template's editor beside it.
import { html, useState, useEffect } from '../lib.js';
import { run, notify, useForm, Field, Area, Select, Confirm, checkRequired, useList, ListFailed } from '../ui/index.js';

export const LETTER_KINDS = [
  ['', 'Любое письмо (вставляется вручную)'],
  ['invoice', 'Счёт на оплату'],
  ['closing', 'Акт или УПД'],
  ['contract', 'Договор'],
  ['reminder', 'Напоминание об оплате'],
];
const kindText = (k) => (LETTER_KINDS.find(([x]) => x === k) || [k, k])[1];

const PLACEHOLDERS = [
  ['{number}', 'номер документа'], ['{date}', 'его дата'], ['{total}', 'сумма'], ['{due_date}', 'срок оплаты (счёт)'],
  ['{debt}', 'остаток к оплате (счёт)'], ['{document}', '«Акт» или «УПД»'], ['{invoice_number}', 'номер счёта акта или УПД'],
  ['{company_name}', 'контрагент'], ['{our_company_name}', 'ваша организация'],
];

const BLANK = { name: '', document_kind: '', subject: '', body: '' };

export function LettersPage() {
  const { list, failed, reload } = useList('get_email_templates');
  const [current, setCurrent] = useState(null);
  const [asking, setAsking] = useState(false);
  const form = useForm(null);
  useEffect(() => { document.title = 'Шаблоны писем — Quillory'; }, []);
  const open = (t) => {
    setCurrent(t ? t.id : 'new');
    form.reset(t ? { id: t.id, name: t.name, document_kind: t.document_kind || '', subject: t.subject || '', body: t.body || '' } : { ...BLANK });
  };
  const v = form.values;
  const save = async (e) => {
    e.preventDefault();
    if (!checkRequired(v, [['name', 'Название']])) return;
    const r = await run('save_email_template', v);
    if (!r) return;
    notify('Шаблон «' + v.name + '» сохранён');
    const id = r.id || v.id;
    form.reset({ ...v, id });
    setCurrent(id);
    reload();
  };
  const remove = async () => {
    setAsking(false);
    if (await run('delete_email_template', v.id)) {
      notify('Шаблон «' + v.name + '» удалён');
      setCurrent(null);
      form.reset(null);
      reload();
    }
  };
  return html`<section class="page">
    <p><a href="#/settings">← Настройки</a></p>
    <div class="page-head">
      <h1 class="page-title">Шаблоны писем</h1>
      <button type="button" class="primary" id="new-letter" onClick=${() => open(null)}>Новый шаблон</button>
    </div>
    <p class="muted">Тема и текст письма, которое открывается по кнопке «Отправить по почте» у счёта, акта, УПД и договора
      и по «Напомнить» у неоплаченного счёта. Если шаблонов одного вида несколько, берётся первый созданный.</p>
    <div class="letters">
      <div class="card">
        ${failed && html`<${ListFailed} onRetry=${reload} />`}
        ${list && list.length === 0 && html`<p class="empty">Шаблонов писем пока нет</p>`}
        ${list && list.length > 0 && html`<ul class="plain-list" id="letters-list">${list.map((t) => html`<li key=${t.id}>
          <button type="button" class=${'link' + (current === t.id ? ' current' : '')} data-letter=${t.id} onClick=${() => open(t)}>${t.name}</button>
          <span class="muted"> — ${kindText(t.document_kind || '')}</span></li>`)}</ul>`}
      </div>
      ${v && html`<form class="card form" id="letter-form" onSubmit=${save} noValidate>
        <${Field} label="Название" name="name" required wide value=${v.name} onInput=${(x) => form.set('name', x)} />
        <${Select} label="Для какого письма" name="document_kind" value=${v.document_kind} options=${LETTER_KINDS}
          onChange=${(x) => form.set('document_kind', x)} />
        <${Field} label="Тема" name="subject" wide value=${v.subject} onInput=${(x) => form.set('subject', x)} />
        <${Area} label="Текст" name="body" rows=${12} value=${v.body} onInput=${(x) => form.set('body', x)} />
        <p class="hint wide" id="placeholders">Подставляются (сумма — числом, «руб.» пишется в тексте): ${PLACEHOLDERS.map(([p, t], i) => html`${i ? ', ' : ''}<code>${p}</code> — ${t}`)}.</p>
        <div class="actions">
          <button type="submit" class="primary">Сохранить</button>
          ${v.id && html`<button type="button" class="danger" onClick=${() => setAsking(true)}>Удалить</button>`}
          ${form.changed && html`<span class="muted">Есть несохранённые изменения</span>`}
        </div>
      </form>`}
    </div>
    ${asking && html`<${Confirm} title="Удаление шаблона" text=${'Удалить шаблон «' + v.name + '»?' + (v.document_kind
      ? ' Письма этого вида будут составляться по тексту, который программа предлагает сама.' : '')}
      onYes=${remove} onClose=${() => setAsking(false)} />`}
  </section>`;
}
