// Резервные копии (in the settings): the list of backups, a new one, a
// restore with a question naming the date, and the folder they go to.
// A restore replaces everything: the question says so and names the copy
// by its date, and Enter lands on «Отмена».
import { html, useState, useEffect } from '../lib.js';
import { run, notify, Field, Confirm, ruDateTime, sizeText } from '../ui/index.js';
import { call } from '../quillory.js';

const KINDS = { auto: 'автоматическая', manual: 'вручную' };

// The progress of a running backup or restore, asked every half second
// while the page waits for it.
function useProgress(active) {
  const [progress, setProgress] = useState(null);
  useEffect(() => {
    if (!active) {
      setProgress(null);
      return undefined;
    }
    const timer = setInterval(() => {
      call('get_backup_progress').then((p) => setProgress(p && p.running ? p : null)).catch(() => {});
    }, 500);
    return () => clearInterval(timer);
  }, [active]);
  return progress;
}

export function BackupsPage() {
  const [backups, setBackups] = useState(null);
  const [folder, setFolder] = useState({ folder: '', default_folder: '' });
  const [folderText, setFolderText] = useState('');
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(null);  // {kind: 'restore'|'delete', backup}
  const progress = useProgress(busy);

  const load = async () => {
    const list = await run('get_backups');
    setBackups(Array.isArray(list) ? list : []);
  };
  useEffect(() => {
    document.title = 'Резервные копии — Quillory';
    load();
    run('get_backup_folder').then((f) => {
      if (f && f.folder !== undefined) {
        setFolder(f);
        setFolderText(f.folder === f.default_folder ? '' : f.folder);
      }
    });
  }, []);

  const create = async () => {
    setBusy(true);
    const r = await run('create_backup');
    setBusy(false);
    if (r) {
      notify('Резервная копия создана (' + sizeText(r.size) + ')');
      load();
    }
  };
  const restore = async (b) => {
    setAsking(null);
    setBusy(true);
    const r = await run('restore_backup', b.name);
    setBusy(false);
    if (r) {
      notify('Данные восстановлены из копии от ' + ruDateTime(b.created_at) +
        '. Прежние данные сохранены автоматической копией.');
      load();
    }
  };
  const remove = async (b) => {
    setAsking(null);
    if (await run('delete_backup', b.name)) {
      notify('Копия удалена');
      load();
    } else {
      notify('Копия не найдена: возможно, её уже удалили', 'error');
      load();
    }
  };
  const saveFolder = async (e) => {
    e.preventDefault();
    const r = await run('set_backup_folder', folderText.trim());
    if (r) {
      notify(folderText.trim() ? 'Копии будут сохраняться в ' + folderText.trim() : 'Копии будут сохраняться в папке по умолчанию');
      const f = await run('get_backup_folder');
      if (f) setFolder(f);
      load();
    }
  };

  return html`<section class="page">
    <p><a href="#/settings">← Настройки</a></p>
    <h1 class="page-title">Резервные копии</h1>
    <div class="card">
      <p>Копия — один файл: база данных, вложения писем и ключ защиты сохранённых паролей.
        Программа делает копию сама при запуске и раз в сутки и хранит последние 15 автоматических;
        копии, сделанные вручную, хранятся, пока вы их не удалите.</p>
      <p class="warn" id="key-warning"><b>Храните копии так же бережно, как сам компьютер:</b> в них
        лежит ключ, которым защищены пароли почтовых ящиков и ключ ИИ. Без ключа восстановленные пароли
        не прочитать — их придётся ввести заново. Если ключ хранится в системном хранилище паролей
        («Связка ключей»), в копию он не попадает.</p>
      <div class="actions">
        <button type="button" class="primary" id="create-backup" disabled=${busy} onClick=${create}>Создать копию</button>
        ${progress && html`<span class="muted" id="backup-progress">${progress.stage}: ${Math.round(progress.done / 10)} %</span>`}
      </div>
    </div>
    <div class="card">
      ${backups === null ? html`<p class="muted">Загрузка…</p>`
        : backups.length === 0 ? html`<p class="muted" id="no-backups">Копий пока нет</p>`
        : html`<table class="grid" id="backups">
          <thead><tr><th>Дата</th><th>Вид</th><th class="num">Размер</th><th></th></tr></thead>
          <tbody>
            ${backups.map((b) => html`<tr key=${b.name} data-name=${b.name}>
              <td title=${b.name}>${ruDateTime(b.created_at)}</td>
              <td>${KINDS[b.kind] || b.kind}</td>
              <td class="num">${sizeText(b.size)}</td>
              <td class="row-actions">
                <button type="button" disabled=${busy} onClick=${() => setAsking({ kind: 'restore', backup: b })}>Восстановить</button>
                <button type="button" class="danger" disabled=${busy} onClick=${() => setAsking({ kind: 'delete', backup: b })}>Удалить</button>
              </td>
            </tr>`)}
          </tbody>
        </table>`}
    </div>
    <form class="card form" onSubmit=${saveFolder} noValidate>
      <fieldset><legend>Папка для копий</legend>
        <${Field} label="Папка" name="backup_folder" value=${folderText} wide
          placeholder=${folder.default_folder}
          hint=${'Полный путь, например папка на флешке или в облачном диске. Пусто — ' + folder.default_folder}
          onInput=${setFolderText} />
      </fieldset>
      <div class="actions"><button type="submit">Сохранить папку</button></div>
    </form>
    ${asking && asking.kind === 'restore' && html`<${Confirm} title="Восстановить данные?" yes="Восстановить" safe
      onYes=${() => restore(asking.backup)} onClose=${() => setAsking(null)}
      text=${html`<p>Все данные программы будут заменены данными копии
        от <b>${ruDateTime(asking.backup.created_at)}</b>: контрагенты, счета, договоры, почта и вложения.</p>
        <p>Перед заменой программа сохранит текущие данные в автоматическую копию.</p>`} />`}
    ${asking && asking.kind === 'delete' && html`<${Confirm} title="Удалить копию?" safe
      onYes=${() => remove(asking.backup)} onClose=${() => setAsking(null)}
      text=${html`<p>Копия от <b>${ruDateTime(asking.backup.created_at)}</b> будет удалена безвозвратно.</p>`} />`}
  </section>`;
}
