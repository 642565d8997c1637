// Настройки: the own company's requisites that documents print, number
// formats, the contract city, the default VAT rate and the AI provider.
// Saving replaces the whole record, so the page always sends every key it
// read, changed or not.
import { html, useState, useEffect } from '../lib.js';
import { run, notify, useForm, Field, Area, Select, Check, checkRequired, VAT_RATES } from '../ui/index.js';
import { parseNumber, formatNumber } from '../numbers.js';

const PROVIDERS = [
  ['openai', 'OpenAI'],
  ['gigachat', 'GigaChat (Сбер)'],
  ['llama', 'llama.cpp (свой сервер)'],
  ['lmstudio', 'LM Studio (на этом компьютере)'],
];

export function SettingsPage() {
  const form = useForm(null);
  const [showKey, setShowKey] = useState(false);
  useEffect(() => {
    document.title = 'Настройки — Quillory';
    run('get_settings').then((s) => {
      if (!s) return;
      s.default_vat_rate = formatNumber(s.default_vat_rate);
      form.reset(s);
    });
  }, []);
  const v = form.values;
  if (!v) return html`<section class="page"><h1 class="page-title">Настройки</h1></section>`;
  const f = (key, label, extra = {}) => html`<${Field} label=${label} name=${key} value=${v[key]}
    onInput=${(x) => form.set(key, x)} ...${extra} />`;

  const save = async (e) => {
    e.preventDefault();
    if (!checkRequired(v, [['company_name', 'Наименование организации']])) return;
    const rate = parseNumber(v.default_vat_rate);
    if (rate === null || rate < 0) {
      notify('Ставка НДС по умолчанию: введите число, например 20', 'error');
      return;
    }
    const data = { ...v, default_vat_rate: rate, default_vat_type: String(rate), ai_model_name: v.ai_model };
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
        ${f('company_director', 'Генеральный директор', { placeholder: 'Иванов И. И.' })}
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
        ${f('contract_city', 'Город в договорах', { placeholder: 'г. Москва' })}
        <${Select} label="Ставка НДС по умолчанию" name="default_vat_rate" value=${String(parseNumber(v.default_vat_rate))}
          options=${rateOptions} onChange=${(x) => form.set('default_vat_rate', x)} />
      </fieldset>
      <fieldset><legend>ИИ-помощник</legend>
        <${Check} label="Включить ИИ-помощника" name="ai_enabled" checked=${v.ai_enabled} onChange=${(x) => form.set('ai_enabled', x)} />
        <${Check} label="Предлагать заполнение автоматически" name="ai_auto_suggest" checked=${v.ai_auto_suggest} onChange=${(x) => form.set('ai_auto_suggest', x)} />
        <${Select} label="Сервис" name="ai_provider" value=${v.ai_provider} options=${PROVIDERS}
          onChange=${(x) => form.set('ai_provider', x)} />
        <label class="field">
          <span class="label">Ключ доступа</span>
          <span class="with-button">
            <input type=${showKey ? 'text' : 'password'} name="ai_api_key" value=${v.ai_api_key} autocomplete="off"
              onInput=${(e) => form.set('ai_api_key', e.currentTarget.value)} />
            <button type="button" onClick=${() => setShowKey(!showKey)}>${showKey ? 'Скрыть' : 'Показать'}</button>
          </span>
          <span class="hint">Хранится в базе в зашифрованном виде</span>
        </label>
        ${f('ai_model', 'Модель', { placeholder: 'gpt-4o-mini' })}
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
  </section>`;
}
