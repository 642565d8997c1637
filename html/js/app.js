// The window's shell: side menu, page title, notices, busy indicator and
// the address-bar routes (#/companies/12) that pick the page shown.
import { html, render, useState, useEffect } from './lib.js';
import { call, heartbeat, hasSession, onConnectionChange, NOT_ANSWERING } from './quillory.js';
import { Notices, BusyIndicator, isDirty, setDirty, LEAVE_QUESTION, clearErrors, notify, dismissKey } from './ui/index.js';
import { CompaniesPage, CompanyCard } from './pages/companies.js';
import { ProductsPage } from './pages/products.js';
import { InvoicesPage, InvoiceForm } from './pages/invoices.js';
import { ContractsPage, ContractCard, NewContract } from './pages/contracts.js';
import { TemplatesPage, TemplateEditor } from './pages/templates.js';
import { SettingsPage } from './pages/settings.js';
import { BackupsPage } from './pages/backups.js';
import { LettersPage } from './pages/letters.js';
import { SearchBox } from './pages/search.js';
import { MailPage } from './pages/mail/list.js';
import { MessageView } from './pages/mail/message.js';
import { ComposePage } from './pages/mail/compose.js';
import { TasksPage } from './pages/mail/tasks.js';
import { AssistantPage } from './pages/assistant.js';
import { StatementPage, Overview } from './pages/payments.js';
import { PayablesPage, PayableForm } from './pages/payables.js';

const MENU = [
  ['companies', 'Контрагенты'],
  ['products', 'Товары и услуги'],
  ['contracts', 'Договоры'],
  ['templates', 'Шаблоны договоров'],
  ['invoices', 'Счета'],
  ['payables', 'Входящие счета'],
  ['statement', 'Выписка банка'],
  ['mail', 'Почта'],
  ['assistant', 'ИИ-помощник'],
  ['settings', 'Настройки'],
];

function parseRoute() {
  const raw = window.location.hash.replace(/^#\/?/, '');
  const [path, query = ''] = raw.split('?');
  const parts = path.split('/').filter(Boolean);
  return { section: parts[0] || '', id: parts[1] || '', params: new URLSearchParams(query) };
}

function pageFor(route) {
  const { section, id, params } = route;
  const key = section + '/' + id + '?' + params.toString();
  switch (section) {
    case 'companies':
      return id ? html`<${CompanyCard} key=${key} id=${id} tab=${params.get('tab') || 'requisites'} />` : html`<${CompaniesPage} />`;
    case 'products':
      return html`<${ProductsPage} />`;
    case 'invoices':
      return id ? html`<${InvoiceForm} key=${key} id=${id} companyId=${params.get('company')} /> ` : html`<${InvoicesPage} company=${params.get('company')} />`;
    case 'contracts':
      if (id === 'new') return html`<${NewContract} key=${key} companyId=${params.get('company')} />`;
      return id ? html`<${ContractCard} key=${key} id=${id} />` : html`<${ContractsPage} />`;
    case 'templates':
      return id ? html`<${TemplateEditor} key=${key} id=${id} />` : html`<${TemplatesPage} />`;
    case 'mail':
      if (id === 'compose') return html`<${ComposePage} key=${key} params=${params} />`;
      if (id === 'tasks') return html`<${TasksPage} />`;
      return id ? html`<${MessageView} key=${key} id=${id} />` : html`<${MailPage} />`;
    case 'payables':
      return id ? html`<${PayableForm} key=${key} id=${id} params=${params} />` : html`<${PayablesPage} />`;
    case 'statement':
      return html`<${StatementPage} />`;
    case 'assistant':
      return html`<${AssistantPage} />`;
    case 'settings':
      if (id === 'letters') return html`<${LettersPage} />`;
      return id === 'backups' ? html`<${BackupsPage} />` : html`<${SettingsPage} />`;
    default:
      return html`<${HomePage} />`;
  }
}

function HomePage() {
  const [company, setCompany] = useState('');
  useEffect(() => {
    document.title = 'Quillory';
    call('get_settings').then((s) => {
      setCompany(s && s.company_name
        ? 'Ваша организация: ' + s.company_name
        : 'Реквизиты вашей организации ещё не заполнены');
    }).catch(() => {});
  }, []);
  return html`<section class="page">
    <h1 class="page-title">Главная</h1>
    <div class="card">
      <p class="company" id="company">${company}</p>
      ${company.startsWith('Реквизиты') && html`<p><a href="#/settings">Заполнить реквизиты в настройках</a></p>`}
      <ul class="start-links">
        <li><a href="#/invoices/new">Выставить счёт</a></li>
        <li><a href="#/contracts/new">Составить договор</a></li>
        <li><a href="#/companies/new">Добавить контрагента</a></li>
      </ul>
    </div>
    <${Overview} />
  </section>`;
}

function Shell() {
  const [route, setRoute] = useState(parseRoute());
  const [link, setLink] = useState({ text: 'Подключение к программе…', kind: 'wait' });
  const [version, setVersion] = useState('');
  const [unread, setUnread] = useState(0);
  // The unread count beside «Почта», refreshed whenever the page changes.
  useEffect(() => {
    call('get_unread_email_count').then((n) => setUnread(Number(n) || 0)).catch(() => {});
  }, [route]);
  useEffect(() => {
    let current = window.location.hash;
    const onHash = () => {
      if (window.location.hash === current) return;
      if (isDirty() && !window.confirm(LEAVE_QUESTION)) {
        // Put the address back without a second question.
        history.replaceState(null, '', current || '#/');
        return;
      }
      setDirty(false);
      clearErrors();
      current = window.location.hash;
      setRoute(parseRoute());
    };
    window.addEventListener('hashchange', onHash);
    heartbeat().then((info) => setVersion('Версия ' + info.version)).catch(() => {});
    // The status follows every answer and every silence of the program; the
    // notice about a silent program goes when it answers again.
    const stop = onConnectionChange((up, reason) => {
      if (up) {
        setLink({ text: 'Связь с программой установлена', kind: 'ok' });
        dismissKey('connection');
      } else if (reason) {
        setLink({ text: 'Нет связи с программой: ' + reason, kind: 'error' });
      } else {
        setLink({ text: 'Программа не отвечает', kind: 'error' });
        notify(NOT_ANSWERING, 'error', null, 'connection');
      }
    });
    return () => {
      window.removeEventListener('hashchange', onHash);
      stop();
    };
  }, []);
  return html`<div class="shell">
    <nav class="side" aria-label="Разделы">
      <a class="brand" href="#/">Quillory</a>
      <${SearchBox} />
      <ul>
        ${MENU.map(([id, text]) => html`<li><a href=${'#/' + id} class=${route.section === id ? 'current' : ''}
          aria-current=${route.section === id ? 'page' : undefined}>${text}${id === 'mail' && unread > 0
            ? html` <span class="badge" id="unread-total" title="Непрочитанных писем">${unread}</span>` : ''}</a></li>`)}
      </ul>
      <div class="side-foot">
        <p class=${'status ' + link.kind} id="status">${link.text}</p>
        <p class="version" id="version">${version}</p>
      </div>
    </nav>
    <main class="content">
      <${Notices} />
      ${pageFor(route)}
    </main>
    <${BusyIndicator} />
  </div>`;
}

function NoSession() {
  return html`<main class="nosession">
    <div class="card">
      <h1>Quillory</h1>
      <p class="status error" id="status">Страница открыта без ключа сеанса</p>
      <p>Эту страницу нужно открывать из программы. Запустите Quillory: программа сама откроет своё окно.</p>
      <p>Если окно не открылось, скопируйте в браузер адрес, который программа напечатала при запуске
        (строка «Адрес программы: …»). Такой адрес действует один раз.</p>
    </div>
  </main>`;
}

async function start() {
  const root = document.getElementById('app');
  // The loading line is plain markup; the library adds to what it finds.
  root.textContent = '';
  if (!(await hasSession())) {
    render(html`<${NoSession} />`, root);
    return;
  }
  render(html`<${Shell} />`, root);
}

start();
