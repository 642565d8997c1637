import { heartbeat } from './quillory.js';

const status = document.getElementById('status');
const version = document.getElementById('version');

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
  }
}

start();
