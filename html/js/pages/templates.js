// Шаблоны договоров: the list and the editor of one template (name, title,
// introduction, numbered clauses, appendices), with placeholders inserted
// at the cursor and a preview for a chosen counterparty.
import { html, useState, useEffect, useRef } from '../lib.js';
import {
  run, notify, useForm, useFirstField, CompanyPicker, Confirm, checkRequired, navigate, setDirty, FileButton, useAiEnabled, AiOff,
  useRecognise, useList, useRemove,
  useSort,
} from '../ui/index.js';

// A template read from a contract travels to the editor through this
// window's storage: the editor opens it as a new, unsaved template.
const PARSED_KEY = 'quillory.parsedTemplate';

function takeParsed() {
  const raw = sessionStorage.getItem(PARSED_KEY);
  sessionStorage.removeItem(PARSED_KEY);
  if (!raw) return null;
  try {
    const t = JSON.parse(raw);
    const list = (x) => (Array.isArray(x) ? x : []);
    return {
      name: String(t.name || ''), title: String(t.title || ''), intro: String(t.intro || ''),
      our_role: 'Исполнитель', company_role: 'Заказчик',
      clauses: list(t.clauses).map((c, i) => ({ number: i + 1, sort_order: i, title: String(c.title || ''), text: String(c.text || '') })),
      appendixes: list(t.appendixes).map((a, i) => ({ sort_order: i, name: String(a.name || ''), title: String(a.title || ''), content: String(a.content || '') })),
    };
  } catch (e) {
    return null;
  }
}

// What the model read from a contract is worth a template only when it has
// at least one clause with some text: a name alone or an empty answer is
// not a contract's structure.
function hasClauses(r) {
  return Array.isArray(r?.clauses) && r.clauses.some((c) => String(c?.title || '').trim() || String(c?.text || '').trim());
}

// The genitive forms are made by the program when the contract is written;
// the preview only marks where they will stand.
const GENITIVE_NOTE = ' (в родительном падеже)';

export const PLACEHOLDERS = [
  ['{company_name}', 'Контрагент: наименование', (c) => c.name],
  ['{company_inn}', 'Контрагент: ИНН', (c) => c.inn],
  ['{company_kpp}', 'Контрагент: КПП', (c) => c.kpp],
  ['{company_ogrn}', 'Контрагент: ОГРН', (c) => c.ogrn],
  ['{company_address}', 'Контрагент: адрес', (c) => c.legal_address],
  ['{company_director}', 'Контрагент: руководитель', (c) => c.director],
  ['{company_director_genitive}', 'Контрагент: «в лице» (должность и ФИО в род. падеже)',
    (c) => [c.director_position || 'Генеральный директор', c.director].filter(Boolean).join(' ') + GENITIVE_NOTE],
  ['{company_phone}', 'Контрагент: телефон', (c) => c.phone],
  ['{company_email}', 'Контрагент: эл. почта', (c) => c.email],
  ['{bank_name}', 'Контрагент: банк', (c) => c.bank_name],
  ['{bank_bik}', 'Контрагент: БИК', (c) => c.bik],
  ['{bank_corr_account}', 'Контрагент: корр. счёт', (c) => c.corr_account],
  ['{bank_settlement_account}', 'Контрагент: расч. счёт', (c) => c.settlement_account],
  ['{date}', 'Дата договора прописью', (c, s, d) => d.dateWords],
  ['{number}', 'Номер договора', (c, s, d) => d.number],
  ['{amount}', 'Сумма договора числом (1250000.5)', (c, s, d) => d.amount],
  ['{amount_text}', 'Сумма цифрами и прописью', () => '0,00 руб. (Ноль рублей 00 копеек)'],
  ['{our_company_name}', 'Мы: наименование', (c, s) => s.company_name],
  ['{our_company_inn}', 'Мы: ИНН', (c, s) => s.company_inn],
  ['{our_company_kpp}', 'Мы: КПП', (c, s) => s.company_kpp],
  ['{our_company_ogrn}', 'Мы: ОГРН', (c, s) => s.company_ogrn],
  ['{our_company_address}', 'Мы: адрес', (c, s) => s.company_address],
  ['{our_company_director}', 'Мы: директор', (c, s) => s.company_director],
  ['{our_company_director_genitive}', 'Мы: «в лице» (должность и ФИО в род. падеже)',
    (c, s) => [s.company_director_position || 'Генеральный директор', s.company_director].filter(Boolean).join(' ') + GENITIVE_NOTE],
  ['{our_company_phone}', 'Мы: телефон', (c, s) => s.company_phone],
  ['{our_company_email}', 'Мы: эл. почта', (c, s) => s.company_email],
  ['{our_bank_name}', 'Мы: банк', (c, s) => s.bank_name],
  ['{our_bank_bik}', 'Мы: БИК', (c, s) => s.bank_bik],
  ['{our_bank_corr_account}', 'Мы: корр. счёт', (c, s) => s.bank_corr_account],
  ['{our_bank_settlement_account}', 'Мы: расч. счёт', (c, s) => s.bank_settlement_account],
  ['{requisites}', 'Таблица реквизитов сторон', () => '[реквизиты сторон]'],
];

const MONTHS = ['января', 'февраля', 'марта', 'апреля', 'мая', 'июня', 'июля', 'августа', 'сентября', 'октября', 'ноября', 'декабря'];
function dateWords(d) {
  return d.getDate() + ' ' + MONTHS[d.getMonth()] + ' ' + d.getFullYear() + ' г.';
}

// A preview of what a contract from this template will say. The program
// writes the real text when the contract is made; this shows the
// placeholders filled and the clauses numbered as they will come out.
function previewText(t, company, settings, number) {
  const values = { dateWords: dateWords(new Date()), number, amount: '0' };
  const fill = (text) => {
    let out = text || '';
    for (const [ph, , get] of PLACEHOLDERS) {
      const value = get(company, settings, values) || '';
      out = out.split('{' + ph + '}').join(value).split(ph).join(value);
    }
    return out;
  };
  const parts = [fill(t.name) || 'Договор ' + number, (settings.contract_city || 'г. Москва') + '    ' + values.dateWords];
  // As typed: the contract prints it in bold, not in capitals.
  if (fill(t.title).trim()) parts.push(fill(t.title).trim());
  if (t.intro) parts.push(fill(t.intro));
  const clauses = [...t.clauses].sort((a, b) => a.number - b.number);
  for (const c of clauses) {
    const title = fill(c.title).trim();
    if (title) parts.push(c.number + '. ' + title);
    if (c.text) parts.push(fill(c.text));
  }
  const last = clauses.length ? Math.max(...clauses.map((c) => c.number)) : 0;
  const requisites = (last + 1) + '. АДРЕСА, РЕКВИЗИТЫ И ПОДПИСИ СТОРОН\n[таблица реквизитов: ' + (t.our_role || 'Исполнитель') + ' '
    + (settings.company_name || 'ваша организация') + ' — ' + (t.company_role || 'Заказчик') + ' ' + (company.name || 'контрагент') + ']';
  // Placed where the template writes {requisites}, otherwise after the clauses.
  const placed = parts.some((p) => p.includes('[реквизиты сторон]'));
  if (!placed) parts.push(requisites);
  for (const a of t.appendixes) {
    parts.push('——— новая страница ———');
    const name = fill(a.name).trim();
    const title = fill(a.title).trim();
    if (name) parts.push(name);
    if (title && title !== name) parts.push(title);
    if (a.content) parts.push(fill(a.content));
  }
  return parts.join('\n\n').split('[реквизиты сторон]').join(requisites);
}

export function TemplatesPage() {
  const { list, reload: load } = useList('get_contract_templates');
  const aiOn = useAiEnabled();
  const reading = useRecognise('ai_parse_contract_file', (r) => {
    if (!hasClauses(r)) {
      notify('В файле не удалось распознать пункты договора: шаблон не составлен. '
        + 'Проверьте, что это текст договора, или создайте шаблон вручную.', 'error');
      return;
    }
    sessionStorage.setItem(PARSED_KEY, JSON.stringify(r));
    navigate('#/templates/new?from=contract');
  });
  const [offer, setOffer] = useState([]);
  const loadOffer = () => run('get_starter_templates_offer').then((names) => setOffer(Array.isArray(names) ? names : []));
  useEffect(() => { loadOffer(); }, []);
  const addStarters = async () => {
    const r = await run('add_starter_templates');
    if (!r) return;
    notify(r.added ? 'Готовые шаблоны добавлены: ' + r.added : 'Готовые шаблоны уже есть');
    setOffer([]);
    load();
  };
  useEffect(() => {
    document.title = 'Шаблоны договоров — Quillory';
  }, []);
  const sort = useSort(list);
  const removal = useRemove('delete_contract_template', { done: (t) => 'Шаблон «' + t.name + '» удалён', after: load });
  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">Шаблоны договоров</h1>
      <span class="head-actions">
        ${aiOn === false ? html`<button type="button" disabled>Создать из договора</button> <${AiOff} />`
          : html`<${FileButton} id="from-contract" label=${reading.busy ? 'ИИ читает договор…' : 'Создать из договора'} disabled=${reading.busy}
            accept=".pdf,.docx,.doc,.rtf,.txt,.html,.htm" onFile=${reading.take} />`}
        <a class="button primary" href="#/templates/new">Новый шаблон</a>
      </span>
    </div>
    ${offer.length > 0 && html`<div class="card" id="starter-offer"><p>Готовые шаблоны, с которых удобно начать: ${offer.map((n) => '«' + n.replace(' № {number}', '') + '»').join(', ')}.
      Их можно поправить под себя.</p><button type="button" class="primary" onClick=${addStarters}>Добавить готовые шаблоны</button></div>`}
    ${list && list.length === 0 && html`<p class="empty">Шаблонов пока нет. Создайте шаблон: из него составляются договоры.</p>`}
    ${list && list.length > 0 && html`<table class="grid clickable" id="templates">
      <thead><tr>${sort.head('name', 'Название')}${sort.head('clauses_count', 'Пунктов', 'num')}${sort.head('appendixes_count', 'Приложений', 'num')}<th></th></tr></thead>
      <tbody>${sort.sorted.map((t) => html`<tr key=${t.id} onClick=${() => navigate('#/templates/' + t.id)}>
        <td><a href=${'#/templates/' + t.id}>${t.name || '(без названия)'}</a></td><td class="num">${t.clauses_count}</td>
        <td class="num">${t.appendixes_count}</td>
        <td class="row-actions"><button type="button" class="link danger" onClick=${(e) => { e.stopPropagation(); removal.ask(t); }}>Удалить</button></td>
      </tr>`)}</tbody>
    </table>`}
    ${removal.asking && html`<${Confirm} title="Удаление шаблона"
      text=${'Удалить шаблон «' + removal.asking.name + '»? Договоры, составленные по нему, останутся.'}
      onYes=${removal.confirm} onClose=${removal.cancel} />`}
  </section>`;
}

export function TemplateEditor({ id }) {
  const isNew = id === 'new';
  const [parsed] = useState(() => (isNew ? takeParsed() : null));
  const form = useForm(isNew ? parsed || {
    name: 'Договор № {number}', title: '', intro: '', our_role: 'Исполнитель', company_role: 'Заказчик', clauses: [], appendixes: [],
  } : null);
  useEffect(() => { if (parsed) { form.touch(); notify('Шаблон составлен по договору. Проверьте пункты и сохраните.'); } }, []);
  const lastField = useRef(null);
  const [preview, setPreview] = useState(null);
  const [previewCompany, setPreviewCompany] = useState(null);
  useEffect(() => {
    document.title = (isNew ? 'Новый шаблон' : 'Шаблон') + ' — Quillory';
    if (isNew) return;
    run('get_contract_template', Number(id)).then((t) => {
      if (!t) return notify('Шаблон не найден: возможно, его удалили', 'error');
      document.title = 'Шаблон «' + t.name + '» — Quillory';
      form.reset(t);
    });
  }, [id]);
  const v = form.values;
  const firstField = useFirstField(isNew);
  if (!v) return html`<section class="page"><h1 class="page-title">Шаблон договора</h1></section>`;

  // Clauses are numbered by their place in the list: moving one renumbers all.
  const setList = (key, list) => form.set(key, list.map((x, i) => (key === 'clauses' ? { ...x, number: i + 1, sort_order: i } : { ...x, sort_order: i })));
  const setItem = (key, index, patch) => setList(key, v[key].map((x, i) => (i === index ? { ...x, ...patch } : x)));
  const move = (key, index, delta) => {
    const list = [...v[key]];
    const j = index + delta;
    if (j < 0 || j >= list.length) return;
    [list[index], list[j]] = [list[j], list[index]];
    setList(key, list);
  };
  const remember = (e) => { lastField.current = e.currentTarget; };

  const insert = (ph) => {
    const el = lastField.current;
    if (!el || !document.body.contains(el)) {
      notify('Поставьте курсор в поле шаблона, куда вставить «' + ph + '»', 'error');
      return;
    }
    const start = el.selectionStart ?? el.value.length;
    const end = el.selectionEnd ?? start;
    const value = el.value.slice(0, start) + ph + el.value.slice(end);
    const [key, index, field] = el.dataset.path.split('.');
    if (index === undefined) form.set(key, value);
    else setItem(key, Number(index), { [field]: value });
    requestAnimationFrame(() => {
      el.focus();
      el.setSelectionRange(start + ph.length, start + ph.length);
    });
  };

  const save = async (e) => {
    if (e) e.preventDefault();
    if (!checkRequired(v, [['name', 'Название шаблона']])) return;
    const data = {
      name: v.name, title: v.title, intro: v.intro, our_role: v.our_role || '', company_role: v.company_role || '',
      clauses: v.clauses.map((c, i) => ({ number: i + 1, title: c.title || '', text: c.text || '', sort_order: i })),
      appendixes: v.appendixes.map((a, i) => ({ name: a.name || '', title: a.title || '', content: a.content || '', sort_order: i })),
    };
    if (isNew) {
      const r = await run('create_contract_template', data);
      if (!r) return;
      form.reset(v);
      setDirty(false);
      notify('Шаблон «' + v.name + '» сохранён');
      navigate('#/templates/' + r.id);
    } else if (await run('update_contract_template', { ...data, id: v.id })) {
      form.reset(v);
      notify('Шаблон «' + v.name + '» сохранён');
    }
  };

  const showPreview = async () => {
    if (!previewCompany) return notify('Выберите контрагента для образца', 'error');
    const [settings, number] = await Promise.all([run('get_settings'), run('get_next_contract_number')]);
    setPreview(previewText(v, previewCompany, settings || {}, number || ''));
  };

  const input = (path, value, label, extra = {}) => html`<label class=${'field' + (extra.wide ? ' wide' : '')}>
    <span class="label">${label}${extra.required && html`<span class="req"> *</span>`}</span>
    ${extra.rows
      ? html`<textarea name=${path} data-path=${path} rows=${extra.rows} value=${value} onFocus=${remember} onClick=${remember} onKeyUp=${remember}
          onInput=${(e) => write(path, e.currentTarget.value)}></textarea>`
      : html`<input name=${path} data-path=${path} value=${value} onFocus=${remember} onClick=${remember} onKeyUp=${remember}
          onInput=${(e) => write(path, e.currentTarget.value)} />`}
  </label>`;
  function write(path, value) {
    const [key, index, field] = path.split('.');
    if (index === undefined) form.set(key, value);
    else setItem(key, Number(index), { [field]: value });
  }

  return html`<section class="page">
    <div class="page-head">
      <h1 class="page-title">${isNew ? 'Новый шаблон договора' : 'Шаблон «' + v.name + '»'}</h1>
      <a class="button" href="#/templates">К списку</a>
    </div>
    <div class="template-layout">
      <form class="card form" onSubmit=${save} noValidate id="template-form" ref=${firstField}>
        <fieldset><legend>Шаблон</legend>
          ${input('name', v.name, 'Название шаблона (заголовок договора)', { required: true, wide: true })}
          ${input('title', v.title, 'Заголовок перед вводной частью (необязательно), например «Общие положения»', { wide: true })}
          ${input('our_role', v.our_role, 'Мы в договоре (Исполнитель, Поставщик, Арендодатель…)', {})}
          ${input('company_role', v.company_role, 'Контрагент в договоре (Заказчик, Покупатель, Арендатор…)', {})}
          ${input('intro', v.intro, 'Вводная часть', { rows: 4, wide: true })}
        </fieldset>
        <fieldset><legend>Пункты</legend>
          ${v.clauses.map((c, i) => html`<div class="block" key=${'c' + i}>
            <div class="block-head"><strong>Пункт ${i + 1}</strong>
              <span class="block-tools">
                <button type="button" class="link" title="Выше" aria-label=${'Пункт ' + (i + 1) + ' выше'} onClick=${() => move('clauses', i, -1)} disabled=${i === 0}>↑</button>
                <button type="button" class="link" title="Ниже" aria-label=${'Пункт ' + (i + 1) + ' ниже'} onClick=${() => move('clauses', i, 1)} disabled=${i === v.clauses.length - 1}>↓</button>
                <button type="button" class="link danger" aria-label=${'Удалить пункт ' + (i + 1)} onClick=${() => setList('clauses', v.clauses.filter((_, j) => j !== i))}>Удалить</button>
              </span></div>
            ${input('clauses.' + i + '.title', c.title, 'Заголовок пункта', { wide: true })}
            ${input('clauses.' + i + '.text', c.text, 'Текст пункта', { rows: 4, wide: true })}
          </div>`)}
          <button type="button" onClick=${() => setList('clauses', [...v.clauses, { title: '', text: '' }])}>Добавить пункт</button>
        </fieldset>
        <fieldset><legend>Приложения</legend>
          ${v.appendixes.map((a, i) => html`<div class="block" key=${'a' + i}>
            <div class="block-head"><strong>Приложение ${i + 1}</strong>
              <span class="block-tools">
                <button type="button" class="link" aria-label=${'Приложение ' + (i + 1) + ' выше'} onClick=${() => move('appendixes', i, -1)} disabled=${i === 0}>↑</button>
                <button type="button" class="link" aria-label=${'Приложение ' + (i + 1) + ' ниже'} onClick=${() => move('appendixes', i, 1)} disabled=${i === v.appendixes.length - 1}>↓</button>
                <button type="button" class="link danger" aria-label=${'Удалить приложение ' + (i + 1)} onClick=${() => setList('appendixes', v.appendixes.filter((_, j) => j !== i))}>Удалить</button>
              </span></div>
            ${input('appendixes.' + i + '.name', a.name, 'Название', {})}
            ${input('appendixes.' + i + '.title', a.title, 'Заголовок', {})}
            ${input('appendixes.' + i + '.content', a.content, 'Содержание', { rows: 4, wide: true })}
          </div>`)}
          <button type="button" onClick=${() => setList('appendixes', [...v.appendixes, { name: 'Приложение № ' + (v.appendixes.length + 1), title: '', content: '' }])}>Добавить приложение</button>
        </fieldset>
        <div class="actions sticky">
          <button type="submit" class="primary">Сохранить шаблон</button>
          ${form.changed && html`<span class="muted">Есть несохранённые изменения</span>`}
        </div>
      </form>
      <aside class="card side-panel">
        <h2>Подстановки</h2>
        <p class="hint">Поставьте курсор в поле и нажмите подстановку: она встанет на место курсора.</p>
        <ul class="placeholders" id="placeholders">
          ${PLACEHOLDERS.map(([ph, text]) => html`<li><button type="button" class="ph" title=${ph}
            onMouseDown=${(e) => e.preventDefault()} onClick=${() => insert(ph)}>${text}<code>${ph}</code></button></li>`)}
        </ul>
        <h2>Образец</h2>
        <${CompanyPicker} label="Контрагент для образца" value=${previewCompany && previewCompany.id} onPick=${setPreviewCompany} />
        <button type="button" onClick=${showPreview}>Показать образец</button>
      </aside>
    </div>
    ${preview !== null && html`<div class="card"><h2>Образец договора</h2><pre class="preview" id="preview">${preview}</pre>
      <button type="button" onClick=${() => setPreview(null)}>Скрыть образец</button></div>`}
  </section>`;
}
