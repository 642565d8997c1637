import { call, heartbeat } from './quillory.js';

const status = document.getElementById('status');
const version = document.getElementById('version');
const company = document.getElementById('company');

function show(text, kind) {
  status.textContent = text;
  status.className = 'status ' + kind;
}

async function start() {
  try {
    const info = await heartbeat();
    version.textContent = 'Версия ' + info.version;
    show('Связь с программой установлена', 'ok');
  } catch (e) {
    show('Нет связи с программой: ' + e.message, 'error');
    return;
  }
  const settings = await call('get_settings');
  company.textContent = settings && settings.company_name
    ? 'Ваша организация: ' + settings.company_name
    : 'Реквизиты вашей организации ещё не заполнены';
}

start();
