// Настройки: the own company's requisites that documents print, number
// formats, the contract city, the default VAT rate and the AI provider.
// Saving replaces the whole record, so the page always sends every key it
// read, changed or not.
import { html, useState, useEffect } from '../lib.js';
import {
  run, notify, useForm, Field, Area, Select, Check, Confirm, checkRequired, VAT_RATES, requisiteDoubts, useRequisiteMarks,
} from '../ui/index.js';
import { parseNumber, formatNumber } from '../numbers.js';

const PROVIDERS = [
  ['openai', 'OpenAI'],
  ['gigachat', 'GigaChat (Сбер)'],
  ['llama', 'llama.cpp (свой сервер)'],
  ['lmstudio', 'LM Studio (на этом компьютере)'],
];

// The model each service is proposed with when it is chosen: a model name
// of one service means nothing to another. A local server answers with the
// model it has loaded, whatever the name; "local-model" says just that.
const PROVIDER_MODELS = { openai: 'gpt-4o-mini', gigachat: 'GigaChat', llama: 'local-model', lmstudio: 'local-model' };
// The own requisites checked by their control digits: documents print
// them, and a buyer pays into the account printed.
const CHECKED = {
  company_inn: 'inn', company_kpp: 'kpp', company_ogrn: 'ogrn', bank_bik: 'bik', bank_corr_account: 'corr_account',
  bank_settlement_account: 'settlement_account',
};

export function SettingsPage() {
  const form = useForm(null);
  const [showKey, setShowKey] = useState(false);
  // The model last chosen for each service on this page (the saved one for
  // the saved service), so that switching back brings it back.
  const [models, setModels] = useState({});
  const [warning, setWarning] = useState(null);
  useEffect(() => {
    document.title = 'Настройки — Quillory';
    run('get_settings').then((s) => {
      if (!s) return;
      s.default_vat_rate = formatNumber(s.default_vat_rate);
      if (s.ai_model) setModels({ [s.ai_provider || 'openai']: s.ai_model });
      form.reset(s);
    });
  }, []);
  const v = form.values;
  const [marks, setMarks] = useRequisiteMarks(v, CHECKED);
  if (!v) return html`<section class="page"><h1 class="page-title">Настройки</h1></section>`;
  const f = (key, label, extra = {}) => html`<${Field} label=${label} name=${key} value=${v[key]}
    invalid=${!!marks[key]} hint=${marks[key] || extra.hint} onInput=${(x) => form.set(key, x)} ...${extra} />`;

  const save = async (e) => {
    e.preventDefault();
    if (!checkRequired(v, [['company_name', 'Наименование организации']])) return;
    const rate = parseNumber(v.default_vat_rate);
    if (rate === null || (rate < 0 && rate !== -1)) {
      notify('Ставка НДС по умолчанию: введите число, например 22', 'error');
      return;
    }
    // Checked, not refused: a value the check doubts may still be right
    // for an unusual case, and the user can save it anyway.
    const doubts = await requisiteDoubts(v, CHECKED);
    if (!doubts) return;
    setMarks(doubts);
    if (Object.keys(doubts).length) setWarning(doubts);
    else await store();
  };
  const store = async () => {
    setWarning(null);
    const rate = parseNumber(v.default_vat_rate);
    const days = Math.round(Number(String(v.invoice_due_days ?? '').trim() || 5));
    const data = { ...v, default_vat_rate: rate, default_vat_type: String(rate), ai_model_name: v.ai_model,
      invoice_due_days: Number.isFinite(days) && days >= 0 ? days : 5 };
    const result = await run('save_settings', data);
    if (result) {
      form.reset(v);
      notify('Настройки сохранены');
    }
  };

  const rateOptions = VAT_RATES.some(([r]) => r === String(parseNumber(v.default_vat_rate)))
    ? VAT_RATES : [[String(v.default_vat_rate), v.default_vat_rate + ' %'], ...VAT_RATES];

  return html`<section class="page">
    <h1 class="page-title">Настройки</h1>
    <p><a href="#/settings/backups" id="backups-link">Резервные копии</a> — копии базы, вложений и ключа паролей, восстановление</p>
    <p><a href="#/settings/letters" id="letters-link">Шаблоны писем</a> — тема и текст писем со счётом, актом, УПД, договором и напоминанием об оплате</p>
    <form class="card form" onSubmit=${save} noValidate>
      <fieldset><legend>Ваша организация</legend>
        ${f('company_name', 'Наименование организации', { required: true, wide: true, placeholder: 'ООО «Ромашка»' })}
        ${f('company_inn', 'ИНН', { inputmode: 'numeric' })}
        ${f('company_kpp', 'КПП', { inputmode: 'numeric' })}
        ${f('company_ogrn', 'ОГРН', { inputmode: 'numeric' })}
        ${f('company_address', 'Юридический адрес', { wide: true })}
        ${f('company_phone', 'Телефон')}
        ${f('company_email', 'Электронная почта', { type: 'email' })}
      </fieldset>
      <fieldset><legend>Руководство</legend>
        ${f('company_director', 'Руководитель', { placeholder: 'Иванов Иван Иванович' })}
        ${f('company_director_position', 'Должность руководителя', { placeholder: 'Генеральный директор' })}
        ${f('company_accountant', 'Главный бухгалтер')}
      </fieldset>
      <fieldset><legend>Банк</legend>
        ${f('bank_name', 'Банк', { wide: true })}
        ${f('bank_bik', 'БИК', { inputmode: 'numeric' })}
        ${f('bank_corr_account', 'Корр. счёт', { inputmode: 'numeric' })}
        ${f('bank_settlement_account', 'Расчётный счёт', { inputmode: 'numeric' })}
      </fieldset>
      <fieldset><legend>Документы</legend>
        ${f('invoice_format', 'Формат номера счёта', { hint: '{YYYY} — год, {MM} — месяц, {DD} — день, {NNN} — порядковый номер 001, {num} — номер без нулей' })}
        ${f('contract_format', 'Формат номера договора', { hint: 'Те же обозначения, например Д-{YYYY}-{NNN}' })}
        ${f('act_format', 'Формат номера акта', { hint: 'Те же обозначения; нумерация актов своя и начинается заново каждый год' })}
        ${f('upd_format', 'Формат номера УПД', { hint: 'Те же обозначения, например УПД-{NNN}' })}
        ${f('invoice_due_days', 'Срок оплаты счёта, дней', { hint: 'Новый счёт предлагает оплатить до даты счёта плюс столько дней' })}
        ${f('contract_city', 'Город в договорах', { placeholder: 'г. Москва' })}
      </fieldset>
      <fieldset><legend>НДС</legend>
        <${Check} label="Организация — плательщик НДС" name="vat_payer" checked=${v.vat_payer !== false}
          onChange=${(x) => form.set('vat_payer', x)} />
        <p class="hint wide">${v.vat_payer !== false
          ? 'УПД создаётся со статусом 1 (счёт-фактура и передаточный документ).'
          : 'Документы печатаются «Без налога (НДС)», УПД — со статусом 2 (передаточный документ).'}</p>
        <${Select} label="Ставка НДС по умолчанию" name="default_vat_rate" value=${String(parseNumber(v.default_vat_rate))}
          options=${rateOptions} onChange=${(x) => form.set('default_vat_rate', x)} />
      </fieldset>
      <fieldset><legend>ИИ-помощник</legend>
        <${Check} label="Включить ИИ-помощника" name="ai_enabled" checked=${v.ai_enabled} onChange=${(x) => form.set('ai_enabled', x)} />
        <${Check} label="Предлагать заполнение автоматически" name="ai_auto_suggest" checked=${v.ai_auto_suggest} onChange=${(x) => form.set('ai_auto_suggest', x)} />
        <${Select} label="Сервис" name="ai_provider" value=${v.ai_provider} options=${PROVIDERS}
          onChange=${(x) => {
            setModels((m) => ({ ...m, [v.ai_provider || 'openai']: v.ai_model }));
            form.set('ai_provider', x);
            form.set('ai_model', models[x] || PROVIDER_MODELS[x] || '');
          }} />
        <label class="field">
          <span class="label">Ключ доступа</span>
          <span class="with-button">
            <input type=${showKey ? 'text' : 'password'} name="ai_api_key" value=${v.ai_api_key} autocomplete="off"
              onInput=${(e) => form.set('ai_api_key', e.currentTarget.value)} />
            <button type="button" onClick=${() => setShowKey(!showKey)}>${showKey ? 'Скрыть' : 'Показать'}</button>
          </span>
          <span class="hint">Хранится в базе в зашифрованном виде</span>
        </label>
        ${f('ai_model', 'Модель', { placeholder: PROVIDER_MODELS[v.ai_provider] || '' })}
        ${v.ai_provider === 'llama' && f('ai_endpoint_llama', 'Адрес сервера llama.cpp', { placeholder: 'http://127.0.0.1:8080', wide: true })}
        ${v.ai_provider === 'lmstudio' && f('ai_endpoint_lmstudio', 'Адрес сервера LM Studio', { wide: true })}
        ${f('ai_endpoint', 'Заметка об адресе сервиса (программа её не использует)', { wide: true })}
        <${Area} label="Шаблон запроса для анализа текста" name="ai_prompt_template" rows=${3}
          value=${v.ai_prompt_template} onInput=${(x) => form.set('ai_prompt_template', x)} />
      </fieldset>
      <div class="actions sticky">
        <button type="submit" class="primary">Сохранить</button>
        ${form.changed && html`<span class="muted">Есть несохранённые изменения</span>`}
      </div>
    </form>
    ${warning && html`<${Confirm} title="Проверьте реквизиты" safe yes="Сохранить всё равно" onYes=${store}
      onClose=${() => setWarning(null)} text=${html`<p>Эти реквизиты печатаются в счетах и договорах:</p><ul id="save-warnings">
        ${Object.values(warning).map((m) => html`<li>${m}</li>`)}</ul>`} />`}
  </section>`;
}
